/*
 * Opens, sends on and closes the host's UDP sockets, and builds on them two relays and a claim on
 * a loopback network. Endpoints stay in host byte order and are converted only where they meet a
 * socket call. Both relays work only while Pump runs: it drains the non-blocking sockets until a
 * receive fails, matches the source against the known nodes, draws faults from a seeded generator
 * and sends on from a socket that stands for the sender. The claim keeps one bound socket as its
 * lock, so releasing it or destroying it frees the network.
 */
#include "testing/lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace orv::testing {

namespace {

using tol::kernel::NetEndpoint;

constexpr tol::s32 kUnprivilegedOffset = 40000;

sockaddr_in SocketAddressOf(const NetEndpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = htonl(e.ipv4);
  return a;
}

// Reads back where the host put a socket; needed after a bind to port 0, where the host picks the
// port.
NetEndpoint BoundEndpoint(int socket) {
  sockaddr_in a{};
  socklen_t length = sizeof(a);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length);
  return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

}  // namespace

int BindHostSocket(const NetEndpoint& at, int* error) {
  // Non-blocking, because the pump loops end when a receive finds nothing waiting; a blocking
  // socket would hang them.
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_in a = SocketAddressOf(at);
  if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
    // Read before the close, which may set errno itself.
    if (error != nullptr) *error = errno;
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

void SendHostDatagram(int socket, const NetEndpoint& to, std::span<const tol::u8> bytes) {
  const sockaddr_in a = SocketAddressOf(to);
  ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
}

void CloseHostSocket(int socket) {
  if (socket >= 0) ::close(socket);
}

tol::s32 LoopbackPortOffset() {
  int error = 0;
  const int probe = BindHostSocket({0x7F000001, tol::kernel::kNetTitlePort}, &error);
  CloseHostSocket(probe);
  // Only a refusal for lack of privilege shifts the port: 1000 then becomes 41000. A port that is
  // merely in use fails with another error and gives 0.
  return probe < 0 && (error == EACCES || error == EPERM) ? kUnprivilegedOffset : 0;
}

LoopbackNetworkClaim::LoopbackNetworkClaim(std::initializer_list<tol::u32> tags, tol::u16 port) {
  constexpr tol::u32 kNetworks = 254;  // 127.1.0.0 to 127.254.0.0
  const tol::u32 start = static_cast<tol::u32>(::getpid()) * 89u % kNetworks;
  for (tol::u32 attempt = 0; attempt < kNetworks; ++attempt) {
    const tol::u32 base = 0x7F000000u | ((1 + (start + attempt) % kNetworks) << 16);
    // The claim first: whoever binds it owns the network, so the probes
    // below only meet sockets of processes that claim nothing.
    const int claim = BindHostSocket({base | kClaimTag, port});
    if (claim < 0) continue;
    bool free = true;
    // Probes are closed at once, so the claim socket is the only one left bound, and a tag listed
    // twice does not collide with itself. A tag at or above kClaimTag fails in every network,
    // which leaves network() at 0.
    for (const tol::u32 tag : tags) {
      const int probe = BindHostSocket({base | tag, port});
      CloseHostSocket(probe);
      free = free && tag < kClaimTag && probe >= 0;
    }
    if (free) {
      network_ = base;
      socket_ = claim;
      return;
    }
    CloseHostSocket(claim);
  }
}

LoopbackNetworkClaim::LoopbackNetworkClaim(LoopbackNetworkClaim&& other) noexcept
    : network_(std::exchange(other.network_, 0)), socket_(std::exchange(other.socket_, -1)) {}

LoopbackNetworkClaim& LoopbackNetworkClaim::operator=(LoopbackNetworkClaim&& other) noexcept {
  if (this != &other) {
    // Frees the network held so far, whose socket would otherwise stay bound with no owner. The
    // source is then left at 0 and -1, so its destructor closes nothing.
    Release();
    network_ = std::exchange(other.network_, 0);
    socket_ = std::exchange(other.socket_, -1);
  }
  return *this;
}

// May be called repeatedly: the socket becomes -1, which CloseHostSocket ignores.
void LoopbackNetworkClaim::Release() {
  CloseHostSocket(socket_);
  socket_ = -1;
  network_ = 0;
}

LossyRelay::LossyRelay(tol::u32 relay_address, const NetEndpoint& a, const NetEndpoint& b, double drop, tol::u32 seed)
    : a_(a), b_(b), drop_(drop), random_(seed) {
  socket_for_a_ = BindHostSocket({relay_address, 0});
  socket_for_b_ = BindHostSocket({relay_address, 0});
  if (socket_for_a_ < 0 || socket_for_b_ < 0) {
    throw std::runtime_error("the relay's loopback sockets could not be bound");
  }
  // These are the addresses the nodes must send to, known only now that the host has chosen the
  // ports.
  for_a_ = BoundEndpoint(socket_for_a_);
  for_b_ = BoundEndpoint(socket_for_b_);
}

LossyRelay::~LossyRelay() {
  CloseHostSocket(socket_for_a_);
  CloseHostSocket(socket_for_b_);
}

tol::u32 LossyRelay::Pump() {
  tol::u32 handled = 0;
  // What A sent for B leaves from the socket B sends to, so B sees it come
  // from "A", and the other way round.
  handled += Forward(socket_for_a_, socket_for_b_, a_, b_);
  handled += Forward(socket_for_b_, socket_for_a_, b_, a_);
  return handled;
}

// Drains one socket and sends what survives from the other. The answer also counts strangers'
// datagrams and dropped ones, so it can exceed what passed_ and dropped_ gained.
tol::u32 LossyRelay::Forward(int from, int to, const NetEndpoint& expected, const NetEndpoint& target) {
  tol::u32 handled = 0;
  std::array<tol::u8, 2048> buffer;
  while (true) {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    const ssize_t n = ::recvfrom(from, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&a), &length);
    // An empty datagram gives 0 and is still handled; only a negative result ends the loop.
    if (n < 0) break;
    ++handled;
    // Only the node the socket serves is relayed.
    if (NetEndpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)} != expected) continue;
    // The generator yields 0 to 4294967295, so a drop of 0 loses nothing and 1 loses everything;
    // 0.25 drops draws below 1073741824. Strangers use up no draw and so do not shift the seeded
    // sequence.
    if (random_() < drop_ * 4294967296.0) {
      ++dropped_;
      continue;
    }
    ++passed_;
    SendHostDatagram(to, target, {buffer.data(), static_cast<size_t>(n)});
  }
  return handled;
}

// Socket i belongs to node i, an order Pump relies on. last_sent_ is sized from nodes_, which is
// declared earlier and so already filled.
TransparentRelay::TransparentRelay(std::vector<Node> nodes, const RelayFaults& faults)
    : nodes_(std::move(nodes)), faults_(faults), random_(faults.seed), last_sent_(nodes_.size() * nodes_.size()) {
  for (const Node& n : nodes_) {
    sockets_.push_back(BindHostSocket(n.reached_at));
    if (sockets_.back() < 0) {
      // The destructor does not run when a constructor throws, so the sockets opened so far are
      // closed here; the failed -1 among them is ignored.
      for (const int s : sockets_) CloseHostSocket(s);
      throw std::runtime_error("the relay's loopback sockets could not be bound");
    }
  }
}

TransparentRelay::~TransparentRelay() {
  for (const int s : sockets_) CloseHostSocket(s);
}

tol::u32 TransparentRelay::Pump() {
  tol::u32 handled = 0;
  std::array<tol::u8, 2048> buffer;
  // At least 1, since the delay below is a remainder by this value.
  const tol::u32 window = std::max<tol::u32>(faults_.window, 1);
  // The receiving socket tells the destination, the source address tells the sender.
  for (tol::u32 to = 0; to < sockets_.size(); ++to) {
    while (true) {
      sockaddr_in a{};
      socklen_t length = sizeof(a);
      // MSG_TRUNC: the datagram's own length even where the buffer cut it.
      const ssize_t n =
          ::recvfrom(sockets_[to], buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &length);
      if (n < 0) break;
      ++handled;
      const NetEndpoint source{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
      const auto from =
          std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& node) { return node.behind == source; });
      if (from == nodes_.end()) continue;
      // Measured before the drop draw, so dropped datagrams count too.
      largest_ = std::max<tol::u64>(largest_, static_cast<tol::u64>(n));
      if (Draw() < faults_.drop) {
        ++dropped_;
        continue;
      }
      const bool twice = Draw() < faults_.duplicate;
      duplicated_ += twice ? 1 : 0;
      // With MSG_TRUNC n may exceed the buffer, so the copy is limited to the bytes really there.
      const std::vector<tol::u8> bytes(buffer.begin(), buffer.begin() + std::min<size_t>(n, buffer.size()));
      // Each copy gets its own take number and delay, so a duplicate may leave in a later pump
      // than its twin. With window 3, a datagram taken at pump 5 is due at 5, 6 or 7.
      for (int copy = twice ? 2 : 1; copy > 0; --copy) {
        held_.push_back(
            {static_cast<tol::u32>(from - nodes_.begin()), to, ++taken_, pump_ + random_() % window, bytes});
      }
    }
  }
  // Held in the order taken; the ones due leave now, past any still held.
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->due > pump_) {
      ++it;
      continue;
    }
    // One entry per direction of a link: with 3 nodes, from 2 to 1 is entry 7. Take numbers start
    // at 1, so 0 means nothing sent yet.
    tol::u64& last = last_sent_[it->from * nodes_.size() + it->to];
    // Counts the late ones. If 5, 3 and 4 leave in that order, both 3 and 4 count, because the
    // maximum stays at 5.
    reordered_ += it->taken < last ? 1 : 0;
    last = std::max(last, it->taken);
    ++passed_;
    SendHostDatagram(sockets_[it->from], nodes_[it->to].behind, it->bytes);
    it = held_.erase(it);
  }
  // Advanced after the sending, so a datagram with no delay leaves in the call that took it.
  ++pump_;
  return handled;
}

}  // namespace orv::testing

#pragma once

// A relay between two nodes over the host's loopback, in the test's own
// process: each node sends to the relay's socket that stands for the other
// node, and the relay passes each datagram on from its other socket, or
// drops it by a seeded draw and counts what it dropped. Nothing on the
// machine's network is changed and no privilege is needed.

#include <initializer_list>
#include <random>
#include <span>
#include <vector>

#include "kit/system/net_socket.h"

namespace orv::testing {

class LossyRelay {
 public:
  // Sockets on `relay_address` (ports of the host's choosing) between the
  // nodes at `a` and `b`; `drop` is the chance a datagram is dropped.
  LossyRelay(tol::u32 relay_address, const tol::kernel::NetEndpoint& a, const tol::kernel::NetEndpoint& b, double drop,
             tol::u32 seed);
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // Where node A sends to reach B, and where B sends to reach A.
  const tol::kernel::NetEndpoint& ForA() const { return for_a_; }
  const tol::kernel::NetEndpoint& ForB() const { return for_b_; }

  // Passes on or drops every datagram waiting at the relay; answers how
  // many it handled.
  tol::u32 Pump();

  tol::u64 passed() const { return passed_; }
  tol::u64 dropped() const { return dropped_; }

 private:
  tol::u32 Forward(int from, int to, const tol::kernel::NetEndpoint& expected, const tol::kernel::NetEndpoint& target);

  tol::kernel::NetEndpoint a_, b_, for_a_, for_b_;
  int socket_for_a_ = -1, socket_for_b_ = -1;
  double drop_;
  std::mt19937 random_;
  tol::u64 passed_ = 0, dropped_ = 0;
};

// Seeded faults of a relayed link: the chance a datagram is dropped, the
// chance it is passed on twice, and the window of pumps it may be held
// for (1: passed on at the pump that took it), so that later ones overtake it.
struct RelayFaults {
  double drop = 0;
  double duplicate = 0;
  tol::u32 window = 1;
  tol::u32 seed = 1;
};

// A relay between any number of nodes that the nodes do not see: each node
// is bound behind the relay, at an address of its own, while the relay holds
// the address the others reach it at. What one node sends to another's
// address leaves the relay from the sender's address, so every node sees
// its peers' own addresses, as a host does that hands them on to others.
// Datagrams from anyone but the nodes are not relayed.
class TransparentRelay {
 public:
  struct Node {
    tol::kernel::NetEndpoint reached_at;  // the relay binds this one
    tol::kernel::NetEndpoint behind;      // the node binds this one
  };
  TransparentRelay(std::vector<Node> nodes, const RelayFaults& faults);
  ~TransparentRelay();
  TransparentRelay(const TransparentRelay&) = delete;
  TransparentRelay& operator=(const TransparentRelay&) = delete;

  // Takes every datagram waiting at the relay and passes on those that are
  // due; answers how many it took.
  tol::u32 Pump();

  tol::u64 passed() const { return passed_; }
  tol::u64 dropped() const { return dropped_; }
  tol::u64 duplicated() const { return duplicated_; }
  // Datagrams passed on ahead of one taken before them on the same link.
  tol::u64 reordered() const { return reordered_; }
  // The longest datagram taken, kit header included, as the host had it
  // before any cut.
  tol::u64 largest() const { return largest_; }

 private:
  struct Held {
    tol::u32 from, to;
    tol::u64 taken, due;
    std::vector<tol::u8> bytes;
  };
  double Draw() { return static_cast<double>(random_()) / 4294967296.0; }

  std::vector<Node> nodes_;
  std::vector<int> sockets_;
  RelayFaults faults_;
  std::mt19937 random_;
  std::vector<Held> held_;
  std::vector<tol::u64> last_sent_;  // per link: the take order last passed on
  tol::u64 pump_ = 0, taken_ = 0;
  tol::u64 passed_ = 0, dropped_ = 0, duplicated_ = 0, reordered_ = 0, largest_ = 0;
};

// A host UDP socket on the loopback for a test's own raw datagrams; -1
// when the address cannot be bound (the error in `error`).
int BindHostSocket(const tol::kernel::NetEndpoint& at, int* error = nullptr);
void SendHostDatagram(int socket, const tol::kernel::NetEndpoint& to, std::span<const tol::u8> bytes);
void CloseHostSocket(int socket);

// What the title's port 1000 is bound as here: 0 when this process may
// bind low ports, else an offset that takes it above them.
tol::s32 LoopbackPortOffset();

// A loopback network (127.n.0.0) this process holds for as long as the
// claim lives: a socket stays bound at the network's claim address with
// the port, so test processes running at once never take the same one,
// however late they bind their own addresses. Each process starts its
// search at a network of its own, by its id, and 127.0.0.0 is left to
// whatever binds the host's default address. When taken, every tag's
// address (the network | tag, a tag below kClaimTag) with the port could
// be bound; network() is 0 when no network was free.
class LoopbackNetworkClaim {
 public:
  static constexpr tol::u32 kClaimTag = 0xFFFE;

  LoopbackNetworkClaim() = default;
  LoopbackNetworkClaim(std::initializer_list<tol::u32> tags, tol::u16 port);
  ~LoopbackNetworkClaim() { Release(); }
  LoopbackNetworkClaim(LoopbackNetworkClaim&& other) noexcept;
  LoopbackNetworkClaim& operator=(LoopbackNetworkClaim&& other) noexcept;

  tol::u32 network() const { return network_; }
  // Lets the network go (at once; the destructor does the same).
  void Release();

 private:
  tol::u32 network_ = 0;
  int socket_ = -1;
};

}  // namespace orv::testing

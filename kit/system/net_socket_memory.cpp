// The in-memory network: bound endpoints with queues, and seeded faults on
// the way between them.

#include <algorithm>
#include <deque>
#include <map>
#include <random>

#include "kit/system/net_socket.h"

namespace tol::kernel {

namespace {

constexpr u16 kFirstEphemeralPort = 49152;

u64 Key(const NetEndpoint& e) { return (u64{e.ipv4} << 16) | e.port; }

struct Queued {
  NetEndpoint from;
  std::vector<u8> bytes;
  u64 ready_at;
};

}  // namespace

// `bound` and `by_endpoint` map the same sockets in opposite directions and must change together.
// Identifiers are not reused after a close.
struct MemoryNetwork::State {
  MemoryNetworkOptions options;
  std::mt19937 random;
  u64 now = 0;
  u32 next_id = 1;
  u16 next_port = kFirstEphemeralPort;
  std::map<u32, NetEndpoint> bound;
  std::map<u64, u32> by_endpoint;
  std::map<u32, std::deque<Queued>> queues;
  u64 sent = 0, lost = 0, undeliverable = 0;

  // The generator yields 32-bit values, so a chance of 0.25 accepts those below 1073741824, and
  // 1.0 accepts every one. A chance of 0 draws nothing, which leaves the random sequence for the
  // other faults unchanged.
  bool Roll(double chance) { return chance > 0 && random() < chance * 4294967296.0; }

  void Deliver(const NetEndpoint& from, const NetEndpoint& to, std::span<const u8> bytes) {
    ++sent;
    // Loss is decided before the target is looked up, so a datagram counts as lost or
    // undeliverable, not both; `sent` includes either.
    if (Roll(options.loss)) {
      ++lost;
      return;
    }
    const auto target = by_endpoint.find(Key(to));
    if (target == by_endpoint.end()) {
      ++undeliverable;
      return;
    }
    std::deque<Queued>& queue = queues[target->second];
    const int copies = Roll(options.duplicate) ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      // Drawn per copy, so a duplicate may arrive at another time than its twin. A maximum of 20
      // gives 0 to 20.
      const u64 delay = options.max_delay_ms != 0 ? random() % (options.max_delay_ms + 1) : 0;
      queue.push_back({from, std::vector<u8>(bytes.begin(), bytes.end()), now + delay});
      // The swap changes places but not ready times, so it shows in Receive between datagrams that
      // become ready at the same moment.
      if (queue.size() >= 2 && Roll(options.reorder)) std::swap(queue[queue.size() - 1], queue[queue.size() - 2]);
    }
  }
};

MemoryNetwork::MemoryNetwork(const MemoryNetworkOptions& options) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->random.seed(options.seed);
}

MemoryNetwork::~MemoryNetwork() = default;

s32 MemoryNetwork::Bind(const NetEndpoint& local, u32& id) {
  NetEndpoint e = local;
  if (e.port == 0) {
    while (state_->by_endpoint.contains(Key({e.ipv4, state_->next_port}))) ++state_->next_port;
    e.port = state_->next_port++;
  }
  if (state_->by_endpoint.contains(Key(e))) return kNetErrorAddressInUse;
  id = state_->next_id++;
  state_->bound[id] = e;
  state_->by_endpoint[Key(e)] = id;
  return 0;
}

void MemoryNetwork::Close(u32 id) {
  const auto it = state_->bound.find(id);
  if (it == state_->bound.end()) return;
  // The iterator supplies the endpoint's key, so `bound` is erased last. Datagrams still queued
  // are discarded.
  state_->by_endpoint.erase(Key(it->second));
  state_->queues.erase(id);
  state_->bound.erase(it);
}

s32 MemoryNetwork::Send(u32 id, const NetEndpoint& to, std::span<const u8> bytes) {
  const auto it = state_->bound.find(id);
  if (it == state_->bound.end()) return kNetErrorInvalid;
  state_->Deliver(it->second, to, bytes);
  return 0;
}

s64 MemoryNetwork::Receive(u32 id, NetEndpoint& from, std::span<u8> buffer, s32& error) {
  // Datagrams arrive in the order their delays end.
  std::deque<Queued>& queue = state_->queues[id];
  auto next = queue.end();
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    // The strict comparison lets the earlier place in the queue win a tie: ready times 5, 3, 3 at
    // time 5 yield the second entry first.
    if (it->ready_at <= state_->now && (next == queue.end() || it->ready_at < next->ready_at)) next = it;
  }
  if (next == queue.end()) {
    error = kNetErrorWouldBlock;
    return -1;
  }
  from = next->from;
  const size_t n = std::min(buffer.size(), next->bytes.size());
  std::copy_n(next->bytes.begin(), n, buffer.begin());
  // Taken before the erase, which ends the entry's life. The full size is returned even when fewer
  // bytes were copied, so the caller can detect the cut.
  const s64 size = static_cast<s64>(next->bytes.size());
  queue.erase(next);
  return size;
}

void MemoryNetwork::Advance(u32 ms) { state_->now += ms; }
u64 MemoryNetwork::sent() const { return state_->sent; }
u64 MemoryNetwork::lost() const { return state_->lost; }
u64 MemoryNetwork::undeliverable() const { return state_->undeliverable; }

void MemoryNetwork::Inject(const NetEndpoint& from, const NetEndpoint& to, std::span<const u8> bytes) {
  state_->Deliver(from, to, bytes);
}

}  // namespace tol::kernel

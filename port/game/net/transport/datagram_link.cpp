/*
 * Keeps sent datagrams in one mutex-guarded queue until TakeAll swaps it for an empty one; Send
 * copies the address and bytes out of guest memory first and takes the lock only to append.
 */
#include "port/game/net/transport/datagram_link.h"

#include <mutex>

namespace {

std::mutex& QueueLock() {
  static std::mutex lock;
  return lock;
}

std::vector<DatagramLink::Datagram>& Queue() {
  static std::vector<DatagramLink::Datagram> queue;
  return queue;
}

}  // namespace

void DatagramLink::Send(u32 address, u32 data, u32 n) {
  Datagram d;
  for (u32 i = 0; i < kAddressBytes; ++i) d.to[i] = Load<u8>(address + i);
  d.bytes.resize(n);
  for (u32 i = 0; i < n; ++i) d.bytes[i] = Load<u8>(data + i);
  std::lock_guard guard(QueueLock());
  Queue().push_back(std::move(d));
}

std::vector<DatagramLink::Datagram> DatagramLink::TakeAll() {
  std::lock_guard guard(QueueLock());
  return std::exchange(Queue(), {});
}

// A snapshot packet rewritten with 2038 bits of mixed 1- to 32-bit fields
// in guest memory (each write compared with what the buffer held, through
// the writer's class) and read back field by field, against a plain C++
// bit packer and reader over a host buffer doing the same writes and reads.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"

namespace {

using Fields = std::vector<std::pair<u32, u32>>;  // value, bit count

const Fields& MixedFields() {
  static const Fields fields = [] {
    std::mt19937 random(2048);
    Fields f;
    u32 bits = NetPacket::kSequenceBits;
    while (true) {
      const u32 n = 1 + random() % 32;
      if (bits + n > NetPacket::kCapacityBits) break;
      f.emplace_back(random() & (n == 32 ? ~0u : (1u << n) - 1), n);
      bits += n;
    }
    return f;
  }();
  return fields;
}

struct PacketSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 packet = 0;
  u32 reader = 0;
  PacketSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench net packet");
    packet = 0x40000000;
    reader = packet + sizeof(NetPacket) + NetPacket::kBufferBytes;
    NetPacket::Construct(packet, packet + sizeof(NetPacket), 0);
  }
  ~PacketSetup() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

void NetPacketWriteRead(benchmark::State& state) {
  PacketSetup setup;
  const Fields& fields = MixedFields();
  u64 sum = 0;
  for (auto _ : state) {
    NetPacket::BeginRewrite(setup.packet);
    for (const auto& [value, n] : fields) BitWriter::Write(setup.packet, value, n);
    NetPacket::StampSequence(setup.packet);
    BitReader::At(setup.reader) = BitReader{0, NetPacket::At(setup.packet).writer.position, NetPacket::kSequenceBits,
                                            NetPacket::At(setup.packet).writer.data};
    for (const auto& field : fields) sum += BitReader::ReadBits(setup.reader, field.second);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<s64>(fields.size()));
}

// What a user would write: a byte buffer, a position and the same masked
// read-modify-write of the bytes a field touches.
struct HostPacker {
  std::array<u8, 256> bytes{};
  u32 position = 0;
  u32 capacity = 2048;

  void Write(u32 value, u32 n) {
    if (position + n > capacity) return;
    for (u32 i = 0; i < n;) {
      const u32 at = position + i;
      const u32 room = 8 - at % 8;
      const u32 take = std::min(room, n - i);
      const u32 shift = room - take;
      const u8 mask = static_cast<u8>(((1u << take) - 1) << shift);
      const u8 bits = static_cast<u8>(((value >> (n - i - take)) << shift) & mask);
      bytes[at / 8] = static_cast<u8>((bytes[at / 8] & ~mask) | bits);
      i += take;
    }
    position += n;
  }
  u32 Read(u32& at, u32 n) const {
    u32 value = 0;
    if (at + n <= position) {
      for (u32 i = 0; i < n;) {
        const u32 bit = at + i;
        const u32 room = 8 - bit % 8;
        const u32 take = std::min(room, n - i);
        value = (value << take) | ((bytes[bit / 8] >> (room - take)) & ((1u << take) - 1));
        i += take;
      }
    }
    at += n;
    return value;
  }
};

void HostBitPackerWriteRead(benchmark::State& state) {
  HostPacker packer;
  const Fields& fields = MixedFields();
  u64 sum = 0;
  for (auto _ : state) {
    packer.position = 10;
    for (const auto& [value, n] : fields) packer.Write(value, n);
    benchmark::ClobberMemory();
    u32 at = 10;
    for (const auto& field : fields) sum += packer.Read(at, field.second);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<s64>(fields.size()));
}

}  // namespace

BENCHMARK(NetPacketWriteRead);
BENCHMARK(HostBitPackerWriteRead);
const BenchRatio kNetPacketRatio("NetPacketWriteRead", "HostBitPackerWriteRead");

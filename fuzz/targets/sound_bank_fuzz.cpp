// Bank-resident sounds: a bank's data from the input, fenced off behind,
// and a sound named by a decimal offset from the input, bound into a
// sound-data record. Whatever a bound sound takes from the bank lies
// inside the bank's data.

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kService = orv::testing::kScratchStart;
constexpr u32 kBank = kService + sizeof(ServiceObject);
constexpr u32 kRecord = kBank + 0x40;
constexpr u32 kName = kRecord + 0x100;  // 16 bytes of decimal text
constexpr u32 kArena = kName + 0x20;
constexpr u32 kArenaName = kArena + sizeof(MemoryArena);
constexpr u32 kRegion = kArenaName + 0x20;
constexpr u32 kRegionSize = 0x1000;  // the format extensions come from here

void SetUp() {
  std::memcpy(Translate<char>(kArenaName), "primary", 8);
  MemoryArena::ConstructWithRegion(kArena, kRegion, kRegionSize, kArenaName);
  ArenaSwitch() = 1;
  CurrentArena() = kArena;
  ArenaAlignment() = 8;
  Translate<ServiceObject>(kService)->lastBank = kBank;
  Store<u32>(kBank + 8, 0x0BA4C000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const std::string offset = std::to_string(static_cast<s32>(in.U32()));
  const u8 options = in.U8();
  const auto bytes = in.Rest();
  if (bytes.empty()) {
    return 0;
  }
  orv::testing::GuardedInput input(bytes, 8);
  Store<u32>(kBank + kPendingDataSize, input.size());
  Store<u32>(kBank + kPendingDataBuffer, input.address());
  std::memset(Translate<u8>(kRecord), 0, sizeof(WaveData));
  std::memcpy(Translate<char>(kName), offset.c_str(), offset.size() + 1);
  WaveData& w = *Translate<WaveData>(kRecord);
  w.name = kName;
  w.sourceKind = WaveData::kFromBank;
  w.streamedFlag = options & 1;
  if (SoundService::BindBankSound(kService, kRecord) != 0) {
    return 0;
  }
  const u64 begin = input.address();
  const u64 end = begin + input.size();
  if (w.streamedFlag == 0 && w.dataPointer != 0u && (w.dataPointer < begin || u64{w.dataPointer} + w.dataSize > end)) {
    orv::fuzz::Fail("a bound sound's data lies outside its bank");
  }
  const u32 extension = w.formatRecord;
  if (extension != 0u && w.codecKind != WaveData::kXma2 && w.streamedFlag == 0) {
    const WaveFormatRecord& e = *Translate<WaveFormatRecord>(extension);
    if (e.other.packetTable != 0u &&
        (e.other.packetTable < begin || u64{e.other.packetTable} + e.other.packetTableSize > end)) {
      orv::fuzz::Fail("a bound sound's packet table lies outside its bank");
    }
  }
  return 0;
}

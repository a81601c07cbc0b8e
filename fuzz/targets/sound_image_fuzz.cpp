// Stored sound-data records: a record and what follows it from the input,
// fenced off behind, fixed up against the block that holds it and, when
// accepted, turned back into its stored form. An accepted record points
// only inside its block.

#include "fuzz/fuzz_support.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/bare_registry.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kRegistry = orv::testing::kScratchStart;
constexpr u32 kTable = kRegistry + 0x400;

// A registry with no pending banks: its lock and unlock are the service
// object's.
void SetUp() { orv::testing::InstallBareRegistry(kRegistry, kTable); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  const auto bytes = in.Rest();
  if (bytes.empty()) {
    return 0;
  }
  orv::testing::GuardedInput input(bytes, 4);
  const u32 record = input.address();
  const RecordBlock block{record, record + input.size()};
  if (WaveData::ResolveReferencesWithin(record, record, kRegistry, block) != 0) {
    return 0;
  }
  const WaveData& w = *Translate<WaveData>(record);
  if (w.name != 0u && !block.Holds(w.name, 1)) {
    orv::fuzz::Fail("an accepted record names text outside its block");
  }
  if (w.formatRecord != 0u && !block.Holds(w.formatRecord, sizeof(WaveFormatRecord))) {
    orv::fuzz::Fail("an accepted record's format record lies outside its block");
  }
  WaveData::Unrelocate(record, record, kRegistry, options & 1);
  return 0;
}

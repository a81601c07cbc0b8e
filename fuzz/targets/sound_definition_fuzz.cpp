// Sound definition documents and the two readers of the same text form
// beside them: the first byte chooses the reader (0 the sound definition
// reader with its handlers, 1 the reverb presets, 2 the mix definitions'
// look-ups over the same presets); the rest is the text, in a guarded block.
// The sound reader fills a registry whose lists it may use and the
// framework's holders; every list stays within its room, every index the
// handlers keep within its table.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/reverb_mixer.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

// Entries per registry list: SetUp reserves 4 bytes for each, so 64 bytes a list, and stores the
// same number as the list's capacity. The two must agree, since the check after a parse trusts the
// stored capacity.
constexpr s32 kListCapacity = 16;

u32 g_reader = 0;
u32 g_control = 0;
u32 g_registry = 0;
u32 g_block = 0;

// Fills both the lock and the unlock slot of the registry's dispatch table, so calls through
// either slot have a target and change nothing.
void NoLock(u32 /*registry*/, u32 /*lock_class*/) {}
// A voice pool's voices: the service makes none.
void NoVoice(u32 /*registry*/, u32 out, u32, u32, u32, u32) { Store<u32>(out, 0); }

// Gives the registry's lists by index and null from index 8 on, which is what ends the loops in
// SetUp and SoundDefinitions. A list added to the array gets storage and the size check with no
// other change.
IndexedList* Lists(ServiceObject& r, size_t i) {
  IndexedList* lists[] = {&r.loading,    &r.searchable, &r.firstSlots, &r.secondSlots,
                          &r.registered, &r.members,    &r.classEight, &r.classNine};
  return i < std::size(lists) ? lists[i] : nullptr;
}

void SetUp() {
  InitGlobalAllocators();
  FillFrameworkTypeWords();
  orv::testing::ImageBuilder image;
  image.FloatAt(kFrameworkZero, 0.0f);
  image.FloatAt(kFrameworkUnit, 1.0f);
  g_reader = image.Reserve(sizeof(SoundDefinitionReader), 16);
  g_control = image.Reserve(sizeof(ReverbControl), 16);
  g_block = image.Reserve(sizeof(ReverbParameters), 16);
  // The slot constants are byte offsets into a table of 4-byte words, so each is divided by 4 to
  // index the vector. The size reaches just past the voice slot; slots not bound below stay 0.
  std::vector<u32> slots(service_slot::kAcquireVoice / 4 + 1, 0);
  slots[service_slot::kLock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoLock>, "Lock");
  slots[service_slot::kUnlock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoLock>, "Unlock");
  slots[service_slot::kAcquireVoice / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoVoice>, "MakeVoice");
  g_registry = image.Reserve(sizeof(ServiceObject), 16);
  // Clearing comes before the table and the lists are filled in, as it would wipe them afterwards.
  // It also leaves each list's size at 0.
  std::memset(Translate<u8>(g_registry), 0, sizeof(ServiceObject));
  ServiceObject& r = *Translate<ServiceObject>(g_registry);
  r.base.classTable = image.DispatchTable(slots);
  for (size_t i = 0; IndexedList* list = Lists(r, i); ++i) {
    list->data = image.Reserve(kListCapacity * 4, 4);
    std::memset(Translate<u8>(list->data), 0, kListCapacity * 4);
    list->capacity = kListCapacity;
    list->cursor = -1;
  }
  const u32 table = image.Reserve(sizeof(SoundInstanceTable), 4);
  SoundInstanceTable::Construct(table);
  Store<u32>(kFrameworkRecordWord, table);
  const u32 records = image.Reserve(sizeof(PooledList), 4);
  PooledList::Init(records);
  // SoundDefinitions reads this word back to find the point tables it checks.
  Store<u32>(kPooledListWord, records);
  const u32 collection = image.Reserve(sizeof(ObjectCollection), 4);
  ObjectCollection::Construct(collection);
  Store<u32>(kFrameUpdateObjectWord, collection);
}

// The reader is built anew at the same address for each input. The checks read its fields, so they
// stand between the parse and the destruction.
void SoundDefinitions(const orv::testing::GuardedInput& text) {
  SoundDefinitionReader::Construct(g_reader, g_registry, 0);
  DefinitionReader::Parse(g_reader, text.address(), text.size());
  ServiceObject& registry = *Translate<ServiceObject>(g_registry);
  for (size_t i = 0; IndexedList* list = Lists(registry, i); ++i) {
    // A full list is allowed: 16 entries pass, 17 fail.
    if (list->size > list->capacity) orv::fuzz::Fail("a registry list holds more entries than it has room for");
  }
  const IndexedList& pools = registry.searchable;
  // The second bound keeps the scan inside the reserved words whatever size the parse left behind.
  // Empty slots hold 0 and are skipped.
  for (s32 i = 0; i < pools.size && i < pools.capacity; ++i) {
    const u32 pool = Load<u32>(pools.data + static_cast<u32>(i) * 4);
    // 0x7FFF is the largest signed 16-bit value, so 32767 voices pass and 32768 fail.
    if (pool != 0 && Translate<VoicePool>(pool)->entryCount > 0x7FFFu) {
      orv::fuzz::Fail("a voice pool counts more voices than its 16-bit count allows");
    }
  }
  const SoundDefinitionReader& r = *Translate<SoundDefinitionReader>(g_reader);
  if (r.groupSettings.curvePoint > 3u) orv::fuzz::Fail("the curve point index left its four points");
  if (r.groupSettings.mode0Index >= 8u) orv::fuzz::Fail("the blend index left the eight parameters");
  if (sound_definition::Persistent().channelIndex >= SoundDefinitionReader::kChannels) {
    orv::fuzz::Fail("the channel index left the four channels");
  }
  const u32 records = Load<u32>(kPooledListWord);
  for (s32 i = 0; i < Translate<PooledList>(records)->count; ++i) {
    if (Translate<PointTable>(PooledList::SeekAt(records, i))->pointCount > PointTable::kMaxPoints) {
      orv::fuzz::Fail("a point table counts more than eight points");
    }
  }
  // This table is reached through the reader and not through the pooled list, so it gets its own
  // check; 0 means there is none.
  if (r.plainRecord != 0 && Translate<PointTable>(r.plainRecord)->pointCount > PointTable::kMaxPoints) {
    orv::fuzz::Fail("the open point table counts more than eight points");
  }
  SoundDefinitionReader::Destruct(g_reader);
}

void Presets(const orv::testing::GuardedInput& text, bool mix) {
  ReverbControl::Construct(g_control);
  DefinitionReader::Parse(g_control, text.address(), text.size());
  const ReverbControl& c = *Translate<ReverbControl>(g_control);
  if (c.presetCount > ReverbControl::kMaxPresets) orv::fuzz::Fail("more presets than the control keeps");
  // The clamp keeps the index within the control's preset array whatever count was parsed.
  const u32 kept = std::min<u32>(c.presetCount, ReverbControl::kMaxPresets);
  for (u32 p = 0; p < kept; ++p) {
    const ReverbPreset& preset = c.presets[p];
    if (preset.entryCount > ReverbPreset::kMaxEntries) orv::fuzz::Fail("a preset holds more than 24 values");
    if (!mix) {
      ReverbControl::ReadReverbParameters(g_control, g_block, preset.identifier);
      continue;
    }
    // The look-up below is given no preset, only the control and a name hash, so the preset must
    // be selected first.
    ReverbControl::SelectPreset(g_control, preset.identifier);
    // Four bytes of guest stack take the result; each look-up for this preset reuses them.
    GuestStackFrame out(4);
    for (u32 e = 0; e < std::min<u32>(preset.entryCount, ReverbPreset::kMaxEntries); ++e) {
      MixDefinitionReader::LookupValue(g_control, preset.entries[e].nameHash, out.address());
    }
  }
  ReverbControl::Destruct(g_control);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // SetUp fills the addresses that both readers work on, so the scope comes before any use of
  // them.
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 selector = in.U8();
  const auto bytes = in.Rest();
  orv::testing::GuardedInput text(bytes, 1);
  // Every byte value picks a reader: 7 gives 1, the plain presets, and 255 gives 0, the sound
  // definitions.
  switch (selector % 3) {
    case 0:
      SoundDefinitions(text);
      break;
    case 1:
      Presets(text, false);
      break;
    default:
      Presets(text, true);
      break;
  }
  return 0;
}

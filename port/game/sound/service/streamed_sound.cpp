#include "port/game/sound/service/streamed_sound.h"

#include <array>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/generated/default/port_addresses.h"

namespace {

u32 AnswerZero(u32 /*object*/, u32 /*elapsed*/) { return 0; }
GUEST_FUNCTION(orv::addr::kStreamedSoundUpdate, AnswerZero);
GUEST_FUNCTION(orv::addr::kStreamedSoundLend, StreamedSound::BeginPrepare);
GUEST_FUNCTION(orv::addr::kStreamedSoundGiveBack, StreamedSound::GiveBack);

constexpr u32 kTableSlots = StreamedSound::kGiveBackSlot / 4 + 1;
std::array<be<u32>, kTableSlots> Table() {
  std::array<be<u32>, kTableSlots> slots{};
  slots[framework_slot::kDestroy / 4] = 0x82148C50;
  slots[framework_slot::kUpdate / 4] = orv::addr::kStreamedSoundUpdate;
  slots[StreamedSound::kLendSlot / 4] = orv::addr::kStreamedSoundLend;
  slots[StreamedSound::kGiveBackSlot / 4] = orv::addr::kStreamedSoundGiveBack;
  return slots;
}
const GuestGlobal<std::array<be<u32>, kTableSlots>> g_table("StreamedSound class table", Table());

}  // namespace

// guest 0x823DD670
u32 StreamedSound::Construct(u32 object, u32 name, u32 owner) {
  tol::memory::Fill(object, 0, kSize);
  NamedObject::Construct(object, name, owner);
  Store<u32>(object, g_table.address());
  Store<u32>(object + offsetof(NamedObject, typeNameId), StreamBaseTypeId());
  return object;
}
GUEST_FUNCTION(0x823DD670, StreamedSound::Construct);

u32 StreamedSound::BeginPrepare(u32 object) {
  if (Load<u32>(object + kStateWord) != kIdle) {
    return kNotIdle;
  }
  Store<u32>(object + kStateWord, kPrepared);
  return 0;
}

u32 StreamedSound::GiveBack(u32 object) {
  Store<u32>(object + kStateWord, kIdle);
  return 0;
}

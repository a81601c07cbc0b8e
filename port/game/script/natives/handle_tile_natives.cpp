#include "port/game/script/natives/handle_tile_natives.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/world/ui/gamer_picture.h"

namespace {

// The model object's owned object, destroyed with the native below.
constexpr u32 kOwnedObjectField = 0x34;

// The visitor the instance-list native hands to the walk: the image's class
// table, then the native's arguments 2 and 1.
constexpr u32 kInstanceVisitorClassTable = 0x820E8778;
constexpr u32 kInstanceVisitorSize = 12;

}  // namespace

// guest 0x8243F920
void NativeFadeOutStateSounds(ScriptVm*, NativeCallRecord*) { StopStateHandles(0); }
GUEST_FUNCTION(0x8243F920, NativeFadeOutStateSounds);

// guest 0x8243F938
void NativeStartMainSound(ScriptVm*, NativeCallRecord* record) { StartMainHandle(record->ArgumentPayload(0)); }
GUEST_FUNCTION(0x8243F938, NativeStartMainSound);

// guest 0x8243F928
void NativeReplaceSecondSound(ScriptVm*, NativeCallRecord* record) { ReplaceSecondHandle(record->ArgumentPayload(0)); }
GUEST_FUNCTION(0x8243F928, NativeReplaceSecondSound);

// guest 0x82440A50
// The game takes the index unchecked; a slot past the table's ten would be
// memory of something else, so it is refused.
void NativeStartTileTextureRequest(ScriptVm*, NativeCallRecord* record) {
  const u32 index = record->ArgumentPayload(0);
  const u32 slot = GamerPicture::Slot(index);
  if (slot == 0) {
    return;
  }
  GamerPicture::Release(slot);
  GamerPicture::Request(slot, index);
}
GUEST_FUNCTION(0x82440A50, NativeStartTileTextureRequest);

// guest 0x824403F0
void NativeReleaseTypedObjectField34(ScriptVm*, NativeCallRecord* record) {
  const s32 type = record->ArgumentType(0);
  if (type != NamedScriptTypeCode(NamedScriptType::kModel) &&
      type != NamedScriptTypeCode(NamedScriptType::kModelHandle)) {
    return;
  }
  const u32 object = record->ArgumentPayload(0);
  if (object == 0) {
    return;
  }
  const u32 owned = Load<u32>(object + kOwnedObjectField);
  if (owned == 0) {
    return;
  }
  // The owned object is called through its class table: only one whose
  // table the port knows is destroyed, and the field stays otherwise.
  if (!HasKnownClassTable(owned)) {
    return;
  }
  GuestVirtualCall<u32>(owned, 0, 1u);
  Store<u32>(object + kOwnedObjectField, 0);
}
GUEST_FUNCTION(0x824403F0, NativeReleaseTypedObjectField34);

// guest 0x82440B90
// The list is a word from the script, and the visitor may write to what the
// walk reaches, so only an instance list that a registered table holds is
// walked; any other word does nothing.
void NativeVisitInstanceList(ScriptVm*, NativeCallRecord* record) {
  const u32 list = record->ArgumentPayload(0);
  if (!GlobalIdMap::HoldsInstanceList(list)) {
    return;
  }
  GuestStackFrame visitor(kInstanceVisitorSize);
  Store<u32>(visitor.address(), kInstanceVisitorClassTable);
  Store<u32>(visitor.address() + 4, record->ArgumentPayload(2));
  Store<u32>(visitor.address() + 8, record->ArgumentPayload(1));
  InstanceList::ApplyWalkA(list, visitor.address());
}
GUEST_FUNCTION(0x82440B90, NativeVisitInstanceList);

// Each keeps its own address: the native tables name them one by one.
#define ORV_EMPTY_NATIVE(address, name)      \
  void name(ScriptVm*, NativeCallRecord*) {} \
  GUEST_FUNCTION(address, name)

ORV_EMPTY_NATIVE(0x824400C8, NativeEmptyA);
ORV_EMPTY_NATIVE(0x824400D0, NativeEmptyB);
ORV_EMPTY_NATIVE(0x824400D8, NativeEmptyC);
ORV_EMPTY_NATIVE(0x824400E0, NativeEmptyD);
ORV_EMPTY_NATIVE(0x824400E8, NativeEmptyE);
ORV_EMPTY_NATIVE(0x824400F0, NativeEmptyF);
ORV_EMPTY_NATIVE(0x824400F8, NativeEmptyG);
ORV_EMPTY_NATIVE(0x82440100, NativeEmptyH);
ORV_EMPTY_NATIVE(0x82440108, NativeEmptyI);
ORV_EMPTY_NATIVE(0x82440110, NativeEmptyJ);
ORV_EMPTY_NATIVE(0x82440118, NativeEmptyK);

#undef ORV_EMPTY_NATIVE

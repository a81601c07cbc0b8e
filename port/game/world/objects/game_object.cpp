/*
 * Gives guest objects their shared base behaviour: a parent chain, life-cycle state words and an
 * embedded state-machine component. Objects are passed as u32 guest addresses, and O turns an
 * address into a reference. Construct stores the class table built here, so guest virtual calls on
 * its slots land in these static functions. Root operations climb the parent links first and then
 * change only the topmost object, while the relays run an object's own component and hand on to
 * its parent's slot. A record must be selected before AdvanceRootStateRecord has anything to
 * follow.
 */
#include "port/game/world/objects/game_object.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

GameObject& O(u32 object) { return GameObject::At(object); }

#define ENTRY(address, function) GUEST_CLASS_ADDRESS(a::address, #function)

// Slot constants are byte offsets and entries are 4 bytes wide, so the index is the offset over 4:
// kOnRestartSlot, 76, is entry 19.
std::array<GuestClassEntry, GameObject::kSlotCount> BaseEntries() {
  std::array<GuestClassEntry, GameObject::kSlotCount> e;
  // Filling first leaves no entry unset: offsets 40 to 72, for example, get no method below and
  // stay NoOperation.
  e.fill(ENTRY(kGameObjectNoOperation, GameObject::NoOperation));
  e[GameObject::kDeletingDestructorSlot / 4] = ENTRY(kGameObjectDeletingDestructor, GameObject::DeletingDestructor);
  e[GameObject::kResetSecondStateSlot / 4] = ENTRY(kGameObjectResetSecondState, GameObject::ResetSecondState);
  e[GameObject::kGetFlagByteSlot / 4] = ENTRY(kGameObjectGetFlagByte, GameObject::GetFlagByte);
  e[GameObject::kGetStateSlot / 4] = ENTRY(kGameObjectGetState, GameObject::GetState);
  e[GameObject::kIsStateActiveSlot / 4] = ENTRY(kGameObjectIsStateActive, GameObject::IsStateActive);
  e[GameObject::kCallComponentSlot4Slot / 4] = ENTRY(kGameObjectCallComponentSlot4, GameObject::CallComponentSlot4);
  e[GameObject::kResetRootStateSlot / 4] = ENTRY(kGameObjectResetRootState, GameObject::ResetRootState);
  e[GameObject::kGetValueWordSlot / 4] = ENTRY(kGameObjectGetValueWord, GameObject::GetValueWord);
  e[GameObject::kRestartRootStateSlot / 4] = ENTRY(kGameObjectRestartRootState, GameObject::RestartRootState);
  e[GameObject::kEndRootStateSlot / 4] = ENTRY(kGameObjectEndRootState, GameObject::EndRootState);
  e[GameObject::kOnRestartSlot / 4] = ENTRY(kGameObjectOnRestart, GameObject::OnRestart);
  e[GameObject::kChainSlot8 / 4] = ENTRY(kGameObjectChainComponentSlot8, GameObject::ChainComponentSlot8);
  e[GameObject::kChainSlot12 / 4] = ENTRY(kGameObjectChainComponentSlot12, GameObject::ChainComponentSlot12);
  e[GameObject::kChainSlot16 / 4] = ENTRY(kGameObjectChainComponentSlot16, GameObject::ChainComponentSlot16);
  e[GameObject::kChainSlot20 / 4] = ENTRY(kGameObjectChainComponentSlot20, GameObject::ChainComponentSlot20);
  return e;
}

#undef ENTRY

const GuestClassTable<GameObject::kSlotCount> g_base_table("GameObject class", BaseEntries());

// The component's slot with the object's argument, then the same relay
// one level up.
template <typename... Args>
void Relay(u32 object, u32 component_slot, u32 relay_slot, Args... args) {
  GuestVirtualCall<void>(GameObject::ComponentOf(object), component_slot, args...);
  // Read after the component's call, so a link changed by that call is the one followed.
  if (const u32 parent = O(object).parent; parent != 0) {
    // A virtual call, so a parent's class may override its relay; with the base entry the climb
    // goes on until a parent link is 0.
    GuestVirtualCall<void>(parent, relay_slot, args...);
  }
}

}  // namespace

u32 GameObject::ClassTable() { return g_base_table.address(); }

void GameObject::Construct(u32 object) {
  GameObject& o = O(object);
  o.classTable = ClassTable();
  o.currentRecord = 0;
  o.currentRecordWord = 0;
  // Until a derived class sets a table, SelectRootStateRecord finds nothing.
  o.recordTable = 0;
  StateMachineComponent::Construct(ComponentOf(object));
  o.parent = 0;
  o.linkWord = 0;
  o.valueWord = 0;
  o.spareWord = 0;
  o.state = kGameObjectRestarted;
  o.secondState = kGameObjectRestarted;
  o.rootFlag = 0;
}

void GameObject::Destruct(u32 object) {
  // Virtual calls made from here on reach the base methods, not a derived class's overrides.
  O(object).classTable = ClassTable();
  StateMachineComponent::Destroy(ComponentOf(object));
}

u32 GameObject::DeletingDestructor(u32 object, u32 flags) {
  Destruct(object);
  // Only bit 0 counts: flags 3 frees the storage, flags 2 does not.
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(a::kGameObjectDeletingDestructor, GameObject::DeletingDestructor);

u32 GameObject::Root(u32 object) {
  u32 root = object;
  while (const u32 parent = O(root).parent) {
    root = parent;
  }
  return root;
}

// GetFlagByte and GetState read the object's own fields, so a value written here through a child
// shows only when the root is asked.
void GameObject::SetRootFlag(u32 object, u8 value) { O(Root(object)).rootFlag = value; }
void GameObject::SetRootState(u32 object, s32 value) { O(Root(object)).state = value; }
void GameObject::ResetRootState(u32 object) { SetRootState(object, kGameObjectCleared); }
GUEST_FUNCTION(a::kGameObjectResetRootState, GameObject::ResetRootState);
void GameObject::EndRootState(u32 object) { SetRootState(object, kGameObjectEnded); }
GUEST_FUNCTION(a::kGameObjectEndRootState, GameObject::EndRootState);

void GameObject::RestartRootState(u32 object) {
  // Called on the object, not the root, and before the reset, so the hook still sees the old root
  // state.
  GuestVirtualCall<void>(object, kOnRestartSlot);
  SetRootState(object, kGameObjectRestarted);
}
GUEST_FUNCTION(a::kGameObjectRestartRootState, GameObject::RestartRootState);

void GameObject::RequestRootStatePop(u32 object, u32 /*argument*/) {
  StateMachineComponent::RequestPop(ComponentOf(Root(object)));
}

u32 GameObject::SelectRootStateRecord(u32 object, s32 key) {
  const u32 root = Root(object);
  GameObject& o = O(root);
  const u32 table = o.recordTable;
  u32 found = 0;
  // A root whose class set no table has no record to find.
  if (table != 0) {
    for (u32 i = 0; i < kMaxStateRecords; ++i) {
      // With a 12-byte header and 20-byte records, record 5 lies at table + 112.
      const u32 record = table + kStateRecordTableHeader + i * sizeof(StateRecord);
      // The cast compares the stored unsigned kind as signed, so key -1 matches 0xFFFFFFFF.
      if (static_cast<s32>(Translate<StateRecord>(record)->kind.value()) == key) {
        found = record;
        break;
      }
    }
  }
  // Written on a miss too: a failed search drops the earlier record, and a later advance does
  // nothing.
  o.currentRecord = found;
  if (found == 0) {
    return 0;
  }
  // The component gets the key, not the record. The current record stays set even if no state is
  // made.
  return StateMachineComponent::ReplaceState(ComponentOf(root), static_cast<u32>(key));
}

void GameObject::AdvanceRootStateRecord(u32 object) {
  const u32 root = Root(object);
  if (const u32 record = O(root).currentRecord; record != 0) {
    // The record's nextKind serves as the next key, so a record that leads to 6 selects the first
    // record whose kind is 6.
    SelectRootStateRecord(root, static_cast<s32>(Translate<StateRecord>(record)->nextKind.value()));
  }
}

// Looks up no record and leaves currentRecord alone, so a later advance still goes by the last
// selection.
u32 GameObject::EnterRootState(u32 object, s32 kind) {
  return StateMachineComponent::EnterState(ComponentOf(Root(object)), static_cast<u32>(kind));
}

// Writes 2, the construction value, whereas ResetRootState writes 0.
void GameObject::ResetSecondState(u32 object) { O(object).secondState = kGameObjectRestarted; }
GUEST_FUNCTION(a::kGameObjectResetSecondState, GameObject::ResetSecondState);
u8 GameObject::GetFlagByte(u32 object) { return O(object).rootFlag; }
GUEST_FUNCTION(a::kGameObjectGetFlagByte, GameObject::GetFlagByte);
s32 GameObject::GetState(u32 object) { return O(object).state; }
GUEST_FUNCTION(a::kGameObjectGetState, GameObject::GetState);

u32 GameObject::IsStateActive(u32 object) {
  const s32 state = O(object).state;
  // Values without a name, such as 1 and 4, count as active too.
  return state != kGameObjectCleared && state != kGameObjectEnded ? 1u : 0u;
}
GUEST_FUNCTION(a::kGameObjectIsStateActive, GameObject::IsStateActive);

void GameObject::CallComponentSlot4(u32 object) {
  GuestVirtualCall<void>(ComponentOf(object), component_slot::kUpdate);
}
GUEST_FUNCTION(a::kGameObjectCallComponentSlot4, GameObject::CallComponentSlot4);
u32 GameObject::GetValueWord(u32 object) { return O(object).valueWord; }
GUEST_FUNCTION(a::kGameObjectGetValueWord, GameObject::GetValueWord);
// Empty so that RestartRootState can call the slot without a test; derived classes put their own
// hook there.
void GameObject::OnRestart(u32 /*object*/) {}
GUEST_FUNCTION(a::kGameObjectOnRestart, GameObject::OnRestart);
void GameObject::NoOperation(u32 /*object*/) {}
GUEST_FUNCTION(a::kGameObjectNoOperation, GameObject::NoOperation);

// 8 is an offset in the component's table, kChainSlot8 one in the object's. The vector's address
// goes up the chain unchanged.
void GameObject::ChainComponentSlot8(u32 object, u32 vector) { Relay(object, 8, kChainSlot8, vector); }
GUEST_FUNCTION(a::kGameObjectChainComponentSlot8, GameObject::ChainComponentSlot8);
void GameObject::ChainComponentSlot12(u32 object) { Relay(object, 12, kChainSlot12); }
GUEST_FUNCTION(a::kGameObjectChainComponentSlot12, GameObject::ChainComponentSlot12);
void GameObject::ChainComponentSlot16(u32 object) { Relay(object, 16, kChainSlot16); }
GUEST_FUNCTION(a::kGameObjectChainComponentSlot16, GameObject::ChainComponentSlot16);
void GameObject::ChainComponentSlot20(u32 object) { Relay(object, 20, kChainSlot20); }
GUEST_FUNCTION(a::kGameObjectChainComponentSlot20, GameObject::ChainComponentSlot20);

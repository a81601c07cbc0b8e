#include "port/game/render/components/playfield_state.h"

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

// What a kind does on each of these comes with the playfield states.
template <const char* kName>
void Record(u32 /*state*/) {
  tol::system::CallLog::Record(kName);
}
constexpr char kUpdate[] = "PlayfieldState::Update";
constexpr char kEnter[] = "PlayfieldState::Enter";
constexpr char kTick[] = "PlayfieldState::Tick";
constexpr char kEvent1[] = "PlayfieldState::Event1";
constexpr char kEvent2[] = "PlayfieldState::Event2";
constexpr char kEvent3[] = "PlayfieldState::Event3";
constexpr char kEvent4[] = "PlayfieldState::Event4";
constexpr char kLeave[] = "PlayfieldState::Leave";
constexpr char kResume[] = "PlayfieldState::Resume";
constexpr char kSuspend[] = "PlayfieldState::Suspend";

u32 DeletingDestructor(u32 state, u32 flags) { return FinishDeletingDestructor(state, flags); }

const GuestClassTable<state_slot::kCount> g_class_table(
    "PlayfieldState class table",
    {GUEST_CLASS_ENTRY(DeletingDestructor), GUEST_CLASS_ENTRY(Record<kUpdate>), GUEST_CLASS_ENTRY(Record<kEnter>),
     GUEST_CLASS_ENTRY(Record<kTick>), GUEST_CLASS_ENTRY(Record<kEvent1>), GUEST_CLASS_ENTRY(Record<kEvent2>),
     GUEST_CLASS_ENTRY(Record<kEvent3>), GUEST_CLASS_ENTRY(Record<kEvent4>), GUEST_CLASS_ENTRY(Record<kLeave>),
     GUEST_CLASS_ENTRY(Record<kResume>), GUEST_CLASS_ENTRY(Record<kSuspend>)});

}  // namespace

u32 PlayfieldStateClassTable() { return g_class_table.address(); }

u32 CreateStateObject(u32 kind, u32 component) {
  if (kind < kFirstStateKind || kind > kLastStateKind) {
    return 0;
  }
  const u32 state = AllocateMemory(sizeof(PlayfieldState));
  if (state == 0) {
    return 0;
  }
  PlayfieldState& s = *Translate<PlayfieldState>(state);
  s.classTable = PlayfieldStateClassTable();
  s.kind = kind;
  s.next = 0;
  s.component = component;
  return state;
}
GUEST_FUNCTION(0x82484B28, CreateStateObject);

/*
 * Gives each slot of a class table its own host entry and leads every call back to a
 * RecordingClass. Build registers the entries and fills the table; a call runs SlotEntry, which
 * hands its index to Dispatch, and Dispatch records the call, sets the answer and runs the action.
 * The list of live classes is shared: construction joins it and destruction leaves it.
 */
#include "testing/recording_class.h"

#include <algorithm>
#include <utility>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"

namespace orv::testing {

namespace {

using tol::u32;

// The live recording classes; a call finds its class by the table its
// object carries, else the newest class.
std::vector<RecordingClass*>& Live() {
  static std::vector<RecordingClass*> live;
  return live;
}

// The entry is a plain function pointer without state, so the slot number has to be part of its
// type.
template <u32 Index>
void SlotEntry(tol::PPCContext& context, tol::u8*) {
  RecordingClass::Dispatch(Index, context);
}

template <u32... Index>
constexpr std::array<tol::PPCFunc*, sizeof...(Index)> Entries(std::integer_sequence<u32, Index...>) {
  return {&SlotEntry<Index>...};
}

constexpr auto kEntries = Entries(std::make_integer_sequence<u32, RecordingClass::kSlotCount>{});

}  // namespace

RecordingClass::RecordingClass(ImageBuilder& image) { Build(image.Reserve(kSlotCount * 4, 8)); }

// The caller provides the room: 64 words, 256 bytes from `table`.
RecordingClass::RecordingClass(ImageBuilder&, u32 table) { Build(table); }

RecordingClass::~RecordingClass() { std::erase(Live(), this); }

void RecordingClass::Build(u32 table) {
  table_ = table;
  for (u32 i = 0; i < kSlotCount; ++i) {
    tol::memory::Store<u32>(table + i * 4, tol::runtime::RegisterHostFunction(kEntries[i], 0, "RecordingClass slot"));
  }
  Live().push_back(this);
}

std::vector<RecordedCall> RecordingClass::CallsTo(u32 slot) const {
  std::vector<RecordedCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [slot](const RecordedCall& c) { return c.slot == slot; });
  return out;
}

std::vector<u32> RecordingClass::Slots() const {
  std::vector<u32> out;
  for (const RecordedCall& c : calls_) {
    out.push_back(c.slot);
  }
  return out;
}

// Slots are byte offsets, so 0x10 is index 4; they must stay below 256.
void RecordingClass::Answer(u32 slot, u32 value) { answers_[slot / 4] = value; }

void RecordingClass::OnCall(u32 slot, std::function<void(tol::PPCContext&)> action) {
  actions_[slot / 4] = std::move(action);
}

void RecordingClass::Dispatch(u32 index, tol::PPCContext& context) {
  auto& live = Live();
  if (live.empty()) {
    return;
  }
  const u32 object = context.r[3].u32;
  const u32 table = tol::memory::Load<u32>(object);
  // An object with an unknown table falls to the newest class. The loop does not stop at a match,
  // so of two classes on one table the newer gets the call.
  RecordingClass* owner = live.back();
  for (RecordingClass* c : live) {
    if (c->table_ == table) {
      owner = c;
    }
  }
  RecordedCall call{index * 4, object, {}, {}};
  for (u32 i = 0; i < 7; ++i) {
    call.r[i] = context.r[4 + i].u32;
  }
  for (u32 i = 0; i < 4; ++i) {
    call.f[i] = context.f[1 + i].f64;
  }
  // Recorded before the action runs, so the action finds its own call last in the list.
  owner->calls_.push_back(call);
  // Written as 64 bits, which clears the upper half of r3.
  context.r[3].u64 = owner->answers_[index];
  if (owner->actions_[index]) {
    owner->actions_[index](context);
  }
}

}  // namespace orv::testing

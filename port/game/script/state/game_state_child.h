#pragma once

// Class tables for the game-state object's children while their own
// operations are not built: every operation of the controller interface
// records its slot in the call log and answers 0 (an idle child), the
// identifier slot answers the child's identifier and slot 0 deletes it.

#include <array>
#include <string>
#include <utility>

#include "kit/system/call_log.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/script/state/game_state_object.h"

namespace game_state_child {

template <const char* kClass, u32 kSlot>
u32 Operation(u32 /*child*/) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(std::string(kClass) + " +" + std::to_string(kSlot));
  }
  return 0;
}

template <u32 kIdentifier>
u32 AnswerIdentifier(u32 /*child*/) {
  return kIdentifier;
}

template <const char* kClass, size_t... I>
constexpr std::array<GuestClassEntry, sizeof...(I)> OperationEntries(std::index_sequence<I...>) {
  return {GuestClassEntry{::GuestEntry<&Operation<kClass, static_cast<u32>(I * 4)>>, kClass}...};
}

// The controller interface's slots: the class's own operations at the
// front (slot 0 first), its identifier answer, the recording operations
// everywhere else.
template <const char* kClass, size_t First>
constexpr std::array<GuestClassEntry, child_slot::kCount> Entries(const std::array<GuestClassEntry, First>& own,
                                                                  GuestClassEntry identifier) {
  static_assert(First >= 1 && First <= child_slot::kIdentifier / 4);
  std::array<GuestClassEntry, child_slot::kCount> entries =
      OperationEntries<kClass>(std::make_index_sequence<child_slot::kCount>());
  for (size_t i = 0; i < First; ++i) {
    entries[i] = own[i];
  }
  entries[child_slot::kIdentifier / 4] = identifier;
  return entries;
}

// The same for a class whose identifier answer is a constant.
template <const char* kClass, u32 kIdentifier, size_t First>
constexpr std::array<GuestClassEntry, child_slot::kCount> Entries(const std::array<GuestClassEntry, First>& own) {
  return Entries<kClass>(own, GuestClassEntry{::GuestEntry<&AnswerIdentifier<kIdentifier>>, kClass});
}

}  // namespace game_state_child

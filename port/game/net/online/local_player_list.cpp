/*
 * Builds the list of local users for an online request from the user manager's sign-in state and
 * checks their privileges. Add has FillPlayerRecordFromUser prepare an entry off to the side, then
 * places it according to whether its id and that of the first entry are marked. The lookups, the
 * slot word setter and the privilege check share a clamped count, so a count byte above four does
 * not lead them past the entries.
 */
#include "port/game/net/online/local_player_list.h"

#include <algorithm>
#include <cstring>

#include "platform/online/platform_users.h"
#include "port/game/net/online/slot_table.h"
#include "port/game/net/online/user_manager.h"

namespace {

constexpr u32 kSignedInOnline = 2;

// A stored count of 9 is read as 4.
u32 Count(u32 list) { return std::min<u32>(LocalPlayerList::At(list).count, LocalPlayerList::kCapacity); }

}  // namespace

bool FillPlayerRecordFromUser(u32 user_index, u32 entry) {
  const u32 manager = UserManagerInstance()->value();
  if (manager == 0 || user_index >= kUserSlotCount) return false;
  if (Translate<UserManager>(manager)->signinState[user_index] != kSignedInOnline) return false;
  const u32 record = UserManager::GetUserRecord(user_index);
  LocalPlayerEntry& e = *Translate<LocalPlayerEntry>(entry);
  // Clears the flags, the padding and the unused tail of the name, whatever the target held
  // before.
  e = LocalPlayerEntry{};
  e.userIndex = static_cast<u8>(user_index);
  // The big-endian wrapper fixes the byte order, so the copy puts the most significant byte first.
  const be<u64> id = UserManager::GetUserId(user_index);
  std::memcpy(e.userId, &id, sizeof(e.userId));
  // Without a user record the name stays empty; the bytes are read from the record's start.
  for (u32 i = 0; record != 0 && i < sizeof(e.name); ++i) {
    e.name[i] = static_cast<char>(Load<u8>(record + i));
    if (e.name[i] == 0) break;
  }
  // Cuts a name that fills all 16 bytes to 15 characters.
  e.name[sizeof(e.name) - 1] = 0;
  e.slotWord = SlotWord::kValid;
  return true;
}

// guest 0x82494358
u32 LocalPlayerList::Add(u32 list, u32 user_index) {
  LocalPlayerList& l = At(list);
  const u32 n = Count(list);
  u32 found = 0;
  // Tested before anything is built; past this line n is at most 3, so entries[n] exists.
  if (n >= kCapacity || FindByUserIndex(list, user_index, &found) != 0) return 0;
  // The fill works on a guest address, and a scratch entry leaves the list unchanged if it fails.
  GuestStackFrame frame(sizeof(LocalPlayerEntry));
  if (!FillPlayerRecordFromUser(user_index, frame.address())) return 0;
  const LocalPlayerEntry entry = *Translate<LocalPlayerEntry>(frame.address());
  const bool marked = UserId::IsMarked(frame.address() + offsetof(LocalPlayerEntry, userId)) != 0;
  const bool first_marked = n > 0 && IsMarkedUser(list, 0) != 0;
  if (marked && n == 3 && first_marked) return 0;
  // An unmarked user moves to the front only when a marked one is there: [A, B, C] becomes [E, A,
  // B, C]. Behind an unmarked first entry it is appended, so [E, A] becomes [E, A, F].
  if (!marked && first_marked) {
    // Runs from the top down so that no entry is overwritten before it has moved.
    for (u32 i = n; i > 0; --i) l.entries[i] = l.entries[i - 1];
    l.entries[0] = entry;
  } else {
    l.entries[n] = entry;
  }
  l.count = static_cast<u8>(n + 1);
  return 1;
}
GUEST_FUNCTION(0x82494358, LocalPlayerList::Add);

u32 LocalPlayerList::FindByUserIndex(u32 list, u32 user_index, u32* out_index) {
  u32 i = 0;
  while (i < Count(list) && At(list).entries[i].userIndex != user_index) ++i;
  if (out_index != nullptr) *out_index = i;
  return i < Count(list) ? 1 : 0;
}

u32 LocalPlayerList::FindByUserId(u32 list, u32 id, u32* out_index) {
  u32 i = 0;
  while (i < Count(list) && UserId::Equals(GetUserId(list, i), id) == 0) ++i;
  if (out_index != nullptr) *out_index = i;
  return i < Count(list) ? 1 : 0;
}

u32 LocalPlayerList::SetSlotWordByUser(u32 list, u32 user_index, u32 word) {
  u32 i = 0;
  if (FindByUserIndex(list, user_index, &i) == 0) return 0;
  // Copies the eight bytes as one value; the word's content is not checked.
  Store<u64>(GetSlotWord(list, i), Load<u64>(word));
  return 1;
}

u32 LocalPlayerList::IsMarkedUser(u32 list, u32 index) { return UserId::IsMarked(GetUserId(list, index)); }

void LocalPlayerList::Reset(u32 list) {
  // Covers all four entries, whatever the count says.
  for (LocalPlayerEntry& e : At(list).entries) e.slotWord = 0;
  At(list).count = 0;
}

// guest 0x824D46A8
u32 LocalPlayersHavePrivilege(u32 list) {
  const u32 manager = UserManagerInstance()->value();
  // A count past the list's four entries reads no further than the four.
  for (u32 i = 0; i < Count(list); ++i) {
    const u32 pad = LocalPlayerList::GetUserIndex(list, i);
    // Pads past the four slots have no user: read as not signed in.
    if (manager == 0 || pad >= kUserSlotCount || Translate<UserManager>(manager)->signinState[pad] != kSignedInOnline) {
      return 0;
    }
    GuestStackFrame frame(4);
    auto* held = frame.as<be<u32>>();
    *held = 0;
    // The answer arrives through held, which starts at 0, so a check that writes nothing counts as
    // a missing privilege.
    PlatformCheckUserPrivilege(pad, kOnlinePlayPrivilege, held);
    if (*held == 0u) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x824D46A8, LocalPlayersHavePrivilege);

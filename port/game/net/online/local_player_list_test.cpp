/*
 * Checks how local users enter the list, in which order they stand and what a reset leaves behind.
 * The tests sign users in through the kit and refresh the user manager, and the list code then
 * reads the manager alone. Since the manager is reached through a global pointer, TearDown sets it
 * back to 0 and clears the kit's users so that neither leaks into another test.
 */
#include "port/game/net/online/local_player_list.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "port/game/net/online/user_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

// Ids the platform marks as guests: 9 in bits 48-51, a top bit of the byte.
constexpr u64 kGuest = 0x0049000000000000ull;

// Lists are built from the user manager, which reads the kit's users.
class LocalPlayerListTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Runs before the manager is constructed, so it starts with nobody signed in.
    k::ClearLocalUsers();
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    list_ = image_.Reserve(sizeof(LocalPlayerList));
  }
  void TearDown() override {
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // Both steps are needed: the kit holds the user, and RefreshSlots brings the manager's sign-in
  // states up to date.
  void SignIn(u32 pad, u64 id, const char* name, k::SigninState state = k::SigninState::kSignedInToLive) {
    k::SetLocalUser(pad, state, id, name);
    Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
  }
  LocalPlayerList& L() { return LocalPlayerList::At(list_); }
  // Shows the list as pad numbers, so a test can compare the order in one line.
  std::vector<u32> Order() {
    std::vector<u32> pads;
    for (u32 i = 0; i < L().count; ++i) pads.push_back(L().entries[i].userIndex);
    return pads;
  }
  orv::testing::ImageBuilder image_;
  u32 list_ = 0;
};

TEST_F(LocalPlayerListTest, AnEntryCarriesTheUsersIndexIdNameAndAValidSlotWord) {
  SignIn(2, 0x0102030405060708ull, "Averyverylongname");
  // Fills the list with a non-zero pattern, so a field that Add failed to write would show up;
  // userFlags reading 0 below depends on this.
  tol::memory::Fill(list_, 0xCC, sizeof(LocalPlayerList));
  // The pattern also reached the count, which would otherwise make the list look full.
  L().count = 0;
  ASSERT_EQ(LocalPlayerList::Add(list_, 2), 1u);
  const LocalPlayerEntry& e = L().entries[0];
  EXPECT_EQ(e.userIndex, 2);
  EXPECT_EQ(e.userFlags, 0);
  const u8 id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(e.userId, id, 8), 0) << "the id's bytes, most significant first";
  // The 17 characters are cut to 15, leaving room for the terminator.
  EXPECT_STREQ(e.name, "Averyverylongna");
  EXPECT_EQ(e.slotWord.value(), LocalPlayerList::kSlotWordValid);
  // Starts at a value the search cannot return, so the 0 below must have been written by it.
  u32 index = 9;
  EXPECT_EQ(LocalPlayerList::FindByUserId(list_, LocalPlayerList::GetUserId(list_, 0), &index), 1u);
  EXPECT_EQ(index, 0u);
}

TEST_F(LocalPlayerListTest, OnlyUsersSignedInOnlineAreAdded) {
  SignIn(0, 0x10, "Local", k::SigninState::kSignedInLocally);
  EXPECT_EQ(LocalPlayerList::Add(list_, 0), 0u) << "signed in locally only";
  EXPECT_EQ(L().count, 0);
  const u32 entry = image_.Reserve(sizeof(LocalPlayerEntry));
  tol::memory::Fill(entry, 0xCC, sizeof(LocalPlayerEntry));
  EXPECT_FALSE(FillPlayerRecordFromUser(0, entry));
  EXPECT_EQ(Load<u8>(entry), 0xCC) << "the entry is untouched";
  // Pad 4 is one past the last user slot and is refused before its sign-in state is read.
  EXPECT_FALSE(FillPlayerRecordFromUser(4, entry));
  // Pad 1 is properly signed in, so the refusal below can come only from the missing manager.
  SignIn(1, 0x11, "P");
  *UserManagerInstance() = 0;
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 0u) << "no user manager";
}

TEST_F(LocalPlayerListTest, AddRefusesNobodyAUserListedAlreadyAndAFullList) {
  for (u32 pad = 0; pad < 4; ++pad) SignIn(pad, 0x10 + pad, "P");
  // Pad 1 goes in first, which is why the final order starts with 1.
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 0u) << "listed already";
  // Signing everyone out does not touch the list: pad 1 stays as its first entry and reappears in
  // the order below.
  k::ClearLocalUsers();
  Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
  EXPECT_EQ(LocalPlayerList::Add(list_, 0), 0u) << "nobody signed in";
  EXPECT_EQ(LocalPlayerList::Add(list_, 7), 0u) << "no such pad";
  for (u32 pad = 0; pad < 4; ++pad) SignIn(pad, 0x10 + pad, "P");
  EXPECT_EQ(LocalPlayerList::Add(list_, 0), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 2), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 3), 1u);
  EXPECT_EQ(L().count, 4);
  EXPECT_EQ(LocalPlayerList::HasRoom(list_), 0u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 0u) << "full";
  // None of these ids is marked, so the entries stand in the order they were added.
  EXPECT_EQ(Order(), (std::vector<u32>{1, 0, 2, 3}));
  u32 index = 9;
  EXPECT_EQ(LocalPlayerList::FindByUserIndex(list_, 2, &index), 1u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(LocalPlayerList::FindByUserIndex(list_, 5, &index), 0u);
  EXPECT_EQ(index, 4u) << "the count when not found";

  // Slot words by user; a reset clears them and the count, not the ids.
  const u32 word = image_.Reserve(8);
  Store<u64>(word, 0x8000000012345678ull);
  // Pad 3 sits at index 3, so the word is read back from there.
  EXPECT_EQ(LocalPlayerList::SetSlotWordByUser(list_, 3, word), 1u);
  EXPECT_EQ(Load<u64>(LocalPlayerList::GetSlotWord(list_, 3)), 0x8000000012345678ull);
  EXPECT_EQ(LocalPlayerList::SetSlotWordByUser(list_, 9, word), 0u);
  LocalPlayerList::Reset(list_);
  EXPECT_EQ(L().count, 0);
  for (const LocalPlayerEntry& e : L().entries) EXPECT_EQ(e.slotWord.value(), 0u);
  // Past the new count of 0, the old entry is still there apart from its slot word.
  EXPECT_EQ(L().entries[3].userIndex, 3);
  EXPECT_STREQ(L().entries[3].name, "P");
}

// Guests go behind the others; a guest first entry takes no fourth guest.
TEST_F(LocalPlayerListTest, GuestsGoBehindTheOtherUsers) {
  // One case: which pads are guests, and the pad order expected after adding them from 0 upwards.
  struct Row {
    const char* name;
    std::vector<bool> guests;  // pads 0.. added in order
    std::vector<u32> order;
  };
  for (const Row& r : {Row{"a user before a guest first entry", {true, false}, {1, 0}},
                       Row{"a guest behind a user", {false, true}, {0, 1}},
                       Row{"three guests then a user: [E, A, B, C]", {true, true, true, false}, {3, 0, 1, 2}},
                       Row{"a user, a guest, a user: [E, A, F]", {false, true, false}, {0, 1, 2}},
                       Row{"a fourth guest behind three", {true, true, true, true}, {0, 1, 2}}}) {
    SCOPED_TRACE(r.name);
    k::ClearLocalUsers();
    // Only the count is reset between rows; old entries lie beyond it and are overwritten as users
    // are added.
    L().count = 0;
    for (u32 pad = 0; pad < r.guests.size(); ++pad) {
      // Adding pad + 1 keeps the ids distinct and non-zero, for guests and others alike.
      SignIn(pad, (r.guests[pad] ? kGuest : 0) | (pad + 1), "P");
      // The result is ignored on purpose: in the last row the fourth call is refused and the order
      // stays at three pads.
      LocalPlayerList::Add(list_, pad);
    }
    EXPECT_EQ(Order(), r.order);
    if (!r.order.empty()) {
      // Looks the first entry's pad up in the row, so the mark is checked against the user who
      // really ended up in front.
      EXPECT_EQ(LocalPlayerList::IsMarkedUser(list_, 0), r.guests[r.order[0]] ? 1u : 0u);
    }
  }
}

}  // namespace

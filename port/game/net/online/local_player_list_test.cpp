#include "port/game/net/online/local_player_list.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

// Ids the platform marks as guests: 9 in bits 48-51, a top bit of the byte.
constexpr u64 kGuest = 0x0049000000000000ull;

class LocalPlayerListTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    list_ = image_.Reserve(sizeof(LocalPlayerList));
  }
  void TearDown() override {
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  LocalPlayerList& L() { return LocalPlayerList::At(list_); }
  std::vector<u32> Order() {
    std::vector<u32> pads;
    for (u32 i = 0; i < L().count; ++i) pads.push_back(L().entries[i].userIndex);
    return pads;
  }
  orv::testing::ImageBuilder image_;
  u32 list_ = 0;
};

TEST_F(LocalPlayerListTest, AnEntryCarriesTheUsersIndexIdNameAndAValidSlotWord) {
  k::SetLocalUser(2, k::SigninState::kSignedInLocally, 0x0102030405060708ull, "Averyverylongname");
  tol::memory::Fill(list_, 0xCC, sizeof(LocalPlayerList));
  L().count = 0;
  ASSERT_EQ(LocalPlayerList::Add(list_, 2), 1u);
  const LocalPlayerEntry& e = L().entries[0];
  EXPECT_EQ(e.userIndex, 2);
  EXPECT_EQ(e.userFlags, 0);
  const u8 id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(e.userId, id, 8), 0) << "the id's bytes, most significant first";
  EXPECT_STREQ(e.name, "Averyverylongna");
  EXPECT_EQ(e.slotWord.value(), LocalPlayerList::kSlotWordValid);
}

TEST_F(LocalPlayerListTest, AddRefusesNobodyAUserListedAlreadyAndAFullList) {
  for (u32 pad = 0; pad < 4; ++pad) k::SetLocalUser(pad, k::SigninState::kSignedInToLive, 0x10 + pad, "P");
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 0u) << "listed already";
  k::ClearLocalUsers();
  EXPECT_EQ(LocalPlayerList::Add(list_, 0), 0u) << "nobody signed in";
  EXPECT_EQ(LocalPlayerList::Add(list_, 7), 0u) << "no such pad";
  for (u32 pad = 0; pad < 4; ++pad) k::SetLocalUser(pad, k::SigninState::kSignedInToLive, 0x10 + pad, "P");
  EXPECT_EQ(LocalPlayerList::Add(list_, 0), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 2), 1u);
  EXPECT_EQ(LocalPlayerList::Add(list_, 3), 1u);
  EXPECT_EQ(L().count, 4);
  EXPECT_EQ(LocalPlayerList::Add(list_, 1), 0u) << "full";
  EXPECT_EQ(Order(), (std::vector<u32>{1, 0, 2, 3}));
}

// Guests go behind the others; a guest first entry takes no fourth guest.
TEST_F(LocalPlayerListTest, GuestsGoBehindTheOtherUsers) {
  struct Row {
    const char* name;
    std::vector<bool> guests;  // pads 0.. added in order
    std::vector<u32> order;
  };
  for (const Row& r : {Row{"a user before a guest first entry", {true, false}, {1, 0}},
                       Row{"a guest behind a user", {false, true}, {0, 1}},
                       Row{"two guests then a user", {true, true, false}, {2, 0, 1}},
                       Row{"a fourth guest behind three", {true, true, true, true}, {0, 1, 2}}}) {
    SCOPED_TRACE(r.name);
    k::ClearLocalUsers();
    L().count = 0;
    for (u32 pad = 0; pad < r.guests.size(); ++pad) {
      k::SetLocalUser(pad, k::SigninState::kSignedInToLive, (r.guests[pad] ? kGuest : 0) | (pad + 1), "P");
      LocalPlayerList::Add(list_, pad);
    }
    EXPECT_EQ(Order(), r.order);
  }
}

}  // namespace

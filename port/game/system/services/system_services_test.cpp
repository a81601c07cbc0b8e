// The system object's queries: language and region identifiers, user names
// and bytes, the listed-name test, the frame-request pair and the constants.
#include "port/game/core/system/system_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/system_settings.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_test_support.h"
#include "testing/image_builder.h"

namespace {

using system_test::SystemTest;
namespace k = tol::kernel;

// Every test works on a SystemServices laid over reserved image memory. Neither a constructor nor
// StartupInit runs on it, so a test has to set up whatever state its query reads.
class SystemServicesTest : public SystemTest {
 protected:
  // The base SetUp comes first because CreateUserManager allocates from the guest memory. The user
  // manager has to be published before users_ can be translated from its address.
  void SetUp() override {
    SystemTest::SetUp();
    CreateUserManager();
    users_ = Translate<UserManager>(*UserManagerInstance());
    system_ = Translate<SystemServices>(image_.Reserve(sizeof(SystemServices)));
  }
  // Fills user slot `pad` with a name.
  void SignIn(u32 pad, const char* name) {
    users_->signinState[pad] = 1;
    std::memset(users_->name[pad], 0, kUserNameSize);
    // strncpy writes no terminator when the text fills the whole field, so a name passed here must
    // be shorter than kUserNameSize.
    std::strncpy(users_->name[pad], name, kUserNameSize);
  }
  // A counted script string: its 16-bit count just before the text.
  u32 CountedString(const char* text) {
    // Two bytes hold the count and one the terminator, so "abc" reserves 6 bytes. The returned
    // address is that of the text, with the count at address - 2.
    u32 block = image_.Reserve(static_cast<u32>(std::strlen(text)) + 3, 2);
    Store<u16>(block, 1);
    tol::memory::Write(block + 2, text, static_cast<u32>(std::strlen(text)) + 1);
    return block + 2;
  }
  // Places the listed-name array variable in the state variable tree.
  void ListNames(std::initializer_list<const char*> names) {
    // The array is a count word followed by 8-byte entries, each a payload word and then a type
    // word. Two names take 20 bytes, and entry 1 has its payload at offset 12 and its type at 16.
    u32 block = image_.Reserve(4 + 8 * static_cast<u32>(names.size()), 4);
    Store<u32>(block, static_cast<u32>(names.size()));
    u32 i = 0;
    for (const char* n : names) {
      Store<u32>(block + 4 + 8 * i, CountedString(n));
      Store<u32>(block + 8 + 8 * i, ScriptType::String);
      ++i;
    }
    u32 node = image_.Reserve(sizeof(StateVariableNode), 4);
    auto* v = Translate<StateVariableNode>(node);
    // The node is keyed by the hash of the variable's name, so name, length and seed must all
    // agree with those used by the lookup.
    v->key = HashNameLookup2(NameListVariableName(), kNameListVariableNameLength, kNameSeed);
    v->value.payload = block;
    v->value.type = ScriptType::Array;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(StateVariableTree::LinkNode(kStateVariableRootSlot, node), 1u);
  }
  UserManager* users_ = nullptr;
  SystemServices* system_ = nullptr;
};

TEST_F(SystemServicesTest, LanguageIdentifiersByLanguageAndRegion) {
  struct Row {
    u32 language;
    u32 region;
    u32 id;
  };
  // Only language 1 is split by region. With region 0x0101 it gives the same identifier as
  // languages 7 and 12 and as the values 0 and 13.
  const Row rows[] = {
      {1, 0x00FF, 0xA6F080D8},  {1, 0x0101, 0x3F977099}, {2, 0x00FF, 0xDA0F20E1},  {3, 0x00FF, 0x48B78AC6},
      {4, 0x00FF, 0xA3920CFF},  {5, 0x00FF, 0xE771DCBB}, {6, 0x00FF, 0x679C321A},  {7, 0x00FF, 0x3F977099},
      {12, 0x00FF, 0x3F977099}, {0, 0x00FF, 0x3F977099}, {13, 0x00FF, 0x3F977099},
  };
  for (const Row& row : rows) {
    k::SetLanguage(row.language);
    k::SetGameRegion(row.region);
    // The log is opened after the setters and anew for each row, so the count below covers just
    // this one query.
    tol::system::ScopedCallLog log;
    EXPECT_EQ(system_->GetLanguageId(), row.id) << "language " << row.language << " region " << row.region;
    // The region is asked only for language 1.
    EXPECT_EQ(log.Only({"XGetGameRegion"}).size(), row.language == 1 ? 1u : 0u) << row.language;
  }
}

TEST_F(SystemServicesTest, RegionIdentifiersByRegionCode) {
  struct Row {
    u32 region;
    u32 id;
  };
  // Codes are matched one by one, not by range: 0x0200 and 0x0201 are neighbours with the same
  // high byte, yet only 0x0201 shares the identifier of 0x0102. Codes without a match, 0 among
  // them, get the last identifier.
  const Row rows[] = {{0x00FF, 0x5F582AAD}, {0x0101, 0x8A6241B3}, {0x0102, 0x38C37608}, {0x01FC, 0x38C37608},
                      {0x01FF, 0x38C37608}, {0x0201, 0x38C37608}, {0x03FF, 0x38C37608}, {0x0200, 0x3A7AB201},
                      {0x7FFF, 0x3A7AB201}, {0, 0x3A7AB201}};
  for (const Row& row : rows) {
    k::SetGameRegion(row.region);
    EXPECT_EQ(system_->GetRegionId(), row.id) << std::hex << row.region;
  }
}

TEST_F(SystemServicesTest, UserNamesAreCopiedWithinTheSizeAndOnlyForReadyUsers) {
  SignIn(1, "LongerName");
  u32 buffer = image_.Reserve(32);
  // The 0xCC pattern tells bytes that were never written from a written terminator.
  tol::memory::Fill(buffer, 0xCC, 32);
  // The size includes the terminator: with size 4, bytes 0 to 2 hold "Lon", byte 3 is zero and
  // byte 4 keeps its 0xCC.
  EXPECT_EQ(system_->GetUserName(buffer, 4, 1), 1u);
  EXPECT_STREQ(Translate<char>(buffer), "Lon") << "three characters and the terminator";
  EXPECT_EQ(Load<u8>(buffer + 4), 0xCCu);
  EXPECT_EQ(system_->GetUserName(buffer, 32, 1), 1u);
  EXPECT_STREQ(Translate<char>(buffer), "LongerName");

  struct Row {
    const char* name;
    s32 size;
    s32 pad;
  };
  // Each row spoils one argument of the call that succeeded above with size 32 and pad 1, so a
  // refusal can be traced to that argument.
  const Row refused[] = {
      {"pad 4", 32, 4}, {"empty slot", 32, 0}, {"size 0", 0, 1}, {"negative size", -5, 1}, {"negative pad", 32, -1}};
  for (const Row& row : refused) {
    tol::memory::Fill(buffer, 0xCC, 32);
    EXPECT_EQ(system_->GetUserName(buffer, row.size, row.pad), 0u) << row.name;
    EXPECT_EQ(Load<u8>(buffer), 0xCCu) << row.name << ": nothing written";
  }
  // This is set last because it makes the query refuse even user 1, whose name was copied above.
  users_->readPending = 1;
  EXPECT_EQ(system_->GetUserName(buffer, 32, 1), 0u) << "a running profile read blocks the query";
}

TEST_F(SystemServicesTest, UserByteIsTheRegionOfAReadyUserAndZeroOtherwise) {
  SignIn(2, "Two");
  users_->region[2] = 0x7A;
  u32 out = image_.Reserve(4);
  // All bits are set beforehand so that neither a single stored byte nor a missing write can pass:
  // the byte 0x7A has to arrive as the full word 0x0000007A.
  Store<u32>(out, 0xFFFFFFFF);
  EXPECT_EQ(system_->GetUserByte(Translate<be<u32>>(out), 2), 1u);
  EXPECT_EQ(Load<u32>(out), 0x7Au);
  Store<u32>(out, 0xFFFFFFFF);
  EXPECT_EQ(system_->GetUserByte(Translate<be<u32>>(out), 3), 0u);
  EXPECT_EQ(Load<u32>(out), 0u) << "written 0 first";
  EXPECT_EQ(system_->GetUserByte(Translate<be<u32>>(out), 4), 0u);
}

TEST_F(SystemServicesTest, ListedNamesMatchAsCaseInsensitivePrefixes) {
  u32 abcd = image_.Text("ABCD");
  u32 ab = image_.Text("AB");
  // This must be asked before ListNames links the variable, as nothing here removes the node
  // again.
  EXPECT_EQ(system_->IsNameListed(abcd), 0u) << "no list variable";
  ListNames({"xyz", "abc"});
  // The listed entry is the prefix, not the name asked about: "abc" covers "ABCD", but "AB" is
  // shorter than either entry and fails. The match is with the second entry, so the search has to
  // go past "xyz".
  EXPECT_EQ(system_->IsNameListed(abcd), 1u);
  EXPECT_EQ(system_->IsNameListed(ab), 0u);
  EXPECT_EQ(system_->IsNameListed(image_.Text("XYZ!")), 1u);
}

TEST_F(SystemServicesTest, FrameRequestPairAndConstantOperations) {
  *FrameRequestWord() = 0x55;
  EXPECT_EQ(system_->GetFrameRequest(), 0x55u);
  system_->ClearFrameRequest();
  EXPECT_EQ(*FrameRequestWord(), 0u);
  u32 self = system_->address();
  EXPECT_EQ(SystemAnswer32(self), 32u);
  EXPECT_EQ(SystemAnswer3(self), 3u);
  EXPECT_EQ(SystemAnswer1(self), 1u);
  EXPECT_EQ(SystemAnswer0(self), 0u);

  // The object is published first so that the zero read after Destruct shows that the call cleared
  // the global.
  SystemServicesInstance() = self;
  system_->Destruct();
  EXPECT_EQ(SystemServicesInstance().value(), 0u);
  EXPECT_EQ(system_->base.classTable.value(), SystemServicesBaseClassTable());
}

}  // namespace

namespace {

u32 ScreenWidth(u32) { return 1280; }
u32 ScreenHeight(u32) { return 720; }

TEST_F(SystemServicesTest, ScreenPositionsAreScaledAndTheConversionSaturates) {
  // Slot constants are byte offsets into a table of 4-byte entries, hence the division. The table
  // ends at the height slot, so the width slot must not lie beyond it. The other slots stay 0 and
  // must not be called.
  std::vector<u32> slots(system_slot::kGetScreenHeight / 4 + 1, 0);
  slots[system_slot::kGetScreenWidth / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&ScreenWidth>, "ScreenWidth");
  slots[system_slot::kGetScreenHeight / 4] =
      orv::testing::ImageBuilder::Bind(GuestEntry<&ScreenHeight>, "ScreenHeight");
  const u32 system = image_.Object(image_.DispatchTable(slots), 64);
  SystemServicesInstance() = system;
  Store<f32>(kScreenScaleConstant, 1000.0f);
  const u32 out = image_.Reserve(8, 4);
  // With a scale of 1000, 640 / 1280 gives 500 and -1 / 1280 gives -0.78, which truncates to 0.
  // 3e9 / 1280 gives about 2.3e9, above the s32 maximum, so it is clamped. Not-a-number becomes
  // the s32 minimum.
  struct Case {
    const char* name;
    f32 x, y;
    s32 a, b;
  } cases[] = {
      {"half of each extent", 640.0f, 360.0f, 500, 500},
      {"truncated toward zero", -1.0f, 1.0f, 0, 1},
      {"too large", 3e9f, -3e9f, 0x7FFFFFFF, static_cast<s32>(0x80000000)},
      {"not a number", std::nanf(""), std::numeric_limits<f32>::infinity(), static_cast<s32>(0x80000000), 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SystemServices::ScaledTimeQuery(0, 0, out, out + 4, c.x, c.y);
    EXPECT_EQ(Load<s32>(out), c.a) << c.name;
    EXPECT_EQ(Load<s32>(out + 4), c.b) << c.name;
  }
  // Withdraws the address, which points into this test's own image memory.
  SystemServicesInstance() = 0;
}

}  // namespace

/*
 * Checks naming, construction, defaults, destruction, byte reversal and identity copies of
 * NamedObject on records laid out in guest memory. Most records are filled beforehand with marker
 * values such as 0xAB bytes, so a field that was wrongly written, or wrongly left alone, shows up.
 * A derived class is imitated by a dispatch table whose SetId slot leads to a recording function,
 * which proves that naming goes through the object's own table. Allocation is observed through the
 * heap's count of used blocks and through an arena built by hand.
 */
#include "port/game/sound/framework/named_object.h"

#include <bit>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/service/memory_arena.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The identifiers a derived SetId was handed, in order.
std::vector<u32> g_set_ids;

// Called through the guest table, so it has no access to the fixture and records into a variable
// at namespace level. It writes the word at +12, so the object must be at least 16 bytes long.
// Forwarding to the base SetId keeps the identifier itself stored as usual.
u32 RecordingSetId(u32 object, u32 identifier) {
  g_set_ids.push_back(identifier);
  // A derived SetId that does more than store: it marks the object too.
  Store<u32>(object + 12, 0xD0D0D0D0);
  return NamedObject::SetId(object, identifier);
}

class NamedObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The record outlives a single test, so calls left by an earlier one have to be dropped.
    g_set_ids.clear();
    // Distinct constants, so that a default taken from the wrong one shows.
    image_.FloatAt(kFrameworkZero, 0.25f);
    image_.FloatAt(kFrameworkUnit, 1.5f);
    image_.FloatAt(kFrameworkMinimumDistance, 3.0f);
    image_.FloatAt(kFrameworkMaximumDistance, 4.0f);
    FillFrameworkTypeWords();
  }
  // An object of `size` bytes, every byte 0xAB, of a class whose SetId
  // records.
  u32 DerivedObject(u32 size = sizeof(CommonObject)) {
    // Only the SetId slot is filled. The other slots stay 0, so an object made here is fit for
    // naming but not for calls through its other slots.
    std::vector<u32> slots(8, 0);
    slots[framework_slot::kSetId / 4] = ImageBuilder::Bind(GuestEntry<&RecordingSetId>, "Derived SetId");
    const u32 object = image_.Reserve(size, 16);
    std::memset(Translate<u8>(object), 0xAB, size);
    // Has to follow the fill, which would otherwise overwrite the table word.
    Store<u32>(object, image_.DispatchTable(slots));
    return object;
  }
  // Lets floats share one table of u32 values with the integer fields, and makes the comparison
  // exact to the bit.
  static u32 Bits(f32 v) { return std::bit_cast<u32>(v); }
  ImageBuilder image_;
};

TEST_F(NamedObjectTest, NamesBecomeIdentifiersThroughTheObjectsOwnSetId) {
  const u32 empty_hash = HashNameLookup2Bytes(nullptr, 0, kNameSeed);
  // If this hash were 0, the rows for an empty name and a null name could not be told apart.
  ASSERT_NE(empty_hash, 0u);
  struct Row {
    const char* what;
    const char* name;  // nullptr: a null name
    u8 enable;
    bool calls;
    u32 identifier;
  };
  // The null name still calls SetId, with 0, while enable 0 makes no call at all; that row
  // therefore expects the 0xAB fill in the identifier and in the word at +12.
  const Row rows[] = {
      {"a name", "Engine01", 1, true, NameId("Engine01")},
      {"names are case-sensitive", "engine01", 1, true, NameId("engine01")},
      {"every byte up to the terminator counts", "Engine01 ", 1, true, NameId("Engine01 ")},
      {"a null name is identifier 0", nullptr, 1, true, 0},
      {"an empty name hashes zero bytes", "", 1, true, empty_hash},
      {"enable 0 leaves the object alone", "Engine01", 0, false, 0xABABABAB},
  };
  for (const Row& row : rows) {
    // The count below is for one row, so it starts from empty each time.
    g_set_ids.clear();
    const u32 object = DerivedObject();
    const u32 name = row.name != nullptr ? image_.Text(row.name) : 0;
    EXPECT_EQ(NamedObject::SetName(object, name, row.enable), 0u) << row.what;
    EXPECT_EQ(Translate<NamedObject>(object)->identifier, row.identifier) << row.what;
    EXPECT_EQ(g_set_ids.size(), row.calls ? 1u : 0u) << row.what;
    EXPECT_EQ(Load<u32>(object + 12), row.calls ? 0xD0D0D0D0u : 0xABABABABu)
        << row.what << ": the derived SetId's own work";
  }
  EXPECT_NE(NameId("Engine01"), NameId("engine01"));
}

TEST_F(NamedObjectTest, ConstructionBuildsTheBaseThenTheCommonLevelWithItsDefaults) {
  // The 4 bytes beyond the common level stand for a derived class's first field. They must keep
  // their 0xAB fill, which the last row of the table checks.
  const u32 object = image_.Reserve(sizeof(CommonObject) + 4, 16);
  std::memset(Translate<u8>(object), 0xAB, sizeof(CommonObject) + 4);
  // Only stored and compared, so no service object has to exist at this address.
  const u32 owner = 0x90ABC000;
  NamedObject::Construct(object, image_.Text("Rain_Loop"), owner);

  const CommonObject& o = *Translate<CommonObject>(object);
  EXPECT_EQ(o.base.classTable, kCommonObjectClassTable);
  EXPECT_EQ(o.base.typeNameId, CommonObjectTypeId());
  // Without this difference the check above would also pass if the base type had never been
  // replaced.
  EXPECT_NE(CommonObjectTypeId(), NamedObjectTypeId());
  EXPECT_EQ(o.base.identifier, NameId("Rain_Loop")) << "named through the base table's SetId";
  const CommonParameters& p = o.params;
  struct Field {
    const char* name;
    u32 value;
    u32 expected;
  };
  // The constants 0.25, 1.5, 3 and 4 show which image constant each float came from: a pan of 1.5,
  // for example, would mean the unit was used where zero belongs. The output index of -1 is
  // compared as 0xFFFFFFFF.
  const Field fields[] = {
      {"position x", Bits(p.position[0]), Bits(0.25f)},
      {"position z", Bits(p.position[2]), Bits(0.25f)},
      {"velocity y", Bits(p.velocity[1]), Bits(0.25f)},
      {"linked object", p.linkedObject, 0},
      {"output identifier", p.outputId, 0},
      {"output index", static_cast<u32>(p.outputIndex.value()), 0xFFFFFFFF},
      {"data record", p.dataRecord, 0},
      {"reserved word", p.reservedWord, 0},
      {"pitch factor A", Bits(p.pitchFactorA), Bits(1.5f)},
      {"pitch factor B", Bits(p.pitchFactorB), Bits(1.5f)},
      {"pitch base", Bits(p.pitchBase), Bits(1.5f)},
      {"minimum distance", Bits(p.minimumDistance), Bits(3.0f)},
      {"maximum distance", Bits(p.maximumDistance), Bits(4.0f)},
      {"pan", Bits(p.pan), Bits(0.25f)},
      {"attenuation A", p.attenuationA, 0},
      {"attenuation B", p.attenuationB, 0},
      {"listener distance", Bits(p.listenerDistance), Bits(0.25f)},
      {"listener distance copy", Bits(p.listenerDistanceCopy), Bits(0.25f)},
      {"option A", p.optionA, 0},
      {"positioning mode", p.positioningMode, 1},
      {"pitch factor C", Bits(p.pitchFactorC), Bits(1.5f)},
      {"chain attenuation", p.chainAttenuation, 0},
      {"attenuation changed", p.attenuationChanged, 0},
      {"pitch changed", p.pitchChanged, 0},
      {"the unused change flag", p.changeFlag104, 0},
      {"position changed", p.positionChanged, 0},
      {"pan changed", p.panChanged, 0},
      {"option B", p.optionB, 0},
      {"use count", p.useCount, 0},
      {"master", p.master, 0},
      {"owner", p.owner, owner},
      {"the derived class's first word", Load<u32>(object + sizeof(CommonObject)), 0xABABABAB},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.value, f.expected) << f.name;
  }
}

TEST_F(NamedObjectTest, TheDefaultsLeaveTheUseCountAndTheOwner) {
  const u32 object = DerivedObject();
  CommonParameters& p = Translate<CommonObject>(object)->params;
  p.useCount = 7;
  p.owner = 0x90001000;
  // Points at the object itself, as on a template with instances; the defaults clear it all the
  // same.
  p.master = object;
  NamedObject::InitDefaults(object, 0);
  EXPECT_EQ(p.useCount, 7u);
  EXPECT_EQ(p.owner, 0x90001000u);
  EXPECT_EQ(p.master, 0u);
}

TEST_F(NamedObjectTest, TheBaseDestructorRestoresTheBaseAndFreesOnBitZero) {
  const u32 object = image_.Words({0x820F9999, 0x5A5A0001, 0x1001, 0x77});
  NamedObject::DestructBase(object);
  const NamedObject& o = *Translate<NamedObject>(object);
  EXPECT_EQ(o.classTable, kNamedObjectClassTable);
  EXPECT_EQ(o.identifier, 0u);
  EXPECT_EQ(o.typeNameId, 0x5A5A0001u) << "the type name stays";
  EXPECT_EQ(Load<u32>(object + 12), 0x77u) << "the derived class's first field stays";

  // Comes from the heap, unlike the record above, because Destroy with bit 0 set hands the address
  // to FreeMemory.
  const u32 owned = AllocateMemory(4096);
  Store<u32>(owned, 0x820F9999);
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  EXPECT_EQ(NamedObject::Destroy(owned, 1), owned);
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  // Adding 1 to the later count avoids an unsigned subtraction that would wrap if the count had
  // grown.
  EXPECT_EQ(after.usedBlocks + 1, before.usedBlocks) << "bit 0 frees the object";
  // With flags 0 nothing is freed, which is needed here: this record belongs to the image, not to
  // the heap.
  EXPECT_EQ(NamedObject::Destroy(object, 0), object);
}

TEST_F(NamedObjectTest, ReversingTheByteOrderTwiceRestoresTheRecord) {
  // The words on either side of the two identifiers are there to show that the reversal stays
  // between +4 and +12.
  const u32 object = image_.Words({0x820F2B68, 0x11223344, 0xA1B2C3D4, 0x55667788});
  NamedObject::ReverseByteOrder(object);
  EXPECT_EQ(Load<u32>(object), 0x820F2B68u) << "the table word is not touched";
  EXPECT_EQ(Load<u32>(object + 4), 0x44332211u);
  EXPECT_EQ(Load<u32>(object + 8), 0xD4C3B2A1u);
  EXPECT_EQ(Load<u32>(object + 12), 0x55667788u);
  NamedObject::ReverseByteOrder(object);
  EXPECT_EQ(Load<u32>(object + 4), 0x11223344u);
  EXPECT_EQ(Load<u32>(object + 8), 0xA1B2C3D4u);
}

// Adds an object of just the 12-byte base and two output words, the record at out_ and the size at
// out_ + 4. The outputs start as 0xEEEEEEEE, so a result that was never written cannot pass for a
// null record or a valid size.
class CopyIdentityTest : public NamedObjectTest {
 protected:
  void SetUp() override {
    NamedObjectTest::SetUp();
    object_ = image_.Words({kNamedObjectClassTable, 0x5A5A0003, 0xC0FFEE00});
    out_ = image_.Words({0xEEEEEEEE, 0xEEEEEEEE});
  }
  u32 Record() const { return Load<u32>(out_); }
  u32 Size() const { return Load<u32>(out_ + 4); }
  u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().heap.GetStatistics(&s);
    return s.usedBlocks;
  }
  void ExpectIdentity(u32 block) {
    EXPECT_EQ(Load<u32>(block), 0xC0FFEE00u) << "the identifier first";
    EXPECT_EQ(Load<u32>(block + 4), 0x5A5A0003u) << "then the type-name identifier";
  }
  u32 object_ = 0;
  u32 out_ = 0;
};

TEST_F(CopyIdentityTest, TheIdentityGoesIntoAnEightByteBlockFromTheHeapOrTheArena) {
  EXPECT_EQ(NamedObject::CopyIdentity(object_, out_, out_ + 4), 0u);
  EXPECT_TRUE(AllocatorA().Owns(Record())) << "switch off: the heap";
  EXPECT_EQ(Size(), 8u);
  ExpectIdentity(Record());

  const u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
  MemoryArena& a = *Translate<MemoryArena>(arena);
  a.base = image_.Reserve(64, 16);
  // Deliberately off alignment: base + 1 is rounded up to base + 4, and the 8-byte block then
  // moves the current position to base + 12.
  a.current = a.base + 1;
  a.size = 64;
  ArenaSwitch() = 1;
  CurrentArena() = arena;
  // Taken after the first copy, which did use the heap, so an unchanged count shows that the
  // second came from the arena alone.
  const u32 used = UsedBlocks();
  EXPECT_EQ(NamedObject::CopyIdentity(object_, out_, out_ + 4), 0u);
  EXPECT_EQ(Record(), a.base + 4) << "switch on: the current arena, aligned to 4";
  EXPECT_EQ(a.current, a.base + 12);
  EXPECT_EQ(UsedBlocks(), used);
  ExpectIdentity(Record());
}

TEST_F(CopyIdentityTest, WithoutMemoryTheRecordIsNullAndNothingIsAllocated) {
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  const u32 used = UsedBlocks();
  EXPECT_EQ(NamedObject::CopyIdentity(object_, out_, out_ + 4), 1u) << "switch on, no arena";
  EXPECT_EQ(Record(), 0u);
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(UsedBlocks(), used) << "the heap is not asked instead";

  ArenaSwitch() = 0;
  // The first half left a null record here, so the marker is put back to make sure the second call
  // writes the null itself.
  Store<u32>(out_, 0xEEEEEEEE);
  // Has to stay alive across the call below; Refused() then confirms that the failure came from
  // this refusal and not from some other cause.
  allocation_failure_testing::ScopedRequestFailure refuse(0);
  EXPECT_EQ(NamedObject::CopyIdentity(object_, out_, out_ + 4), 1u) << "the heap refuses";
  EXPECT_TRUE(allocation_failure_testing::Refused());
  EXPECT_EQ(Record(), 0u);
  EXPECT_EQ(Size(), 0u);
  EXPECT_EQ(UsedBlocks(), used);
}

TEST_F(NamedObjectTest, TypeNamesAreHashedWithTheGamesLengthsAndTheServiceNameIsTheImagesText) {
  const u32 words[] = {NamedObjectTypeId(), CommonObjectTypeId(), AttenuatedObjectTypeId(), OwnedObjectGroupTypeId(),
                       OwnedObjectTypeId(), StreamBaseTypeId(),   ServiceObjectTypeId()};
  for (u32 i = 0; i < std::size(words); ++i) {
    EXPECT_NE(words[i], 0u) << "type " << i;
    // Compares each type only with those before it, which covers every pair once: 21 pairs for the
    // seven types.
    for (u32 j = 0; j < i; ++j) {
      EXPECT_NE(words[i], words[j]) << "types " << j << " and " << i;
    }
  }
  EXPECT_EQ(OwnedObjectTypeId(), NameId(framework_type_name::kOwnedObject));
  EXPECT_EQ(ServiceObjectTypeId(), NameId(framework_type_name::kServiceObject)) << "the port's image text";
  // This text has 23 characters, and the hash takes a fixed 18 of them, not the length up to the
  // terminator. The changed result also shows that the identifier is worked out from the image's
  // current text, not kept from the earlier call.
  image_.TextAt(kServiceObjectNameText, "ServiceOfAnotherGameXYZ");
  EXPECT_EQ(ServiceObjectTypeId(), NameId("ServiceOfAnotherGa")) << "18 bytes of the image's text";
}

// Marks the difference from DestructBase, which clears the identifier as well. All words but the
// first have to come through unchanged.
TEST_F(NamedObjectTest, ResetVtablePutsOnlyTheBaseTableBack) {
  const u32 object = image_.Words({0x820F9999, 0x5A5A0001, 0x1001, 0x77});
  NamedObject::ResetVtable(object);
  const NamedObject& o = *Translate<NamedObject>(object);
  EXPECT_EQ(o.classTable, kNamedObjectClassTable);
  EXPECT_EQ(o.typeNameId, 0x5A5A0001u);
  EXPECT_EQ(o.identifier, 0x1001u) << "unlike Destroy, the identifier stays";
  EXPECT_EQ(Load<u32>(object + sizeof(NamedObject)), 0x77u) << "the derived class's first word";
}

}  // namespace

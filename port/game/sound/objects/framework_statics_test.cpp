/*
 * Runs the static objects' initialisers and destructors by guest address against a prepared image
 * and checks the words they leave. The fixture supplies what the initialisers read: load-time type
 * words, name texts and float constants. Run executes a chosen order and returns the exit routines
 * it added, which lets the tests compare two orders: ascending addresses, where most type words
 * are still at their load-time values, and identifiers computed first. The last two tests call
 * destructors, one of them with a recording owner attached to the attenuated sound.
 */
#include "port/game/sound/objects/framework_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using namespace framework_statics;
using orv::testing::ImageBuilder;

// The name identifiers' initialisers of the four words the statics copy.
constexpr u32 kHashNamedType = 0x824E0E90;    // 0x8315DAE0
constexpr u32 kHashKindBType = 0x824E1510;    // 0x8315DB48
constexpr u32 kHashListedType = 0x824E1490;   // 0x8315DB40
// This address lies below those of the static initialisers, while the other three lie above them.
// In ascending order the service's word is therefore the one computed in time.
constexpr u32 kHashServiceType = 0x824E05D0;  // 0x8315D8CC
// What the four words hold when the image is loaded.
constexpr u32 kLoadedNamedType = 0x0DAE0000;
// The four load-time values differ from one another, so a copy taken from the wrong word would
// show.
constexpr u32 kLoadedKindBType = 0x0DB48000;
constexpr u32 kLoadedListedType = 0x0DB40000;
constexpr u32 kLoadedServiceType = 0x0D8CC000;

// A position in this list pairs an initialiser with its destructor in the first test, so the
// destructor array there must keep the same order.
const std::vector<u32> kInitialisers = {
    kNamedInitialisers[0], kNamedInitialisers[1], kNamedInitialisers[2],  kNamedInitialisers[3], kKindBInitialiser,
    kListedInitialiser,    kServiceInitialiser,   kAttenuatedInitialiser, kGroupInitialiser,     kFrameworkInitialiser};
const std::vector<u32> kHashes = {kHashNamedType, kHashKindBType, kHashListedType, kHashServiceType};

class FrameworkStaticsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The general fill comes first, so that the four words set after it hold the load-time values
    // whatever the fill put there.
    FillFrameworkTypeWords();
    image_.WordAt(kNamedTypeWord, kLoadedNamedType);
    image_.WordAt(kKindBTypeWord, kLoadedKindBType);
    image_.WordAt(kListedTypeWord, kLoadedListedType);
    image_.WordAt(kServiceTypeWord, kLoadedServiceType);
    const char* names[] = {"BankStaticA", "BankStaticB", "BankStaticC", "BankStaticD"};
    for (u32 i = 0; i < 4; ++i) {
      image_.TextAt(kNamedNames[i], names[i]);
    }
    image_.TextAt(kKindBName, "PlainStatic");
    image_.TextAt(kListedName, "ListedStatic");
    image_.TextAt(kAttenuatedName, "SoundStatic");
    image_.TextAt(kGroupName, "GroupStatic");
    // The initialisers copy these constants into the objects, so they must be in place before the
    // first Run.
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    image_.FloatAt(kAttenuatedPanLowerValue, -1.0f);
    image_.FloatAt(kAttenuatedPitchLower, 0.5f);
    image_.FloatAt(kAttenuatedPitchUpper, 2.0f);
  }
  // Runs the initialisers in the order given and answers the exit routines
  // they registered, in registration order.
  std::vector<u32> Run(const std::vector<u32>& order) {
    // The exit list keeps growing from run to run, so only the entries past the old size belong to
    // this one.
    const size_t before = ExitRoutines().size();
    for (u32 initialiser : order) {
      GuestCall(initialiser);
    }
    std::vector<u32> exits = ExitRoutines();
    return std::vector<u32>(exits.begin() + static_cast<std::ptrdiff_t>(before), exits.end());
  }
  u32 Word(u32 address) { return Load<u32>(address); }
  u32 Computed(u32 word) {
    // The identifier the hash initialiser stores, read back after it ran.
    return Load<u32>(word);
  }

  ImageBuilder image_;
};

TEST_F(FrameworkStaticsTest, AscendingOrderCopiesTheIdentifiersTheirWordsHoldThen) {
  std::vector<u32> order = kInitialisers;
  order.insert(order.end(), kHashes.begin(), kHashes.end());
  // Sorting mixes the hash initialisers in among the others by address, which puts the service's
  // hash first and the remaining three last.
  std::sort(order.begin(), order.end());
  const std::vector<u32> exits = Run(order);
  // Only the service's word is computed before its static copies it.
  ASSERT_NE(Computed(kServiceTypeWord), kLoadedServiceType);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Word(kNamedObjects[i]), kNamedClassTable) << i;
    // The hash for this word has run by now, but only after the object was filled, so the object
    // still holds the load-time value.
    EXPECT_EQ(Word(kNamedObjects[i] + 4), kLoadedNamedType) << i;
    for (u32 at : {12u, 16u, 20u}) {
      EXPECT_EQ(Word(kNamedObjects[i] + at), 0u) << i << " +" << at;
    }
  }
  EXPECT_EQ(Word(kKindBObject + 4), kLoadedKindBType);
  EXPECT_EQ(Word(kListedObject + 4), kLoadedListedType);
  EXPECT_EQ(Word(kServiceObject + 4), Computed(kServiceTypeWord));
  // Every static but the hashes registered its destructor, in order.
  std::vector<u32> expected;
  for (u32 initialiser : order) {
    // The hash initialisers are not found in the list and are skipped, as they register no exit
    // routine. For the others the index found selects the destructor, for example 4 for the plain
    // object.
    const auto at = std::find(kInitialisers.begin(), kInitialisers.end(), initialiser);
    if (at == kInitialisers.end()) {
      continue;
    }
    const u32 destructors[] = {kNamedDestructors[0], kNamedDestructors[1], kNamedDestructors[2], kNamedDestructors[3],
                               kKindBDestructor,     kListedDestructor,    kServiceDestructor,   kAttenuatedDestructor,
                               kGroupDestructor,     kFrameworkDestructor};
    expected.push_back(destructors[at - kInitialisers.begin()]);
  }
  EXPECT_EQ(exits, expected);
}

TEST_F(FrameworkStaticsTest, IdentifiersComputedFirstGiveEveryStaticItsValues) {
  std::vector<u32> order = kHashes;
  order.insert(order.end(), kInitialisers.begin(), kInitialisers.end());
  // With the hashes in front, each copied word already holds its final identifier.
  Run(order);
  // The named statics: one class, differing only in their name identifier.
  for (u32 i = 0; i < 4; ++i) {
    const u32 o = kNamedObjects[i];
    EXPECT_EQ(Word(o), kNamedClassTable);
    EXPECT_EQ(Word(o + 4), Computed(kNamedTypeWord));
    // The expected name follows the index: 2 gives "BankStaticC".
    EXPECT_EQ(Word(o + 8), NameId(std::string("BankStatic") + static_cast<char>('A' + i))) << i;
  }
  EXPECT_NE(Word(kNamedObjects[0] + 8), Word(kNamedObjects[1] + 8));
  // Without this check the comparisons above would also pass if the hash had never changed the
  // word.
  EXPECT_NE(Computed(kNamedTypeWord), kLoadedNamedType);
  // The plain object and the one with the member list.
  EXPECT_EQ(Word(kKindBObject), kKindBClassTable);
  EXPECT_EQ(Word(kKindBObject + 4), Computed(kKindBTypeWord));
  EXPECT_EQ(Word(kKindBObject + 8), NameId("PlainStatic"));
  EXPECT_EQ(Word(kListedObject), kListedClassTable);
  EXPECT_EQ(Word(kListedObject + 4), Computed(kListedTypeWord));
  EXPECT_EQ(Word(kListedObject + 8), NameId("ListedStatic"));
  EXPECT_EQ(Word(kListedObject + 20), 0u);  // an empty list
  // Even an empty list has a non-zero word at +24; the word at +4 of what it points to is 0.
  ASSERT_NE(Word(kListedObject + 24), 0u);
  EXPECT_EQ(Word(Word(kListedObject + 24) + 4), 0u);
  EXPECT_EQ(Word(kListedObject + 36), 2u);
  EXPECT_EQ(Word(kListedObject + 40), 1u);
  // The attenuated sound: the constructor's values, not in the registry.
  const AttenuatedObject& a = *Translate<AttenuatedObject>(kAttenuatedObject);
  EXPECT_EQ(a.owned.common.base.classTable, kAttenuatedObjectClassTable);
  EXPECT_EQ(a.owned.common.base.typeNameId, AttenuatedObjectTypeId());
  EXPECT_EQ(a.owned.common.base.identifier, NameId("SoundStatic"));
  EXPECT_EQ(a.owned.time, 1000u);
  EXPECT_EQ(a.owned.attachState, 0);
  EXPECT_EQ(a.owned.rangeCheck, 1);
  EXPECT_EQ(f32{a.owned.common.params.pitchFactorA}, 1.0f);
  EXPECT_EQ(f32{a.owned.common.params.pitchBase}, 1.0f);
  EXPECT_EQ(f32{a.pitchLower}, 0.5f);
  EXPECT_EQ(f32{a.pitchUpper}, 2.0f);
  EXPECT_EQ(f32{a.panLower}, -1.0f);
  EXPECT_EQ(f32{a.panUpper}, 1.0f);
  EXPECT_EQ(a.attenuationUpper, 10000);
  EXPECT_EQ(a.attenuationLower, 0);
  EXPECT_EQ(a.memoryVoice, 0u);
  // The same eight words that the initialiser clears in its loop.
  for (u32 at = 136; at <= 164; at += 4) {
    EXPECT_EQ(Word(kAttenuatedObject + at), 0u) << "+" << at;
  }
  // The group: built by its named constructor.
  const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(kGroupObject);
  EXPECT_EQ(g.owned.common.base.classTable, OwnedObjectGroupClassTable());
  EXPECT_EQ(g.owned.common.base.typeNameId, OwnedObjectGroupTypeId());
  EXPECT_EQ(g.owned.common.base.identifier, NameId("GroupStatic"));
  EXPECT_EQ(g.mode, OwnedObjectGroup::kStep);
  EXPECT_EQ(g.members.count, 0);
  // The framework object and the service's.
  EXPECT_EQ(Word(kFrameworkObject), kNamedObjectClassTable);
  EXPECT_EQ(Word(kServiceObject + 4), Computed(kServiceTypeWord));
}

TEST_F(FrameworkStaticsTest, DestructorsPutEachBackToTheBaseState) {
  // The hashes are left out, because the checks below look at class tables and name identifiers,
  // not at type identifiers.
  Run(kInitialisers);
  // A non-zero value, so that the destructor's clearing of this word can be seen.
  Store<u32>(kServiceObject + 16, 0x5555);
  // The second and third named objects and the attenuated sound are left out. The second serves
  // below as proof that a destructor touches its own object alone.
  for (u32 destructor : {kNamedDestructors[0], kNamedDestructors[3], kKindBDestructor, kListedDestructor,
                         kServiceDestructor, kGroupDestructor, kFrameworkDestructor}) {
    GuestCall(destructor);
  }
  for (u32 o : {kNamedObjects[0], kNamedObjects[3], kKindBObject, kListedObject, kFrameworkObject}) {
    EXPECT_EQ(Word(o), kNamedObjectClassTable) << std::hex << o;
    EXPECT_EQ(Word(o + 8), 0u) << std::hex << o;
  }
  EXPECT_EQ(Word(kListedObject + 12), 0u);
  EXPECT_NE(Word(kListedObject + 24), 0u);                       // the list is not freed
  EXPECT_EQ(Word(kNamedObjects[1] + 8), NameId("BankStaticB"));  // not destroyed
  EXPECT_EQ(Word(kServiceObject), kServiceBaseClassTable);
  EXPECT_EQ(Word(kServiceObject + 16), 0u);
  // The group goes through OwnedObjectGroup::Destruct, yet must end with the same base table and
  // zero identifier as the simpler objects.
  EXPECT_EQ(Word(kGroupObject), kNamedObjectClassTable);
  EXPECT_EQ(Word(kGroupObject + 8), 0u);
}

TEST_F(FrameworkStaticsTest, TheAttenuatedDestructorTellsTheOwnerOnlyWhilePlaying) {
  Run({kAttenuatedInitialiser});
  orv::testing::RecordingClass owner_calls(image_);
  const u32 owner = image_.Reserve(256);
  Store<u32>(owner, owner_calls.table());
  for (u8 state : {u8{0}, u8{1}, u8{2}}) {
    // The destructor of the previous round left the object in its base state, so it is initialised
    // again for each state.
    Run({kAttenuatedInitialiser});
    // Owner and state are set after the initialiser, which leaves attachState at 0 and would undo
    // the value under test.
    Translate<OwnedObject>(kAttenuatedObject)->common.params.owner = owner;
    Translate<OwnedObject>(kAttenuatedObject)->attachState = state;
    // The recorder is not cleared between rounds, so the calls are counted as a difference.
    const size_t before = owner_calls.CallsTo(service_slot::kDetach).size();
    GuestCall(kAttenuatedDestructor);
    const auto detaches = owner_calls.CallsTo(service_slot::kDetach);
    // State 0 makes no detach call; states 1 and 2 make one each.
    EXPECT_EQ(detaches.size() - before, state == 0 ? 0u : 1u) << int{state};
    if (state != 0) {
      // The owner is told which object is leaving: the first argument is the sound's own address.
      EXPECT_EQ(detaches.back().r[0], kAttenuatedObject);
    }
    // The end state is the same whether or not the owner was called.
    EXPECT_EQ(Word(kAttenuatedObject), kNamedObjectClassTable);
    EXPECT_EQ(Word(kAttenuatedObject + 8), 0u);
  }
}

}  // namespace

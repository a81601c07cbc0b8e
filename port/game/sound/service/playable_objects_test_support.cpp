/*
 * Builds a scripted sound registry with playable objects in guest memory, whose dispatch tables
 * lead back to host functions that record the calls and give prepared answers. The constructor
 * binds the tables and lays out the registry record, Install makes the record known to the code
 * under test, and Add or AddSlotEntry then fill its lists. The bound functions receive only guest
 * arguments, so they reach their host object through one shared pointer, which allows a single
 * PlayableObjects at a time.
 */
#include "port/game/sound/service/playable_objects_test_support.h"

#include <bit>
#include <cstring>

#include <gtest/gtest.h>

namespace playable_test {

namespace {

using orv::testing::ImageBuilder;

// Set by the constructor and cleared by the destructor. A second object would take over the calls
// meant for the first, and destroying either would leave the pointer null.
PlayableObjects* g_current = nullptr;

constexpr u32 kObjectSlots = 32;    // up to the playing test at +120
constexpr u32 kRegistrySlots = 39;  // up to the unlock at +152
constexpr u32 kLevelQuerySlot = 0x6C;

// A list starts empty with room for kListCapacity addresses. The cursor starts at -1, which is no
// slot index, so a search that moves it can be noticed.
void ReserveList(ImageBuilder& image, IndexedList& list) {
  list.data = image.Reserve(PlayableObjects::kListCapacity * 4, 4);
  list.size = 0;
  list.capacity = PlayableObjects::kListCapacity;
  list.cursor = -1;
}

void Append(IndexedList& list, u32 element) {
  // The assertion leaves only this function, so a full list stays unchanged and the caller carries
  // on.
  ASSERT_LT(list.size, list.capacity) << "the test registry's list is full";
  Store<u32>(list.data + static_cast<u32>(list.size.value()) * 4, element);
  list.size = list.size + 1;
}

}  // namespace

PlayableObjects::PlayableObjects(ImageBuilder& image) : image_(image) {
  g_current = this;
  // Slots are named by byte offset and divided by 4 for the index, so +104 is entry 26. Slots that
  // are not bound stay 0. All objects share this one table.
  std::vector<u32> object_slots(kObjectSlots, 0);
  object_slots[28 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::SetLevel>, "Playable +28 level");
  object_slots[32 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::SetPitch>, "Playable +32 pitch");
  object_slots[60 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Start>, "Playable +60 start");
  object_slots[64 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Stop>, "Playable +64 stop");
  object_slots[68 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::NotifyA>, "Playable +68 notify");
  object_slots[72 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::NotifyB>, "Playable +72 notify");
  object_slots[104 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Identifier>, "Playable +104 identifier");
  object_slots[120 / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::IsPlaying>, "Playable +120 playing");
  objectTable_ = image_.DispatchTable(object_slots);

  std::vector<u32> registry_slots(kRegistrySlots, 0);
  registry_slots[ObjectRegistry::kLockSlot / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Lock>, "Lock");
  registry_slots[ObjectRegistry::kUnlockSlot / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Unlock>, "Unlock");
  registry_slots[kLevelQuerySlot / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::LevelQuery>, "Level query");
  registry_ = image_.Reserve(sizeof(ObjectRegistryRecord), 16);
  // The clearing must come before the table and the three lists are filled in; the fields not set
  // below read as zero.
  std::memset(Translate<u8>(registry_), 0, sizeof(ObjectRegistryRecord));
  ObjectRegistryRecord& r = record();
  r.classTable = image_.DispatchTable(registry_slots);
  ReserveList(image_, r.firstSlots);
  ReserveList(image_, r.secondSlots);
  ReserveList(image_, r.registered);
}

PlayableObjects::~PlayableObjects() { g_current = nullptr; }

PlayableObjects& PlayableObjects::Current() {
  EXPECT_NE(g_current, nullptr) << "a playable object was called with no test registry";
  return *g_current;
}

// Until this runs, the registry can be used only by passing its address. An object of kOtherType
// matches neither type word, so it can be registered without being playable.
void PlayableObjects::Install() {
  image_.WordAt(ObjectRegistry::kInstanceWord, registry_);
  image_.WordAt(ObjectRegistry::kTypeWordA, kSingleType);
  image_.WordAt(ObjectRegistry::kTypeWordB, kGroupType);
}

// The object is zeroed and belongs to no list, so a caller can hand it to the code under test for
// insertion.
u32 PlayableObjects::NewObject(u32 identifier, u32 type_name_id) {
  const u32 object = image_.Reserve(kObjectSize, 16);
  std::memset(Translate<u8>(object), 0, kObjectSize);
  RegisteredObject& o = *Translate<RegisteredObject>(object);
  o.classTable = objectTable_;
  o.typeNameId = type_name_id;
  o.identifier = identifier;
  return object;
}

u32 PlayableObjects::Add(u32 identifier, u32 type_name_id) {
  const u32 object = NewObject(identifier, type_name_id);
  IndexedList& list = record().registered;
  Append(list, object);
  // Back into ascending order, as the registry keeps it.
  for (s32 i = list.size - 1; i > 0; --i) {
    const u32 here = list.data + static_cast<u32>(i) * 4;
    if (Translate<RegisteredObject>(Load<u32>(here - 4))->identifier <= identifier) {
      break;
    }
    const u32 before = Load<u32>(here - 4);
    Store<u32>(here - 4, Load<u32>(here));
    Store<u32>(here, before);
  }
  return object;
}

// Entries stay in the order they are added, with no sorting and no check for duplicates.
u32 PlayableObjects::AddSlotEntry(u32 identifier, bool second_list) {
  const u32 entry = NewObject(identifier, kOtherType);
  Append(second_list ? record().secondSlots : record().firstSlots, entry);
  return entry;
}

u32 PlayableObjects::SetLevel(u32 object, u32 level) {
  PlayableObjects& p = Current();
  // A recorded call holds the object, the byte offset of the slot and the argument, or 0 where
  // there is none.
  p.calls_.push_back({object, 28, level});
  return p.answers_[object].level;
}

void PlayableObjects::SetPitch(u32 object, f32 pitch) {
  // The float is kept as its bit pattern to fit the integer argument: a pitch of 1.0 is recorded
  // as 0x3F800000.
  Current().calls_.push_back({object, 32, std::bit_cast<u32>(pitch)});
}

void PlayableObjects::NotifyA(u32 object) { Current().calls_.push_back({object, 68, 0}); }
void PlayableObjects::NotifyB(u32 object) { Current().calls_.push_back({object, 72, 0}); }

u32 PlayableObjects::Start(u32 object) {
  PlayableObjects& p = Current();
  p.calls_.push_back({object, 60, 0});
  return p.answers_[object].start;
}

void PlayableObjects::Stop(u32 object) { Current().calls_.push_back({object, 64, 0}); }

u32 PlayableObjects::Identifier(u32 object) {
  Current().calls_.push_back({object, 104, 0});
  // The identifier is read from guest memory at the time of the call, so a change made after
  // NewObject is seen.
  return Translate<RegisteredObject>(object)->identifier;
}

u32 PlayableObjects::IsPlaying(u32 object) {
  PlayableObjects& p = Current();
  p.calls_.push_back({object, 120, 0});
  return p.answers_[object].playing;
}

// Lock and unlock share one trace, told apart by sign: class 5 gives 5, then -5. Class 0 gives 0
// for both, so there only the position tells them apart.
void PlayableObjects::Lock(u32, u32 lock_class) { Current().locks_.push_back(static_cast<s32>(lock_class)); }
void PlayableObjects::Unlock(u32, u32 lock_class) { Current().locks_.push_back(-static_cast<s32>(lock_class)); }

// Queries are counted apart from the recorded calls and share one answer, whichever registry
// address is passed.
u32 PlayableObjects::LevelQuery(u32) {
  PlayableObjects& p = Current();
  ++p.levelQueries_;
  return p.levelQuery_;
}

}  // namespace playable_test

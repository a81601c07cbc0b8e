/*
 * Provides scripted sound objects and the registry that holds them, so that game code can run
 * against answers chosen by the test. The constructor builds one class table for the objects and
 * one for the registry, Install publishes the registry to the image, and Add or AddSlotEntry fills
 * its lists. Calls through the object table land in static functions that find the current
 * PlayableObjects, record the call and then answer from the object's script. Registry locks and
 * level queries are logged apart from those calls.
 */
#include "testing/scripted_playables.h"

#include <bit>
#include <cstring>

#include <gtest/gtest.h>

#include "port/game/sound/objects/owned_object.h"

namespace playable_test {

namespace {

namespace slot = framework_slot;
using orv::testing::ImageBuilder;

// Set by the constructor and cleared by the destructor, so objects may be called only while their
// PlayableObjects lives.
PlayableObjects* g_current = nullptr;

// Slot constants are byte offsets: dividing by 4 gives an index, and adding 1 turns the last index
// into a count. A slot bound beyond kIsHeld would need a longer table.
constexpr u32 kObjectSlots = slot::kIsHeld / 4 + 1;
constexpr u32 kRegistrySlots = service_slot::kUnlock / 4 + 1;
// Index 0x6C / 4 = 27, which has to lie within kRegistrySlots.
constexpr u32 kLevelQuerySlot = 0x6C;

void ReserveList(ImageBuilder& image, IndexedList& list) {
  list.data = image.Reserve(PlayableObjects::kListCapacity * 4, 4);
  list.size = 0;
  list.capacity = PlayableObjects::kListCapacity;
  // The cursor starts at -1, before the first element, since the list is empty.
  list.cursor = -1;
}

void Append(IndexedList& list, u32 element) {
  // A full list fails the test and returns here, before the store could run past the reserved
  // words.
  ASSERT_LT(list.size, list.capacity) << "the test registry's list is full";
  Store<u32>(list.data + static_cast<u32>(list.size.value()) * 4, element);
  list.size = list.size + 1;
}

// The registry's own update and reset: nothing to do for the scripted
// objects.
u32 RegistryAnswerZero(u32 /*registry*/, u32 /*argument*/) { return 0; }

}  // namespace

PlayableObjects::PlayableObjects(ImageBuilder& image) : image_(image) {
  g_current = this;
  // Slots not bound below stay 0, so they have no function to call.
  std::vector<u32> object_slots(kObjectSlots, 0);
  auto bind = [&object_slots](u32 offset, tol::PPCFunc* entry, const char* name) {
    object_slots[offset / 4] = ImageBuilder::Bind(entry, name);
  };
  bind(slot::kUpdate, GuestEntry<&PlayableObjects::Update>, "Playable update");
  bind(slot::kSetAttenuation, GuestEntry<&PlayableObjects::SetLevel>, "Playable attenuation");
  bind(slot::kSetPitch, GuestEntry<&PlayableObjects::SetPitch>, "Playable pitch");
  bind(slot::kSetPosition, GuestEntry<&PlayableObjects::SetPosition>, "Playable position");
  bind(slot::kSetPan, GuestEntry<&PlayableObjects::SetPan>, "Playable pan");
  bind(slot::kSetOptionA, GuestEntry<&PlayableObjects::SetOptionA>, "Playable option A");
  bind(slot::kSetDistanceRange, GuestEntry<&PlayableObjects::SetDistanceRange>, "Playable distance range");
  bind(slot::kSetOptionB, GuestEntry<&PlayableObjects::SetOptionB>, "Playable option B");
  bind(slot::kStart, GuestEntry<&PlayableObjects::Start>, "Playable start");
  bind(slot::kStop, GuestEntry<&PlayableObjects::Stop>, "Playable stop");
  bind(slot::kPause, GuestEntry<&PlayableObjects::Pause>, "Playable pause");
  bind(slot::kResume, GuestEntry<&PlayableObjects::Resume>, "Playable resume");
  bind(slot::kGetInstance, GuestEntry<&PlayableObjects::GetInstance>, "Playable instance");
  bind(slot::kActivate, GuestEntry<&PlayableObjects::Activate>, "Playable activate");
  bind(slot::kIdentifier, GuestEntry<&PlayableObjects::Identifier>, "Playable identifier");
  bind(slot::kIsFinished, GuestEntry<&PlayableObjects::IsFinished>, "Playable finished");
  bind(slot::kIsBusy, GuestEntry<&PlayableObjects::IsBusy>, "Playable busy");
  bind(slot::kSetLooping, GuestEntry<&PlayableObjects::SetLooping>, "Playable looping");
  bind(owned_object_slot::kSetParam, GuestEntry<&PlayableObjects::SetParam>, "Playable parameter");
  bind(slot::kStreamRelease, GuestEntry<&PlayableObjects::ReleaseStream>, "Playable stream release");
  bind(slot::kIsHeld, GuestEntry<&PlayableObjects::IsHeld>, "Playable held");
  objectTable_ = image_.DispatchTable(object_slots);

  std::vector<u32> registry_slots(kRegistrySlots, 0);
  registry_slots[service_slot::kLock / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Lock>, "Lock");
  registry_slots[service_slot::kUnlock / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::Unlock>, "Unlock");
  registry_slots[service_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&RegistryAnswerZero>, "Registry update");
  registry_slots[service_slot::kReset / 4] = ImageBuilder::Bind(GuestEntry<&RegistryAnswerZero>, "Registry reset");
  registry_slots[kLevelQuerySlot / 4] = ImageBuilder::Bind(GuestEntry<&PlayableObjects::LevelQuery>, "Level query");
  registry_ = image_.Reserve(sizeof(ServiceObject), 16);
  // Cleared before the class table and lists are set; a later clear would wipe them.
  std::memset(Translate<u8>(registry_), 0, sizeof(ServiceObject));
  ServiceObject& r = record();
  r.base.classTable = image_.DispatchTable(registry_slots);
  ReserveList(image_, r.firstSlots);
  ReserveList(image_, r.secondSlots);
  ReserveList(image_, r.registered);
}

PlayableObjects::~PlayableObjects() { g_current = nullptr; }

PlayableObjects& PlayableObjects::Current() {
  EXPECT_NE(g_current, nullptr) << "a playable object was called with no test registry";
  return *g_current;
}

// Later entries win over earlier ones, so a script is expected in ascending frame order. With {2,
// 1} and {5, 0}, frame 1 gives 0 because nothing has started, frames 2 to 4 give 1, and frame 5
// onwards gives 0.
u32 PlayableObjects::Answer(const FrameScript& script, u32 frame) {
  u32 answer = 0;
  for (const auto& [from, value] : script) {
    if (from <= frame) {
      answer = value;
    }
  }
  return answer;
}

// Separate from the constructor: until this runs, the image's instance word does not point at the
// test registry.
void PlayableObjects::Install() {
  image_.WordAt(ObjectRegistry::kInstanceWord, registry_);
  image_.WordAt(ObjectRegistry::kTypeWordA, kSingleType);
  image_.WordAt(ObjectRegistry::kTypeWordB, kGroupType);
}

// The object is in no list yet; Add and AddSlotEntry do that, while GetInstance hands it out
// unlisted.
u32 PlayableObjects::NewObject(u32 identifier, u32 type_name_id) {
  const u32 object = image_.Reserve(kObjectSize, 16);
  std::memset(Translate<u8>(object), 0, kObjectSize);
  NamedObject& o = *Translate<NamedObject>(object);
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
    if (Translate<NamedObject>(Load<u32>(here - 4))->identifier <= identifier) {
      break;
    }
    const u32 before = Load<u32>(here - 4);
    Store<u32>(here - 4, Load<u32>(here));
    Store<u32>(here, before);
  }
  return object;
}

// Slot entries are not sorted: they stay in the order of the calls.
u32 PlayableObjects::AddSlotEntry(u32 identifier, bool second_list) {
  const u32 entry = NewObject(identifier, kOtherType);
  Append(second_list ? record().secondSlots : record().firstSlots, entry);
  return entry;
}

// Takes the slot's byte offset, not its index, and returns copies in the order the calls were
// made.
std::vector<Call> PlayableObjects::CallsTo(u32 offset) const {
  std::vector<Call> out;
  for (const Call& c : calls_) {
    if (c.slot == offset) {
      out.push_back(c);
    }
  }
  return out;
}

u32 PlayableObjects::Update(u32 object, u32 argument) {
  Current().Record(object, slot::kUpdate, argument);
  return 0;
}

u32 PlayableObjects::SetLevel(u32 object, u32 level) {
  PlayableObjects& p = Current();
  // Recorded before the answer is looked up, as in the other scripted answers, so the log shows
  // the call whatever it returns.
  p.Record(object, slot::kSetAttenuation, level);
  return p.answers_[object].level;
}

u32 PlayableObjects::SetPitch(u32 object, f32 pitch) {
  // The log holds words, so floats are kept as their bits: pitch 1.0 is recorded as 0x3F800000,
  // and a test must convert it back to compare values.
  Current().Record(object, slot::kSetPitch, std::bit_cast<u32>(pitch));
  return 0;
}

u32 PlayableObjects::SetPosition(u32 object, u32 position, u32 /*velocity*/) {
  // Keeps the words at +0 and +8 of the position as raw bits; the one at +4 and the velocity are
  // not recorded.
  Current().Record(object, slot::kSetPosition, Load<u32>(position), Load<u32>(position + 8));
  return 0;
}

u32 PlayableObjects::SetPan(u32 object, f32 pan) {
  Current().Record(object, slot::kSetPan, std::bit_cast<u32>(pan));
  return 0;
}

u32 PlayableObjects::SetOptionA(u32 object, u32 option) {
  // Only the low byte counts as the option, so 0x101 is recorded as 1.
  Current().Record(object, slot::kSetOptionA, option & 0xFF);
  return 0;
}

u32 PlayableObjects::SetDistanceRange(u32 object, f32 minimum, f32 maximum) {
  Current().Record(object, slot::kSetDistanceRange, std::bit_cast<u32>(minimum), std::bit_cast<u32>(maximum));
  return 0;
}

u32 PlayableObjects::SetOptionB(u32 object, u32 option) {
  Current().Record(object, slot::kSetOptionB, option & 0xFF);
  return 0;
}

u32 PlayableObjects::SetLooping(u32 object, u32 option) {
  Current().Record(object, slot::kSetLooping, option & 0xFF);
  return 0;
}

u32 PlayableObjects::SetParam(u32 object, u32 index, f32 value) {
  // The value is recorded first and the index second, the reverse of the argument order.
  Current().Record(object, owned_object_slot::kSetParam, std::bit_cast<u32>(value), index);
  return 0;
}

u32 PlayableObjects::Start(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kStart, 0);
  return p.answers_[object].start;
}

u32 PlayableObjects::Stop(u32 object) {
  Current().Record(object, slot::kStop, 0);
  return 0;
}

u32 PlayableObjects::Pause(u32 object) {
  Current().Record(object, slot::kPause, 0);
  return 0;
}

u32 PlayableObjects::Resume(u32 object) {
  Current().Record(object, slot::kResume, 0);
  return 0;
}

u32 PlayableObjects::GetInstance(u32 object, u32 number) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kGetInstance, number);
  // Scripted instances are used up from the front, one for each call. Once they run out, a new
  // object is made with the same type and an identifier offset by the number: object 100 asked for
  // number 2 gives 102.
  std::vector<u32>& scripted = p.answers_[object].instances;
  if (!scripted.empty()) {
    const u32 instance = scripted.front();
    scripted.erase(scripted.begin());
    return instance;
  }
  const NamedObject& o = *Translate<NamedObject>(object);
  return p.NewObject(o.identifier + number, o.typeNameId);
}

u32 PlayableObjects::Activate(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kActivate, 0);
  return p.answers_[object].activate;
}

u32 PlayableObjects::Identifier(u32 object) {
  Current().Record(object, slot::kIdentifier, 0);
  // Read from the object itself, not from its script, so it matches what Add was given.
  return Translate<NamedObject>(object)->identifier;
}

u32 PlayableObjects::IsFinished(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kIsFinished, 0);
  // A fixed answer that does not depend on the frame, unlike busy and held.
  return p.answers_[object].finished;
}

u32 PlayableObjects::IsBusy(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kIsBusy, 0);
  // The script is read at the current frame, so the answer can change between calls as the test
  // moves the frame on.
  return Answer(p.answers_[object].busy, p.frame_);
}

u32 PlayableObjects::ReleaseStream(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kStreamRelease, 0);
  return p.answers_[object].release;
}

u32 PlayableObjects::IsHeld(u32 object) {
  PlayableObjects& p = Current();
  p.Record(object, slot::kIsHeld, 0);
  return Answer(p.answers_[object].held, p.frame_);
}

// Locks and unlocks share one list and differ by sign, which keeps their nesting visible: taking 1
// then 2 and releasing in reverse gives 1, 2, -2, -1.
void PlayableObjects::Lock(u32, u32 lock_class) { Current().locks_.push_back(static_cast<s32>(lock_class)); }
void PlayableObjects::Unlock(u32, u32 lock_class) { Current().locks_.push_back(-static_cast<s32>(lock_class)); }

u32 PlayableObjects::LevelQuery(u32) {
  PlayableObjects& p = Current();
  // Counted here and not recorded as a call, so CallsTo does not find level queries.
  ++p.levelQueries_;
  return p.levelQuery_;
}

}  // namespace playable_test

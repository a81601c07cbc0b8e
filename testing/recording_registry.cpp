/*
 * Sets up a zeroed service object with empty lists that have room, and a class table with lock,
 * unlock and voice operations. These are static functions that reach the test's object through
 * g_current. The registry constructed last receives the calls, and destroying a registry clears
 * the pointer, after which the operations do nothing.
 */
#include "testing/recording_registry.h"

#include <cstring>

namespace registry_test {

namespace {

RecordingRegistry* g_current = nullptr;

// The table ends with the voice slot, so the lock and unlock slots must lie below it.
constexpr u32 kRegistrySlots = service_slot::kAcquireVoice / 4 + 1;

void ReserveList(orv::testing::ImageBuilder& image, IndexedList& list) {
  list.data = image.Reserve(RecordingRegistry::kListCapacity * 4, 4);
  std::memset(Translate<u8>(list.data), 0, RecordingRegistry::kListCapacity * 4);
  list.size = 0;
  list.capacity = RecordingRegistry::kListCapacity;
  list.cursor = -1;
}

}  // namespace

RecordingRegistry::RecordingRegistry(orv::testing::ImageBuilder& image) {
  g_current = this;
  std::vector<u32> slots(kRegistrySlots, 0);
  slots[service_slot::kLock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordingRegistry::Lock>, "Lock");
  slots[service_slot::kUnlock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordingRegistry::Unlock>, "Unlock");
  slots[service_slot::kAcquireVoice / 4] =
      orv::testing::ImageBuilder::Bind(GuestEntry<&RecordingRegistry::MakeVoice>, "MakeVoice");
  registry_ = image.Reserve(sizeof(ServiceObject), 16);
  // Clears the whole object, so it must come before the class table and the lists are set.
  std::memset(Translate<u8>(registry_), 0, sizeof(ServiceObject));
  ServiceObject& r = record();
  r.base.classTable = image.DispatchTable(slots);
  for (IndexedList* list : {&r.loading, &r.searchable, &r.firstSlots, &r.secondSlots, &r.registered, &r.members,
                            &r.classEight, &r.classNine}) {
    ReserveList(image, *list);
  }
}

RecordingRegistry::~RecordingRegistry() { g_current = nullptr; }

std::vector<u32> RecordingRegistry::Entries(const IndexedList& list) {
  std::vector<u32> entries;
  // Stops at the capacity too, so a size of 10 with a capacity of 8 reads only the eight reserved
  // entries.
  for (s32 i = 0; i < list.size && i < list.capacity; ++i) {
    if (const u32 e = Load<u32>(list.data + static_cast<u32>(i) * 4); e != 0) entries.push_back(e);
  }
  return entries;
}

void RecordingRegistry::Lock(u32 /*registry*/, u32 lock_class) {
  // Class 3 is recorded as 3 here and as -3 by Unlock, in one shared trace.
  if (g_current != nullptr) g_current->locks_.push_back(static_cast<s32>(lock_class));
}

void RecordingRegistry::MakeVoice(u32 /*registry*/, u32 out, u32 /*callback*/, u32 /*argument*/, u32 /*output*/,
                                  u32 /*index*/) {
  if (g_current == nullptr) return;
  // Taken from the count before the push: the first voice is 0x7F000000 and the third 0x7F000008.
  const u32 voice = kFirstVoice + static_cast<u32>(g_current->voices_.size()) * 4;
  g_current->voices_.push_back(voice);
  Store<u32>(out, voice);
}

void RecordingRegistry::Unlock(u32 /*registry*/, u32 lock_class) {
  if (g_current != nullptr) g_current->locks_.push_back(-static_cast<s32>(lock_class));
}

}  // namespace registry_test

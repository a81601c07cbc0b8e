#pragma once

// A registry for the definition readers' tests: a service object whose
// lists the reader's adds and look-ups use are reserved (eight entries
// each) and whose lock and unlock operations record the lock classes, so a
// test sees which registry operations ran, in order, and what they stored.

#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/service_object.h"
#include "testing/image_builder.h"

namespace registry_test {

// A lock (+class) or an unlock (-class).
using LockTrace = std::vector<s32>;

class RecordingRegistry {
 public:
  static constexpr s32 kListCapacity = 8;

  explicit RecordingRegistry(orv::testing::ImageBuilder& image);
  ~RecordingRegistry();
  RecordingRegistry(const RecordingRegistry&) = delete;
  RecordingRegistry& operator=(const RecordingRegistry&) = delete;

  u32 address() const { return registry_; }
  ServiceObject& record() const { return *Translate<ServiceObject>(registry_); }
  LockTrace& locks() { return locks_; }
  // The entries of a list, in slot order, empty slots left out.
  static std::vector<u32> Entries(const IndexedList& list);

 private:
  static void Lock(u32 registry, u32 lock_class);
  static void Unlock(u32 registry, u32 lock_class);

  u32 registry_ = 0;
  LockTrace locks_;
};

}  // namespace registry_test

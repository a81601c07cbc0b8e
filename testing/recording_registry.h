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
  // The voices made through the registry's voice slot: made-up addresses
  // from kFirstVoice on, never read.
  static constexpr u32 kFirstVoice = 0x7F000000;
  const std::vector<u32>& voices() const { return voices_; }
  // The entries of a list, in slot order, empty slots left out.
  static std::vector<u32> Entries(const IndexedList& list);

 private:
  static void Lock(u32 registry, u32 lock_class);
  static void Unlock(u32 registry, u32 lock_class);
  static void MakeVoice(u32 registry, u32 out, u32 callback, u32 argument, u32 output, u32 index);

  u32 registry_ = 0;
  LockTrace locks_;
  std::vector<u32> voices_;
};

}  // namespace registry_test

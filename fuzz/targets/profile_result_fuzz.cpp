// A profile-settings reply as the platform lays it in the user manager's
// buffer: a count, the records' address (taken from the input as an offset
// from the buffer's start, so that the fuzzer reaches real records), then
// 40-byte records. The walk reads only inside the buffer and changes only
// the reading user's settings, the difficulty always a value of the map.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/user_manager.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

bool InMap(u8 difficulty) {
  for (u8 d : kDifficultyMap) {
    if (d == difficulty) {
      return true;
    }
  }
  return difficulty == kDefaultDifficulty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size > 0x10000) {
    return 0;
  }
  std::vector<u8> bytes(data, data + size);
  orv::testing::ImageBuilder image;
  const u32 memory = image.Reserve(kUserManagerSize);
  std::memset(Translate<u8>(memory), 0, kUserManagerSize);
  UserManager& m = *Translate<UserManager>(memory);
  m.ResetProfileSettings();
  const u8 reader = size > 0 ? static_cast<u8>(bytes[0] & 3) : 0;
  m.readUser = reader;
  orv::testing::GuardedInput buffer(bytes, 8);
  if (size >= 8) {
    Store<u32>(buffer.address() + 4, buffer.address() + Load<u32>(buffer.address() + 4));
  }
  UserManager before = m;
  m.ApplyProfileResult(buffer.address(), buffer.size());
  for (u32 pad = 0; pad < kUserSlotCount; ++pad) {
    if (!InMap(m.difficulty[pad])) {
      orv::fuzz::Fail("a difficulty outside the map");
    }
    if (pad == reader) {
      continue;
    }
    if (m.region[pad] != before.region[pad] || m.difficulty[pad] != before.difficulty[pad] ||
        m.brakeControl[pad] != before.brakeControl[pad] || m.transmission[pad] != before.transmission[pad]) {
      orv::fuzz::Fail("another user's settings changed");
    }
  }
  return 0;
}

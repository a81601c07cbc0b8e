/*
 * Lets scripts load, query and release named resources, pause for a time and handle the language
 * index. Most natives fetch the file system instance and a text argument, and pass them to
 * ResourceManager only when both are nonzero. The load natives and the timed wait can span several
 * frames: NativeWait keeps the script on the same call, which is then repeated with firstCall
 * clear, so their one-time work sits behind that flag. The other natives finish within a single
 * call.
 */
#include "port/game/script/natives/resource_natives.h"

#include <bit>

#include "port/game/core/maths/ppc_arith.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/world/resources/file_system.h"

namespace {

constexpr u32 kWaitFlagArgumentCount = 2;
constexpr u32 kEntryFlagArgumentCount = 3;

// The ticks per second of the port's own image.
struct InitialTicksPerSecond {
  InitialTicksPerSecond() {
    // Held as be<f32> so that the registered bytes are in the guest's big-endian order, as the
    // Load<f32> in NativeWaitSeconds expects.
    be<f32> ticks = kTicksPerSecond;
    tol::memory::RegisterGlobalInitializer(kTicksPerSecondConstant, &ticks, sizeof(ticks));
  }
} const kInitialTicksPerSecond;

// The count tests compare the count word signed, the flag tests the
// payload with 1 exactly.
bool HasArguments(const NativeCallRecord* record, u32 count) {
  // A count word of 0xFFFFFFFF reads as -1 and fails the test, where an unsigned comparison would
  // pass it.
  return static_cast<s32>(record->argumentCount.value()) >= static_cast<s32>(count);
}
// Compares raw bits, so a float payload of 1.0 (0x3F800000) does not count as one.
bool FlagIsOne(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index) == 1; }

void LoadResource(ScriptVm* vm, NativeCallRecord* record, u32 kind) {
  const u32 manager = FileSystemInstance();
  const u32 name = TextArgument(record, 0);
  if (manager == 0 || name == 0) {
    return;
  }
  // Without this guard each resume would take another reference, and a single release could no
  // longer unload the resource.
  if (record->firstCall != 0) {
    // The count is tested first, so a call with fewer than three arguments gives flag 0 without
    // reading the third.
    const u32 flag = HasArguments(record, kEntryFlagArgumentCount) && FlagIsOne(record, 2) ? 1 : 0;
    ResourceManager::Acquire(manager, name, kind, flag);
  }
  // Tested on the first call and on each repeat. It follows Acquire, so the first call already
  // sees the entry just queued; a resource that is already loaded is not pending and causes no
  // wait.
  if (HasArguments(record, kWaitFlagArgumentCount) && FlagIsOne(record, 1) &&
      ResourceManager::IsPending(manager, name) != 0) {
    NativeWait(vm);
  }
}

}  // namespace

// Kind is pasted into the function name as well as passed on as a value, so it has to be a bare
// number.
#define ORV_LOAD_NATIVE(Kind, address)                                                                          \
  void NativeLoadResourceKind##Kind(ScriptVm* vm, NativeCallRecord* record) { LoadResource(vm, record, Kind); } \
  GUEST_FUNCTION(address, NativeLoadResourceKind##Kind);

// guest 0x8243D7C0
ORV_LOAD_NATIVE(5, 0x8243D7C0)
// guest 0x8243D868
ORV_LOAD_NATIVE(1, 0x8243D868)
// guest 0x8243D910
ORV_LOAD_NATIVE(2, 0x8243D910)
// guest 0x8243D280
ORV_LOAD_NATIVE(12, 0x8243D280)
// guest 0x8243D328
ORV_LOAD_NATIVE(13, 0x8243D328)
// guest 0x8243D3D0
ORV_LOAD_NATIVE(11, 0x8243D3D0)
// guest 0x8243D478
ORV_LOAD_NATIVE(10, 0x8243D478)
// guest 0x8243D520
ORV_LOAD_NATIVE(9, 0x8243D520)
// guest 0x8243D5C8
ORV_LOAD_NATIVE(8, 0x8243D5C8)
// guest 0x8243D670
ORV_LOAD_NATIVE(4, 0x8243D670)
// guest 0x8243D718
ORV_LOAD_NATIVE(6, 0x8243D718)

#undef ORV_LOAD_NATIVE

// guest 0x8243D9B8
void NativeReleaseResource(ScriptVm*, NativeCallRecord* record) {
  const u32 manager = FileSystemInstance();
  if (const u32 name = TextArgument(record, 0); manager != 0 && name != 0) {
    ResourceManager::Release(manager, name);
  }
}
GUEST_FUNCTION(0x8243D9B8, NativeReleaseResource);

u32 TimedWaitLimit(f32 seconds, f32 ticks_per_second) {
  const f32 product = seconds * ticks_per_second;
  // Going through 64 bits makes out-of-range products wrap: -60 becomes 0xFFFFFFC4, a very long
  // wait.
  return static_cast<u32>(static_cast<u64>(TruncateToS64(product)));
}

// guest 0x8243DD30
void NativeWaitSeconds(ScriptVm* vm, NativeCallRecord* record) {
  GuestGlobal<be<u32>> counter(kTimedWaitCounter);
  if (record->firstCall != 0) {
    // The first call waits before it looks at the seconds, so even a wait of zero costs one
    // resume.
    counter.get() = 0;
    NativeWait(vm);
    return;
  }
  const u32 limit = TimedWaitLimit(std::bit_cast<f32>(record->ArgumentPayload(0)), Load<f32>(kTicksPerSecondConstant));
  // Tested before the increment: 2.5 seconds gives a limit of 150, so 150 repeats raise the
  // counter and the next one ends the wait.
  if (counter.get() >= limit) {
    return;
  }
  counter.get() = counter.get() + 1;
  NativeWait(vm);
}
GUEST_FUNCTION(0x8243DD30, NativeWaitSeconds);

// guest 0x8243D150
void NativeWaitForResource(ScriptVm*, NativeCallRecord* record) {
  const u32 manager = FileSystemInstance();
  if (const u32 name = TextArgument(record, 0); manager != 0 && name != 0) {
    ResourceManager::WaitForResource(manager, name);
  }
}
GUEST_FUNCTION(0x8243D150, NativeWaitForResource);

// guest 0x8243D220
void NativeIsResourcePending(ScriptVm*, NativeCallRecord* record) {
  const u32 manager = FileSystemInstance();
  const u32 name = TextArgument(record, 0);
  record->SetResultInt(manager != 0 && name != 0 ? ResourceManager::IsPending(manager, name) : 0);
}
GUEST_FUNCTION(0x8243D220, NativeIsResourcePending);

// guest 0x8243D1B8
void NativeGetLoadedResource(ScriptVm*, NativeCallRecord* record) {
  const u32 manager = FileSystemInstance();
  const u32 name = TextArgument(record, 0);
  GuestStackFrame frame(4);
  // GetByName answers through a guest address, hence the stack slot; clearing it first makes the
  // result 0 when the call is skipped.
  Store<u32>(frame.address(), 0);
  if (manager != 0 && name != 0) {
    ResourceManager::GetByName(frame.address(), manager, name);
  }
  record->SetResultId(Load<u32>(frame.address()));
}
GUEST_FUNCTION(0x8243D1B8, NativeGetLoadedResource);

// guest 0x8243D168
void NativeGetLanguageIndex(ScriptVm*, NativeCallRecord* record) {
  const u32 manager = FileSystemInstance();
  record->SetResultInt(manager != 0 ? static_cast<s32>(ResourceManager::At(manager).languageVariant.value()) : 0);
}
GUEST_FUNCTION(0x8243D168, NativeGetLanguageIndex);

// guest 0x8243D140
void NativeSelectLanguage(ScriptVm*, NativeCallRecord*) {
  if (const u32 manager = FileSystemInstance(); manager != 0) {
    FileSystem::SelectLanguage(manager);
  }
}
GUEST_FUNCTION(0x8243D140, NativeSelectLanguage);

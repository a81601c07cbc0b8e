/*
 * Runs a job record on a platform thread: the entry sets up the calling thread, then stays in the
 * loop until a pass finds the quit flag. The loop carries just the last answer from pass to pass
 * and reads the record afresh from guest memory.
 */
#include "port/game/system/engine/worker_thread.h"

#include "platform/os/platform_sync.h"
#include "platform/os/platform_threads.h"
#include "platform/os/system_info.h"

namespace {

constexpr s32 kAnswerFinished = -1;
constexpr u32 kWorkerHardwareThread = 3;

WorkerJob& Job(u32 job) { return *Translate<WorkerJob>(job); }

}  // namespace

s32 WorkerThreadPriority(u8 code) {
  switch (code) {
    case 0:
      return -15;
    case 1:
      return -1;
    case 2:
      return 0;
    case 3:
      return 1;
    default:
      return 15;
  }
}

// guest 0x824D88A8
u32 WorkerThreadEntry(u32 job) {
  PlatformSetThreadPriority(kPlatformCurrentThread, WorkerThreadPriority(Job(job).priorityCode));
  PlatformSetThreadAffinity(kPlatformCurrentThread, kWorkerHardwareThread);
  WorkerThreadLoop(job);
  return 0;
}
GUEST_FUNCTION(0x824D88A8, WorkerThreadEntry);

// guest 0x824D8570
void WorkerThreadLoop(u32 job) {
  // Starting as if the last answer were -1 makes the first pass wait for the start signal.
  s32 last = kAnswerFinished;
  for (;;) {
    if (last == kAnswerFinished) {
      PlatformWaitForSingleObject(Job(job).startSignal, kPlatformWaitForever);
    } else if (last > 0) {
      PlatformSleep(static_cast<u32>(last));
    }
    PlatformWaitForSingleObject(Job(job).semaphore, kPlatformWaitForever);
    const u8 flags = Job(job).flags;
    Job(job).flags = static_cast<u8>(flags & ~worker_job_flag::kPass);
    if ((flags & worker_job_flag::kQuit) != 0) {
      // Without this release, an owner that takes the semaphore after the quit would wait forever.
      PlatformReleaseSemaphore(Job(job).semaphore, 1, 0);
      return;
    }
    last = GuestCall<s32>(Job(job).function, Job(job).argument.value());
    if (last == kAnswerFinished) {
      // The flags are read again because the function may have changed them.
      Job(job).flags = static_cast<u8>(Job(job).flags | worker_job_flag::kFinished);
    }
    PlatformReleaseSemaphore(Job(job).semaphore, 1, 0);
  }
}
GUEST_FUNCTION(0x824D8570, WorkerThreadLoop);

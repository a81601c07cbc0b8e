#pragma once

// The generic worker thread: runs one job record again and again. It waits
// for the job's start signal, takes the job's semaphore, calls the job's
// function with its argument and gives the semaphore back; the function's
// answer says whether to wait for the next signal (-1), pause that many
// milliseconds (> 0) or go on at once. No game code starts one: an owner
// fills a job, makes its start signal and a semaphore of count 1, and
// starts a thread at WorkerThreadEntry with the job's address.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct WorkerJob {
  be<u32> function;     // +0x00: guest address, called with the argument
  be<u32> argument;     // +0x04
  u8 priorityCode;      // +0x08: read once at the thread's start
  u8 flags;             // +0x09: worker_job_flag
  u8 unused[6];         // +0x0A
  be<u32> startSignal;  // +0x10: waited on before the first pass and after a -1
  be<u32> semaphore;    // +0x14: held while the flags are read and the function runs
};
static_assert(offsetof(WorkerJob, flags) == 9 && offsetof(WorkerJob, startSignal) == 0x10);
static_assert(sizeof(WorkerJob) == 24);
static_assert(std::is_trivially_copyable_v<WorkerJob>);

namespace worker_job_flag {
inline constexpr u8 kQuit = 0x20;      // seen at the start of a pass
inline constexpr u8 kFinished = 0x40;  // set after a pass that answered -1
inline constexpr u8 kPass = 0x80;      // cleared at the start of every pass
}  // namespace worker_job_flag

// The thread priority a job's code asks for: 0 idle (-15), 1 below normal,
// 2 normal, 3 above normal, 4 and up time critical (15).
s32 WorkerThreadPriority(u8 code);

// guest 0x824D88A8: sets the calling thread's priority from the job and
// places it on hardware thread 3, runs the loop; answers 0.
u32 WorkerThreadEntry(u32 job);
// guest 0x824D8570: returns when a pass finds the quit flag.
void WorkerThreadLoop(u32 job);

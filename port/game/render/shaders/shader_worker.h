#pragma once

// The three shader workers: background threads that each take requests
// from a queue of their own and run them. The shader cache posts one build
// request per missing shader to the third; the set code posts the flush and
// cache-file requests to the second. A request starts with its class (run
// and finish operations) and a state word the workers change atomically.

#include <chrono>
#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_entry_pool.h"
#include "port/generated/default/orvendrake_pch.h"

struct ShaderWorkerRecord {
  be<u32> thread;     // +0: platform thread handle, 0 when none
  be<u32> pending;    // +4: posted and not yet finished; changed atomically
  be<u32> queueCell;  // +8: a 4-byte cell holding the queue handle, or 0
};
static_assert(sizeof(ShaderWorkerRecord) == 12);

inline constexpr u32 kShaderWorkerCount = 3;
inline constexpr u32 kShaderWorkerQueueCapacity = 128;
inline constexpr u32 kShaderBuildWorkerMask = 4;
inline constexpr u32 kShaderTableWorkerMask = 2;

// Request states.
inline constexpr u32 kRequestIdle = 0;
inline constexpr u32 kRequestQueued = 1;
inline constexpr u32 kRequestRunning = 2;
inline constexpr u32 kRequestFinished = 3;

// A request's class: three code addresses in guest memory, the first never
// called, then run(request) and finish(request, success).
struct ShaderRequestClass {
  be<u32> unused;
  be<u32> run;
  be<u32> finish;
};
static_assert(sizeof(ShaderRequestClass) == 12);

struct ShaderBuildRequest {
  be<u32> requestClass;           // +0: the free-list link while pooled
  be<u32> state;                  // +4
  char name[32];                  // +8
  be<u32> entry;                  // +40: the cache entry to fill
  be<u32> spare;                  // +44
  ShaderDescription description;  // +48
  be<u32> geometry;               // +84: the owned geometry clone, or 0
  be<u32> parameters;             // +88: the owned parameter copy, or 0

  static void RunPixel(u32 request);
  static void RunVertex(u32 request);
  static void FinishPixel(u32 request, u32 success);
  static void FinishVertex(u32 request, u32 success);
};
static_assert(sizeof(ShaderBuildRequest) == kShaderPoolEntrySize);
static_assert(offsetof(ShaderBuildRequest, description) == 48);

// The flush request: the two root slots whose tables it destroys.
struct ShaderCacheFlushRequest {
  be<u32> requestClass;
  be<u32> state;
  be<u32> pixelSlot;
  be<u32> vertexSlot;
};

struct ShaderRequestPools {
  be<u32> pixel;  // a ShaderEntryPool from allocator A, or 0
  be<u32> vertex;
  tol::kernel::RtlCriticalSection lock;   // guards both pools
  tol::kernel::RtlCriticalSection spare;  // made with the others; nothing takes it
};
ShaderRequestPools& ShaderRequestPoolState();

// The pool's first free request (its class written back), or 0 when the
// pool is empty or absent.
u32 TakeShaderRequest(u32 pool);
// Gives a request back to its pool.
void ReturnShaderRequest(u32 pool, u32 request);
// Frees a build request's copies of the description's blocks, then gives
// the request back to its pool.
void ReleaseShaderRequest(u32 pool, u32 request);

namespace ShaderWorker {
ShaderWorkerRecord& At(u32 index);
// The worker's queue and suspended thread; a worker left without either is
// logged, and posts to it are rolled back.
void Start(u32 index);
// The static initialiser's work: Start on the three workers in order.
void CreateShaderWorkers();
void Resume(u32 index, u32 hardware_thread);
void ResumeAll();
// The queue push's status, 0 when queued. Bits 0 to 2 of the mask allow the
// three workers; the allowed one with the fewest pending requests is chosen,
// ties keeping the lower. A push that fails leaves the count and the
// request's state as they were.
u32 Post(u32 request, u32 mask);
// Post, saying a full queue's refusal in a line only with `say_full`.
u32 Push(u32 request, u32 mask, bool say_full);
// Sleeps while the request is queued or running; the worker's next state
// wakes it.
void WaitWhileInFlight(u32 request);
// Posts a static request to the second worker once its previous run has
// finished. A full queue is tried again, with pauses from
// kFullQueueFirstPause doubling up to kFullQueueLongestPause, for
// kFullQueuePatience; then the post fails with its status and a line. A
// worker without a queue refuses it with the post's line.
inline constexpr std::chrono::microseconds kFullQueueFirstPause{50};
inline constexpr std::chrono::microseconds kFullQueueLongestPause{10000};
inline constexpr std::chrono::milliseconds kFullQueuePatience{2000};
u32 PostStatic(u32 request);
// The index Post would choose.
u32 Choose(u32 mask);
// The thread body.
void Run(u32 index);
// Requests waiting in the worker's queue.
u32 QueuedCount(u32 index);

// Teardown for tests: makes every worker's take fail, joins the threads and
// forgets the queues, so that a new address space starts without workers.
void StopAllForTests();
}  // namespace ShaderWorker

namespace ShaderCache {
// Posts the flush of the two tables to the second worker, once the previous
// flush has finished.
void PostFlushRequest(u32 pixel_slot, u32 vertex_slot);
// The static requests' addresses.
u32 FlushRequest();
u32 StartupRequest();
}  // namespace ShaderCache

// What a build request runs for a generated shader: BuildPixelShader and
// BuildVertexShader unless a test sets others; null restores them. Set only
// while no worker runs a build.
using ShaderBuilder = void (*)(u32 description, u32 name, u32 entry);
void SetShaderBuilders(ShaderBuilder pixel, ShaderBuilder vertex);

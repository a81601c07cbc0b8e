/*
 * Runs shader builds, cache flushes and the start-up load on three worker threads, each with its
 * own queue and pending count. A post picks the least busy worker its mask allows, marks the
 * request queued and pushes its guest address; the worker marks it running, calls its class's run
 * and finish, and lowers the count. Build requests come from pools under one lock and go back in
 * finish; the flush and start-up requests are single objects, waited for before reuse. Workers
 * must be created before ShaderCache::Init posts to them, and run nothing until resumed.
 */
#include "port/game/render/shaders/shader_worker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/os/lock_free_queue.h"
#include "platform/os/platform_threads.h"
#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_build.h"
#include "port/game/render/shaders/shader_cache_key.h"
#include "port/generated/default/port_addresses.h"

namespace {

// guest 0x8315B130: the three worker records.
const GuestGlobal<std::array<ShaderWorkerRecord, kShaderWorkerCount>> g_workers(0x8315B130);
const GuestGlobal<ShaderRequestPools> g_pools("ShaderRequestPools");
const GuestGlobal<ShaderRequestClass> g_pixel_class("ShaderBuildRequest pixel class");
const GuestGlobal<ShaderRequestClass> g_vertex_class("ShaderBuildRequest vertex class");
const GuestGlobal<ShaderRequestClass> g_flush_class("ShaderCacheFlushRequest class");
const GuestGlobal<ShaderRequestClass> g_startup_class("ShaderCacheStartupRequest class");
const GuestGlobal<ShaderCacheFlushRequest> g_flush_request("ShaderCacheFlushRequest");
// Two words, the class address and the state. The state lies at the same offset as in
// ShaderBuildRequest, so the same state functions serve both.
const GuestGlobal<std::array<be<u32>, 2>> g_startup_request("ShaderCacheStartupRequest");
const GuestGlobal<be<u32>> g_pools_ready("ShaderRequestPools ready");

// Which hardware thread each worker is placed on.
constexpr std::array<u32, kShaderWorkerCount> kHardwareThreads = {2, 3, 4};
constexpr u32 kQueueCellAttributes = 0;
constexpr u32 kPoolHeaderSize = sizeof(ShaderEntryPool);
// Worker 0 is a valid choice, so "none" needs a value outside the indices.
constexpr u32 kNoWorker = 0xFFFFFFFF;

// The atomic works on the word in its stored byte order, so each user swaps the value on the way
// in and out.
std::atomic_ref<u32> Atomic(be<u32>& word) { return std::atomic_ref<u32>(*reinterpret_cast<u32*>(&word)); }
// Each change wakes a poster waiting for a static request to come back.
void StoreState(u32 request, u32 state) {
  // The release store pairs with the acquire loads in LoadState and WaitWhileInFlight: a thread
  // that sees the new state also sees what was written before it.
  std::atomic_ref<u32> word = Atomic(Translate<ShaderBuildRequest>(request)->state);
  word.store(tol::ByteSwap(state), std::memory_order_release);
  word.notify_all();
}
u32 LoadState(u32 request) {
  return tol::ByteSwap(Atomic(Translate<ShaderBuildRequest>(request)->state).load(std::memory_order_acquire));
}
// A plain fetch_add would add to the byte-swapped word: a count of 1 reads as 0x01000000, and
// adding 1 to that gives 0x01000001. The loop swaps, adds and swaps back, and tries again if
// another thread changed the word meanwhile. A delta of -1 works through unsigned wrap-around.
void AddPending(ShaderWorkerRecord& worker, s32 delta) {
  std::atomic_ref<u32> word = Atomic(worker.pending);
  u32 stored = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(stored, tol::ByteSwap(tol::ByteSwap(stored) + static_cast<u32>(delta)),
                                     std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}
s32 Pending(const ShaderWorkerRecord& worker) {
  return static_cast<s32>(
      tol::ByteSwap(std::atomic_ref<u32>(*reinterpret_cast<u32*>(const_cast<be<u32>*>(&worker.pending)))
                        .load(std::memory_order_acquire)));
}

// The record holds the address of a cell, and the cell holds the queue. A missing cell and an
// empty one both answer 0, which Push treats as a refusal.
u32 QueueOf(const ShaderWorkerRecord& worker) { return worker.queueCell == 0u ? 0 : Load<u32>(worker.queueCell); }

// The threads and queues made in this address space, for the teardown.
struct HostWorkers {
  std::mutex lock;
  std::vector<u32> threads;
  std::vector<u32> queues;
  std::atomic<bool> stopping{false};
};
HostWorkers& Host() {
  // Never deleted, because the workers are not stopped at exit and may still read it while statics
  // are being destroyed.
  static HostWorkers* host = new HostWorkers;
  return *host;
}

// Plain pointers that the workers read without a lock, so they may change only while no build can
// run.
ShaderBuilder g_pixel_builder = BuildPixelShader;
ShaderBuilder g_vertex_builder = BuildVertexShader;

// The request keeps a copy of the name; a build queued without one gets 0.
u32 NameOf(ShaderBuildRequest& request) { return request.name[0] != 0 ? tol::memory::HostToGuest(request.name) : 0; }

void NoOperation(u32) {}
void FinishNothing(u32, u32) {}

// Runs on a worker, so the poster does not wait for the trees to be destroyed. The slots belong to
// this run until the request is finished; PostFlushRequest relies on that.
void RunFlush(u32 request) {
  ShaderCacheFlushRequest& flush = *Translate<ShaderCacheFlushRequest>(request);
  ShaderCache::DestroyPixelTree(flush.pixelSlot);
  flush.pixelSlot = 0;
  ShaderCache::DestroyVertexTree(flush.vertexSlot);
  flush.vertexSlot = 0;
}

void RunStartup(u32) { ShaderCache::LoadPrecompiledFiles(); }

void FillClass(ShaderRequestClass& table, u32 run, u32 finish) {
  table.unused = orv::addr::kShaderRequestFirstOperation;
  table.run = run;
  table.finish = finish;
}

// A run address in the pixel class stands for all four tables being filled, so later calls return
// at once. The tables hold guest addresses, which the GUEST_FUNCTION lines below bind to the
// functions.
void EnsureClasses() {
  if (g_pixel_class->run != 0u) {
    return;
  }
  FillClass(*g_pixel_class, orv::addr::kShaderBuildRunPixel, orv::addr::kShaderBuildFinishPixel);
  FillClass(*g_vertex_class, orv::addr::kShaderBuildRunVertex, orv::addr::kShaderBuildFinishVertex);
  FillClass(*g_flush_class, orv::addr::kShaderCacheFlushRun, orv::addr::kShaderRequestFinishNothing);
  FillClass(*g_startup_class, orv::addr::kShaderCacheStartupRun, orv::addr::kShaderRequestFinishNothing);
  ShaderCacheEntryClassTables().pixel = g_pixel_class.address();
  ShaderCacheEntryClassTables().vertex = g_vertex_class.address();
  g_flush_request->requestClass = g_flush_class.address();
  (*g_startup_request)[0] = g_startup_class.address();
}

}  // namespace

// Returns at once for an idle or finished request. The wait is given the raw word just read, so a
// state stored between the load and the wait ends it immediately and no wake-up is lost. A
// request's own run must not call this on it: the state stays running until that run returns.
void ShaderWorker::WaitWhileInFlight(u32 request) {
  std::atomic_ref<u32> word = Atomic(Translate<ShaderBuildRequest>(request)->state);
  for (u32 raw = word.load(std::memory_order_acquire);; raw = word.load(std::memory_order_acquire)) {
    const u32 state = tol::ByteSwap(raw);
    if (state != kRequestQueued && state != kRequestRunning) {
      return;
    }
    // Asleep until the worker stores the next state.
    word.wait(raw, std::memory_order_acquire);
  }
}

// For the requests that exist only once. Only a full queue is worth another try, since it can
// empty with time; any other status goes straight back to the caller.
u32 ShaderWorker::PostStatic(u32 request) {
  EnsureClasses();
  WaitWhileInFlight(request);
  // A full queue empties as its worker runs: the post is tried again after
  // a pause that doubles up to a bound, until the patience is spent; then
  // it fails with the post's status, as a full queue's post does.
  const auto start = std::chrono::steady_clock::now();
  auto pause = kFullQueueFirstPause;
  for (;;) {
    // Passing false keeps Push quiet about a full queue, which would otherwise log a line at each
    // try; the warning below reports it once.
    const u32 status = Push(request, kShaderTableWorkerMask, false);
    if (status != kPlatformQueueFull) {
      return status;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Tested after the push, so at least one attempt is made however short the patience is.
    if (waited >= kFullQueuePatience) {
      TOL_LOG_WARN(RenderLog(), "Shader worker {} kept its queue full for {} ms: request {:08X} is not posted ({:08X})",
                   Choose(kShaderTableWorkerMask),
                   std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), request, status);
      return status;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kFullQueueLongestPause);
  }
}

GUEST_FUNCTION(orv::addr::kShaderRequestFirstOperation, NoOperation);
GUEST_FUNCTION(orv::addr::kShaderRequestFinishNothing, FinishNothing);
GUEST_FUNCTION(orv::addr::kShaderBuildRunPixel, ShaderBuildRequest::RunPixel);
GUEST_FUNCTION(orv::addr::kShaderBuildFinishPixel, ShaderBuildRequest::FinishPixel);
GUEST_FUNCTION(orv::addr::kShaderBuildRunVertex, ShaderBuildRequest::RunVertex);
GUEST_FUNCTION(orv::addr::kShaderBuildFinishVertex, ShaderBuildRequest::FinishVertex);
GUEST_FUNCTION(orv::addr::kShaderCacheFlushRun, RunFlush);
GUEST_FUNCTION(orv::addr::kShaderCacheStartupRun, RunStartup);

// The acquire load lets later calls skip the lock. The flag is checked again inside it, because
// two threads may both have read 0, and it is set last, so that no thread sees it before both
// critical sections are initialised.
ShaderRequestPools& ShaderRequestPoolState() {
  ShaderRequestPools& pools = g_pools.get();
  std::atomic_ref<u32> ready = Atomic(*g_pools_ready);
  if (ready.load(std::memory_order_acquire) == 0) {
    auto guard = tol::thread::global_critical_region::Acquire();
    if (ready.load(std::memory_order_relaxed) == 0) {
      tol::kernel::RtlInitializeCriticalSection(&pools.lock);
      tol::kernel::RtlInitializeCriticalSection(&pools.spare);
      ready.store(1, std::memory_order_release);
    }
  }
  return pools;
}

// The free requests form a list linked through their first words. With 0x100 leading to 0x140 and
// that to 0, the first take answers 0x100 and leaves 0x140 at the head; the third answers 0. The
// link overwrites the first word, so the taker has to fill that in again.
u32 TakeShaderRequest(u32 pool_address) {
  if (pool_address == 0) {
    return 0;
  }
  ShaderRequestPools& pools = ShaderRequestPoolState();
  tol::kernel::ScopedCriticalSection guard(&pools.lock);
  ShaderEntryPool& pool = *Translate<ShaderEntryPool>(pool_address);
  const u32 head = pool.free;
  if (head == 0) {
    return 0;
  }
  pool.used = pool.used + 1;
  pool.free = Load<u32>(head);
  return head;
}

// The request becomes the new head and is the next one taken. Returning it twice in a row would
// link it to itself, so each take allows one return.
void ReturnShaderRequest(u32 pool_address, u32 request) {
  if (pool_address == 0 || request == 0) {
    return;
  }
  ShaderRequestPools& pools = ShaderRequestPoolState();
  tol::kernel::ScopedCriticalSection guard(&pools.lock);
  ShaderEntryPool& pool = *Translate<ShaderEntryPool>(pool_address);
  Store<u32>(request, pool.free);
  pool.free = request;
  pool.used = pool.used - 1;
}

// The geometry block lets go of its contents before its own memory is freed. The request goes back
// last, because once it is on the free list another thread may take it.
void ReleaseShaderRequest(u32 pool, u32 request_address) {
  ShaderBuildRequest& request = *Translate<ShaderBuildRequest>(request_address);
  if (request.geometry != 0u) {
    GeometryBlock::Release(request.geometry);
    AllocatorA().Free(request.geometry);
    request.geometry = 0;
  }
  AllocatorA().Free(request.parameters);
  request.parameters = 0;
  ReturnShaderRequest(pool, request_address);
}

// An index past the end wraps round: 4 names worker 1.
ShaderWorkerRecord& ShaderWorker::At(u32 index) { return (*g_workers)[index % kShaderWorkerCount]; }

void ShaderWorker::Start(u32 index) {
  ShaderWorkerRecord& worker = At(index);
  worker.pending = 0;
  worker.thread = 0;
  const u32 cell = AllocatorA().Allocate(4, kQueueCellAttributes);
  if (cell != 0) {
    // QueueOf reads this cell, so it has to hold 0 until a queue is made.
    Store<u32>(cell, 0);
  }
  worker.queueCell = cell;
  GuestStackFrame descriptor_frame(sizeof(PlatformLockFreeQueueDescriptor));
  auto& descriptor = *descriptor_frame.as<PlatformLockFreeQueueDescriptor>();
  descriptor = {};
  // An idle worker sleeps in its take without a time limit, so stopping it requires closing the
  // queue.
  descriptor.flags = kPlatformQueueBlockingTake;
  descriptor.takeTimeout = kPlatformQueueWaitForever;
  descriptor.size = sizeof(PlatformLockFreeQueueDescriptor);
  descriptor.capacity = kShaderWorkerQueueCapacity;
  if (cell == 0 || PlatformLockFreeQueueCreate(descriptor_frame.address(), cell) != 0) {
    TOL_LOG_WARN(RenderLog(), "Shader worker {} has no queue; requests posted to it are given back", index);
  } else {
    std::lock_guard guard(Host().lock);
    Host().queues.push_back(Load<u32>(cell));
  }
  // Created suspended, so Run cannot start before the record holds its thread and Resume has
  // placed it.
  const u32 thread = PlatformCreateThread(
      0, [index] { Run(index); }, kPlatformThreadCreateSuspended);
  if (thread == 0) {
    TOL_LOG_WARN(RenderLog(), "Shader worker {} has no thread; requests posted to it are given back", index);
  } else {
    std::lock_guard guard(Host().lock);
    Host().threads.push_back(thread);
  }
  worker.thread = thread;
}

// guest 0x824E0148
void ShaderWorker::CreateShaderWorkers() {
  Host().stopping = false;
  for (u32 i = 0; i < kShaderWorkerCount; ++i) {
    Start(i);
  }
  // Its destructor is empty: the threads are not stopped at exit.
  RegisterExitRoutine(0x824E2AB8);
}
GUEST_FUNCTION(0x824E0148, ShaderWorker::CreateShaderWorkers);

void ShaderWorker::Resume(u32 index, u32 hardware_thread) {
  const u32 thread = At(index).thread;
  if (thread == 0) {
    return;
  }
  PlatformSetThreadAffinity(thread, hardware_thread);
  PlatformResumeThread(thread);
}

void ShaderWorker::ResumeAll() {
  for (u32 i = 0; i < kShaderWorkerCount; ++i) {
    Resume(i, kHardwareThreads[i]);
  }
}

// Ties go to the lowest index, as only a smaller count replaces the choice. With mask 6 and counts
// 0, 2 and 2, worker 0 is left out and worker 1 is chosen. A mask without a bit for any worker
// answers kNoWorker.
u32 ShaderWorker::Choose(u32 mask) {
  u32 chosen = kNoWorker;
  for (u32 i = 0; i < kShaderWorkerCount; ++i) {
    if ((mask & (1u << i)) == 0) {
      continue;
    }
    if (chosen == kNoWorker || Pending(At(i)) < Pending(At(chosen))) {
      chosen = i;
    }
  }
  return chosen;
}

u32 ShaderWorker::Post(u32 request, u32 mask) { return Push(request, mask, true); }

u32 ShaderWorker::Push(u32 request, u32 mask, bool say_full) {
  const u32 index = Choose(mask);
  if (index == kNoWorker) {
    TOL_LOG_WARN(RenderLog(), "A shader request posted with worker mask {:X} names no worker", mask);
    return kPlatformQueueInvalid;
  }
  ShaderWorkerRecord& worker = At(index);
  const u32 queue = QueueOf(worker);
  const u32 previous_state = LoadState(request);
  // Count and state are set before the push, because the worker may take and even finish the
  // request before the push returns. Storing queued after that would hide the finished state, and
  // a waiter would sleep on.
  AddPending(worker, 1);
  StoreState(request, kRequestQueued);
  const u32 status =
      (queue == 0 || worker.thread == 0u) ? kPlatformQueueInvalid : PlatformLockFreeQueuePush(queue, request);
  // A refused request never reaches a worker, so its state must not stay queued. Finished is put
  // back as it was, and any other earlier state becomes idle.
  if (status != 0) {
    // Left raised, the count would hold the set switch forever.
    StoreState(request, previous_state == kRequestFinished ? kRequestFinished : kRequestIdle);
    AddPending(worker, -1);
    if (say_full || status != kPlatformQueueFull) {
      TOL_LOG_WARN(RenderLog(), "Shader worker {} refused request {:08X} ({:08X})", index, request, status);
    }
  }
  return status;
}

void ShaderWorker::Run(u32 index) {
  ShaderWorkerRecord& worker = At(index);
  const u32 queue = QueueOf(worker);
  for (;;) {
    u32 request = 0;
    // A take that fails, or that yields no request, ends the thread only during a teardown;
    // otherwise the worker takes again.
    if (PlatformLockFreeQueueTake(queue, &request) != 0 || request == 0) {
      if (Host().stopping.load(std::memory_order_acquire)) {
        return;
      }
      continue;
    }
    StoreState(request, kRequestRunning);
    CallClassSlotIfKnown(request, offsetof(ShaderRequestClass, run));
    // Run reports no result to this loop, so finish is given 1 whatever happened in the build.
    CallClassSlotIfKnown(request, offsetof(ShaderRequestClass, finish), 1u);
    StoreState(request, kRequestFinished);
    // Lowered last, so the count covers a request through its run and finish. QueuedCount covers
    // only what is still in the queue, which is why waiting for a worker to be done needs both or
    // this one.
    AddPending(worker, -1);
  }
}

u32 ShaderWorker::QueuedCount(u32 index) {
  const u32 queue = QueueOf(At(index));
  return queue == 0 ? 0 : PlatformLockFreeQueueCount(queue);
}

void ShaderWorker::StopAllForTests() {
  HostWorkers& host = Host();
  std::vector<u32> threads;
  std::vector<u32> queues;
  {
    // The lists are emptied under the lock but joined outside it. A second call finds them empty
    // and does nothing.
    std::lock_guard guard(host.lock);
    threads.swap(host.threads);
    queues.swap(host.queues);
  }
  // Set before the queues close, so that a worker whose take fails because of the close sees it
  // and leaves.
  host.stopping = true;
  for (u32 queue : queues) {
    PlatformLockFreeQueueClose(queue);
  }
  for (u32 thread : threads) {
    PlatformJoinThread(thread);
  }
  host.stopping = false;
}

void ShaderBuildRequest::RunPixel(u32 request_address) {
  ShaderBuildRequest& request = *Translate<ShaderBuildRequest>(request_address);
  const u32 entry = request.entry;
  const u32 kind = Translate<PixelShaderCacheEntry>(entry)->key.words[2];
  // The top bit marks a fixed shader, and the rest is its number. Kind 0x80000002 goes to
  // CreateFixedPixelShader; 0x80000003 and 0x88000003 are fixed kinds too, but go through the
  // builder like kinds without the bit.
  const u32 fixed = kind & ~0x80000000u;
  if ((kind & 0x80000000u) == 0 || fixed == 3 || fixed == 0x08000003) {
    g_pixel_builder(tol::memory::HostToGuest(&request.description), NameOf(request), entry);
    return;
  }
  // The handle is published with a release store, after the shader has been made. On the other
  // path the builder gets the entry and fills it in itself.
  std::atomic_ref<u32>(*reinterpret_cast<u32*>(&Translate<PixelShaderCacheEntry>(entry)->shader))
      .store(tol::ByteSwap(CreateFixedPixelShader(kind)), std::memory_order_release);
}

void ShaderBuildRequest::RunVertex(u32 request_address) {
  ShaderBuildRequest& request = *Translate<ShaderBuildRequest>(request_address);
  const u32 entry = request.entry;
  const u32 number = Translate<VertexShaderCacheEntry>(entry)->key[3];
  // As for pixels, the top bit selects a fixed shader, but here no number is excepted. The number
  // is passed on with that bit still set.
  if ((number & 0x80000000u) != 0) {
    const u32 shader = CreateFixedVertexShader(tol::memory::HostToGuest(&request.description), number);
    std::atomic_ref<u32>(*reinterpret_cast<u32*>(&Translate<VertexShaderCacheEntry>(entry)->shader))
        .store(tol::ByteSwap(shader), std::memory_order_release);
    return;
  }
  g_vertex_builder(tol::memory::HostToGuest(&request.description), NameOf(request), entry);
}

namespace {

// A failed build takes its entry out of the set. That comes first, because the entry's address is
// read from the request, which goes back to its pool either way.
void Finish(u32 request_address, u32 success, void (*remove)(u32), u32 pool) {
  if (success == 0) {
    remove(Translate<ShaderBuildRequest>(request_address)->entry);
  }
  ReleaseShaderRequest(pool, request_address);
}

}  // namespace

void ShaderBuildRequest::FinishPixel(u32 request, u32 success) {
  Finish(request, success, ShaderCache::RemovePixelEntry, ShaderRequestPoolState().pixel);
}

void ShaderBuildRequest::FinishVertex(u32 request, u32 success) {
  Finish(request, success, ShaderCache::RemoveVertexEntry, ShaderRequestPoolState().vertex);
}

u32 ShaderCache::FlushRequest() {
  EnsureClasses();
  return g_flush_request.address();
}

u32 ShaderCache::StartupRequest() {
  EnsureClasses();
  return g_startup_request.address();
}

// The wait has to come before the slots are written: a flush still in flight reads and clears
// these same fields. The wait inside PostStatic would be too late for that.
void ShaderCache::PostFlushRequest(u32 pixel_slot, u32 vertex_slot) {
  const u32 request = FlushRequest();
  ShaderWorker::WaitWhileInFlight(request);
  g_flush_request->pixelSlot = pixel_slot;
  g_flush_request->vertexSlot = vertex_slot;
  ShaderWorker::PostStatic(request);
}

// Classes and pools are set up before anything is posted. A pool header that cannot be allocated
// leaves its slot 0, and TakeShaderRequest then answers 0 for that kind.
void ShaderCache::Init() {
  ShaderCacheState();
  ShaderRequestPools& pools = ShaderRequestPoolState();
  EnsureClasses();
  for (auto [slot, create] : {std::pair{&pools.pixel, &ShaderCache::CreatePixelEntryPool},
                              std::pair{&pools.vertex, &ShaderCache::CreateVertexEntryPool}}) {
    const u32 header = AllocatorA().Allocate(kPoolHeaderSize, 0);
    if (header != 0) {
      create(header);
    }
    *slot = header;
  }
  CompilePixelShaderFromText();
  // Posted last, since a worker may run the load at the same time as this thread from here on.
  ShaderWorker::PostStatic(StartupRequest());
}

void SetShaderBuilders(ShaderBuilder pixel, ShaderBuilder vertex) {
  g_pixel_builder = pixel != nullptr ? pixel : BuildPixelShader;
  g_vertex_builder = vertex != nullptr ? vertex : BuildVertexShader;
}

namespace {

// guest 0x824E0148: the static initialiser that makes the three workers.
const StaticInitialiserRegistrar kCreateWorkers(0x824E0148, ShaderWorker::CreateShaderWorkers);
// The workers are joined before the builders are put back, so no build is running while the
// pointers change.
const tol::StateResetRegistrar kStopWorkers("shader workers", [] {
  ShaderWorker::StopAllForTests();
  SetShaderBuilders(nullptr, nullptr);
});

}  // namespace

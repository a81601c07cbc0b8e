#include "platform/audio/audio_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_globals.h"
#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/system/audio_system.h"
#include "kit/system/critical_section.h"
#include "platform/audio/reverb.h"
#include "platform/os/process_heap.h"

namespace tol::audio_engine {

namespace {

using memory::Load;
using memory::Store;
using memory::Translate;

// The port's function addresses of the engine's operations.
constexpr u32 PortAddress(u32 index) { return layout::kPortFunctionStart + (0x4500u + index) * 4; }

constexpr u32 kMaxEffectParameterBytes = 256;
constexpr u32 kMaxEffects = 8;
constexpr f32 kMinFrequencyRatio = 1.0f / 1024.0f;
constexpr f32 kMaxFrequencyRatio = 1024.0f;

LogCategoryId Log() {
  static const LogCategoryId id = RegisterLogCategory("audio");
  return id;
}

// The guest objects: a class table, the engine they belong to and, for a
// voice, its place in the engine's voice table (checked before use: the
// object lies in guest memory).
struct GuestObject {
  be<u32> classTable;
  be<u32> engine;
  be<u32> slot;
};
static_assert(sizeof(GuestObject) == 12);

u32 AllocateGuest(u32 size) { return PlatformHeapAlloc(PlatformGetProcessHeap(), kHeapZeroMemory, size); }
void FreeGuest(u32 block) { PlatformHeapFree(PlatformGetProcessHeap(), 0, block); }

// A 32-bit guest range that does not wrap past the end of guest memory.
bool InGuestMemory(u32 address, u32 bytes) { return address != 0 && u64{address} + bytes <= 0x100000000ull; }

enum class VoiceKind { kMaster, kSubmix, kSource };

struct Voice;

struct Send {
  u32 destination = 0;
  // Stays valid while the send exists: a voice's removal takes every send
  // to it off the others.
  struct Voice* target = nullptr;
  std::vector<f32> matrix;  // source-major: [source * destination channels + destination]
};

struct QueuedBuffer {
  BufferRecord record;
  u32 begin = 0;  // play region, in frames
  u32 end = 0;
  u32 loopBegin = 0;
  u32 loopEnd = 0;
  u32 loopsLeft = 0;         // kLoopForever: endless
  f64 position = 0;          // frames from the data's start
  std::vector<f32> decoded;  // xWMA: the buffer's frames, decoded at submission
};

struct Effect {
  u32 object = 0;
  bool enabled = true;
  std::vector<u8> parameters;
  std::unique_ptr<Reverb> reverb;  // null for effects that are not the engine's reverb
};

struct Voice {
  VoiceKind kind = VoiceKind::kSource;
  u32 guest = 0;
  u32 slot = 0;  // in Engine::slots
  u32 channels = 0;
  u32 rate = 0;
  f32 volume = 1.0f;
  // Per output channel of a submix or mastering voice; empty: all 1.
  std::vector<f32> channelVolumes;
  std::vector<Send> sends;
  std::vector<Effect> effects;
  std::vector<f32> input;  // submix and master: this pass's summed input
  // Source voices.
  DecodedFormat format;
  f32 maxRatio = 1.0f;
  f32 ratio = 1.0f;
  u32 callback = 0;
  bool started = false;
  std::deque<QueuedBuffer> queue;
  // A stop fades out what would have played next over a few milliseconds
  // instead of cutting it at a sample: the fade, rendered at the stop in
  // the source's channels at the output's rate, plays out in the next
  // passes. `queueTouched`: buffers were flushed or submitted since.
  std::vector<f32> tail;
  size_t tailAt = 0;
  bool queueTouched = false;
  u64 samplesPlayed = 0;
  bool shortBlockLogged = false;
  // The ADPCM block decoded last.
  u32 cachedData = 0;
  u32 cachedBlock = 0xFFFFFFFF;
  std::vector<f32> cache;
  // xWMA: the decoder carries its state from packet to packet of a stream.
  std::shared_ptr<struct XwmaStream> xwma;
};

// A voice's xWMA decoding, with a lock of its own: buffers are decoded
// without the engine's lock, so the mix goes on meanwhile.
struct XwmaStream {
  std::mutex lock;
  XwmaDecoder decoder;
  u64 frames = 0;  // frames kept since the stream's start
  bool damageLogged = false;
};

// The fade of a stopped voice that was destroyed before its fade ended
// (a sound stopped and let go in one step): it plays out into the sends
// the voice had.
struct FadingTail {
  std::vector<f32> samples;  // the source's channels
  size_t at = 0;             // frames played
  u32 channels = 0;
  f32 volume = 1.0f;
  std::vector<Send> sends;
};

struct PendingCallback {
  u32 voice;
  u32 object;
  u32 slot;
  u32 context;
};

// Mixes into nothing at the output's pace when no output is given.
class PacedNothing final : public audio::AudioSystem {
 public:
  bool available() const override { return true; }
  u32 WaitForDemand(const std::atomic<bool>& stop) override {
    std::this_thread::sleep_for(std::chrono::microseconds(u64{audio::sdl::kMixPassFrames} * 1000000 / 48000));
    return stop.load() ? 0 : audio::sdl::kMixPassFrames;
  }
  void Deliver(const f32*, u32) override {}
};

// An engine's lock: a kernel critical section, entered and left inline,
// since every voice call takes it and leaving costs no atomic exchange.
// Never entered twice by one thread (it is recursive, the engine's own
// use is not).
class EngineLock {
 public:
  EngineLock() { kernel::RtlInitializeCriticalSection(&section_); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  void lock() { kernel::RtlEnterCriticalSection(&section_); }
  void unlock() { kernel::RtlLeaveCriticalSection(&section_); }
  bool try_lock() { return kernel::RtlTryEnterCriticalSection(&section_) != 0; }

 private:
  kernel::RtlCriticalSection section_;
};

struct Engine;
std::mutex g_engines_lock;
// Never destroyed: an engine still alive at exit is not joined then (the
// kit stops every engine with the address space it belongs to).
std::map<u32, std::shared_ptr<Engine>>& Engines() {
  static auto* engines = new std::map<u32, std::shared_ptr<Engine>>;
  return *engines;
}
// Released engines, emptied, kept until the address space is reset: a
// voice call on another thread may still hold one without a reference,
// and finds its voices gone under the engine's lock.
std::vector<std::shared_ptr<Engine>>& RetiredEngines() {
  static auto* retired = new std::vector<std::shared_ptr<Engine>>;
  return *retired;
}
// Changes whenever an engine comes or goes; never goes back, so a thread's
// cached look-up from an earlier address space never matches.
std::atomic<u64> g_engines_epoch{1};

// Whether the submission log is on; read without its lock first: with the
// log off, which is the rule outside tests, an operation builds and takes
// no event. Set under the log's lock. Apart from the log, so that the test
// on every voice call is one load.
constinit std::atomic<bool> g_log_on{false};
struct SubmissionLogState {
  std::mutex lock;
  std::vector<SubmissionEvent> events;
};
SubmissionLogState& LogState() {
  static SubmissionLogState state;
  return state;
}
void Record(SubmissionEvent event) {
  SubmissionLogState& s = LogState();
  if (!g_log_on.load(std::memory_order_acquire)) {
    return;
  }
  std::lock_guard lock(s.lock);
  if (g_log_on.load(std::memory_order_relaxed)) {
    s.events.push_back(std::move(event));
  }
}
SubmissionEvent Event(SubmissionEvent::Kind kind, u32 voice, u64 frame) {
  SubmissionEvent e;
  e.kind = kind;
  e.voice = voice;
  e.frame = frame;
  return e;
}
bool LogOn() { return g_log_on.load(std::memory_order_acquire); }

EngineSettings g_settings;

// A machine whose sound output cannot be opened, on purpose: every engine
// refuses its mastering voice, so the game starts without sound.
tol::cvar::Flag<bool> g_output_fails("audio_output_fails", false,
                                     "Make the audio engine refuse its output voice, as on a machine without a "
                                     "usable sound output: the game runs silent (for tests)",
                                     "Audio");

struct Engine {
  u32 guest = 0;
  u32 references = 1;
  EngineLock lock;
  std::condition_variable_any callbackDone;
  std::map<u32, std::unique_ptr<Voice>> voices;
  std::vector<Voice*> order;  // creation order, for a stable mix
  // The voices by their guest object's slot, so a voice call finds its
  // voice without a search; empty places are reused.
  std::vector<Voice*> slots;
  std::vector<u32> freeSlots;
  u32 master = 0;
  u64 frame = 0;  // frames mixed so far
  std::deque<PendingCallback> pending;
  std::vector<FadingTail> fading;
  u32 inFlightVoice = 0;
  std::thread::id workerId;
  std::atomic<bool> stop{false};
  audio::AudioSystem* output = nullptr;
  std::unique_ptr<audio::AudioSystem> ownOutput;
  std::unique_ptr<cpu::GuestThread> worker;
  u32 deviceCount = 0;
  u32 deviceChannels = 2;
  u32 deviceRate = 48000;
  bool failMastering = false;
  u16 xwmaFlags = kXwmaDecoderFlags;

  ~Engine() {
    stop.store(true);
    if (worker) {
      worker->Join();
    }
  }

  Voice* Find(u32 voice) {
    auto it = voices.find(voice);
    return it == voices.end() ? nullptr : it->second.get();
  }

  // The voice behind a guest voice object through its slot; the slot is
  // guest data, so it only counts when the voice there is that object's.
  Voice* FindBySlot(u32 voice) {
    const u32 slot = Translate<GuestObject>(voice)->slot;
    if (slot >= slots.size()) {
      return nullptr;
    }
    Voice* v = slots[slot];
    return v != nullptr && v->guest == voice ? v : nullptr;
  }

  // Takes ownership of a new voice; its guest object learns its slot.
  void Add(std::unique_ptr<Voice> v) {
    if (freeSlots.empty()) {
      v->slot = static_cast<u32>(slots.size());
      slots.push_back(v.get());
    } else {
      v->slot = freeSlots.back();
      freeSlots.pop_back();
      slots[v->slot] = v.get();
    }
    Translate<GuestObject>(v->guest)->slot = v->slot;
    order.push_back(v.get());
    const u32 guest = v->guest;
    voices.emplace(guest, std::move(v));
  }
};

// The thread's matrix run: the engine's lock held since the voice was
// found, so the voice cannot have gone. Plain pointers, so that reading it
// is one thread-local load.
struct MatrixRun {
  EngineLock* held = nullptr;  // locked by this thread
  u32 guest = 0;
  Engine* engine = nullptr;
  Voice* voice = nullptr;
};
constinit thread_local MatrixRun t_run;

void EndMatrixRun() {
  if (t_run.held != nullptr) {
    t_run.held->unlock();
    t_run.held = nullptr;
  }
  t_run.guest = 0;
}

// The engine's lock for an engine-wide call, the thread's run ended first.
std::unique_lock<EngineLock> LockEngine(Engine& e) {
  EndMatrixRun();
  return std::unique_lock(e.lock);
}

std::shared_ptr<Engine> EngineAt(u32 engine) {
  EndMatrixRun();
  std::lock_guard lock(g_engines_lock);
  auto it = Engines().find(engine);
  return it == Engines().end() ? nullptr : it->second;
}

// The engine behind a guest engine address for a voice call, without the
// engines' lock or a reference: the last one found on this thread, while
// no engine has come or gone since. A released engine stays in memory
// until the address space is reset, so the pointer is safe to lock.
Engine* EngineForCall(u32 engine) {
  struct Cached {
    u32 guest = 0;
    u64 epoch = 0;
    Engine* engine = nullptr;
  };
  thread_local Cached cached;
  const u64 epoch = g_engines_epoch.load(std::memory_order_acquire);
  if (cached.epoch == epoch && cached.guest == engine) {
    return cached.engine;
  }
  std::lock_guard lock(g_engines_lock);
  auto it = Engines().find(engine);
  Engine* found = it == Engines().end() ? nullptr : it->second.get();
  // Read again under the lock: an epoch read before a change must not
  // label what is found after it.
  cached = {engine, g_engines_epoch.load(std::memory_order_relaxed), found};
  return found;
}

std::vector<f32> DefaultMatrix(u32 sources, u32 destinations) {
  std::vector<f32> m(static_cast<size_t>(sources) * destinations, 0.0f);
  if (sources == 1) {
    for (u32 d = 0; d < std::min(destinations, 2u); ++d) {
      m[d] = 1.0f;
    }
    return m;
  }
  for (u32 s = 0; s < std::min(sources, destinations); ++s) {
    m[static_cast<size_t>(s) * destinations + s] = 1.0f;
  }
  return m;
}

// Reads a send list; an empty one (null) sends to the mastering voice.
s32 ReadSends(Engine& e, u32 list, u32 channels, std::vector<Send>& out) {
  out.clear();
  if (list == 0) {
    if (Voice* master = e.Find(e.master)) {
      out.push_back({master->guest, master, DefaultMatrix(channels, master->channels)});
    }
    return kOk;
  }
  const SendList& l = *Translate<SendList>(list);
  const u32 count = l.count;
  if (count > 16 || (count != 0 && !InGuestMemory(l.sends, count * sizeof(SendDescriptor)))) {
    return kInvalidArgument;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 target = Translate<SendDescriptor>(l.sends + i * sizeof(SendDescriptor))->voice;
    if (target == 0) {
      continue;
    }
    Voice* d = e.Find(target);
    if (d == nullptr || d->kind == VoiceKind::kSource) {
      return kInvalidArgument;
    }
    out.push_back({target, d, DefaultMatrix(channels, d->channels)});
  }
  return kOk;
}

u32 EffectTable();

s32 ReadEffects(u32 chain, std::vector<Effect>& out) {
  out.clear();
  if (chain == 0) {
    return kOk;
  }
  const EffectChain& c = *Translate<EffectChain>(chain);
  const u32 count = c.count;
  if (count > kMaxEffects || (count != 0 && !InGuestMemory(c.effects, count * sizeof(EffectDescriptor)))) {
    return kInvalidArgument;
  }
  for (u32 i = 0; i < count; ++i) {
    const EffectDescriptor& d = *Translate<EffectDescriptor>(c.effects + i * sizeof(EffectDescriptor));
    if (d.effect == 0) {
      return kInvalidArgument;
    }
    Effect fx{d.effect, d.initialState != 0, {}, nullptr};
    if (InGuestMemory(d.effect, 4) && Load<u32>(d.effect) == EffectTable()) {
      fx.reverb = std::make_unique<Reverb>();
      fx.reverb->Configure(ReverbSettings{});
    }
    out.push_back(std::move(fx));
  }
  return kOk;
}

u32 NewGuestVoice(Engine& e, u32 table) {
  const u32 object = AllocateGuest(sizeof(GuestObject));
  if (object != 0) {
    GuestObject& o = *Translate<GuestObject>(object);
    o.classTable = table;
    o.engine = e.guest;
  }
  return object;
}

// ---- The mix -------------------------------------------------------------

// The frame `index` of the buffer into `out` (source channels).
void FetchFrame(Voice& v, const QueuedBuffer& b, u32 index, f32* out) {
  const DecodedFormat& f = v.format;
  const u32 data = b.record.data;
  if (f.tag == kFormatXwma) {
    const f32* frame = b.decoded.data() + static_cast<size_t>(index) * f.channels;
    std::copy(frame, frame + f.channels, out);
    return;
  }
  if (f.tag == kFormatPcm) {
    ReadPcmFrame(f, memory::TranslateRaw(data + index * f.blockAlign), out);
    return;
  }
  const u32 block = index / f.samplesPerBlock;
  if (v.cachedData != data || v.cachedBlock != block) {
    v.cache.resize(static_cast<size_t>(f.samplesPerBlock) * f.channels);
    const bool whole =
        DecodeAdpcmBlock(f, memory::TranslateRaw(data + block * f.blockAlign), f.blockAlign, v.cache.data());
    if (!whole && !v.shortBlockLogged) {
      v.shortBlockLogged = true;
      TOL_LOG_WARN(Log(), "ADPCM block of {} bytes is shorter than its header: played as silence", f.blockAlign);
    }
    v.cachedData = data;
    v.cachedBlock = block;
  }
  const f32* frame = v.cache.data() + static_cast<size_t>(index % f.samplesPerBlock) * f.channels;
  std::copy(frame, frame + f.channels, out);
}

u32 EffectiveEnd(const QueuedBuffer& b) { return b.loopsLeft > 0 ? b.loopEnd : b.end; }
u32 EndWith(const QueuedBuffer& b, u32 loops_left) { return loops_left > 0 ? b.loopEnd : b.end; }

// The source frame at `position` of queued buffer `at` (with `loops_left`
// loops to go), interpolated toward the frame that plays after it: the
// next of the buffer, the loop's first at the loop's end, the next
// buffer's first at the buffer's end. Only when nothing is queued after
// the last frame is that frame held.
void SampleAt(Voice& v, size_t at, u32 loops_left, f64 position, f32* out) {
  const QueuedBuffer& q = v.queue[at];
  const u32 channels = v.format.channels;
  const u32 index = static_cast<u32>(position);
  const f32 fraction = static_cast<f32>(position - index);
  FetchFrame(v, q, index, out);
  if (fraction == 0.0f) {
    return;
  }
  std::array<f32, kMaxChannels> next{};
  if (index + 1 < EndWith(q, loops_left)) {
    FetchFrame(v, q, index + 1, next.data());
  } else if (loops_left > 0) {
    FetchFrame(v, q, q.loopBegin, next.data());
  } else if (at + 1 < v.queue.size()) {
    const QueuedBuffer& following = v.queue[at + 1];
    FetchFrame(v, following, following.begin, next.data());
  } else {
    return;
  }
  for (u32 c = 0; c < channels; ++c) {
    out[c] += (next[c] - out[c]) * fraction;
  }
}

// What the voice would play in its next `frames` output frames, faded out
// to silence, without moving its queue.
std::vector<f32> RenderStopFade(Voice& v, u32 frames, f64 step) {
  const u32 channels = v.format.channels;
  std::vector<f32> out(static_cast<size_t>(frames) * channels, 0.0f);
  if (v.queue.empty()) {
    return out;
  }
  size_t at = 0;
  f64 position = v.queue.front().position;
  u32 loops_left = v.queue.front().loopsLeft;
  for (u32 k = 0; k < frames; ++k) {
    while (at < v.queue.size() && position >= EndWith(v.queue[at], loops_left)) {
      const QueuedBuffer& q = v.queue[at];
      if (loops_left > 0) {
        position -= q.loopEnd - q.loopBegin;
        if (loops_left != kLoopForever) {
          --loops_left;
        }
        continue;
      }
      const f64 carry = position - q.end;
      if (++at < v.queue.size()) {
        position = v.queue[at].position + carry;
        loops_left = v.queue[at].loopsLeft;
      }
    }
    if (at >= v.queue.size()) {
      break;
    }
    f32* frame = out.data() + static_cast<size_t>(k) * channels;
    SampleAt(v, at, loops_left, position, frame);
    const f32 gain = static_cast<f32>(frames - 1 - k) / static_cast<f32>(frames);
    for (u32 c = 0; c < channels; ++c) {
      frame[c] *= gain;
    }
    position += step;
  }
  return out;
}

// One frame of `channels` source channels, at `volume`, into every
// target's input at output frame `frame`.
void MixFrame(u32 channels, f32 volume, const std::vector<std::pair<Voice*, const Send*>>& targets, u32 frame,
              const f32* source) {
  for (const auto& [d, s] : targets) {
    f32* in = d->input.data() + static_cast<size_t>(frame) * d->channels;
    for (u32 c = 0; c < channels; ++c) {
      const f32 sample = source[c] * volume;
      const f32* row = s->matrix.data() + static_cast<size_t>(c) * d->channels;
      for (u32 o = 0; o < d->channels; ++o) {
        in[o] += sample * row[o];
      }
    }
  }
}

// `run` frames of 16-bit PCM from frame `index` of the buffer, with the
// voice's volume, into every target's input from output frame `frame` on.
void MixPcmRun(const Voice& v, const QueuedBuffer& q, u32 index, u32 run, u32 frame,
               const std::vector<std::pair<Voice*, const Send*>>& targets) {
  const u32 channels = v.format.channels;
  const u8* source = memory::TranslateRaw(q.record.data + index * v.format.blockAlign);
  const f32 scale = v.volume / 32768.0f;
  thread_local std::vector<f32> samples;
  samples.resize(static_cast<size_t>(run) * channels);
  const size_t count = samples.size();
  for (size_t i = 0; i < count; ++i) {
    const u8* at = source + 2 * i;
    const u16 raw = kPcmByteOrder == PcmByteOrder::kBig ? static_cast<u16>((at[0] << 8) | at[1])
                                                        : static_cast<u16>(at[0] | (at[1] << 8));
    samples[i] = static_cast<f32>(static_cast<s16>(raw)) * scale;
  }
  const f32* in_samples = samples.data();
  for (const auto& [d, s] : targets) {
    const u32 outputs = d->channels;
    f32* in = d->input.data() + static_cast<size_t>(frame) * outputs;
    const f32* m = s->matrix.data();
    if (channels == 2 && outputs == 2) {
      const f32 m00 = m[0], m01 = m[1], m10 = m[2], m11 = m[3];
      for (u32 f = 0; f < run; ++f) {
        const f32 a = in_samples[2 * f];
        const f32 b = in_samples[2 * f + 1];
        in[2 * f] += a * m00 + b * m10;
        in[2 * f + 1] += a * m01 + b * m11;
      }
      continue;
    }
    for (u32 f = 0; f < run; ++f, in += outputs) {
      for (u32 c = 0; c < channels; ++c) {
        const f32 sample = in_samples[static_cast<size_t>(f) * channels + c];
        const f32* row = m + static_cast<size_t>(c) * outputs;
        for (u32 o = 0; o < outputs; ++o) {
          in[o] += sample * row[o];
        }
      }
    }
  }
}

// Renders one source voice's pass into its sends' inputs.
void MixSource(Voice& v, u32 frames, u32 rate, std::deque<PendingCallback>& callbacks) {
  if (!v.started && v.tail.empty()) {
    return;
  }
  const f64 step = static_cast<f64>(v.ratio) * v.format.sampleRate / rate;
  std::array<f32, kMaxChannels> a{};
  std::vector<std::pair<Voice*, const Send*>> targets;
  for (const Send& s : v.sends) {
    targets.emplace_back(s.target, &s);
  }
  const u32 channels = v.format.channels;
  if (!v.tail.empty()) {
    const size_t left = v.tail.size() / channels - v.tailAt;
    const u32 run = static_cast<u32>(std::min<size_t>(frames, left));
    for (u32 f = 0; f < run; ++f) {
      MixFrame(channels, v.volume, targets, f, v.tail.data() + (v.tailAt + f) * channels);
    }
    v.tailAt += run;
    if (v.tailAt * channels >= v.tail.size()) {
      v.tail.clear();
      v.tailAt = 0;
    }
  }
  if (!v.started) {
    return;
  }
  for (u32 frame = 0; frame < frames;) {
    if (v.queue.empty()) {
      return;
    }
    QueuedBuffer& q = v.queue.front();
    const u32 end = EffectiveEnd(q);
    if (q.position >= end) {
      if (q.loopsLeft > 0) {
        q.position -= q.loopEnd - q.loopBegin;
        if (q.loopsLeft != kLoopForever) {
          --q.loopsLeft;
        }
        continue;
      }
      const f64 carry = q.position - q.end;
      const u32 context = q.record.context;
      const bool last = (q.record.flags & kEndOfStream) != 0;
      v.queue.pop_front();
      if (v.callback != 0) {
        callbacks.push_back({v.guest, v.callback, callback_slot::kBufferEnd, context});
        if (last) {
          callbacks.push_back({v.guest, v.callback, callback_slot::kStreamEnd, 0});
        }
      }
      if (!v.queue.empty()) {
        v.queue.front().position += carry;
      }
      continue;
    }
    const u32 index = static_cast<u32>(q.position);
    const f32 fraction = static_cast<f32>(q.position - index);
    if (step == 1.0 && fraction == 0.0f && v.format.tag == kFormatPcm && v.format.bits == 16) {
      // Whole frames at the source's own rate: a run up to the buffer's
      // (or loop's) end in one go.
      const u32 run = std::min(frames - frame, end - index);
      MixPcmRun(v, q, index, run, frame, targets);
      q.position += run;
      v.samplesPlayed += run;
      frame += run;
      continue;
    }
    SampleAt(v, 0, q.loopsLeft, q.position, a.data());
    MixFrame(channels, v.volume, targets, frame, a.data());
    q.position += step;
    v.samplesPlayed = static_cast<u64>(static_cast<f64>(v.samplesPlayed) + step);
    ++frame;
  }
}

// The fades of destroyed voices, each into its sends, for one pass; those
// played out go.
void MixFadingTails(Engine& e, u32 frames) {
  for (FadingTail& t : e.fading) {
    std::vector<std::pair<Voice*, const Send*>> targets;
    for (const Send& s : t.sends) {
      targets.emplace_back(s.target, &s);
    }
    const u32 run = static_cast<u32>(std::min<size_t>(frames, t.samples.size() / t.channels - t.at));
    for (u32 f = 0; f < run; ++f) {
      MixFrame(t.channels, t.volume, targets, f, t.samples.data() + (t.at + f) * t.channels);
    }
    t.at += run;
  }
  std::erase_if(e.fading, [](const FadingTail& t) { return t.at * t.channels >= t.samples.size(); });
}

// A submix or mastering voice's summed input through its enabled effects.
void RunEffects(Voice& v, u32 frames, u32 rate) {
  for (Effect& fx : v.effects) {
    if (fx.enabled && fx.reverb != nullptr) {
      fx.reverb->Process(v.input.data(), frames, v.channels, rate);
    }
  }
}

// One pass of `frames` frames into `out` (the output's channels).
void MixPass(Engine& e, u32 frames, u32 out_channels, u32 rate, std::vector<f32>& out,
             std::deque<PendingCallback>& callbacks) {
  for (Voice* each : e.order) {
    Voice& v = *each;
    if (v.kind != VoiceKind::kSource) {
      v.input.assign(static_cast<size_t>(frames) * v.channels, 0.0f);
    }
  }
  for (Voice* each : e.order) {
    Voice& v = *each;
    if (v.kind == VoiceKind::kSource) {
      MixSource(v, frames, rate, callbacks);
    }
  }
  MixFadingTails(e, frames);
  // Submix voices sum, through their effects, into their sends.
  for (Voice* each : e.order) {
    Voice& v = *each;
    if (v.kind != VoiceKind::kSubmix) {
      continue;
    }
    RunEffects(v, frames, rate);
    for (const Send& s : v.sends) {
      Voice* d = s.target;
      if (d == &v) {
        continue;
      }
      for (u32 f = 0; f < frames; ++f) {
        const f32* in = v.input.data() + static_cast<size_t>(f) * v.channels;
        f32* to = d->input.data() + static_cast<size_t>(f) * d->channels;
        for (u32 c = 0; c < v.channels; ++c) {
          const f32 channel = c < v.channelVolumes.size() ? v.channelVolumes[c] : 1.0f;
          const f32 sample = in[c] * v.volume * channel;
          const f32* row = s.matrix.data() + static_cast<size_t>(c) * d->channels;
          for (u32 o = 0; o < d->channels; ++o) {
            to[o] += sample * row[o];
          }
        }
      }
    }
  }
  out.assign(static_cast<size_t>(frames) * out_channels, 0.0f);
  Voice* master = e.Find(e.master);
  if (master == nullptr) {
    return;
  }
  RunEffects(*master, frames, rate);
  const u32 shared = std::min(master->channels, out_channels);
  for (u32 f = 0; f < frames; ++f) {
    for (u32 c = 0; c < shared; ++c) {
      out[static_cast<size_t>(f) * out_channels + c] =
          master->input[static_cast<size_t>(f) * master->channels + c] * master->volume;
    }
  }
}

void WorkerLoop(Engine& e) {
  std::vector<f32> out;
  std::deque<PendingCallback> fresh;
  while (!e.stop.load()) {
    const u32 frames = e.output->WaitForDemand(e.stop);
    if (frames == 0) {
      break;
    }
    {
      std::lock_guard lock(e.lock);
      MixPass(e, frames, e.output->channels(), e.output->sample_rate(), out, fresh);
      e.frame += frames;
      e.pending.insert(e.pending.end(), fresh.begin(), fresh.end());
      fresh.clear();
    }
    e.output->Deliver(out.data(), frames);
    // The callbacks run without the engine's lock: they submit and ask
    // for state. A voice destroyed meanwhile takes its own off the list.
    std::unique_lock lock(e.lock);
    while (!e.pending.empty()) {
      const PendingCallback c = e.pending.front();
      e.pending.pop_front();
      e.inFlightVoice = c.voice;
      lock.unlock();
      if (c.slot == callback_slot::kBufferEnd) {
        abi::GuestVirtualCall<void>(c.object, c.slot, c.context);
      } else {
        abi::GuestVirtualCall<void>(c.object, c.slot);
      }
      lock.lock();
      e.inFlightVoice = 0;
      e.callbackDone.notify_all();
    }
    lock.unlock();
    e.output->PassDone();
  }
}

void StartWorker(Engine& e) {
  e.output = g_settings.output != nullptr ? g_settings.output : audio::CurrentAudioSystem();
  if (e.output == nullptr || !e.output->available()) {
    e.ownOutput = std::make_unique<PacedNothing>();
    e.output = e.ownOutput.get();
  }
  Engine* engine = &e;
  e.worker = std::make_unique<cpu::GuestThread>("audio engine worker", cpu::kWorkerThreadStackSize, [engine] {
    {
      std::lock_guard lock(engine->lock);
      engine->workerId = std::this_thread::get_id();
    }
    WorkerLoop(*engine);
  });
}

// Takes a voice out of the engine; waits (without the engine's lock) for
// a callback of it that runs now, unless that callback is the caller.
void RemoveVoice(Engine& e, std::unique_lock<EngineLock>& lock, u32 voice) {
  std::erase_if(e.pending, [voice](const PendingCallback& c) { return c.voice == voice; });
  if (Voice* gone = e.Find(voice)) {
    if (!gone->tail.empty()) {
      // Let go while it fades out: the fade still plays to its end.
      FadingTail t;
      t.samples = std::move(gone->tail);
      t.at = gone->tailAt;
      t.channels = gone->format.channels;
      t.volume = gone->volume;
      t.sends = gone->sends;
      e.fading.push_back(std::move(t));
    }
    e.slots[gone->slot] = nullptr;
    e.freeSlots.push_back(gone->slot);
    std::erase(e.order, gone);
  }
  e.voices.erase(voice);
  for (auto& [guest, other] : e.voices) {
    std::erase_if(other->sends, [voice](const Send& s) { return s.destination == voice; });
  }
  for (FadingTail& t : e.fading) {
    std::erase_if(t.sends, [voice](const Send& s) { return s.destination == voice; });
  }
  if (e.master == voice) {
    e.master = 0;
  }
  e.callbackDone.wait(lock,
                      [&e, voice] { return e.inFlightVoice != voice || std::this_thread::get_id() == e.workerId; });
}

void ReleaseEffects(const std::vector<Effect>& effects);

void DestroyEngine(const std::shared_ptr<Engine>& e) {
  // The worker, joined below, may wait for the lock the thread's run holds.
  EndMatrixRun();
  e->stop.store(true);
  if (e->worker) {
    e->worker->Join();
    e->worker.reset();
  }
  std::vector<std::unique_ptr<Voice>> gone;
  {
    std::lock_guard lock(e->lock);
    for (auto& [guest, v] : e->voices) {
      gone.push_back(std::move(v));
    }
    e->voices.clear();
    e->order.clear();
    e->slots.clear();
    e->freeSlots.clear();
    e->pending.clear();
    e->fading.clear();
  }
  for (const auto& v : gone) {
    ReleaseEffects(v->effects);
    FreeGuest(v->guest);
  }
  FreeGuest(e->guest);
}

// ---- Engine operations ---------------------------------------------------

u32 EngineAddRef(u32 engine) {
  std::lock_guard lock(g_engines_lock);
  auto it = Engines().find(engine);
  if (it == Engines().end()) {
    return 0;
  }
  return ++it->second->references;
}

u32 EngineRelease(u32 engine) {
  // Never the engines' lock under an engine's.
  EndMatrixRun();
  std::shared_ptr<Engine> e;
  {
    std::lock_guard lock(g_engines_lock);
    auto it = Engines().find(engine);
    if (it == Engines().end()) {
      return 0;
    }
    if (--it->second->references != 0) {
      return it->second->references;
    }
    e = it->second;
    Engines().erase(it);
    g_engines_epoch.fetch_add(1, std::memory_order_release);
  }
  DestroyEngine(e);
  std::lock_guard lock(g_engines_lock);
  RetiredEngines().push_back(std::move(e));
  return 0;
}

s32 EngineGetDeviceCount(u32 engine, u32 out_count) {
  std::shared_ptr<Engine> e = EngineAt(engine);
  if (e == nullptr || out_count == 0) {
    return kInvalidCall;
  }
  Store<u32>(out_count, e->deviceCount);
  return kOk;
}

void PutText(be<u16>* to, size_t room, std::string_view text) {
  size_t i = 0;
  for (; i < text.size() && i + 1 < room; ++i) {
    to[i] = static_cast<u16>(static_cast<u8>(text[i]));
  }
  to[i] = 0;
}

s32 EngineGetDeviceDetails(u32 engine, u32 index, u32 out_details) {
  std::shared_ptr<Engine> e = EngineAt(engine);
  if (e == nullptr || out_details == 0 || !InGuestMemory(out_details, sizeof(DeviceDetails))) {
    return kInvalidCall;
  }
  if (index >= e->deviceCount) {
    return kInvalidArgument;
  }
  DeviceDetails& d = *Translate<DeviceDetails>(out_details);
  std::memset(&d, 0, sizeof(d));
  PutText(d.deviceId, 256, fmt::format("audio-device-{}", index));
  PutText(d.displayName, 256, index == 0 ? "Default audio output" : fmt::format("Audio output {}", index + 1));
  d.role = index == 0 ? 0xF : 0;
  d.formatTag = 0xFFFE;
  d.channels = static_cast<u16>(e->deviceChannels);
  d.sampleRate = e->deviceRate;
  d.bitsPerSample = 32;
  d.validBits = 32;
  d.blockAlign = static_cast<u16>(e->deviceChannels * 4);
  d.bytesPerSecond = e->deviceRate * e->deviceChannels * 4;
  d.extraSize = 22;
  d.channelMask = ChannelMaskFor(e->deviceChannels);
  return kOk;
}

s32 AnswerOk() { return kOk; }

u32 VoiceTable();

s32 EngineCreateMasteringVoice(u32 engine, u32 out_voice, u32 channels, u32 rate, u32 /*flags*/, u32 device,
                               u32 effects) {
  std::shared_ptr<Engine> e = EngineAt(engine);
  if (e == nullptr || out_voice == 0) {
    return kInvalidCall;
  }
  std::unique_lock lock = LockEngine(*e);
  if (e->failMastering || e->master != 0 || (e->deviceCount != 0 && device >= e->deviceCount) ||
      channels > kMaxChannels) {
    return e->master != 0 ? kInvalidCall : kFailed;
  }
  auto v = std::make_unique<Voice>();
  v->kind = VoiceKind::kMaster;
  const u32 output_channels = e->output != nullptr ? e->output->channels() : 2;
  v->channels = channels != 0 ? channels : (e->deviceCount != 0 ? e->deviceChannels : output_channels);
  v->rate = rate != 0 ? rate : (e->output != nullptr ? e->output->sample_rate() : e->deviceRate);
  if (ReadEffects(effects, v->effects) != kOk) {
    return kInvalidArgument;
  }
  v->guest = NewGuestVoice(*e, VoiceTable());
  if (v->guest == 0) {
    return kFailed;
  }
  const u32 guest = v->guest;
  e->master = guest;
  e->Add(std::move(v));
  Store<u32>(out_voice, guest);
  return kOk;
}

s32 EngineCreateSubmixVoice(u32 engine, u32 out_voice, u32 channels, u32 rate, u32 /*flags*/, u32 /*stage*/, u32 sends,
                            u32 effects) {
  std::shared_ptr<Engine> e = EngineAt(engine);
  if (e == nullptr || out_voice == 0) {
    return kInvalidCall;
  }
  // 0 asks for the engine's own: its device's channels and rate.
  if (channels == 0) {
    channels = e->deviceChannels;
  }
  if (rate == 0) {
    rate = e->deviceRate;
  }
  if (channels == 0 || channels > kMaxChannels || rate == 0) {
    return kInvalidArgument;
  }
  std::unique_lock lock = LockEngine(*e);
  auto v = std::make_unique<Voice>();
  v->kind = VoiceKind::kSubmix;
  v->channels = channels;
  v->rate = rate;
  if (ReadSends(*e, sends, channels, v->sends) != kOk || ReadEffects(effects, v->effects) != kOk) {
    return kInvalidArgument;
  }
  v->guest = NewGuestVoice(*e, VoiceTable());
  if (v->guest == 0) {
    return kFailed;
  }
  for (const Effect& fx : v->effects) {
    abi::GuestVirtualCall<u32>(fx.object, effect_slot::kAddRef);
  }
  const u32 guest = v->guest;
  e->Add(std::move(v));
  Store<u32>(out_voice, guest);
  return kOk;
}

std::mutex g_refused_lock;
std::set<u16>& RefusedTags() {
  static std::set<u16> tags;
  return tags;
}

s32 EngineCreateSourceVoice(u32 engine, u32 out_voice, u32 format, u32 /*flags*/, f32 max_ratio, u32 callback,
                            u32 sends, u32 effects) {
  std::shared_ptr<Engine> e = EngineAt(engine);
  if (e == nullptr || out_voice == 0) {
    return kInvalidCall;
  }
  std::string why;
  std::optional<DecodedFormat> decoded =
      format != 0 && InGuestMemory(format, sizeof(WaveFormat)) ? ReadFormat(format, &why) : std::nullopt;
  std::shared_ptr<XwmaStream> xwma;
  if (decoded && decoded->tag == kFormatXwma) {
    xwma = std::make_shared<XwmaStream>();
    std::string failure;
    if (!xwma->decoder.Open(*decoded, e->xwmaFlags, &failure)) {
      why = "xWMA format: " + failure + ", voice refused";
      decoded.reset();
    }
  }
  if (!decoded) {
    const u16 tag = format != 0 ? u16{Translate<WaveFormat>(format)->tag} : u16{0};
    std::lock_guard lock(g_refused_lock);
    // The caller, which knows the sound, says which one it could not play.
    if (RefusedTags().insert(tag).second) {
      TOL_LOG_DEBUG(Log(), "{}", why.empty() ? std::string("no format, voice refused") : why);
    }
    return kFailed;
  }
  std::unique_lock lock = LockEngine(*e);
  auto v = std::make_unique<Voice>();
  v->kind = VoiceKind::kSource;
  v->format = *decoded;
  v->channels = decoded->channels;
  v->rate = decoded->sampleRate;
  v->maxRatio = std::clamp(std::isnan(max_ratio) ? 1.0f : max_ratio, kMinFrequencyRatio, kMaxFrequencyRatio);
  v->callback = callback;
  v->xwma = std::move(xwma);
  if (ReadSends(*e, sends, v->channels, v->sends) != kOk || ReadEffects(effects, v->effects) != kOk) {
    return kInvalidArgument;
  }
  v->guest = NewGuestVoice(*e, VoiceTable());
  if (v->guest == 0) {
    return kFailed;
  }
  const u32 guest = v->guest;
  e->Add(std::move(v));
  Store<u32>(out_voice, guest);
  lock.unlock();
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kFormat, guest, 0);
  ev.tag = decoded->tag;
  ev.channels = decoded->channels;
  ev.rate = decoded->sampleRate;
  ev.bits = decoded->bits;
  ev.blockAlign = decoded->blockAlign;
  Record(std::move(ev));
  return kOk;
}

// ---- Voice operations ----------------------------------------------------

// The engine and voice behind a guest voice, with the engine's lock held
// by `lock`; a matrix run of the thread is ended first.
struct Locked {
  Engine* engine = nullptr;
  std::unique_lock<EngineLock> lock;
  Voice* voice = nullptr;
};

Locked LockVoice(u32 voice) {
  Locked l;
  if (t_run.guest != 0) [[unlikely]] {
    EndMatrixRun();
  }
  if (voice == 0) {
    return l;
  }
  l.engine = EngineForCall(Translate<GuestObject>(voice)->engine);
  if (l.engine == nullptr) {
    return l;
  }
  l.lock = std::unique_lock(l.engine->lock);
  l.voice = l.engine->FindBySlot(voice);
  return l;
}

s32 VoiceGetDetails(u32 voice, u32 out) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || out == 0) {
    return kInvalidCall;
  }
  Store<u32>(out, 0);
  Store<u32>(out + 4, l.voice->channels);
  Store<u32>(out + 8, l.voice->rate);
  return kOk;
}

s32 VoiceSetOutputVoices(u32 voice, u32 sends) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || l.voice->kind == VoiceKind::kMaster) {
    return kInvalidCall;
  }
  std::vector<Send> fresh;
  if (ReadSends(*l.engine, sends, l.voice->channels, fresh) != kOk) {
    return kInvalidArgument;
  }
  l.voice->sends = std::move(fresh);
  return kOk;
}

void ReleaseEffects(const std::vector<Effect>& effects) {
  for (const Effect& fx : effects) {
    abi::GuestVirtualCall<u32>(fx.object, effect_slot::kRelease);
  }
}

s32 VoiceSetEffectChain(u32 voice, u32 chain) {
  std::vector<Effect> old;
  {
    Locked l = LockVoice(voice);
    if (l.voice == nullptr || l.voice->kind == VoiceKind::kSource) {
      return kInvalidCall;
    }
    std::vector<Effect> fresh;
    if (ReadEffects(chain, fresh) != kOk) {
      return kInvalidArgument;
    }
    old = std::move(l.voice->effects);
    l.voice->effects = std::move(fresh);
    for (const Effect& fx : l.voice->effects) {
      abi::GuestVirtualCall<u32>(fx.object, effect_slot::kAddRef);
    }
  }
  ReleaseEffects(old);
  return kOk;
}

s32 VoiceSetEffectParameters(u32 voice, u32 index, u32 parameters, u32 bytes, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || index >= l.voice->effects.size()) {
    return kInvalidCall;
  }
  if (bytes > kMaxEffectParameterBytes || (bytes != 0 && !InGuestMemory(parameters, bytes))) {
    return kInvalidArgument;
  }
  const u8* p = memory::TranslateRaw(parameters);
  Effect& fx = l.voice->effects[index];
  fx.parameters.assign(p, p + bytes);
  if (fx.reverb != nullptr) {
    fx.reverb->Configure(ReadReverbSettings(fx.parameters.data(), bytes));
  }
  const u64 frame = l.engine->frame;
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kEffectParameters, voice, frame);
  ev.effect = index;
  ev.parameters = fx.parameters;
  l.lock.unlock();
  Record(std::move(ev));
  return kOk;
}

// Switches one effect of the voice's chain; an enable is logged.
s32 SetEffectEnabled(u32 voice, u32 index, bool enabled) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || index >= l.voice->effects.size()) {
    return kInvalidCall;
  }
  l.voice->effects[index].enabled = enabled;
  if (enabled) {
    const u64 frame = l.engine->frame;
    l.lock.unlock();
    SubmissionEvent ev = Event(SubmissionEvent::Kind::kEffectEnabled, voice, frame);
    ev.effect = index;
    Record(std::move(ev));
  }
  return kOk;
}

s32 VoiceEnableEffect(u32 voice, u32 index, u32 /*operation*/) { return SetEffectEnabled(voice, index, true); }

s32 VoiceDisableEffect(u32 voice, u32 index, u32 /*operation*/) { return SetEffectEnabled(voice, index, false); }

// Counts above the voice's channels set only its channels.
s32 VoiceSetChannelVolumes(u32 voice, u32 channels, u32 volumes, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr) {
    return kInvalidCall;
  }
  if (channels > kMaxChannels || (channels != 0 && !InGuestMemory(volumes, channels * 4))) {
    return kInvalidArgument;
  }
  std::vector<f32> levels(channels);
  for (u32 c = 0; c < channels; ++c) {
    levels[c] = Load<f32>(volumes + c * 4);
    if (std::isnan(levels[c])) {
      return kInvalidArgument;
    }
  }
  l.voice->channelVolumes.assign(levels.begin(), levels.begin() + std::min<u32>(channels, l.voice->channels));
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kChannelVolumes, voice, frame);
  ev.levels = std::move(levels);
  Record(std::move(ev));
  return kOk;
}

s32 VoiceGetEffectParameters(u32 voice, u32 index, u32 out, u32 bytes) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || index >= l.voice->effects.size()) {
    return kInvalidCall;
  }
  const std::vector<u8>& p = l.voice->effects[index].parameters;
  if (bytes != p.size() || (bytes != 0 && !InGuestMemory(out, bytes))) {
    return kInvalidArgument;
  }
  std::copy(p.begin(), p.end(), memory::TranslateRaw(out));
  return kOk;
}

s32 VoiceSetVolume(u32 voice, f32 volume, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || std::isnan(volume)) {
    return l.voice == nullptr ? kInvalidCall : kInvalidArgument;
  }
  l.voice->volume = volume;
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kVolume, voice, frame);
  ev.value = volume;
  Record(std::move(ev));
  return kOk;
}

s32 VoiceGetVolume(u32 voice, u32 out) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr || out == 0) {
    return kInvalidCall;
  }
  Store<f32>(out, l.voice->volume);
  return kOk;
}

Send* FindSend(Voice& v, u32 destination) {
  if (destination == 0) {
    return v.sends.size() == 1 ? &v.sends.front() : nullptr;
  }
  for (Send& s : v.sends) {
    if (s.destination == destination) {
      return &s;
    }
  }
  return nullptr;
}

// The log's copy of a matrix just set, taken after the engine's lock is
// left (when `lock` holds it): apart, so that the call without the log
// builds no event.
[[gnu::cold]] [[gnu::noinline]] void RecordOutputMatrix(u32 voice, const Send& s, u32 sources, u32 destinations,
                                                        u64 frame, std::unique_lock<EngineLock>* lock) {
  std::vector<f32> copy = s.matrix;
  const u32 target = s.destination;
  if (lock != nullptr && lock->owns_lock()) {
    lock->unlock();
  }
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kOutputMatrix, voice, frame);
  ev.destination = target;
  ev.sourceChannels = sources;
  ev.destinationChannels = destinations;
  ev.levels = std::move(copy);
  Record(std::move(ev));
}

// The output-matrix call on a found voice, the engine's lock held (by
// `lock`, or by the thread's run when it is null).
[[gnu::always_inline]] inline s32 SetOutputMatrix(Engine& e, Voice& v, u32 voice, u32 destination, u32 sources,
                                                  u32 destinations, u32 levels, std::unique_lock<EngineLock>* lock) {
  Send* s = FindSend(v, destination);
  Voice* d = s != nullptr ? s->target : nullptr;
  const u32 count = sources * destinations;
  if (d == nullptr || sources != v.channels || destinations != d->channels || !InGuestMemory(levels, count * 4)) {
    return kInvalidArgument;
  }
  f32* m = s->matrix.data();
  for (u32 i = 0; i < count; ++i) {
    m[i] = Load<f32>(levels + i * 4);
  }
  if (LogOn()) [[unlikely]] {
    RecordOutputMatrix(voice, *s, sources, destinations, e.frame, lock);
  }
  return kOk;
}

s32 VoiceSetOutputMatrix(u32 voice, u32 destination, u32 sources, u32 destinations, u32 levels, u32 /*operation*/) {
  // A caller setting a voice's matrices in a row holds a run on it: no
  // look-up and no lock of its own.
  if (t_run.guest == voice && voice != 0) [[likely]] {
    return SetOutputMatrix(*t_run.engine, *t_run.voice, voice, destination, sources, destinations, levels, nullptr);
  }
  Locked l = LockVoice(voice);
  if (l.voice == nullptr) {
    return kInvalidCall;
  }
  return SetOutputMatrix(*l.engine, *l.voice, voice, destination, sources, destinations, levels, &l.lock);
}

}  // namespace

VoiceMatrixRun::VoiceMatrixRun(u32 voice) {
  EndMatrixRun();
  if (voice == 0) {
    return;
  }
  Engine* e = EngineForCall(Translate<GuestObject>(voice)->engine);
  if (e == nullptr) {
    return;
  }
  e->lock.lock();
  Voice* v = e->FindBySlot(voice);
  if (v == nullptr) {
    e->lock.unlock();
    return;
  }
  t_run = {&e->lock, voice, e, v};
}

VoiceMatrixRun::~VoiceMatrixRun() { EndMatrixRun(); }

namespace {

s32 VoiceGetOutputMatrix(u32 voice, u32 destination, u32 sources, u32 destinations, u32 out) {
  Locked l = LockVoice(voice);
  if (l.voice == nullptr) {
    return kInvalidCall;
  }
  Send* s = FindSend(*l.voice, destination);
  if (s == nullptr || s->matrix.size() != size_t{sources} * destinations ||
      !InGuestMemory(out, sources * destinations * 4)) {
    return kInvalidArgument;
  }
  for (u32 i = 0; i < s->matrix.size(); ++i) {
    Store<f32>(out + i * 4, s->matrix[i]);
  }
  return kOk;
}

void VoiceDestroy(u32 voice) {
  std::vector<Effect> effects;
  {
    Locked l = LockVoice(voice);
    if (l.voice == nullptr) {
      return;
    }
    effects = std::move(l.voice->effects);
    RemoveVoice(*l.engine, l.lock, voice);
  }
  ReleaseEffects(effects);
  FreeGuest(voice);
}

Voice* SourceOf(Locked& l) { return l.voice != nullptr && l.voice->kind == VoiceKind::kSource ? l.voice : nullptr; }

s32 VoiceStart(u32 voice, u32 /*flags*/, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr) {
    return kInvalidCall;
  }
  if (!v->started && v->tailAt == 0 && !v->queueTouched) {
    // Started again before its fade began, on the same buffers: it goes on
    // where it stopped, as if it never had.
    v->tail.clear();
  }
  v->started = true;
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  Record(Event(SubmissionEvent::Kind::kStart, voice, frame));
  return kOk;
}

s32 VoiceStop(u32 voice, u32 /*flags*/, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr) {
    return kInvalidCall;
  }
  if (v->started && !v->queue.empty()) {
    // The engine's stop would end the sound at the sample it reached, a
    // step as tall as the wave: what would have played fades out instead.
    Engine& e = *l.engine;
    const u32 rate = e.output != nullptr ? e.output->sample_rate() : e.deviceRate;
    const f64 step = static_cast<f64>(v->ratio) * v->format.sampleRate / rate;
    v->tail = RenderStopFade(*v, std::max<u32>(1, rate * kStopFadeMilliseconds / 1000), step);
    v->tailAt = 0;
    v->queueTouched = false;
  }
  v->started = false;
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  Record(Event(SubmissionEvent::Kind::kStop, voice, frame));
  return kOk;
}

void LogXwmaDamage(XwmaStream& x, u32 voice, const std::string& text) {
  if (!x.damageLogged) {
    x.damageLogged = true;
    TOL_LOG_WARN(Log(), "xWMA voice {:08X}: {}", voice, text);
  }
}

// Decodes an xWMA buffer's packets into q.decoded. The packet table's
// last entry says how much of the stream has been decoded at the buffer's
// end: frames past it (the encoder's padding) are dropped. Damaged packets
// leave their sound out, with one log line per voice.
s32 DecodeXwmaBuffer(XwmaStream& x, const DecodedFormat& f, u32 voice, u32 packet_table, QueuedBuffer& q) {
  std::lock_guard lock(x.lock);
  u32 packets = q.record.bytes / f.blockAlign;
  u64 table_frames = ~u64{0};
  if (packets == 0) {
    return kInvalidArgument;
  }
  if (packet_table != 0) {
    if (!InGuestMemory(packet_table, sizeof(PacketTableRecord))) {
      return kInvalidArgument;
    }
    const PacketTableRecord t = *Translate<PacketTableRecord>(packet_table);
    const u32 count = t.count;
    if (count != 0) {
      if (count > 0x3FFFFFFFu || !InGuestMemory(t.table, count * 4)) {
        return kInvalidArgument;
      }
      if (count > packets) {
        LogXwmaDamage(x, voice, fmt::format("packet table of {} packets for {} bytes of data", count, q.record.bytes));
      }
      packets = std::min(packets, count);
      table_frames = Load<u32>(t.table + (count - 1) * 4) / (2 * f.channels);
    }
  }
  if (q.record.bytes % f.blockAlign != 0) {
    LogXwmaDamage(x, voice,
                  fmt::format("{} bytes of data are no whole number of {}-byte packets", q.record.bytes, f.blockAlign));
  }
  const bool last = (q.record.flags & kEndOfStream) != 0;
  const u32 refused = x.decoder.Decode(memory::TranslateRaw(q.record.data), packets, last, q.decoded);
  if (refused != 0) {
    LogXwmaDamage(x, voice, fmt::format("{} of {} packets could not be decoded and are left out", refused, packets));
  }
  u64 frames = q.decoded.size() / f.channels;
  if (table_frames != ~u64{0}) {
    frames = std::min<u64>(frames, table_frames > x.frames ? table_frames - x.frames : 0);
    q.decoded.resize(frames * f.channels);
  }
  x.frames = last ? 0 : x.frames + frames;
  return kOk;
}

s32 VoiceSubmitBuffer(u32 voice, u32 record, u32 packet_table) {
  if (record == 0 || !InGuestMemory(record, sizeof(BufferRecord))) {
    return kInvalidArgument;
  }
  const BufferRecord r = *Translate<BufferRecord>(record);
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr) {
    return kInvalidCall;
  }
  // The data must lie in guest memory: the mix reads it there until the
  // buffer ends.
  if (r.bytes == 0 || !InGuestMemory(r.data, r.bytes) || r.loopCount > kLoopForever) {
    return kInvalidArgument;
  }
  QueuedBuffer q;
  q.record = r;
  u32 frames = 0;
  if (v->format.tag == kFormatXwma) {
    // Decoded now, while the buffer is the engine's; the mix goes on.
    const std::shared_ptr<XwmaStream> stream = v->xwma;
    const DecodedFormat format = v->format;
    l.lock.unlock();
    const s32 status = DecodeXwmaBuffer(*stream, format, voice, packet_table, q);
    l.lock.lock();
    v = l.engine->FindBySlot(voice);
    if (status != kOk || v == nullptr) {
      return v == nullptr ? kInvalidCall : status;
    }
    frames = static_cast<u32>(q.decoded.size() / format.channels);
  } else {
    frames = FramesInBytes(v->format, r.bytes);
  }
  q.begin = r.playBegin;
  q.end = r.playLength != 0 ? r.playBegin + r.playLength : frames;
  // A whole xWMA buffer that decodes to nothing still ends, with its callback.
  const bool empty_whole = frames == 0 && r.playBegin == 0 && r.playLength == 0 && r.loopCount == 0;
  if (!empty_whole && (q.begin >= frames || q.end > frames || q.end <= q.begin)) {
    return kInvalidArgument;
  }
  if (r.loopCount != 0) {
    q.loopBegin = r.loopBegin;
    q.loopEnd = r.loopLength != 0 ? r.loopBegin + r.loopLength : q.end;
    if (q.loopBegin < q.begin || q.loopEnd > q.end || q.loopEnd <= q.loopBegin) {
      return kInvalidArgument;
    }
    q.loopsLeft = r.loopCount;
  }
  q.position = q.begin;
  v->queue.push_back(std::move(q));
  v->queueTouched = true;
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  if (LogOn()) {
    SubmissionEvent ev = Event(SubmissionEvent::Kind::kSubmit, voice, frame);
    ev.flags = r.flags;
    ev.bytes = r.bytes;
    ev.playBegin = r.playBegin;
    ev.playLength = r.playLength;
    ev.loopBegin = r.loopBegin;
    ev.loopLength = r.loopLength;
    ev.loopCount = r.loopCount;
    ev.samples = frames;
    Record(std::move(ev));
  }
  return kOk;
}

// Drops the queued buffers that do not play now; their buffer ends follow
// in the next pass, so the data is the game's again once they ran.
s32 VoiceFlushBuffers(u32 voice) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr) {
    return kInvalidCall;
  }
  const size_t keep = v->started && !v->queue.empty() ? 1 : 0;
  v->queueTouched = v->queueTouched || v->queue.size() > keep;
  while (v->queue.size() > keep) {
    const u32 context = v->queue.back().record.context;
    v->queue.pop_back();
    if (v->callback != 0) {
      l.engine->pending.push_back({voice, v->callback, callback_slot::kBufferEnd, context});
    }
  }
  if (v->xwma != nullptr) {
    // What comes next starts a stream.
    std::lock_guard stream_lock(v->xwma->lock);
    v->xwma->decoder.Reset();
    v->xwma->frames = 0;
  }
  return kOk;
}

s32 VoiceGetState(u32 voice, u32 out) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr || out == 0 || !InGuestMemory(out, sizeof(VoiceStateRecord))) {
    return kInvalidCall;
  }
  VoiceStateRecord& s = *Translate<VoiceStateRecord>(out);
  s.context = v->queue.empty() ? 0u : u32{v->queue.front().record.context};
  s.buffersQueued = static_cast<u32>(v->queue.size());
  s.samplesPlayed = v->samplesPlayed;
  return kOk;
}

s32 VoiceSetFrequencyRatio(u32 voice, f32 ratio, u32 /*operation*/) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr) {
    return kInvalidCall;
  }
  if (std::isnan(ratio)) {
    return kInvalidArgument;
  }
  v->ratio = std::clamp(ratio, kMinFrequencyRatio, v->maxRatio);
  const f32 applied = v->ratio;
  const u64 frame = l.engine->frame;
  l.lock.unlock();
  SubmissionEvent ev = Event(SubmissionEvent::Kind::kFrequencyRatio, voice, frame);
  ev.value = applied;
  Record(std::move(ev));
  return kOk;
}

s32 VoiceGetFrequencyRatio(u32 voice, u32 out) {
  Locked l = LockVoice(voice);
  Voice* v = SourceOf(l);
  if (v == nullptr || out == 0) {
    return kInvalidCall;
  }
  Store<f32>(out, v->ratio);
  return kOk;
}

// ---- Effects -------------------------------------------------------------

struct EffectObject {
  be<u32> classTable;
  be<u32> references;
};

u32 EffectAddRef(u32 effect) {
  EffectObject& o = *Translate<EffectObject>(effect);
  o.references = o.references + 1;
  return o.references;
}

u32 EffectRelease(u32 effect) {
  EffectObject& o = *Translate<EffectObject>(effect);
  o.references = o.references - 1;
  const u32 left = o.references;
  if (left == 0) {
    FreeGuest(effect);
  }
  return left;
}

// ---- Class tables --------------------------------------------------------

enum PortIndex : u32 {
  kAnswerOkIndex,
  kEngineAddRefIndex,
  kEngineReleaseIndex,
  kEngineGetDeviceCountIndex,
  kEngineGetDeviceDetailsIndex,
  kEngineCreateSourceVoiceIndex,
  kEngineCreateSubmixVoiceIndex,
  kEngineCreateMasteringVoiceIndex,
  kVoiceGetDetailsIndex,
  kVoiceSetOutputVoicesIndex,
  kVoiceSetEffectChainIndex,
  kVoiceEnableEffectIndex,
  kVoiceDisableEffectIndex,
  kVoiceSetChannelVolumesIndex,
  kVoiceSetEffectParametersIndex,
  kVoiceGetEffectParametersIndex,
  kVoiceSetVolumeIndex,
  kVoiceGetVolumeIndex,
  kVoiceSetOutputMatrixIndex,
  kVoiceGetOutputMatrixIndex,
  kVoiceDestroyIndex,
  kVoiceStartIndex,
  kVoiceStopIndex,
  kVoiceSubmitBufferIndex,
  kVoiceFlushBuffersIndex,
  kVoiceGetStateIndex,
  kVoiceSetFrequencyRatioIndex,
  kVoiceGetFrequencyRatioIndex,
  kEffectAddRefIndex,
  kEffectReleaseIndex,
};

#define ORV_AUDIO_FUNCTION(index, function) \
  const runtime::GuestFunctionRegistrar orv_audio_##index(PortAddress(index), abi::GuestEntry<function>, #function)
ORV_AUDIO_FUNCTION(kAnswerOkIndex, AnswerOk);
ORV_AUDIO_FUNCTION(kEngineAddRefIndex, EngineAddRef);
ORV_AUDIO_FUNCTION(kEngineReleaseIndex, EngineRelease);
ORV_AUDIO_FUNCTION(kEngineGetDeviceCountIndex, EngineGetDeviceCount);
ORV_AUDIO_FUNCTION(kEngineGetDeviceDetailsIndex, EngineGetDeviceDetails);
ORV_AUDIO_FUNCTION(kEngineCreateSourceVoiceIndex, EngineCreateSourceVoice);
ORV_AUDIO_FUNCTION(kEngineCreateSubmixVoiceIndex, EngineCreateSubmixVoice);
ORV_AUDIO_FUNCTION(kEngineCreateMasteringVoiceIndex, EngineCreateMasteringVoice);
ORV_AUDIO_FUNCTION(kVoiceGetDetailsIndex, VoiceGetDetails);
ORV_AUDIO_FUNCTION(kVoiceSetOutputVoicesIndex, VoiceSetOutputVoices);
ORV_AUDIO_FUNCTION(kVoiceSetEffectChainIndex, VoiceSetEffectChain);
ORV_AUDIO_FUNCTION(kVoiceEnableEffectIndex, VoiceEnableEffect);
ORV_AUDIO_FUNCTION(kVoiceDisableEffectIndex, VoiceDisableEffect);
ORV_AUDIO_FUNCTION(kVoiceSetChannelVolumesIndex, VoiceSetChannelVolumes);
ORV_AUDIO_FUNCTION(kVoiceSetEffectParametersIndex, VoiceSetEffectParameters);
ORV_AUDIO_FUNCTION(kVoiceGetEffectParametersIndex, VoiceGetEffectParameters);
ORV_AUDIO_FUNCTION(kVoiceSetVolumeIndex, VoiceSetVolume);
ORV_AUDIO_FUNCTION(kVoiceGetVolumeIndex, VoiceGetVolume);
ORV_AUDIO_FUNCTION(kVoiceSetOutputMatrixIndex, VoiceSetOutputMatrix);
ORV_AUDIO_FUNCTION(kVoiceGetOutputMatrixIndex, VoiceGetOutputMatrix);
ORV_AUDIO_FUNCTION(kVoiceDestroyIndex, VoiceDestroy);
ORV_AUDIO_FUNCTION(kVoiceStartIndex, VoiceStart);
ORV_AUDIO_FUNCTION(kVoiceStopIndex, VoiceStop);
ORV_AUDIO_FUNCTION(kVoiceSubmitBufferIndex, VoiceSubmitBuffer);
ORV_AUDIO_FUNCTION(kVoiceFlushBuffersIndex, VoiceFlushBuffers);
ORV_AUDIO_FUNCTION(kVoiceGetStateIndex, VoiceGetState);
ORV_AUDIO_FUNCTION(kVoiceSetFrequencyRatioIndex, VoiceSetFrequencyRatio);
ORV_AUDIO_FUNCTION(kVoiceGetFrequencyRatioIndex, VoiceGetFrequencyRatio);
ORV_AUDIO_FUNCTION(kEffectAddRefIndex, EffectAddRef);
ORV_AUDIO_FUNCTION(kEffectReleaseIndex, EffectRelease);
#undef ORV_AUDIO_FUNCTION

struct ClassTables {
  std::array<be<u32>, engine_slot::kSlots> engine;
  std::array<be<u32>, voice_slot::kSlots> voice;
  std::array<be<u32>, 3> effect;
};

ClassTables BuildTables() {
  ClassTables t{};
  t.engine.fill(PortAddress(kAnswerOkIndex));
  t.voice.fill(PortAddress(kAnswerOkIndex));
  auto e = [&t](u32 slot, u32 index) { t.engine[slot / 4] = PortAddress(index); };
  e(engine_slot::kAddRef, kEngineAddRefIndex);
  e(engine_slot::kRelease, kEngineReleaseIndex);
  e(engine_slot::kGetDeviceCount, kEngineGetDeviceCountIndex);
  e(engine_slot::kGetDeviceDetails, kEngineGetDeviceDetailsIndex);
  e(engine_slot::kCreateSourceVoice, kEngineCreateSourceVoiceIndex);
  e(engine_slot::kCreateSubmixVoice, kEngineCreateSubmixVoiceIndex);
  e(engine_slot::kCreateMasteringVoice, kEngineCreateMasteringVoiceIndex);
  auto v = [&t](u32 slot, u32 index) { t.voice[slot / 4] = PortAddress(index); };
  v(voice_slot::kGetVoiceDetails, kVoiceGetDetailsIndex);
  v(voice_slot::kSetOutputVoices, kVoiceSetOutputVoicesIndex);
  v(voice_slot::kSetEffectChain, kVoiceSetEffectChainIndex);
  v(voice_slot::kEnableEffect, kVoiceEnableEffectIndex);
  v(voice_slot::kDisableEffect, kVoiceDisableEffectIndex);
  v(voice_slot::kSetChannelVolumes, kVoiceSetChannelVolumesIndex);
  v(voice_slot::kSetEffectParameters, kVoiceSetEffectParametersIndex);
  v(voice_slot::kGetEffectParameters, kVoiceGetEffectParametersIndex);
  v(voice_slot::kSetVolume, kVoiceSetVolumeIndex);
  v(voice_slot::kGetVolume, kVoiceGetVolumeIndex);
  v(voice_slot::kSetOutputMatrix, kVoiceSetOutputMatrixIndex);
  v(voice_slot::kGetOutputMatrix, kVoiceGetOutputMatrixIndex);
  v(voice_slot::kDestroy, kVoiceDestroyIndex);
  v(voice_slot::kStart, kVoiceStartIndex);
  v(voice_slot::kStop, kVoiceStopIndex);
  v(voice_slot::kSubmitBuffer, kVoiceSubmitBufferIndex);
  v(voice_slot::kFlushBuffers, kVoiceFlushBuffersIndex);
  v(voice_slot::kGetState, kVoiceGetStateIndex);
  v(voice_slot::kSetFrequencyRatio, kVoiceSetFrequencyRatioIndex);
  v(voice_slot::kGetFrequencyRatio, kVoiceGetFrequencyRatioIndex);
  t.effect = {PortAddress(kAnswerOkIndex), PortAddress(kEffectAddRefIndex), PortAddress(kEffectReleaseIndex)};
  return t;
}

const GuestGlobal<ClassTables> g_tables("audio engine class tables", BuildTables());

u32 VoiceTable() { return g_tables.address() + offsetof(ClassTables, voice); }
u32 EngineTable() { return g_tables.address() + offsetof(ClassTables, engine); }
u32 EffectTable() { return g_tables.address() + offsetof(ClassTables, effect); }

void ResetEngines() {
  EndMatrixRun();
  std::vector<std::shared_ptr<Engine>> engines;
  {
    std::lock_guard lock(g_engines_lock);
    for (auto& [guest, e] : Engines()) {
      engines.push_back(e);
    }
    Engines().clear();
    g_engines_epoch.fetch_add(1, std::memory_order_release);
    for (auto& e : RetiredEngines()) {
      engines.push_back(std::move(e));
    }
    RetiredEngines().clear();
  }
  // The address space is new: only the host side goes.
  for (const auto& e : engines) {
    e->stop.store(true);
    if (e->worker) {
      e->worker->Join();
    }
  }
  g_settings = EngineSettings{};
  {
    std::lock_guard lock(g_refused_lock);
    RefusedTags().clear();
  }
  SubmissionLogState& s = LogState();
  std::lock_guard lock(s.lock);
  g_log_on = false;
  s.events.clear();
}
const StateResetRegistrar g_reset("audio engine", &ResetEngines);

}  // namespace

EngineSettings& CurrentEngineSettings() { return g_settings; }

u32 ChannelMaskFor(u32 channels) {
  switch (channels) {
    case 1:
      return kSpeakerMono;
    case 2:
      return kSpeakerStereo;
    case 6:
      return kSpeaker51;
    case 8:
      return kSpeaker71;
    default:
      return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
  }
}

s32 AudioEngineCreate(u32 out_engine, u32 /*flags*/, u32 /*processor*/) {
  if (out_engine == 0) {
    return kInvalidArgument;
  }
  const u32 object = AllocateGuest(sizeof(GuestObject));
  if (object == 0) {
    return kFailed;
  }
  auto e = std::make_shared<Engine>();
  e->guest = object;
  Translate<GuestObject>(object)->classTable = EngineTable();
  Translate<GuestObject>(object)->engine = object;
  e->deviceCount = g_settings.deviceCount;
  e->deviceChannels = std::clamp<u32>(g_settings.deviceChannels, 1, kMaxChannels);
  e->deviceRate = g_settings.deviceRate;
  e->failMastering = g_settings.failMasteringVoice || g_output_fails.value();
  e->xwmaFlags = g_settings.xwmaDecoderFlags;
  {
    std::lock_guard lock(g_engines_lock);
    Engines().emplace(object, e);
    g_engines_epoch.fetch_add(1, std::memory_order_release);
  }
  StartWorker(*e);
  Store<u32>(out_engine, object);
  return kOk;
}

s32 AudioEngineCreateReverb(u32 out_effect, u32 /*flags*/) {
  if (out_effect == 0) {
    return kInvalidArgument;
  }
  if (u32& left = g_settings.reverbsBeforeFailure; left != 0xFFFFFFFFu) {
    if (left == 0) {
      return kFailed;
    }
    --left;
  }
  const u32 object = AllocateGuest(sizeof(EffectObject));
  if (object == 0) {
    return kFailed;
  }
  Translate<EffectObject>(object)->classTable = EffectTable();
  Translate<EffectObject>(object)->references = 1;
  Store<u32>(out_effect, object);
  return kOk;
}

u32 LiveEngineCount() {
  std::lock_guard lock(g_engines_lock);
  return static_cast<u32>(Engines().size());
}

void EnableSubmissionLog(bool on) {
  SubmissionLogState& s = LogState();
  std::lock_guard lock(s.lock);
  g_log_on = on;
}

std::vector<SubmissionEvent> TakeSubmissionLog() {
  SubmissionLogState& s = LogState();
  std::lock_guard lock(s.lock);
  return std::exchange(s.events, {});
}

std::string SubmissionEvent::ToString() const {
  switch (kind) {
    case Kind::kFormat:
      return fmt::format("{:08X} @{} format tag 0x{:04X} channels {} rate {} bits {} align {}", voice, frame, tag,
                         channels, rate, bits, blockAlign);
    case Kind::kSubmit:
      return fmt::format("{:08X} @{} submit flags 0x{:X} bytes {} play {}+{} loop {}+{} x{} samples {}", voice, frame,
                         flags, bytes, playBegin, playLength, loopBegin, loopLength, loopCount, samples);
    case Kind::kStart:
      return fmt::format("{:08X} @{} start", voice, frame);
    case Kind::kStop:
      return fmt::format("{:08X} @{} stop", voice, frame);
    case Kind::kVolume:
      return fmt::format("{:08X} @{} volume {}", voice, frame, value);
    case Kind::kOutputMatrix:
      return fmt::format("{:08X} @{} matrix to {:08X} {}x{} [{}]", voice, frame, destination, sourceChannels,
                         destinationChannels, fmt::join(levels, " "));
    case Kind::kFrequencyRatio:
      return fmt::format("{:08X} @{} frequency ratio {}", voice, frame, value);
    case Kind::kEffectParameters:
      return fmt::format("{:08X} @{} effect {} parameters {} bytes", voice, frame, effect, parameters.size());
    case Kind::kEffectEnabled:
      return fmt::format("{:08X} @{} effect {} enabled", voice, frame, effect);
    case Kind::kChannelVolumes:
      return fmt::format("{:08X} @{} channel volumes [{}]", voice, frame, fmt::join(levels, " "));
  }
  return {};
}

}  // namespace tol::audio_engine

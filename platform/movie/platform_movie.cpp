/*
 * Plays movies for the guest by pairing a small record in guest memory with a decoder on the host.
 * The record's guest address is the handle and also the key of the map that holds the decoder, the
 * pause bookkeeping and the attached description. After open, describe and attach, the game loops
 * over wait, decode, behind and step: stepping only changes the record's frame number, and the
 * next decode brings the decoder up to it and fills the planes. One mutex guards the shared state;
 * the public calls take it, and the helpers that receive the state or a movie expect it to be held
 * already.
 */
#include "platform/movie/platform_movie.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "platform/files/guest_path.h"
#include "platform/movie/movie_decoder.h"
#include "platform/os/process_heap.h"

namespace {

using platform_movie::MovieDecoder;
using platform_movie::MoviePicture;
using tol::u32;
using tol::u64;
using tol::u8;

// Readings have an arbitrary origin, so only differences between them mean anything. Setting the
// host's wall clock does not disturb them.
class SteadyMovieClock final : public MovieClock {
 public:
  u64 NowMicroseconds() override {
    return static_cast<u64>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
};

struct OpenMovie {
  std::unique_ptr<MovieDecoder> decoder;
  u32 description = 0;  // the attached frame-buffer description, 0 before
  u64 start = 0;        // clock at open
  // Clock reading when the current pause began; it has meaning only while paused is true.
  u64 pausedSince = 0;
  // Sum of the finished pauses. A pause still running is added on resume.
  u64 pausedTotal = 0;
  bool paused = false;
  // The start value differs from frame 0, so the first decode writes its planes.
  u32 written = 0xFFFFFFFF;  // the frame last written into a set
  // Limits the plane warnings to one for each attached description.
  bool reportedPlane = false;
};

struct State {
  std::mutex lock;
  std::map<u32, OpenMovie> movies;
  // Not owned; null selects the steady clock.
  MovieClock* clock = nullptr;
  BinkSoundOpener opener = nullptr;
  u32 engine = 0;
};

// Built on first use, so code that runs during static initialization can reach it in any order.
State& TheState() {
  static State state;
  return state;
}

// Clearing the map destroys the decoders. The installed clock is left in place.
const tol::StateResetRegistrar kReset("movie codec", [] {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.movies.clear();
  s.opener = nullptr;
  s.engine = 0;
});

u64 Now(State& s) {
  static SteadyMovieClock steady;
  return (s.clock != nullptr ? s.clock : &steady)->NowMicroseconds();
}

// Call this only with a handle that Find has accepted or that was just allocated: it turns the
// number into a reference without checking it.
BinkMovie& Record(u32 movie) { return *tol::memory::Translate<BinkMovie>(movie); }

// The movie's open state, or null for a handle the codec did not hand out.
OpenMovie* Find(State& s, u32 movie) {
  if (movie == 0) {
    return nullptr;
  }
  auto it = s.movies.find(movie);
  // The pointer holds until the entry is erased, as inserting into a map does not move other
  // entries.
  return it == s.movies.end() ? nullptr : &it->second;
}

// Playback time in microseconds: the clock since the open, less the time
// spent paused.
u64 Elapsed(State& s, const OpenMovie& m) {
  // While paused, time stands still at pausedSince. With start 1000000 and a pause at 1450000, the
  // result stays 450000; a resume at 6450000 adds 5000000 to pausedTotal, and 6450000 - 1000000 -
  // 5000000 is 450000 again.
  u64 now = m.paused ? m.pausedSince : Now(s);
  // Both subtractions stop at 0, since an unsigned wrap would make every frame look overdue, for
  // instance after a change to a clock that reads earlier.
  u64 run = now > m.start ? now - m.start : 0;
  return run > m.pausedTotal ? run - m.pausedTotal : 0;
}

// When frame `frame` is due, in playback microseconds.
u64 DueAt(const MovieDecoder& decoder, u32 frame) {
  // Multiplying first, in 64 bits, keeps the precision. Frame 4 at 10/1 is due at 400000; frame 1
  // at 30/1 is due at 33333, rounded down.
  return u64{frame} * 1000000u * decoder.rateDenominator() / decoder.rateNumerator();
}

std::string GuestText(u32 address, size_t limit) {
  std::string text;
  if (address == 0) {
    return text;
  }
  const char* p = tol::memory::Translate<const char>(address);
  // The limit is tested before the byte is read, so no more than limit bytes of guest memory are
  // looked at.
  while (text.size() < limit && p[text.size()] != '\0') {
    text.push_back(p[text.size()]);
  }
  return text;
}

// Copies `rows` rows of `width` bytes into a guest plane of the given pitch;
// false when the plane cannot hold them.
bool WritePlane(const BinkPlane& plane, u32 width, u32 rows, const u8* source, int source_pitch, u8 fill) {
  // Buffer and pitch are read once, so the values checked are the ones used even if the guest
  // changes the description meanwhile.
  const u32 buffer = plane.buffer;
  const u32 pitch = plane.pitch;
  // The last row needs only its width, not a full pitch: 12 rows of 24 bytes at pitch 128 take 128
  // * 11 + 24 = 1432 bytes. The sum is done in 64 bits so that a plane running past the 4 GiB
  // guest address space is caught instead of wrapping.
  if (plane.allocate == 0 || buffer == 0 || pitch < width ||
      u64{buffer} + u64{pitch} * (rows - 1) + width > 0x100000000ull) {
    return false;
  }
  for (u32 y = 0; y < rows; ++y) {
    u8* row = tol::memory::Translate<u8>(buffer + y * pitch);
    // A null source means the picture has no such plane, and the fill byte stands in for it.
    if (source != nullptr) {
      std::memcpy(row, source + static_cast<ptrdiff_t>(y) * source_pitch, width);
    } else {
      std::memset(row, fill, width);
    }
  }
  return true;
}

// The decoded frame into the set after the current one, which then becomes
// the current set.
void WriteFrame(OpenMovie& m) {
  if (m.description == 0) {
    return;
  }
  auto& d = *tol::memory::Translate<BinkFrameBuffers>(m.description);
  const tol::s32 count = d.setCount;
  // The count is read back from guest memory, so it is checked against the size of the sets array
  // before it bounds an index.
  if (count <= 0 || count > static_cast<tol::s32>(kBinkFrameBufferSets)) {
    if (!m.reportedPlane) {
      TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie frame buffers of {} sets refused", count);
      m.reportedPlane = true;
    }
    return;
  }
  // With two sets the index alternates 0, 1, 0. A following set without a luma buffer also leads
  // back to set 0, so a game that allocates only the first set still gets its frames.
  tol::s32 next = d.currentSet + 1;
  if (next < 0 || next >= count || d.sets[next].luma.buffer == 0u) {
    next = 0;
  }
  BinkPlaneSet& set = d.sets[next];
  const MovieDecoder& decoder = *m.decoder;
  const MoviePicture p = decoder.Picture();
  const u32 w = decoder.width();
  const u32 h = decoder.height();
  const u32 cw = decoder.chromaWidth();
  const u32 ch = decoder.chromaHeight();
  bool ok = WritePlane(set.luma, w, h, p.luma, p.lumaPitch, 0);
  // The non-short-circuit form matters: a refused plane must not keep the remaining ones from
  // being written.
  ok &= WritePlane(set.chromaRed, cw, ch, p.chromaRed, p.chromaRedPitch, 0);
  ok &= WritePlane(set.chromaBlue, cw, ch, p.chromaBlue, p.chromaBluePitch, 0);
  if (set.alpha.allocate != 0) {
    // A movie without alpha shows opaque through an alpha plane.
    ok &= WritePlane(set.alpha, w, h, p.alpha, p.alphaPitch, 0xFF);
  }
  if (!ok && !m.reportedPlane) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie frame buffer set {} cannot hold a {}x{} frame; planes left alone",
                 next, w, h);
    m.reportedPlane = true;
  }
  // Moved last, so the index names the new set only after its planes are filled. It moves even
  // when a plane was refused.
  d.currentSet = next;
}

}  // namespace

u32 BinkOpenMovie(u32 path, u32 /*flags*/) {
  // Reading one character beyond the maximum keeps an overlong path overlong, rather than cutting
  // it to a different path of permitted length.
  const std::string name = GuestText(path, platform_files::kMaxGuestPath + 1);
  const platform_files::ResolvedPath resolved = platform_files::ResolveGuestPath(name, platform_files::PathUse::kRead);
  std::error_code ec;
  // The error_code overload reports file system trouble as false instead of throwing into the
  // guest call.
  if (name.empty() || resolved.error != 0 || !resolved.exists || !std::filesystem::is_regular_file(resolved.host, ec)) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie {} not found", name);
    return 0;
  }
  std::string error;
  std::unique_ptr<MovieDecoder> decoder = MovieDecoder::Open(resolved.host, error);
  if (!decoder) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie {} refused: {}", name, error);
    return 0;
  }
  // Allocated only once the decoder has accepted the file, so the earlier returns have nothing to
  // free. Zeroed memory starts the movie unpaused with volume 0.
  const u32 movie = PlatformHeapAlloc(PlatformGetProcessHeap(), kHeapZeroMemory, sizeof(BinkMovie));
  if (movie == 0) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie {}: no memory for its record", name);
    return 0;
  }
  BinkMovie& record = Record(movie);
  record.width = decoder->width();
  record.height = decoder->height();
  record.frameCount = decoder->frameCount();
  record.currentFrame = 0;
  record.rateNumerator = decoder->rateNumerator();
  record.rateDenominator = decoder->rateDenominator();
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie& m = s.movies[movie];
  m.decoder = std::move(decoder);
  // Taken at the end, so time spent opening the file does not count and frame 0 is due at once.
  m.start = Now(s);
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Movie {}: {}x{}, {} frames at {}/{} per second", name, record.width,
                record.height, record.frameCount, record.rateNumerator, record.rateDenominator);
  return movie;
}

void BinkCloseMovie(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // A second close or a stray number returns here, before the heap is asked to free that address.
  if (Find(s, movie) == nullptr) {
    return;
  }
  s.movies.erase(movie);
  PlatformHeapFree(PlatformGetProcessHeap(), 0, movie);
}

void BinkGetFrameBuffers(u32 movie, BinkFrameBuffers* description) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie* m = Find(s, movie);
  if (m == nullptr || description == nullptr) {
    return;
  }
  // This also wipes plane addresses and pitches, so the caller must fill those in after this call,
  // not before.
  std::memset(static_cast<void*>(description), 0, sizeof(*description));
  description->setCount = static_cast<tol::s32>(kBinkFrameBufferSets);
  description->lumaWidth = m->decoder->width();
  description->lumaHeight = m->decoder->height();
  description->chromaWidth = m->decoder->chromaWidth();
  description->chromaHeight = m->decoder->chromaHeight();
  // The first frame goes into set 0.
  description->currentSet = static_cast<tol::s32>(kBinkFrameBufferSets) - 1;
  for (BinkPlaneSet& set : description->sets) {
    set.luma.allocate = 1;
    set.chromaRed.allocate = 1;
    set.chromaBlue.allocate = 1;
    set.alpha.allocate = m->decoder->hasAlpha() ? 1 : 0;
  }
}

void BinkAttachOutput(u32 movie, u32 description) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (OpenMovie* m = Find(s, movie)) {
    // Only the guest address is kept and the description is read anew for each written frame.
    // Address 0 stops output while decoding goes on.
    m->description = description;
    m->reportedPlane = false;
  }
}

u32 BinkShouldWait(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie* m = Find(s, movie);
  if (m == nullptr) {
    return 0;
  }
  const BinkMovie& record = Record(movie);
  if (m->paused || record.currentFrame >= record.frameCount) {
    return 1;
  }
  // A frame is due at its exact time: frame 1 at 10 per second waits at 99999 and no longer at
  // 100000.
  return Elapsed(s, *m) < DueAt(*m->decoder, record.currentFrame) ? 1 : 0;
}

u32 BinkDecodeFrame(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie* m = Find(s, movie);
  if (m == nullptr) {
    return 0;
  }
  BinkMovie& record = Record(movie);
  const u32 current = record.currentFrame;
  if (current >= record.frameCount) {
    return 0;
  }
  // Frames stepped over are decoded and dropped: each depends on the last.
  while (m->decoder->decodedCount() <= current) {
    // The decoder stands on frame decodedCount - 1. If one frame is decoded and the game has
    // stepped to frame 4, four more are decoded here and only the last is written.
    if (!m->decoder->DecodeNext()) {
      // The data ends before the frames the movie declares: it is over.
      record.currentFrame = record.frameCount;
      return 0;
    }
  }
  // Asking again for the same frame answers 1 without moving on to another set.
  if (m->written != current) {
    WriteFrame(*m);
    m->written = current;
  }
  return 1;
}

u32 BinkIsBehind(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie* m = Find(s, movie);
  if (m == nullptr || m->paused) {
    return 0;
  }
  const BinkMovie& record = Record(movie);
  const u32 next = record.currentFrame + 1;
  // The last frame has no successor to be late for: with 6 frames and current 5, next is 6 and the
  // answer is 0.
  if (record.currentFrame >= record.frameCount || next >= record.frameCount) {
    return 0;
  }
  return Elapsed(s, *m) >= DueAt(*m->decoder, next) ? 1 : 0;
}

void BinkStepFrame(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (Find(s, movie) == nullptr) {
    return;
  }
  BinkMovie& record = Record(movie);
  if (record.currentFrame < record.frameCount) {
    record.currentFrame = record.currentFrame + 1;
  }
}

void BinkSetPaused(u32 movie, u32 pause) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  OpenMovie* m = Find(s, movie);
  if (m == nullptr) {
    return;
  }
  const bool want = pause != 0;
  // Only a change of state touches the times. A repeated pause must not move pausedSince, or the
  // time between the two calls would count as playback.
  if (want && !m->paused) {
    m->pausedSince = Now(s);
  } else if (!want && m->paused) {
    u64 now = Now(s);
    m->pausedTotal += now > m->pausedSince ? now - m->pausedSince : 0;
  }
  m->paused = want;
  Record(movie).paused = want ? 1 : 0;
}

void BinkSetTrackVolume(u32 movie, u32 track, tol::s32 volume) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (Find(s, movie) != nullptr && track == 0) {
    Record(movie).trackVolume = volume;
  }
}

u32 BinkGetFrameCount(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // The lookup comes first, so the freed record of a closed movie is not read.
  return Find(s, movie) != nullptr ? u32{Record(movie).frameCount} : 0u;
}

u32 BinkGetCurrentFrame(u32 movie) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return Find(s, movie) != nullptr ? u32{Record(movie).currentFrame} : 0u;
}

// Has the BinkSoundOpener signature, so it can itself be passed to BinkSetSoundOutput.
u32 BinkOpenAudioOutput(u32 /*engine*/) { return 1; }

u32 BinkSetSoundOutput(BinkSoundOpener opener, u32 engine) {
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.opener = opener;
    s.engine = engine;
  }
  // Called after the lock is released: the mutex is not recursive, and an opener that asks for
  // BinkSoundEngine would otherwise deadlock. The engine is already stored by then.
  if (opener != nullptr) {
    opener(engine);
  }
  return 1;
}

u32 BinkSoundEngine() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.engine;
}

u32 BinkOpenMovieCount() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return static_cast<u32>(s.movies.size());
}

// The clock must outlive its use here. Open movies keep a start time from the former clock, so
// switch before opening them.
void SetMovieClock(MovieClock* clock) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.clock = clock;
}

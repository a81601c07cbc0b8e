#pragma once

// The movie codec as the game calls it: open a movie by guest path, describe
// its frame buffers and take them back with the game's plane memory, the
// wait, decode, behind and step calls that pace playback against a clock,
// pause, track volume, the sound output, close, and the frame count and
// current frame number. Every call accepts a null movie and then does
// nothing (or answers 0).
//
// Frames are decoded on the calling thread, straight into the planes of the
// frame-buffer set that follows the current one; the description's current
// set index then names it. The movie's sound is not played (the audio
// output has nowhere to go yet); its volume is kept.

#include <cstddef>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// One plane of a frame-buffer set: the caller allocates the buffer when the
// allocate flag is set and fills in its address and row pitch in bytes.
struct BinkPlane {
  tol::be<tol::s32> allocate;  // +0
  tol::be<tol::u32> buffer;    // +4
  tol::be<tol::u32> pitch;     // +8
};
static_assert(sizeof(BinkPlane) == 12);

struct BinkPlaneSet {
  BinkPlane luma;        // +0
  BinkPlane chromaRed;   // +12: the first chroma plane
  BinkPlane chromaBlue;  // +24: the second chroma plane
  BinkPlane alpha;       // +36: allocate flag 0 when the movie has no alpha
};
static_assert(sizeof(BinkPlaneSet) == 48);

inline constexpr tol::u32 kBinkFrameBufferSets = 2;

// The frame-buffer description, filled by BinkGetFrameBuffers.
struct BinkFrameBuffers {
  tol::be<tol::s32> setCount;               // +0
  tol::be<tol::u32> lumaWidth;              // +4: also the alpha plane's size
  tol::be<tol::u32> lumaHeight;             // +8
  tol::be<tol::u32> chromaWidth;            // +12
  tol::be<tol::u32> chromaHeight;           // +16
  tol::be<tol::s32> currentSet;             // +20: the set holding the current frame
  BinkPlaneSet sets[kBinkFrameBufferSets];  // +24
};
static_assert(sizeof(BinkFrameBuffers) == 120);
static_assert(offsetof(BinkFrameBuffers, currentSet) == 20 && offsetof(BinkFrameBuffers, sets) == 24);
static_assert(std::is_trivially_copyable_v<BinkFrameBuffers>);

// The movie record the handle addresses (in guest memory, owned by the codec).
struct BinkMovie {
  tol::be<tol::u32> width;            // +0
  tol::be<tol::u32> height;           // +4
  tol::be<tol::u32> frameCount;       // +8
  tol::be<tol::u32> currentFrame;     // +12: 0-based; frameCount once played through
  tol::be<tol::u32> rateNumerator;    // +16: frames per second as a fraction
  tol::be<tol::u32> rateDenominator;  // +20
  tol::be<tol::u32> paused;           // +24
  tol::be<tol::s32> trackVolume;      // +28: of track 0
};
static_assert(sizeof(BinkMovie) == 32);
static_assert(std::is_trivially_copyable_v<BinkMovie>);

// Open flags the game passes (1024); no flag changes what this codec does.
inline constexpr tol::u32 kBinkOpenDefault = 1024;

// The movie at a guest path (the title's devices, as files are named), or 0
// when it is missing or the decoder refuses it (logged).
tol::u32 BinkOpenMovie(tol::u32 path, tol::u32 flags);
void BinkCloseMovie(tol::u32 movie);

void BinkGetFrameBuffers(tol::u32 movie, BinkFrameBuffers* description);
// Frames decode into the planes the description names from now on; its
// buffers are checked at each decode, and a plane whose buffer and pitch do
// not hold the plane is left alone.
void BinkAttachOutput(tol::u32 movie, tol::u32 description);

// Non-zero while the next frame is not due (and while paused, and after
// the last frame).
tol::u32 BinkShouldWait(tol::u32 movie);
// Decodes the current frame into the next set. Non-zero when a frame was
// decoded; a movie whose data ends early jumps to its end.
tol::u32 BinkDecodeFrame(tol::u32 movie);
// Non-zero while the frame after the current one is due already.
tol::u32 BinkIsBehind(tol::u32 movie);
// On to the next frame; stays at the frame count at the end.
void BinkStepFrame(tol::u32 movie);
void BinkSetPaused(tol::u32 movie, tol::u32 pause);
void BinkSetTrackVolume(tol::u32 movie, tol::u32 track, tol::s32 volume);
tol::u32 BinkGetFrameCount(tol::u32 movie);
tol::u32 BinkGetCurrentFrame(tol::u32 movie);

// The sound output: the codec's own opener and the audio engine it opens
// its voices on. Answers 1.
using BinkSoundOpener = tol::u32 (*)(tol::u32 engine);
tol::u32 BinkOpenAudioOutput(tol::u32 engine);
tol::u32 BinkSetSoundOutput(BinkSoundOpener opener, tol::u32 engine);
// The engine last installed (0 before).
tol::u32 BinkSoundEngine();

// Movies open now (leak checks).
tol::u32 BinkOpenMovieCount();

// Where playback time comes from: the host's steady clock, or a clock a
// test sets (null puts the steady clock back).
class MovieClock {
 public:
  virtual ~MovieClock() = default;
  virtual tol::u64 NowMicroseconds() = 0;
};
void SetMovieClock(MovieClock* clock);

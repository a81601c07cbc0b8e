#pragma once

// Animation controllers: records inside loaded model resources that hold
// the keyframe tracks of a set of channels, used in place. After load the
// first word is the class's dispatch table and `valueData` an address.
//
// Behind the 24-byte header come the track mask (one nibble per transform
// channel, then one per auxiliary channel, then one bit per scalar track,
// least significant bit of each big-endian word first) and the key stream:
// one key list per present track, packed. The value stream at `valueData`
// holds one value record per present track that has values, each on a
// 4-byte boundary. Both streams keep the tracks in one order: channels by
// index with bits 0, 1, 2, 3; auxiliary channels; scalar tracks.

#include <atomic>
#include <cstddef>
#include <string>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A transform channel's nibble of the track mask.
struct TrackNibble {
  u32 bits;
  bool firstVector() const { return (bits & 1) != 0; }   // bit 0: three components
  bool rotation() const { return (bits & 2) != 0; }      // bit 1: a quaternion, normalised
  bool secondVector() const { return (bits & 4) != 0; }  // bit 2: three components
  bool switchTrack() const { return (bits & 8) != 0; }   // bit 3: key list only
};

struct AnimVector4;
struct ChannelPose;
struct AnimDefaults;

struct AnimController {
  be<u32> typeCode;          // +0  the type code in the file, the class table after load
  be<u32> reserved;          // +4  not read
  be<u32> channelCount;      // +8  compared as signed
  be<u32> auxChannelCount;   // +12
  be<u32> scalarTrackCount;  // +16
  be<u32> valueData;         // +20 an offset in the file, an address after load
  // +24: trackMask, then the key stream.

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 trackMask() const { return address() + 24; }
  // Words of the track mask, computed as the game does (signed, truncating).
  s32 MaskWordCount() const {
    return static_cast<s32>(static_cast<u32>(scalarTrackCount) +
                            4 * (static_cast<u32>(channelCount) + static_cast<u32>(auxChannelCount)) + 31) /
           32;
  }
  u32 keyStream() const { return trackMask() + 4 * static_cast<u32>(MaskWordCount()); }
  // Nibble of channel c (the low 8 bits of the index): word c / 8, from bit 4 * (c mod 8).
  TrackNibble ChannelNibble(u32 channel) const {
    u32 c = channel & 0xFF;
    return {(Load<u32>(trackMask() + 4 * (c / 8)) >> (4 * (c % 8))) & 0xF};
  }

  // The deleting destructor: the destructor body, then the object freed
  // when bit 0 of flags is set. Answers the object.
  u32 Destruct(u32 flags);
  // The destructor body of every derived class: the base class's table into
  // word 0; nothing is freed.
  void DestructBody();

  // Gives a freshly loaded controller (its type code in word 0) the class
  // its code selects, once, before anything evaluates it: codes 1 to 4 and 6
  // to 10 also turn `valueData` from an offset into an address, code 0 keeps
  // it (a frame size there), and code 5 and codes above 10 leave the object
  // as stored. The controller is checked against the allocation that holds
  // loadBase; one that would read outside it gets the inert class (nothing
  // animated) with one log line, and the rest of the resource still loads.
  static void FixupVtableByType(u32 controller, u32 loadBase);
  // The same with the block given: for callers that know the bounds of the
  // load themselves (a block outside the allocators).
  static void FixupInBlock(u32 controller, u32 loadBase, u32 blockStart, u32 blockEnd);

  // The generic channel getters, for classes without getters of their own:
  // the whole pose evaluated through slot 1 into a buffer on the guest stack
  // (no other output, flags 0), then channel `channel & 0xFF` copied out:
  // bytes 0 to 15 (translation), 16 to 31 (rotation) or all 48. Nothing is
  // written for a channel not below the channel count, nor for a controller
  // of more than 256 channels (more than an 8-bit index names, and a buffer
  // past what a guest stack frame should take).
  void GetChannelTranslation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time);
  void GetChannelRotation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time);
  void GetChannelTransform(ChannelPose* out, const AnimDefaults* pose, u32 channel, f32 time);

  // Whether every track this controller holds lies inside [blockStart,
  // blockEnd) and reads as its encoding's methods read it: the mask fits,
  // every key list has keys in non-decreasing order, `valueData` is 4-byte
  // aligned inside the block and every value record ends inside it. The
  // encoding comes from the class table in word 0. A refusal logs one line
  // naming the controller's offset in the block.
  bool ValidateTracks(u32 blockStart, u32 blockEnd) const;
};
static_assert(sizeof(AnimController) == 24);
static_assert(offsetof(AnimController, channelCount) == 8);
static_assert(offsetof(AnimController, auxChannelCount) == 12);
static_assert(offsetof(AnimController, scalarTrackCount) == 16);
static_assert(offsetof(AnimController, valueData) == 20);
static_assert(std::is_trivially_copyable_v<AnimController>);

// A track's key list: the loop length (0: the time is not wrapped), the key
// count (at least 1) and that many end times, non-decreasing. 16-bit lists
// are 4 + 2n bytes, 8-bit ones 2 + n; lists follow each other unpadded.
template <typename Key>
struct KeyList {
  be<Key> period;    // +0
  be<Key> keyCount;  // +1 or +2
  // end times follow
};
static_assert(sizeof(KeyList<u16>) == 4 && offsetof(KeyList<u16>, keyCount) == 2);
static_assert(sizeof(KeyList<u8>) == 2 && offsetof(KeyList<u8>, keyCount) == 1);
static_assert(std::is_trivially_copyable_v<KeyList<u16>>);

// A track's value record: offset and scale (read by the dequantised
// encodings only), then the start point and, per key, c1, c2 and the end
// point, each of N values.
struct CurveData {
  be<f32> offset;  // +0
  be<f32> scale;   // +4
  // values from +8
};
static_assert(sizeof(CurveData) == 8);
static_assert(std::is_trivially_copyable_v<CurveData>);

// A four-float vector or quaternion, as outputs and defaults hold them.
struct alignas(16) AnimVector4 {
  be<f32> value[4];
};
static_assert(sizeof(AnimVector4) == 16);

// One transform channel's result.
struct alignas(16) ChannelPose {
  AnimVector4 firstVector;   // +0
  AnimVector4 rotation;      // +16 x, y, z, w
  AnimVector4 secondVector;  // +32
};
static_assert(sizeof(ChannelPose) == 48 && alignof(ChannelPose) == 16);
static_assert(offsetof(ChannelPose, rotation) == 16 && offsetof(ChannelPose, secondVector) == 32);
static_assert(std::is_trivially_copyable_v<ChannelPose>);

// One auxiliary channel's result (bits 0, 1 and 2 of its nibble).
struct AuxChannelValue {
  be<f32> firstPair[2];   // +0
  be<f32> middleValue;    // +8
  be<f32> secondPair[2];  // +12
};
static_assert(sizeof(AuxChannelValue) == 20);
static_assert(offsetof(AuxChannelValue, middleValue) == 8 && offsetof(AuxChannelValue, secondPair) == 12);
static_assert(std::is_trivially_copyable_v<AuxChannelValue>);

// The caller's defaults for absent tracks. The three vector arrays hold one
// 16-byte aligned entry per transform channel.
struct AnimDefaults {
  u8 unread0[16];
  be<u32> firstVectorDefaults;   // +16
  be<u32> rotationDefaults;      // +20
  be<u32> secondVectorDefaults;  // +24
  u8 unread28[44];
  be<u32> auxDefaults;  // +72 one AuxChannelValue per auxiliary channel
  u8 unread76[8];
  // +84 the scalar track count of the keyframe classes, which keep none of
  // their own
  be<u32> scalarCount;
  be<u32> scalarDefaults;  // +88 one 32-bit value per scalar track
};
static_assert(offsetof(AnimDefaults, firstVectorDefaults) == 16);
static_assert(offsetof(AnimDefaults, rotationDefaults) == 20);
static_assert(offsetof(AnimDefaults, secondVectorDefaults) == 24);
static_assert(offsetof(AnimDefaults, auxDefaults) == 72);
static_assert(offsetof(AnimDefaults, scalarCount) == 84);
static_assert(offsetof(AnimDefaults, scalarDefaults) == 88);
static_assert(sizeof(AnimDefaults) == 92);
static_assert(std::is_trivially_copyable_v<AnimDefaults>);

// The caller's record whose word at +76 addresses the scalar skip bits: bit
// j mod 32 of big-endian word j / 32 locks scalar track j.
struct ScalarMaskRecord {
  u8 unread0[76];
  be<u32> scalarSkipBits;  // +76
};
static_assert(offsetof(ScalarMaskRecord, scalarSkipBits) == 76);
static_assert(sizeof(ScalarMaskRecord) == 80);
static_assert(std::is_trivially_copyable_v<ScalarMaskRecord>);

// The base class's dispatch table (its one slot is the destructor).
u32 AnimControllerBaseTable();

// Counts the times a controller was made or destroyed anywhere. Host-side
// caches keyed to a controller's address (the stream positions of its
// channels) hold only while it is unchanged: a reused address can hold
// other tracks.
namespace anim_detail {
inline std::atomic<u32> g_controller_generation{0};
}  // namespace anim_detail
inline u32 AnimControllerGeneration() { return anim_detail::g_controller_generation.load(std::memory_order_acquire); }
inline void AdvanceAnimControllerGeneration() {
  anim_detail::g_controller_generation.fetch_add(1, std::memory_order_acq_rel);
}

// The type codes that loaded controllers hold in word 0, and the class
// each selects. Code 0's `valueData` is a frame size and is not relocated;
// code 5 and codes above 10 select nothing.
enum class AnimControllerType : u32 {
  kSampledFrames = 0,
  kSequentialCubic = 1,
  kIndexedCubic = 2,
  kCompactPoly = 3,
  kIndexedPoly = 4,
  kCurve16x16 = 6,
  kCurve8x16 = 7,
  kCurve16xFloat = 8,
  kCurve16x8 = 9,
  kCurve8x8 = 10,
};

// The class table a type code selects; 0 for code 5 and codes above 10.
u32 AnimControllerClassTable(u32 typeCode);

// Adds loadBase to the u32 at address, in place: the relocation step of the
// load constructors.
void RelocateOffsetWord(u32 address, u32 loadBase);

// One log line for a controller that loading refuses: its offset in the
// block, the block and why.
void LogRefusedController(u32 controller, u32 blockStart, u32 blockEnd, const std::string& why);

tol::LogCategoryId GetAnimLogCategory();

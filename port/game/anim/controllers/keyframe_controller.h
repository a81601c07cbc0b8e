#pragma once

// The four keyframe controller classes. They share the controller header
// (N channels at +8, M auxiliary channels, here planar items, at +12) and
// the presence flags (a nibble per channel and per planar item, then a bit
// per scalar track, here float channel, whose count S the caller's defaults
// record holds at +84). They differ in how one channel's data is found and
// in how key times and curves are stored:
//
//   class                        channel location              keys  curves
//   SequentialCubicController    walk of the lower channels    u16   end-matched cubic
//   IndexedCubicController       8-byte table, values x 4      u16   end-matched cubic
//   CompactPolyController        4-byte table (u16s), x 16     u8    full polynomial
//   IndexedPolyController        8-byte table, values x 16     u16   full polynomial
//
// The channel table (none for the sequential class) starts at +24, the
// presence flags follow it and the key stream follows them; every present
// sub-track has a key run there (loop length, key count, end times) and,
// but for the key-only switch sub-track, a value record in the value block
// at +20, both in walk order: channels (translation, rotation, scale,
// switch), planar items (offset, rotation, scale), float channels.
// End-matched records hold v, a, b per key and the closing v; polynomial
// ones c3, c2, c1, c0 per key and component.
//
// Every read is checked against the block the fix-up recorded for the
// controller (controller_extents.h): a sub-track that would read outside it
// is taken as absent, with everything after it in the walk; a controller
// no fix-up has seen reads as one with nothing animated.
//
// Class tables: slot 0 the destructor, 1 EvaluateAll, 2 to 4 the channel
// getters, 5 (the sequential class only) SeekChannel.

#include <string>
#include <type_traits>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/keyframe_sampling.h"
#include "port/generated/default/orvendrake_pch.h"

enum class KeyframeClass : u8 { kSequentialCubic, kIndexedCubic, kCompactPoly, kIndexedPoly };

inline constexpr KeyframeClass kKeyframeClasses[] = {KeyframeClass::kSequentialCubic, KeyframeClass::kIndexedCubic,
                                                     KeyframeClass::kCompactPoly, KeyframeClass::kIndexedPoly};

const char* KeyframeClassName(KeyframeClass c);

struct KeyframeLayout {
  u32 keyWidth;     // bytes per key time, loop length and key count
  u32 entryBytes;   // bytes per channel table entry, 0 without a table
  u32 valueUnit;    // bytes per unit of an entry's value offset
  bool polynomial;  // full polynomial records, else end-matched
  bool sequential;  // the sequential class's pose rules (see EvaluateAll)

  constexpr u32 KeyRunSize(u32 keys) const { return (2 + keys) * keyWidth; }
  constexpr u64 RecordSize(u32 components, u64 keys) const {
    return polynomial ? 16 * components * keys : 12 * components * keys + 4 * components;
  }
};

constexpr KeyframeLayout KeyframeLayoutOf(KeyframeClass c) {
  switch (c) {
    case KeyframeClass::kSequentialCubic:
      return {2, 0, 0, false, true};
    case KeyframeClass::kIndexedCubic:
      return {2, 8, 4, false, false};
    case KeyframeClass::kCompactPoly:
      return {1, 4, 16, true, false};
    case KeyframeClass::kIndexedPoly:
      return {2, 8, 16, true, false};
  }
  return {2, 0, 0, false, true};
}

template <KeyframeClass kClass>
struct KeyframeController : AnimController {
  static constexpr KeyframeLayout kLayout = KeyframeLayoutOf(kClass);
  using Key = std::conditional_t<kLayout.keyWidth == 1, u8, u16>;

  // Slot 1: every channel into poseOut, every planar item into planarOut,
  // every float channel into floatOut (only with floatMask and S > 0) and
  // every switch into bit 0 of its switchOut byte (set on even keys), in
  // one pass. An absent sub-track gets its default unless bit 0 of flags
  // keeps the output as it is; the sequential class also reads bit 1 (a
  // channel with nothing animated, its switch and its planar items keep
  // their outputs unless bits 0 and 1 are both clear; an animated channel's
  // absent parts get defaults unless only bit 0 is set), forms the segment
  // fraction with a refined reciprocal and normalises with the image's
  // half and three halves, and reads its float channels of loop length 0
  // from time 0. A set skip bit of floatMask leaves its float as it is. A
  // null output has its sub-tracks passed over and nothing written.
  void EvaluateAll(ChannelPose* poseOut, AuxChannelValue* planarOut, be<f32>* floatOut, u8* switchOut,
                   const AnimDefaults* defaults, f32 time, const ScalarMaskRecord* floatMask, u32 flags);

  // Slots 2 to 4: one channel (the low 8 bits of the index; nothing is
  // written for one not below N): its translation (x, y and z; the fourth
  // float kept), its normalised rotation, or all three parts with the scale
  // as the translation. An absent part copies the channel's 16-byte default.
  void GetChannelTranslation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time);
  void GetChannelRotation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time);
  void GetChannelTransform(ChannelPose* out, const AnimDefaults* pose, u32 channel, f32 time);

  // Slot 5 of the sequential class: moves the two cursor words (key stream
  // and value block addresses) past every sub-track of the channels below
  // `channel`, reading their nibbles from the presence word at `flags` on.
  // Answers 1, or 0 with both cursors as they were when the channel is not
  // below N or the walk would leave the controller's block.
  s32 SeekChannel(u32 flags, be<u32>* keyCursor, be<u32>* valueCursor,
                  u32 channel) requires(kClass == KeyframeClass::kSequentialCubic);

  // The load constructor: the class table into word 0, and the value
  // block's offset at +20 made an address.
  static void ConstructLoaded(u32 object, u32 loadBase);

  // Whether the controller (its value block already relocated) reads inside
  // [blockStart, blockEnd) as far as the load can tell: the channel table
  // and presence flags fit, the value block is aligned and inside, the
  // table's offsets point inside, and every channel and planar sub-track
  // has a key run of at least one key, end times that do not decrease and
  // a value record inside the block. The float channels are counted by the
  // caller (and with them the presence flags that the key stream follows):
  // the walk is tried after each size of up to kFloatWordsTried words more
  // than the fewest, and the floats are checked as they are read. False
  // with the reason in `why`.
  bool CheckLoaded(u32 blockStart, u32 blockEnd, std::string* why) const;
  static constexpr u64 kFloatWordsTried = 64;

 private:
  bool WalkLoaded(const LoadedExtent& extent, u32 blockStart, u64 presence, u64 keyStream, u32 values,
                  std::string* why) const;
};

using SequentialCubicController = KeyframeController<KeyframeClass::kSequentialCubic>;
using IndexedCubicController = KeyframeController<KeyframeClass::kIndexedCubic>;
using CompactPolyController = KeyframeController<KeyframeClass::kCompactPoly>;
using IndexedPolyController = KeyframeController<KeyframeClass::kIndexedPoly>;

static_assert(sizeof(IndexedPolyController) == sizeof(AnimController));
static_assert(std::is_trivially_copyable_v<SequentialCubicController>);

// The class table of each keyframe class, and the class of a table (false
// when it is none of the four).
u32 KeyframeClassTable(KeyframeClass c);
bool KeyframeClassOfTable(u32 table, KeyframeClass* c);

// The type code of each keyframe class.
constexpr AnimControllerType KeyframeTypeCode(KeyframeClass c) {
  switch (c) {
    case KeyframeClass::kSequentialCubic:
      return AnimControllerType::kSequentialCubic;
    case KeyframeClass::kIndexedCubic:
      return AnimControllerType::kIndexedCubic;
    case KeyframeClass::kCompactPoly:
      return AnimControllerType::kCompactPoly;
    case KeyframeClass::kIndexedPoly:
      return AnimControllerType::kIndexedPoly;
  }
  return AnimControllerType::kSequentialCubic;
}

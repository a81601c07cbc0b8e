#pragma once

// The list of animated model records some pieces own (the beam piece's end
// effects): new records wait in one pending slot and are committed to the
// front of the list; destroying the list destroys every record's model and
// frees the record. A record is made for one (slot, end reason) pair on its
// first selection, and its model follows the record's own frame matrix.

#include <cstddef>
#include <type_traits>

#include "port/game/world/scene_types/animated_model.h"
#include "port/generated/default/orvendrake_pch.h"

// A 112-byte record: an animated model whose two reserved words are the
// record's next and previous links.
struct AnimatedModelRecord {
  AnimatedModel animated;  // +0: +0 next, +4 previous, +8 state, +16 animation, +20 model
  be<u32> word28;          // +28
  be<f32> frame[16];       // +32: the matrix the model follows, translation row last
  be<u32> slot;            // +96: the beam variant
  be<u32> endReason;       // +100: 1 or 2
  u8 mode;                 // +104: 2, or 3 when committed with the flag; counted down once finished
  u8 padding105[7];        // +105

  static constexpr u32 kSize = 112;
  static AnimatedModelRecord& At(u32 record) { return *Translate<AnimatedModelRecord>(record); }
  be<u32>& next() { return animated.reserved0; }
  be<u32>& previous() { return animated.reserved1; }

  // Unlinked, stopped, no animation, no model, mode 0.
  static void Reset(u32 record);
  // The owned model destroyed; the record stays.
  static void ReleaseModel(u32 record) { AnimatedModel::ReleaseModel(record); }
};
static_assert(sizeof(AnimatedModelRecord) == AnimatedModelRecord::kSize);
static_assert(offsetof(AnimatedModelRecord, frame) == 32 && offsetof(AnimatedModelRecord, slot) == 96);
static_assert(offsetof(AnimatedModelRecord, endReason) == 100 && offsetof(AnimatedModelRecord, mode) == 104);
static_assert(std::is_trivially_copyable_v<AnimatedModelRecord>);

struct AnimatedModelList {
  be<u32> definitions;  // +0: where records' models come from; 0 makes none
  be<u32> head;         // +4
  be<u32> tail;         // +8
  be<u32> pending;      // +12: 0 for none
  be<s32> count;        // +16: records made and not yet retired
  u8 waiting;           // +20: the pending record keeps playing this frame; cleared by every commit
  u8 padding21[3];      // +21

  static AnimatedModelList& At(u32 list) { return *Translate<AnimatedModelList>(list); }

  // The pending record to the head of the list, rewound when its animation
  // had started; its mode is 2, or 3 with the flag.
  static void CommitPending(u32 list, u8 flag);
  // Commits, then destroys every record's model and frees the records.
  static void DestroyAll(u32 list);
  static void DestroyAllThunk(u32 list) { DestroyAll(list); }

  // The end-effect operations (beam_end_effects.cpp).
  // Shows the record of (slot, end reason 1 or 2) in the frame (a 64-byte
  // matrix): the same pair again only moves it; another pair commits the
  // pending record and takes its own out of the list, or makes it.
  static void Select(u32 list, u32 slot, u32 end_reason, u32 frame);
  // The listed record of the pair taken out of the list, else a new one
  // with its model (not linked); 0 for end reason 0, without definitions,
  // once 21 records were made, or when no memory is left.
  static u32 GetOrCreate(u32 list, u32 slot, u32 end_reason);
  // The model of the end-effect table of the record's end reason and slot,
  // following the record's frame.
  static void AttachRecordModel(u32 record, u32 definitions);
  // The pending record's and the listed records' models while shown.
  static void Draw(u32 list);
  // Once per frame: commits the pending record once it stops playing,
  // advances every record's animation, and retires finished records after
  // their grace frames while four or more were made.
  static void Update(u32 list);
  // Every word empty.
  static void Init(u32 list);
  // The 16-byte vector to the model of every started record: the pending
  // one first, then the list from its head.
  static void ApplyTransform(u32 list, u32 vector);
};
static_assert(sizeof(AnimatedModelList) == 24);
static_assert(offsetof(AnimatedModelList, pending) == 12 && offsetof(AnimatedModelList, waiting) == 20);
static_assert(std::is_trivially_copyable_v<AnimatedModelList>);

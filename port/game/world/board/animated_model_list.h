#pragma once

// The list of animated model records some pieces own (the beam piece's end
// effects): new records wait in one pending slot and are committed to the
// front of the list; destroying the list destroys every record's model and
// frees the record.

#include <cstddef>
#include <type_traits>

#include "port/game/world/scene_types/animated_model.h"
#include "port/generated/default/orvendrake_pch.h"

// A 112-byte record: an animated model whose two reserved words are the
// record's next and previous links.
struct AnimatedModelRecord {
  AnimatedModel animated;  // +0: +0 next, +4 previous, +8 state, +16 animation, +20 model
  u8 words28[20];          // +28
  u8 tableOn;              // +48: animation table on
  u8 padding49[55];        // +49
  u8 mode;                 // +104: 2, or 3 when committed with the flag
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
static_assert(offsetof(AnimatedModelRecord, tableOn) == 48 && offsetof(AnimatedModelRecord, mode) == 104);
static_assert(std::is_trivially_copyable_v<AnimatedModelRecord>);

struct AnimatedModelList {
  be<u32> word0;    // +0
  be<u32> head;     // +4
  be<u32> tail;     // +8
  be<u32> pending;  // +12: 0 for none
  be<s32> count;    // +16: kept by the operations that add and retire records
  u8 committed;     // +20: cleared by every commit
  u8 padding21[3];  // +21

  static AnimatedModelList& At(u32 list) { return *Translate<AnimatedModelList>(list); }

  // The pending record to the head of the list, rewound when its animation
  // had started; its mode is 2, or 3 with the flag.
  static void CommitPending(u32 list, u8 flag);
  // Commits, then destroys every record's model and frees the records.
  static void DestroyAll(u32 list);
  static void DestroyAllThunk(u32 list) { DestroyAll(list); }
  // Every word empty.
  static void Init(u32 list);
  // The 16-byte vector to the model of every started record: the pending
  // one first, then the list from its head.
  static void ApplyTransform(u32 list, u32 vector);
};
static_assert(sizeof(AnimatedModelList) == 24);
static_assert(offsetof(AnimatedModelList, pending) == 12 && offsetof(AnimatedModelList, committed) == 20);
static_assert(std::is_trivially_copyable_v<AnimatedModelList>);

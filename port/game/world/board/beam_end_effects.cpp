// The beam's end effect: where a traced beam ends, the beam piece shows one
// animated model per (variant, end reason) in a frame built from the end
// point and the end normal. The records live in the piece's animated model
// list, which selects, makes, draws and retires them.

#include <cstddef>

#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/rotated_frame.h"

namespace {

// The end reasons that show an effect, and the animation each plays.
constexpr u32 kEndOnPiece = 1;
constexpr u32 kEndStopped = 2;
constexpr u32 kEndOnPieceAnimation = 0x8836A4BD;
constexpr u32 kEndStoppedAnimation = 0xF7050A5B;
// More records than this are never made.
constexpr s32 kMostRecords = 21;
// Finished records are retired only while at least this many were made.
constexpr s32 kKeptRecords = 4;
constexpr u32 kFrameSize = 64;

AnimatedModelRecord& Record(u32 record) { return AnimatedModelRecord::At(record); }

}  // namespace

// Builds a frame whose first three rows come from the normal and whose last row is the end point,
// then hands it to the effect list with the beam's variant as the slot.
void BeamPiece::ShowEndEffect(u32 piece, u32 end_reason, const GuestVector4* point, const GuestVector4* normal) {
  // A normal without a frame shows no effect.
  GuestVector4 rows[3];
  if (!EndEffectRows(*normal, rows)) {
    return;
  }
  GuestStackFrame frame(kFrameSize + 16);
  // Rounds up to a multiple of 16, for example 0x1008 to 0x1010. This can skip up to 15 bytes,
  // which the 16 extra bytes of the stack frame make room for.
  const u32 matrix = (frame.address() + 15) & ~15u;
  GuestVector4* out = Translate<GuestVector4>(matrix);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = rows[i];
  }
  // The position row always gets w = 1, whatever w the point carries.
  out[3] = GuestVector4{point->x, point->y, point->z, 1.0f};
  AnimatedModelList::Select(piece + offsetof(BeamPiece, effects), At(piece).variant, end_reason, matrix);
}

// Makes the record for this slot and reason the pending one and refreshes its frame. Setting
// waiting tells the next Update that the effect is still wanted. Any other reason returns without
// setting it, so a pending effect is then committed.
void AnimatedModelList::Select(u32 list, u32 slot, u32 end_reason, u32 frame) {
  if (end_reason != kEndOnPiece && end_reason != kEndStopped) {
    return;
  }
  AnimatedModelList& l = At(list);
  u32 record = l.pending;
  const bool already = record != 0 && Record(record).slot == slot && Record(record).endReason == end_reason;
  // While the beam keeps ending the same way the record stays pending and only its frame moves;
  // its animation is not started again.
  if (already) {
    l.waiting = 1;
  } else {
    if (record != 0) {
      CommitPending(list, 0);
    }
    record = GetOrCreate(list, slot, end_reason);
    if (record == 0) {
      return;
    }
    l.pending = record;
    l.waiting = 1;
  }
  AnimatedModelRecord& r = Record(record);
  for (u32 i = 0; i < 16; ++i) {
    r.frame[i] = Load<f32>(frame + 4 * i);
  }
  // A state of 0 or less means there is no model to animate.
  if (already || r.animated.state <= 0) {
    return;
  }
  const u32 animation = end_reason == kEndOnPiece ? kEndOnPieceAnimation : kEndStoppedAnimation;
  if (r.animated.animationId == animation) {
    return;
  }
  AnimatedModel::StartAnimation(record, animation, kRepeatForever, 1);
}

// Looks for a listed record to use again before making a new one. It returns 0 for reason 0,
// without definitions, at the limit of 21 records or when allocation fails, so callers must check
// the result.
u32 AnimatedModelList::GetOrCreate(u32 list, u32 slot, u32 end_reason) {
  AnimatedModelList& l = At(list);
  const u32 definitions = l.definitions;
  if (end_reason == 0 || definitions == 0) {
    return 0;
  }
  for (u32 record = l.head; record != 0; record = Record(record).next()) {
    if (Record(record).slot == slot && Record(record).endReason == end_reason) {
      // The record leaves the list because it is about to become pending, and Draw and Update
      // handle the pending record separately. The count stays as it is, since it includes the
      // pending record.
      LinkedList::Unlink(list + offsetof(AnimatedModelList, head), record);
      return record;
    }
  }
  if (l.count >= kMostRecords) {
    return 0;
  }
  const u32 record = AllocateMemory(AnimatedModelRecord::kSize);
  if (record == 0) {
    return 0;
  }
  AnimatedModelRecord& r = Record(record);
  r.next() = 0;
  r.previous() = 0;
  r.animated.state = animated_model_state::kDetached;
  r.animated.ownTransform = 1;
  r.animated.animationId = kNoAnimation;
  r.animated.model = 0;
  r.slot = slot;
  r.endReason = end_reason;
  r.mode = 0;
  l.count = l.count + 1;
  // Slot and reason must be set by now, as they choose the model.
  AttachRecordModel(record, definitions);
  return record;
}

void AnimatedModelList::AttachRecordModel(u32 record, u32 definitions) {
  AnimatedModelRecord& r = Record(record);
  const u32 slot = r.slot;
  const u32 reason = r.endReason;
  // The tables hold one entry per beam variant.
  if (slot >= 4 || (reason != kEndOnPiece && reason != kEndStopped)) {
    return;
  }
  const BeamImageConstants& k = BeamImage();
  const u32 id = reason == kEndOnPiece ? u32{k.endEffectsA[slot]} : u32{k.endEffectsB[slot]};
  if (id != 0) {
    // The model is given the address of the frame inside the record, which Select fills after the
    // record has been made.
    AnimatedModel::AttachModel(record, definitions, id, record + offsetof(AnimatedModelRecord, frame));
  }
}

void AnimatedModelList::Draw(u32 list) {
  const AnimatedModelList& l = At(list);
  if (const u32 pending = l.pending; pending != 0 && Record(pending).animated.state >= 2) {
    DrawNodeChildren(Record(pending).animated.model);
  }
  for (u32 record = l.head; record != 0; record = Record(record).next()) {
    if (Record(record).animated.state >= 2) {
      DrawNodeChildren(Record(record).animated.model);
    }
  }
}

// Select has to run again before each Update to keep its effect pending, because waiting is
// cleared every time.
void AnimatedModelList::Update(u32 list) {
  AnimatedModelList& l = At(list);
  if (l.waiting == 0) {
    CommitPending(list, 0);
  }
  l.waiting = 0;
  if (const u32 pending = l.pending; pending != 0) {
    // A record without a model counts as finished at once.
    const u32 running = Record(pending).animated.state >= 2 ? AnimatedModel::UpdateAnimationState(pending) : 0u;
    if (running == 0) {
      CommitPending(list, 1);
    }
  }
  for (u32 record = l.head; record != 0;) {
    AnimatedModelRecord& r = Record(record);
    // The next link is read first because the record may be released below.
    const u32 next = r.next();
    const u32 running = r.animated.state >= 2 ? AnimatedModel::UpdateAnimationState(record) : 0u;
    if (running == 0) {
      // A finished record first counts its mode down, one per update, and is released only after
      // that. With five finished records at mode 0, two are released and three stay for
      // GetOrCreate to use again.
      if (r.mode != 0) {
        r.mode = static_cast<u8>(r.mode - 1);
      } else if (l.count >= kKeptRecords) {
        LinkedList::Unlink(list + offsetof(AnimatedModelList, head), record);
        ReleaseOwnedBuffer(record);
        l.count = l.count - 1;
      }
    }
    record = next;
  }
}

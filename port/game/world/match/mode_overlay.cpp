/*
 * Runs the overlay's models as a small state machine: mode 0 is closed, 1 opening, 2 open and 3
 * closing, and each slot's state uses the same numbers. Load creates one model per slot, Open and
 * Close start the clips, and Update moves slots and mode on once the clips have ended. The lane
 * setters, and whoever writes the meter, clock and action values, just store data that a later
 * Update turns into clips. The overlay's own lists hold the models, while slots merely refer to
 * them, and a slot without a model is skipped throughout.
 */
#include <algorithm>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_records.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

using namespace match_flow;

// ListsOf casts the overlay to an ObjectLists, which holds only while the three list heads sit at
// the same offsets in both types.
static_assert(offsetof(ModeOverlay, liveModels) == offsetof(ObjectLists, models));
static_assert(offsetof(ModeOverlay, pendingModels) == offsetof(ObjectLists, replacement));
static_assert(offsetof(ModeOverlay, instances) == offsetof(ObjectLists, instances));

// The block's three list heads are an object-list owner.
ObjectLists* ListsOf(ModeOverlay* overlay) { return reinterpret_cast<ObjectLists*>(overlay); }

f32 MinusOne() { return GetSideTuning().minusOne; }

u32 PlayerOf(u32 model) { return model != 0 ? u32{ModelObject::At(model).component} : 0u; }

// Does nothing without a player. Such a slot still gets through opening and closing, because
// IsBusy reports false for it.
void Play(u32 model, u32 clip, f32 rate, s32 repeat, f32 start = 0.0f) {
  if (const u32 player = PlayerOf(model); player != 0) {
    GuestVirtualCall<u32>(player, instance_group_slot::kPlay, clip, rate, MatchZero(), static_cast<u32>(repeat), start);
  }
}

// A missing player is not busy.
bool IsBusy(u32 model) {
  const u32 player = PlayerOf(model);
  // Only the low byte of the returned word carries the answer.
  return player != 0 && (GuestVirtualCall<u32>(player, instance_group_slot::kIsPlaying) & 0xFF) != 0;
}

// The length of the model's idle animation, from its first instance's
// definition; false when any step finds nothing.
bool IdleLength(u32 model, s32* length) {
  // The model must not be 0 here; callers test it first. The length is left untouched when the
  // result is false.
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return false;
  }
  const u32 definition = ::Load<u32>(instance + kRenderInstanceDefinitionOffset);
  const u32 animation = definition != 0 ? ResourceTable::FindById(definition, kIdleAnimation) : 0u;
  if (animation == 0) {
    return false;
  }
  *length = static_cast<s32>(GuestVirtualCall<u32>(animation, 8));
  return true;
}

// State 2 means that the opening clip has ended, so slots that are opening or closing do not count
// as shown.
bool Shown(const OverlaySlot& slot) { return slot.state == 2 && slot.model != 0u; }

// Every slot of a list of slot indices, up to its end value or any value
// past the slots.
template <typename F>
void ForListedSlots(u32 list, F&& f) {
  // The bound also ends a list that has no end value, after one entry per slot.
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    const u8 index = ::Load<u8>(list + i);
    if (index >= kSlotListEnd) {
      return;
    }
    f(index);
  }
}

}  // namespace

// Sets the list heads to empty without destroying anything, so it suits fresh memory. An overlay
// that holds models needs Clear, or they would be lost.
void ModeOverlay::Init(ModeOverlay* overlay) {
  overlay->liveModels = 0;
  overlay->pendingModels = 0;
  overlay->instances = 0;
  for (OverlaySlot& slot : overlay->slots) {
    slot.enabled = 1;
    slot.state = 0;
    slot.model = 0;
  }
  overlay->mode = 0;
}

void ModeOverlay::Load(ModeOverlay* overlay, u32 stage_scene) {
  // Releases the models of an earlier load before new ones are linked in.
  Clear(overlay);
  const u32 entry = IdTable::FindEntry(stage_scene, kOverlayChildEntry);
  ObjectLists::InstantiateGroup(Translate<ObjectLists>(overlay->address()), entry, stage_scene, 1, 0, 0);
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    CreateSlotModel(overlay, static_cast<s32>(i), stage_scene, &overlay->slots[i]);
  }
  // Both meters start full and the clock at 0, until new values are stored.
  overlay->firstMeterShown = MatchOne();
  overlay->secondMeterShown = MatchOne();
  overlay->actionsShown[0] = 0;
  overlay->actionsShown[1] = 0;
  overlay->actionCount[0] = 0;
  overlay->actionCount[1] = 0;
  overlay->clockFraction = MatchZero();
  // Pairs 0 to 3 belong to the first side and 4 to 7 to the second, so pair 5 is lane 1 of the
  // second side. Phase 1 waits for the lane to become available.
  for (u32 k = 0; k < kPairCount; ++k) {
    (k < 4 ? overlay->firstAvailable[k] : overlay->secondAvailable[k - 4]) = 0;
    overlay->pairPhase[k] = 1;
    (k < 4 ? overlay->firstPlaced[k] : overlay->secondPlaced[k - 4]) = 0;
  }
}

void ModeOverlay::CreateSlotModel(ModeOverlay* overlay, s32 index, u32 stage_scene, OverlaySlot* slot) {
  if (index < 0 || index >= static_cast<s32>(kOverlaySlotCount)) {
    return;
  }
  const u32 name = ::Load<u32>(OverlayModelNames() + 4 * static_cast<u32>(index));
  const u32 model = InstantiateByName(stage_scene, name, OverlayInstanceName());
  // Linked at the head of the live list, through which Clear later destroys it. On failure the
  // slot gets 0.
  if (model != 0) {
    ModelObject::At(model).next = overlay->liveModels.value();
    overlay->liveModels = model;
  }
  slot->model = model;
}

// Slots drop their references before the lists are destroyed, so none is left pointing at a
// destroyed model. Enabled flags go back to 1, so a caller that wants a slot disabled must say so
// after Load.
void ModeOverlay::Clear(ModeOverlay* overlay) {
  for (OverlaySlot& slot : overlay->slots) {
    slot.enabled = 1;
    slot.state = 0;
    slot.model = 0;
  }
  // Both model lists and the instances go; taking the pending list over the
  // live one would lose the live models.
  ObjectLists::DestroyAll(ListsOf(overlay));
  overlay->mode = 0;
}

void ModeOverlay::Destroy(ModeOverlay* overlay) {
  Clear(overlay);
  ObjectLists::DestroyAll(ListsOf(overlay));
}

void ModeOverlay::Draw(ModeOverlay* overlay) {
  if (overlay->mode == 0) {
    return;
  }
  for (const OverlaySlot& slot : overlay->slots) {
    // Tests the state and not the enabled flag: a slot disabled while open is still drawn until it
    // has closed.
    if (slot.state != 0 && slot.model != 0u) {
      DrawNodeChildren(slot.model);
    }
  }
}

void ModeOverlay::ApplyVector(ModeOverlay* overlay, const GuestVector4* vector) {
  // The callees take a guest address, so the vector has to lie in guest memory.
  const u32 v = tol::memory::HostToGuest(vector);
  for (const OverlaySlot& slot : overlay->slots) {
    if (slot.state == 0 || slot.model == 0u) {
      continue;
    }
    GuestVirtualCall<void>(slot.model, model_slot::kAdvance, 0u, v);
    const u32 instance = ModelObject::At(slot.model).firstInstance;
    const u32 definition = instance != 0 ? ::Load<u32>(instance + kRenderInstanceDefinitionOffset) : 0u;
    if (definition == 0) {
      continue;
    }
    // The count comes from the shared definition but the table from the instance, so a missing
    // table is tested separately, and so is each empty entry.
    const u32 count = ::Load<u32>(definition + kDefinitionAttachmentCountOffset);
    const u32 table = ::Load<u32>(instance + kRenderInstanceAttachmentTableOffset);
    for (u32 i = 0; table != 0 && i < count; ++i) {
      if (const u32 attachment = ::Load<u32>(table + 4 * i); attachment != 0) {
        GuestVirtualCall<void>(attachment, kAttachmentVectorSlot, v);
      }
    }
  }
}

void ModeOverlay::SetLaneAvailable(ModeOverlay* overlay, bool first, s32 lane, u8 value) {
  if (lane < 0 || lane >= 4) {
    return;
  }
  (first ? overlay->firstAvailable : overlay->secondAvailable)[lane] = value;
}

// The mark stays set until Update handles it in phase 2, so a placement made while an earlier one
// is still playing is shown afterwards.
void ModeOverlay::MarkLanePlaced(ModeOverlay* overlay, bool first, s32 lane) {
  if (lane < 0 || lane >= 4) {
    return;
  }
  (first ? overlay->firstPlaced : overlay->secondPlaced)[lane] = 1;
}

u8 ModeOverlay::SetClockEnabled(ModeOverlay* overlay, u8 value) {
  // Read by Open alone, so a change takes effect at the next opening.
  overlay->slots[kClockSlot].enabled = value;
  return value;
}

void ModeOverlay::SetFirstSideEnabled(ModeOverlay* overlay, u8 value) {
  ForListedSlots(SideSlotsFirst(), [&](u8 index) { overlay->slots[index].enabled = value; });
}

void ModeOverlay::SetSecondSideEnabled(ModeOverlay* overlay, u8 value) {
  ForListedSlots(SideSlotsSecond(), [&](u8 index) { overlay->slots[index].enabled = value; });
}

bool ModeOverlay::IsOpen(const ModeOverlay* overlay) { return overlay->mode == 2; }

void ModeOverlay::Open(ModeOverlay* overlay) {
  overlay->mode = 1;
  for (OverlaySlot& slot : overlay->slots) {
    // Slots still closing from an earlier Close are not restarted; only those at state 0 take
    // part.
    if (slot.state == 0 && slot.enabled != 0 && slot.model != 0u) {
      slot.state = 1;
      Play(slot.model, kOpenAnimation, MatchOne(), 0);
    }
  }
}

void ModeOverlay::Close(ModeOverlay* overlay) {
  // A second Close is ignored, so a closing clip is not restarted. Closing halfway through the
  // opening is allowed.
  if (overlay->mode == 0 || overlay->mode == 3) {
    return;
  }
  overlay->mode = 3;
  for (OverlaySlot& slot : overlay->slots) {
    if (slot.state != 0 && slot.model != 0u) {
      slot.state = 3;
      // Uses the same clip as Open, with the rate from MinusOne in place of one.
      Play(slot.model, kOpenAnimation, MinusOne(), 0);
    }
  }
}

// The request is a slot state: 1 opening, 2 settled, 3 closing. Update also passes 0 for a slot
// that has finished closing, and that plays nothing.
void OverlaySlot::PlayAnimation(s32 index, OverlaySlot* slot, s32 request) {
  const u32 model = slot->model;
  if (PlayerOf(model) == 0) {
    return;
  }
  // Gauges hold a still clip that SetGaugePosition moves, and plain slots loop their idle clip.
  // The first counter gets neither, because Update picks its clips from the action count.
  const bool gauge = index == kClockSlot || index == kFirstMeterSlot || index == kSecondMeterSlot;
  const bool plain = !gauge && index >= 0 && index <= 18 && index != kFirstCounterSlot;
  switch (request) {
    case 1:
      Play(model, kOpenAnimation, MatchOne(), 0);
      break;
    case 2:
      if (gauge) {
        s32 n = 0;
        if (IdleLength(model, &n)) {
          // Rate 0 holds the clip at the start position given, which is its full length.
          Play(model, kIdleAnimation, MatchZero(), kRepeatForever, static_cast<f32>(n));
        }
      } else if (plain) {
        Play(model, kIdleAnimation, MatchOne(), kRepeatForever);
      }
      break;
    case 3:
      Play(model, kOpenAnimation, MinusOne(), 0);
      break;
    default:
      break;
  }
}

void ModeOverlay::SetGaugePosition(ModeOverlay* overlay, s32 index, f32 fraction) {
  f32 f = fraction;
  // Clamped so that the position stays within the clip: with a length of 60, 0.25 gives 15 and 1.3
  // gives 60.
  if (f < MatchZero()) {
    f = MatchZero();
  }
  if (f > MatchOne()) {
    f = MatchOne();
  }
  if (index < 0 || index >= static_cast<s32>(kOverlaySlotCount)) {
    return;
  }
  const OverlaySlot& slot = overlay->slots[index];
  s32 n = 0;
  // Shown must come first, since IdleLength reads through the model without testing it.
  if (!Shown(slot) || !IdleLength(slot.model, &n)) {
    return;
  }
  ModelObject::SetTrackPosition(slot.model, static_cast<f32>(n) * f);
}

void ModeOverlay::Update(ModeOverlay* overlay) {
  // The mode as it was on entry; the slot loop compares against this copy, and the overlay's own
  // value changes after the loop.
  const s32 mode = overlay->mode;
  if (mode == 0) {
    return;
  }
  for (const OverlaySlot& slot : overlay->slots) {
    if (slot.state != 0 && slot.model != 0u && (ModelObject::At(slot.model).flags & model_flag::kShown) != 0) {
      GuestVirtualCall<void>(slot.model, model_slot::kUpdate);
    }
  }

  if (mode == 1 || mode == 3) {
    const s32 target = mode == 1 ? 2 : 0;
    // Stays true when no slot is in transition, so an overlay without models opens or closes in a
    // single update.
    bool done = true;
    for (u32 i = 0; i < kOverlaySlotCount; ++i) {
      OverlaySlot& slot = overlay->slots[i];
      if (slot.state != mode) {
        continue;
      }
      // A slot that lost its model would otherwise keep its transition state.
      if (slot.model == 0u) {
        slot.state = 0;
      } else if (IsBusy(slot.model)) {
        done = false;
      } else {
        // Each slot settles by itself, but the mode waits for the last one: with one clip still
        // running, others may be at state 2 while the mode is 1.
        slot.state = target;
        OverlaySlot::PlayAnimation(static_cast<s32>(i), &slot, target);
      }
    }
    if (done) {
      overlay->mode = target;
    }
  }

  // Placed after the slot loop, so a gauge that settled just now is moved from the end of its clip
  // to its real value in the same call.
  SetGaugePosition(overlay, kFirstMeterSlot, overlay->firstMeterShown);
  SetGaugePosition(overlay, kSecondMeterSlot, overlay->secondMeterShown);
  SetGaugePosition(overlay, kClockSlot, overlay->clockFraction);

  for (u32 k = 0; k < kPairCount; ++k) {
    const OverlaySlot& a = overlay->slots[kPairFirstSlot + k];
    const OverlaySlot& b = overlay->slots[kPairSecondSlot + k];
    be<s32>& phase = overlay->pairPhase[k];
    // Pairs rest while either half is not shown; the phase and a placement mark are kept for
    // later.
    if (!Shown(a) || !Shown(b) || phase > 5) {
      continue;
    }
    const u8 available = k < 4 ? overlay->firstAvailable[k] : overlay->secondAvailable[k - 4];
    u8& placed = k < 4 ? overlay->firstPlaced[k] : overlay->secondPlaced[k - 4];
    switch (phase) {
      case 0:
        phase = 1;
        break;
      case 1:
        // Goes through phase 4, which lasts one update, so a placement is first looked at in the
        // update after that.
        if (available != 0) {
          phase = 4;
          Play(a.model, kIdleAnimation, MatchZero(), kRepeatForever);
        }
        break;
      case 2:
        // Tested before availability: a lane that was placed and became unavailable at once plays
        // the placement first, returns to phase 2, and then releases.
        if (placed != 0) {
          placed = 0;
          phase = 3;
          Play(b.model, kIdleAnimation, MatchOne(), 0);
        } else if (available == 0) {
          placed = 0;
          phase = 5;
          Play(a.model, kReleaseAnimation, MatchOne(), 0);
        }
        break;
      case 3:
        if (!IsBusy(b.model)) {
          phase = 2;
          // Stops the second model at the start of its clip, ready for the next placement.
          Play(b.model, kIdleAnimation, MatchZero(), 0);
        }
        break;
      case 4:
        phase = 2;
        break;
      case 5:
        // The release clip has to end before the lane can be taken up again in phase 1.
        if (!IsBusy(a.model)) {
          phase = 1;
        }
        break;
      default:
        break;
    }
  }

  for (u32 k = 0; k < 2; ++k) {
    const OverlaySlot& slot = overlay->slots[k == 0 ? kFirstCounterSlot : kSecondCounterSlot];
    // A running clip blocks the next step, so a jump from 0 to 2 actions plays as two clips, one
    // after the other.
    if (!Shown(slot) || IsBusy(slot.model)) {
      continue;
    }
    be<s32>& shown = overlay->actionsShown[k];
    const s32 wanted = overlay->actionCount[k];
    if (wanted > shown) {
      // Raised before the clip is chosen, while the other branch lowers it afterwards. That way
      // the step between 1 and 2 uses the idle clip in both directions, and the step between 0 and
      // 1 the release clip. Steps above 2 play nothing.
      shown = shown + 1;
      if (shown == 1) {
        Play(slot.model, kReleaseAnimation, MinusOne(), 0);
      } else if (shown == 2) {
        Play(slot.model, kIdleAnimation, MinusOne(), 0);
      }
    } else if (wanted < shown) {
      if (shown == 1) {
        Play(slot.model, kReleaseAnimation, MatchOne(), 0);
      } else if (shown == 2) {
        Play(slot.model, kIdleAnimation, MatchOne(), 0);
      }
      shown = shown - 1;
    }
  }
}

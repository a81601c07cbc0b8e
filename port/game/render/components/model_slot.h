#pragma once

// One of the playfield mode's six model slots: the lists that own one named
// model of the playfield scene, the model, and its charge counter. The
// playfield fills, shows and draws it; the scene game mode plays its fixed
// clip on it.

#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct ModelSlot {
  ObjectLists objects;  // +0, owns the model
  be<u32> model;        // +12, or 0
  be<u32> limit;        // +16, most charges
  be<u32> count;        // +20
  be<f32> value;        // +24, the charge timer
  u8 flagA;             // +28, appearing: its clip was started and has not ended
  u8 flagB;             // +29, shown
  u8 locked;            // +30, charging
  u8 pad;

  static ModelSlot& At(u32 address) { return *Translate<ModelSlot>(address); }
  // Empty lists, no model, no charges; charging.
  static void Init(u32 slot);
  // The model goes with its lists.
  static void Destroy(u32 slot);
  // The scene's model of the name into the slot (model 0 when the scene has
  // none), the limit kept, no charges, charging, its charge track at 0.
  static void Fill(u32 slot, u32 scene, u32 name_id, u32 limit);
  // Shows or hides the model; nothing without one.
  static void SetVisible(u32 slot, u8 visible);
  static void Draw(u32 slot);
  // The model's charge track at the slot's value; nothing without a model
  // or a track animator.
  static void RefreshTrack(u32 slot);
  // One charge more while the count stays within the limit (signed).
  static void AddCharge(u32 slot) {
    ModelSlot& s = At(slot);
    if (static_cast<s32>(s.count.value() + 1) <= static_cast<s32>(s.limit.value())) {
      s.count = s.count + 1;
    }
  }
  // One charge less while the count stays non-negative (signed).
  static void RemoveCharge(u32 slot) {
    ModelSlot& s = At(slot);
    if (static_cast<s32>(s.count.value() - 1) >= 0) {
      s.count = s.count - 1;
    }
  }
  static void ClearLimit(u32 slot) { At(slot).limit = 0; }
  // The frame's charge step while the slot is shown and charging, then the
  // count shown on the model and the slot's enabled models updated.
  static void UpdateCharge(u32 slot);
  // Once the model's appearing clip has ended the slot counts as shown; a
  // shown slot puts its model's charge track at the value's share of the
  // track.
  static void ShowCharges(u32 slot, u32 value);
};
static_assert(sizeof(ModelSlot) == 32);
static_assert(offsetof(ModelSlot, model) == 12 && offsetof(ModelSlot, flagA) == 28);
static_assert(offsetof(ModelSlot, locked) == 30);
static_assert(std::is_trivially_copyable_v<ModelSlot>);

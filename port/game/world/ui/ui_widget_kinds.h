#pragma once

// The widget kinds beyond the base class, each typed by its four-character
// tag: the group (a container whose children inherit its transform and
// colour), the generic textured quad and the GORD kind with their 56-byte
// key tracks, the particle kind with its 100-byte keys and particle set,
// and the small kinds (message box, scissor, help, pointer). Every kind is
// built in place by the widget factory and destroyed without being freed.

#include <type_traits>

#include "port/game/world/ui/ui_widget.h"
#include "port/generated/default/orvendrake_pch.h"

struct UiGroupWidget {
  UiWidget base;          // +0
  be<u32> kindRecord;     // +260
  be<u32> children;       // +264: one widget (or 0) per child key of the kind record
  be<u32> unused268;      // +268
  be<f32> matrix[16];     // +272: local, or local x the parent's
  be<f32> colour[4];      // +336: effective channels 0..3
  be<f32> drawOrder;      // +352: effective draw-order value
  be<f32> cachedAngle;    // +356
  be<f32> cachedScaleX;   // +360
  be<f32> cachedScaleY;   // +364
  be<f32> cosine;         // +368
  be<f32> sine;           // +372
  be<f32> translationX;   // +376
  be<f32> translationY;   // +380
  be<u32> version;        // +384: 0 until built, then odd, +2 per rebuild
  be<u32> parentVersion;  // +388: the parent's version last combined
  u8 unused392[8];        // +392

  // guest 0x824270E0
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82427050: frees the child array; the children are destroyed
  // on their own, by DestroyChildren.
  static void Destroy(u32 widget, u32 flags);
  // guest 0x824273E8: the children through the factory, with its flag set.
  static void CreateChildrenFlagged(u32 widget);
  // guest 0x824272F0
  static void CreateChildren(u32 widget);
  // guest 0x82426F48: destroys and unregisters every child key's widget.
  static void DestroyChildren(u32 widget);
  // guest 0x82426300: clears the paused byte and resumes the children.
  static void Resume(u32 widget);
  // The last evaluation of its track, the paused byte, then every child
  // paused.
  static void Pause(u32 widget);
  // Marks the group shown; with `recurse` set its children are shown
  // first.
  static void SetShown(u32 widget, u8 recurse);
  // 400 and the children's sizes, groups within groups down to the nesting
  // bound of the layout's sizing.
  static u32 GetInstanceSize(u32 widget);
  // The two floats after the matrix into out[0] and out[1].
  static void GetFloatPair(u32 widget, u32 out);
  // guest 0x82426370: the children, then the state of the first key.
  static void Reset(u32 widget, u8 flag);
  // guest 0x82426478
  static void Hide(u32 widget, u8 flag);
  // guest 0x82426610
  static void RemoveFromDrawList(u32 widget, u8 flag);
  // guest 0x82426698
  static void InsertIntoDrawList(u32 widget, u8 flag);
  // guest 0x82426728
  static void AddToDrawList(u32 widget, u8 flag);
  // guest 0x824267E8
  static void SetLayout(u32 widget, u32 layout);
  // guest 0x82426860
  static void ClearOffsets(u32 widget);
  // guest 0x82426D58: the base play, then every child from the group's
  // stored frames when `recursion` is set.
  static void Play(u32 widget, f32 start, f32 loop, f32 end, u32 ease, s32 passes, u8 recursion);
  // guest 0x82426E00
  static void ResolveObjects(u32 widget);
  // guest 0x82426ED0: its transform first, so children see it finished.
  static void Refresh(u32 widget);
  // guest 0x82426C10
  static void RefreshVisibility(u32 widget);
  // guest 0x82426508: the group's own activation operation with 1.
  static u32 Activate(u32 widget);
  // guest 0x824267B8
  static u32 ReturnZero(u32 widget);
  // guest 0x824268E8: rebuilds the matrix only when the angle, the scale,
  // the translation or the parent's version changed; the colour and the
  // draw-order value every time.
  static void UpdateTransform(u32 widget);

  u32 ChildCount() const;
};
static_assert(sizeof(UiGroupWidget) == 400);
static_assert(offsetof(UiGroupWidget, children) == 264 && offsetof(UiGroupWidget, matrix) == 272);
static_assert(offsetof(UiGroupWidget, colour) == 336 && offsetof(UiGroupWidget, drawOrder) == 352);
static_assert(offsetof(UiGroupWidget, cosine) == 368 && offsetof(UiGroupWidget, version) == 384);
static_assert(offsetof(UiGroupWidget, parentVersion) == 388);
static_assert(std::is_trivially_copyable_v<UiGroupWidget>);
static_assert(offsetof(UiGroupWidget, matrix) + 48 == kGroupPositionX);

// guest 0x824267C0: the colour product the group's children inherit.
f32 ModulateColourChannel(f32 a, f32 b);

// The operations of the kinds with 56-byte keys (GNRC and GORD): one body
// each, registered under both kinds' guest addresses.
namespace UiKey56Widget {
// Plays between the frames of three keys; 1, or 0 after virtual +120.
u32 PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes, u32 recursion);
// Plays from the key at the current frame (truncated) to the key's.
u32 PlayToKey(u32 widget, u32 key_id, u32 ease);
// The track at the key's frame into `destination`; the widget's own shown
// word is copied.
u32 EvaluateAtKey(u32 widget, u32 destination, u32 key_id);
void EvaluateAtCurrentFrame(u32 widget);
}  // namespace UiKey56Widget

// One vertex of the generic kind's quad.
struct UiQuadVertex {
  be<f32> x, y, z, u, v;
  be<f32> colour[4];
};
static_assert(sizeof(UiQuadVertex) == 36);

struct UiGenericWidget {
  UiWidget base;             // +0
  UiKey56 stateB;            // +260: the whole evaluated key
  be<u32> kindRecord;        // +316
  UiQuadVertex vertices[4];  // +320: as the last draw built them
  be<u32> frontEndNode;      // +464: the layer view bound to kind record +40's key, or 0

  // guest 0x82425158
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82424BB0
  static u32 GetSize(u32 widget);
  // guest 0x82424CE8
  static void ResolveObjects(u32 widget);
  // guest 0x82424D30: one quad into the draw queue; 1, or 0 when not drawn.
  static u32 Draw(u32 widget);
  // The 56-byte-key operations (guest 0x824248A8, 0x82424A18, 0x82424BB8,
  // 0x82424C88 for GNRC; 0x82425328, 0x82425498, 0x82425638, 0x82425708 for
  // GORD), one body for both kinds.
  static u32 PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes,
                             u32 recursion) {
    return UiKey56Widget::PlayBetweenKeys(widget, start_key, loop_key, end_key, ease, passes, recursion);
  }
  static u32 PlayToKey(u32 widget, u32 key_id, u32 ease) { return UiKey56Widget::PlayToKey(widget, key_id, ease); }
  static u32 EvaluateAtKey(u32 widget, u32 destination, u32 key_id) {
    return UiKey56Widget::EvaluateAtKey(widget, destination, key_id);
  }
  static void EvaluateAtCurrentFrame(u32 widget) { UiKey56Widget::EvaluateAtCurrentFrame(widget); }
};
static_assert(sizeof(UiGenericWidget) == 468);
static_assert(offsetof(UiGenericWidget, kindRecord) == 316 && offsetof(UiGenericWidget, vertices) == 320);
static_assert(offsetof(UiGenericWidget, frontEndNode) == 464);
static_assert(std::is_trivially_copyable_v<UiGenericWidget>);

struct UiGordWidget {
  UiWidget base;       // +0
  UiKey56 stateB;      // +260
  be<u32> kindRecord;  // +316: {+0 track key, +4 object key, +8 linked key, +12 track, +16 object, +20 linked}

  // guest 0x824258A8
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82425630
  static u32 GetSize(u32 widget);
  // guest 0x82425768
  static void ResolveObjects(u32 widget);
  // guest 0x824257D0
  static u32 Draw(u32 widget);
  // The 56-byte-key operations (guest 0x824248A8, 0x82424A18, 0x82424BB8,
  // 0x82424C88 for GNRC; 0x82425328, 0x82425498, 0x82425638, 0x82425708 for
  // GORD), one body for both kinds.
  static u32 PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes,
                             u32 recursion) {
    return UiKey56Widget::PlayBetweenKeys(widget, start_key, loop_key, end_key, ease, passes, recursion);
  }
  static u32 PlayToKey(u32 widget, u32 key_id, u32 ease) { return UiKey56Widget::PlayToKey(widget, key_id, ease); }
  static u32 EvaluateAtKey(u32 widget, u32 destination, u32 key_id) {
    return UiKey56Widget::EvaluateAtKey(widget, destination, key_id);
  }
  static void EvaluateAtCurrentFrame(u32 widget) { UiKey56Widget::EvaluateAtCurrentFrame(widget); }
};
static_assert(sizeof(UiGordWidget) == 320);
static_assert(std::is_trivially_copyable_v<UiGordWidget>);

struct UiParticleWidget {
  UiWidget base;       // +0
  UiKey100 stateB;     // +260
  be<u32> kindRecord;  // +360: {+0 value key, +4 track key, +8 object key, +20 track, +24 object, +32 capacity}
  be<f32> timeStep;    // +364
  be<u32> particles;   // +368: the owned particle set, 0 for none

  // guest 0x82425FA0
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82425948
  static void Nop(u32 widget);
  // guest 0x82425950
  static u32 PlayBetweenKeys(u32 widget, u32 start_key, u32 loop_key, u32 end_key, u32 ease, s32 passes);
  // Plays from the key at the current frame (or the one the search ends
  // on) to the key's, once; resets the widget (its key-missing operation
  // with 1) when either is missing. 1 when it plays.
  static u32 PlayToKey(u32 widget, u32 key_id, u32 extra);
  // guest 0x82425C68
  static u32 GetSize(u32 widget);
  // guest 0x82425C70
  static u32 EvaluateAtKey(u32 widget, u32 destination, u32 key_id);
  // guest 0x82425D40
  static void EvaluateAtCurrentFrame(u32 widget);
  // guest 0x82425DA0
  static void ResolveObjects(u32 widget);
  // guest 0x82425DE8: the playing step, the time step from state B and,
  // while shown, one step of the particles.
  static void Update(u32 widget);
  // guest 0x82425EA0
  static u32 Draw(u32 widget);
  // guest 0x82425F10
  static void Destroy(u32 widget, u32 flags);
};
static_assert(sizeof(UiParticleWidget) == 372);
static_assert(offsetof(UiParticleWidget, kindRecord) == 360 && offsetof(UiParticleWidget, particles) == 368);
static_assert(std::is_trivially_copyable_v<UiParticleWidget>);

// The particle storage takes 16 bytes a particle; a capacity past this
// would not fit 32 bits.
inline constexpr u32 kMaxUiParticleCapacity = 0xFFFFFFFFu / 16;

struct UiMessageBoxWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: {+0 track key, +4 object key, +8 track, +12 object, +60 second key, +100 second object}

  // guest 0x824261D0
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82426178
  static void Destroy(u32 widget, u32 flags);
  // guest 0x82426090
  static u32 GetSize(u32 widget);
  // guest 0x82426098
  static u32 IsDrawable(u32 widget);
  // guest 0x82426118
  static void ResolveObjects(u32 widget);
};
static_assert(sizeof(UiMessageBoxWidget) == 264);

struct UiScissorWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: {+0 track key, +4 track}

  // guest 0x82427B30
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82427AD8
  static void Destroy(u32 widget, u32 flags);
  // guest 0x82427AC8
  static void DoNothing(u32 widget);
  // 264
  static u32 GetInstanceSize(u32 widget);
};
static_assert(sizeof(UiScissorWidget) == 264);

struct UiHelpWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: {+0 track key, +4 object key, +8 track, +12 object}

  // guest 0x82425298
  static u32 Construct(u32 memory, u32 definition);
  // guest 0x82425238
  static u32 GetSize(u32 widget);
  // guest 0x82425240
  static void Destruct(u32 widget, u32 flags);
};
static_assert(sizeof(UiHelpWidget) == 264);

// The pointer kind's kind record.
inline constexpr u32 kPointerKindRecord = 324;

// The base destructor's steps under a kind's own name; bit 0 of the flags
// frees the memory, as every deleting destructor does (the factory and
// the registry pass 0: a widget's memory is its layout's block).
void DestroyUiWidgetInPlace(u32 widget, u32 flags);

// The track under `key` in the data set's track index, or 0 when there is
// none or when the track's keys of `stride` bytes run past the loaded
// block that holds the track: the loader checks them at the smallest key
// size only.
u32 FindHeldTrack(u32 data_set, u32 key, u32 stride);

// Copies the first 40 bytes of the track's first key into the widget's
// state; a null track or one without keys copies nothing.
void CopyFirstKeyState(u32 widget, u32 track);

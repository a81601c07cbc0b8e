#pragma once

// Render views: keyed sets of up to 64 lights of shown render instances,
// plus one kind-4 light kept apart, chained in one list. One view is the
// current one, which shown instances add their lights to; the light-constant
// view is the one whose lights the material constants upload. Each entry
// keeps two vectors derived from its light's colour and intensity, redone
// whenever the entries change or the view becomes current.

#include <type_traits>

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

struct RenderViewEntry {
  be<f32> derived[4];  // +0: written by UpdateCameraData by the light's kind
  be<f32> colour[4];   // +16: colour and intensity, premultiplied for some kinds
  be<u32> sortClass;   // +32: entries stay in ascending order of it
  be<u32> record;      // +36: the light record; its first word is the kind
  be<u32> nodeMatrix;  // +40: world matrix of the light's node
  be<u32> instance;    // +44: its parameter values override the record's
};
static_assert(sizeof(RenderViewEntry) == 48);

// The light record, loaded with its model and used in place.
namespace light_record {
inline constexpr u32 kKind = 0;
inline constexpr u32 kValueA = 4;
inline constexpr u32 kValueB = 8;
inline constexpr u32 kExponent = 12;
inline constexpr u32 kShadowVector = 16;
inline constexpr u32 kPinRequest = 32;
inline constexpr u32 kNodeIndex = 36;
inline constexpr u32 kKindTwoVariant = 40;
}  // namespace light_record

struct RenderView {
  static constexpr u32 kMaxEntries = 64;
  static constexpr u32 kDefaultIdentifier = 0x72A0994B;
  static constexpr u32 kConstantSlotCount = 5;
  static constexpr u8 kNoSlot = 255;

  be<u32> identifier;                    // +0
  be<u32> entryCount;                    // +4
  be<u32> words[11];                     // +8: not the views' own (the viewer keeps its camera edit there)
  be<u32> kind4Record;                   // +52
  be<u32> reserved;                      // +56
  be<u32> kind4Instance;                 // +60
  RenderViewEntry entries[kMaxEntries];  // +64
  be<u32> next;                          // +0xC40
  u8 constantSlots[kConstantSlotCount];  // +0xC44: the light-constant cache's slots, 255 for none
  // +0xC49: entry 0 asked to be first and is not sorted. The light pinned
  // there is the view's shadow light: the batch draws pass the material
  // draw a shadow argument only while this is set.
  u8 pinnedFirst;
  u8 padding[6];

  // An empty view of the identifier. The derived and
  // colour vectors and the sort classes are left as they are.
  static void Init(u32 view, u32 identifier);
  // The first view of the identifier, or a new one (allocator A, 16-byte
  // aligned) pushed at the head of the list. 0 without memory; the new view
  // is not made current.
  static u32 FindOrCreate(u32 identifier);
  // The first view of the identifier, or 0 (RenderViewList::FindById).
  static u32 Find(u32 identifier);
  // Run once at game start: the default view, current and light-constant.
  static void CreateDefault();
  // Sorts the entries by sort class, all but entry 0 while it is pinned.
  static void SortEntries(u32 view);
  // qsort's comparator over two entries: class of a minus class of b.
  static s32 CompareEntries(u32 a, u32 b);
  static u32 EntrySortClass(u32 record);
  // guest 0x82405BC8: recomputes every used entry's colour and derived
  // vectors (view 0: none).
  static void UpdateCameraData(u32 view);
  // Adds one light of the instance without sorting. A kind-4 light is kept
  // apart (the last one wins), a full view drops the light, a pinned one
  // goes to entry 0 and pushes the others up. A light whose node index is
  // not below the instance's node count is refused with a log line.
  static void AddDrawable(u32 view, u32 instance, u32 drawable);
  // Adds every light of the instance's resource, re-sorts and recomputes
  // the entries. View 0: nothing.
  static void AddInstance(u32 view, u32 instance);
  // Takes every entry of the instance out of the view (and its kind-4
  // light), forgets the constant slots when anything went, and re-sorts.
  static void RemoveInstance(u32 view, u32 instance);
  // The view becomes current and light-constant, its entries recomputed.
  static void MakeCurrent(u32 view);
};
static_assert(offsetof(RenderView, kind4Record) == 52 && offsetof(RenderView, entries) == 64);
static_assert(offsetof(RenderView, next) == kRenderViewNextOffset);
static_assert(offsetof(RenderView, constantSlots) == 0xC44 && offsetof(RenderView, pinnedFirst) == 0xC49);
static_assert(sizeof(RenderView) == 3152);
static_assert(std::is_trivially_copyable_v<RenderView>);
inline constexpr u32 kRenderViewSize = sizeof(RenderView);

// The view fields the debug viewer reads: the entry count, and the port's
// placement of its camera-edit byte and the camera of its first layer
// record in the words the views leave alone.
inline constexpr u32 kRenderViewInstanceCountOffset = offsetof(RenderView, entryCount);
inline constexpr u32 kRenderViewCameraEditOffset = 8;
inline constexpr u32 kRenderViewLayerCameraOffset = 12;
// The camera's edit vector: the four floats after its first four words.
inline constexpr u32 kCameraEditVectorOffset = 16;

// What the entry computation and the default view take from the game data
// and the image.
struct RenderViewConstants {
  be<f32> weightSetting;     // +0: weight vector component 0, a setting of the game data
  be<f32> weightImage[2];    // +4: components 1 and 2
  be<f32> exponentScale;     // +12: K1
  be<f64> exponentBase;      // +16: K2
  be<f32> drawSettingValue;  // +24: what the default set-up gives the draw setting
  be<u32> padding;
};
static_assert(sizeof(RenderViewConstants) == 32);
RenderViewConstants& RenderViewData();
// The weight vector, built on first use behind bit 0 of its guard word.
be<f32>* RenderViewWeights();
be<u32>& RenderViewWeightGuard();
// A draw setting the default set-up fills.
be<f32>& RenderViewDrawSetting();

// The render context the item pools store with each item and ask for its
// sort value (slot 2 of its class table); the default set-up points it at
// the renderer's stateless default context.
be<u32>& SharedEffect();
u32 DefaultRenderContext();

namespace RenderViewList {
// The first view of the list with the identifier, or 0.
u32 FindById(u32 identifier);
// Unlinks every view of the identifier. A removed current view gives way to
// the list's head (0 for an empty list); a removed light-constant view to
// the current view. The views are freed at the end of the frame
// (FreeRemoved): items queued this frame still name them.
void RemoveById(u32 identifier);
// RenderView::RemoveInstance for every view, in list order.
void RemoveInstanceFromAll(u32 instance);
// Frees the views RemoveById took out of the list.
void FreeRemoved();
// The first view taken out and not yet freed, or 0; the others follow
// through their next words.
u32 RemovedViews();
}  // namespace RenderViewList

// The current render view, or 0.
u32 CurrentRenderView();
// The light-constant view, or 0.
inline be<u32>& CameraDataView() { return *Translate<be<u32>>(kSecondRenderView); }

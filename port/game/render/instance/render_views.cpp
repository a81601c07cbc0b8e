/*
 * Keeps the list of render views and the light entries inside each one. Lights enter through
 * AddInstance: AddDrawable files each light, SortEntries orders the entries by class, and
 * UpdateCameraData then reads each light's colour and intensity and derives its vectors. The
 * current view and the light-constant view are two separate words, moved by CreateDefault,
 * MakeCurrent and RemoveById. Removal has two stages: RemoveById moves a view onto a second list
 * that reuses its next word, and FreeRemoved later releases that list.
 */
#include "port/game/render/instance/render_views.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/crt/crt_math.h"
#include "platform/crt/crt_sort.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/lighting/material_params.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/port_addresses.h"

namespace {

// A list longer than this is taken as broken.
constexpr u32 kMaxViews = 4096;

RenderViewConstants MakeConstants() {
  RenderViewConstants c{};
  // Luminance weights; the first is the game data's setting.
  c.weightSetting = 0.299f;
  c.weightImage[0] = 0.587f;
  c.weightImage[1] = 0.114f;
  // With scale 1 and base 2 the factor UpdateEntry computes is 1 / 2^exponent, so exponent 3 gives
  // 0.125.
  c.exponentScale = 1.0f;
  c.exponentBase = 2.0;
  c.drawSettingValue = 1.0f;
  return c;
}

GuestGlobal<RenderViewConstants> g_constants("RenderViewConstants", MakeConstants());
GuestGlobal<std::array<be<f32>, 4>> g_weights("RenderViewWeights");
GuestGlobal<be<u32>> g_weight_guard("RenderViewWeightGuard");
GuestGlobal<be<f32>> g_draw_setting("RenderViewDrawSetting");
GuestGlobal<be<u32>> g_shared_effect("SharedEffect");
// Head of the removed list. It is chained through the same next word as the live list, so a view
// can be on only one of the two.
GuestGlobal<be<u32>> g_removed_views("RemovedRenderViews");

// The renderer's default render context: stateless, so its sort value is
// always 0 and applying it sets nothing. Least forms: its second to fourth
// operations record their calls (the fourth with its value).
u32 ContextDelete(u32 context, u32 /*flags*/) { return context; }
void ContextApplyDraw(u32 /*context*/) { tol::system::CallLog::Record("SharedEffect::ApplyDrawParameters"); }
u32 ContextSortValue(u32 /*context*/, u32 /*source*/) {
  tol::system::CallLog::Record("SharedEffect::ItemValue");
  return 0;
}
void ContextApply(u32 /*context*/, u32 value) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("SharedEffect::Apply {}", value));
  }
}
// Callers pick an operation by its position: the sort value is slot 2, at byte offset 8, so the
// order of the entries must not change.
const GuestClassTable<4> g_context_table("Default render context class",
                                         {GUEST_CLASS_ENTRY(ContextDelete), GUEST_CLASS_ENTRY(ContextApplyDraw),
                                          GUEST_CLASS_ENTRY(ContextSortValue), GUEST_CLASS_ENTRY(ContextApply)});
GuestGlobal<be<u32>> g_default_context("DefaultRenderContext");

RenderView& View(u32 view) { return *Translate<RenderView>(view); }
u32 NextOf(u32 view) { return Load<u32>(view + kRenderViewNextOffset); }

// Copies the weights once. After bit 0 of the guard is set, later changes to the constants no
// longer reach them; the guard's other bits are kept and the fourth component is not written.
void BuildWeights() {
  if ((g_weight_guard.get() & 1u) != 0) {
    return;
  }
  const RenderViewConstants& c = g_constants.get();
  auto& w = g_weights.get();
  w[0] = c.weightSetting;
  w[1] = c.weightImage[0];
  w[2] = c.weightImage[1];
  g_weight_guard.get() = g_weight_guard.get() | 1u;
}

// Each entry's light as the kind wants it: see UpdateCameraData.
void UpdateEntry(RenderViewEntry& e, u32 scratch) {
  const u32 record = e.record;
  MaterialParams::GetVector4(scratch, record, e.instance);
  const f32 p[4] = {Load<f32>(scratch), Load<f32>(scratch + 4), Load<f32>(scratch + 8), Load<f32>(scratch + 12)};
  // The unscaled colour is stored first; the kinds that premultiply overwrite its first three
  // components at the end.
  for (u32 i = 0; i < 4; ++i) {
    e.colour[i] = p[i];
  }
  const auto& w = g_weights.get();
  // Weighted sum of the colour before any scaling: colour (2, 4, 1) with weights (0.5, 0.25, 2)
  // gives 1 + 1 + 2 = 4.
  const f32 dot = (p[0] * f32{w[0]} + p[1] * f32{w[1]}) + p[2] * f32{w[2]};
  const u32 kind = Load<u32>(record + light_record::kKind);
  const s32 exponent = Load<s32>(record + light_record::kExponent);
  bool premultiply = true;
  // A kind-2 light with exponent 0 falls through to the square-root branch below. No branch writes
  // all four derived components; the others keep their earlier values.
  if (kind == 1 || (kind == 2 && exponent != 0)) {
    const RenderViewConstants& c = g_constants.get();
    const f32 power = static_cast<f32>(crt::pow(c.exponentBase, static_cast<f64>(static_cast<f32>(exponent))));
    const f32 q = f32{c.exponentScale} / power;
    // With scale 1, base 2, exponent 3 and intensity 3 this is 3 * 0.125 = 0.375. A negative
    // exponent raises the factor instead: -1 gives 2.
    e.derived[1] = p[3] * q;
    e.derived[2] = static_cast<f32>(exponent);
    e.derived[3] = dot;
    premultiply = false;
  } else if (kind == 2) {
    e.derived[3] = p[3] * std::sqrt(dot);
    premultiply = false;
  } else if (kind == 5) {
    e.derived[1] = Load<f32>(record + light_record::kValueA);
    e.derived[2] = Load<f32>(record + light_record::kValueB);
    e.derived[3] = p[3] * dot;
  } else {
    e.derived[0] = p[3] * dot;
  }
  if (premultiply) {
    // Scaled from the values just read, not from the stored colour, so repeated updates do not
    // multiply the intensity in twice. The fourth component stays the plain intensity.
    e.colour[0] = p[3] * p[0];
    e.colour[1] = p[3] * p[1];
    e.colour[2] = p[3] * p[2];
  }
}

}  // namespace

RenderViewConstants& RenderViewData() { return g_constants.get(); }
be<f32>* RenderViewWeights() { return g_weights.get().data(); }
be<u32>& RenderViewWeightGuard() { return g_weight_guard.get(); }
be<f32>& RenderViewDrawSetting() { return g_draw_setting.get(); }
be<u32>& SharedEffect() { return g_shared_effect.get(); }

// The context is one static object whose first word is its class table. That word is filled on the
// first call, and each call returns the same address.
u32 DefaultRenderContext() {
  const u32 object = g_default_context.address();
  if (g_default_context.get() == 0u) {
    g_default_context.get() = g_context_table.address();
  }
  return object;
}

void RenderView::Init(u32 view, u32 identifier) {
  RenderView& v = View(view);
  v.identifier = identifier;
  v.entryCount = 0;
  v.kind4Record = 0;
  v.reserved = 0;
  v.kind4Instance = 0;
  // Clears all 64 entries, not just the used ones, as the memory may hold anything.
  for (RenderViewEntry& e : v.entries) {
    e.record = 0;
    e.nodeMatrix = 0;
    e.instance = 0;
  }
  v.next = 0;
  for (u8& slot : v.constantSlots) {
    slot = kNoSlot;
  }
  v.pinnedFirst = 0;
}

u32 RenderView::Find(u32 identifier) { return RenderViewList::FindById(identifier); }

u32 RenderViewList::FindById(u32 identifier) {
  u32 walked = 0;
  // The cap ends the walk on a list that loops back on itself; the result is then 0, as for an
  // unknown identifier.
  for (u32 view = Load<u32>(kRenderViewListHead); view != 0 && walked < kMaxViews; view = NextOf(view), ++walked) {
    if (Load<u32>(view) == identifier) {
      return view;
    }
  }
  return 0;
}

u32 RenderView::FindOrCreate(u32 identifier) {
  if (const u32 view = Find(identifier); view != 0) {
    return view;
  }
  const u32 view = AllocateAligned(16, kRenderViewSize);
  if (view == 0) {
    return 0;
  }
  Init(view, identifier);
  // Init zeroes the next word, so the link to the old head has to be written after it and before
  // the head is replaced.
  View(view).next = Load<u32>(kRenderViewListHead);
  Store<u32>(kRenderViewListHead, view);
  return view;
}

void RenderView::CreateDefault() {
  SharedEffect() = DefaultRenderContext();
  be<u32>& flags = MatrixChangeFlags();
  // Replaces the whole word, so bits set earlier are lost; MakeCurrent, in contrast, only adds bit
  // 0.
  flags = 3;
  const u32 view = FindOrCreate(kDefaultIdentifier);
  // Without memory the set-up goes on with view 0: both view words become 0 and UpdateCameraData
  // returns at once.
  if (view == 0) {
    TOL_LOG_ERROR(RenderLog(), "no memory for the default render view");
  }
  Store<u32>(kCurrentRenderView, view);
  UpdateCameraData(view);
  flags = flags | 1u;
  CameraDataView() = view;
  RenderViewDrawSetting() = RenderViewData().drawSettingValue;
}

// Sorted ascending, the classes put unlisted kinds first, then kind 3, kind 2 without and with its
// variant, kind 1 and last kind 5. The variant word is read for kind 2 only.
u32 RenderView::EntrySortClass(u32 record) {
  switch (Load<u32>(record + light_record::kKind)) {
    case 3:
      return 2;
    case 1:
      return 5;
    case 5:
      return 6;
    case 2:
      return Load<u32>(record + light_record::kKindTwoVariant) != 0 ? 4 : 3;
    default:
      return 0;
  }
}

// The subtraction is unsigned and wraps before the cast. For the classes 0 to 6 that
// EntrySortClass gives, the sign is right: 2 against 5 gives -3.
s32 RenderView::CompareEntries(u32 a, u32 b) {
  return static_cast<s32>(Load<u32>(a + offsetof(RenderViewEntry, sortClass)) -
                          Load<u32>(b + offsetof(RenderViewEntry, sortClass)));
}
GUEST_FUNCTION(orv::addr::kRenderViewCompareEntries, RenderView::CompareEntries);

void RenderView::SortEntries(u32 view) {
  const RenderView& v = View(view);
  const u32 count = v.entryCount > kMaxEntries ? kMaxEntries : u32{v.entryCount};
  const u32 first = v.pinnedFirst != 0 ? 1 : 0;
  // At least two entries must be free to move: a count of 2 with entry 0 pinned leaves one, and
  // there is nothing to sort.
  if (count < first + 2) {
    return;
  }
  // The comparator is passed as a guest address, which is why CompareEntries is registered as a
  // guest function.
  crt::qsort(view + offsetof(RenderView, entries) + first * sizeof(RenderViewEntry), count - first,
             sizeof(RenderViewEntry), orv::addr::kRenderViewCompareEntries);
}

void RenderView::UpdateCameraData(u32 view) {
  if (view == 0) {
    return;
  }
  RenderView& v = View(view);
  const u32 count = v.entryCount > kMaxEntries ? kMaxEntries : u32{v.entryCount};
  if (count == 0) {
    return;
  }
  // Has to come before the loop, since UpdateEntry reads the weights without checking the guard.
  // An empty view returns earlier and leaves them unbuilt.
  BuildWeights();
  GuestStackFrame frame(32);
  // Rounding up to 16 skips at most 15 of the 32 bytes, which leaves room for the 16-byte vector.
  const u32 scratch = (frame.address() + 15) & ~15u;
  for (u32 i = 0; i < count; ++i) {
    UpdateEntry(v.entries[i], scratch);
  }
}
GUEST_FUNCTION(0x82405BC8, RenderView::UpdateCameraData);

void RenderViewList::RemoveById(u32 identifier) {
  // Address of the word that names the view being looked at, first the list head and then the
  // previous view's next word, so the head needs no special case.
  u32 link = kRenderViewListHead;
  u32 walked = 0;
  for (u32 view = Load<u32>(link); view != 0 && walked < kMaxViews; view = Load<u32>(link), ++walked) {
    if (Load<u32>(view) != identifier) {
      link = view + kRenderViewNextOffset;
      continue;
    }
    // The link is not advanced after an unlink, so the following view is read through the same
    // word and neighbouring matches both go.
    Store<u32>(link, NextOf(view));
    if (Load<u32>(kCurrentRenderView) == view) {
      // Read after the unlink, so the head is no longer this view. If the new head matches too,
      // the walk reaches it next and replaces it in turn.
      Store<u32>(kCurrentRenderView, Load<u32>(kRenderViewListHead));
    }
    // The light-constant view must not name a view about to be freed.
    if (CameraDataView() == view) {
      CameraDataView() = Load<u32>(kCurrentRenderView);
    }
    // The next word is reused only now that the live list has taken its old value. Views therefore
    // stand in this list in reverse order of removal.
    View(view).next = g_removed_views.get();
    g_removed_views.get() = view;
  }
}

void RenderViewList::FreeRemoved() {
  u32 view = g_removed_views.get();
  g_removed_views.get() = 0;
  for (u32 freed = 0; view != 0 && freed < kMaxViews; ++freed) {
    // Has to be read before the view's memory is released.
    const u32 next = NextOf(view);
    FreeMemory(view);
    view = next;
  }
}

u32 RenderViewList::RemovedViews() { return g_removed_views.get(); }

u32 CurrentRenderView() { return Load<u32>(kCurrentRenderView); }

void RenderView::AddDrawable(u32 view, u32 instance, u32 drawable) {
  RenderView& v = View(view);
  // Tested before the capacity check, so a full view still takes a kind-4 light.
  if (Load<u32>(drawable + light_record::kKind) == 4) {
    v.kind4Record = drawable;
    v.kind4Instance = instance;
    return;
  }
  if (v.entryCount >= kMaxEntries) {
    return;
  }
  const RenderInstance& r = RenderInstance::At(instance);
  const u32 node = Load<u32>(drawable + light_record::kNodeIndex);
  const u32 definition = r.definition;
  const u32 nodes = definition != 0 ? u32{Translate<RenderResource>(definition)->nodeCount} : 0u;
  // An instance without a definition counts as having 0 nodes, so its lights are refused here
  // rather than given a matrix address outside its array.
  if (node >= nodes) {
    TOL_LOG_WARN(RenderLog(), "render view {:08X}: light {:08X} names node {} of {}", view, drawable, node, nodes);
    return;
  }
  u32 index = v.entryCount;
  if (Load<u32>(drawable + light_record::kPinRequest) != 0) {
    // Copies from the top down so that no entry is overwritten before it has moved. The count is
    // below 64 here, so the highest index written is at most 63. A light pinned earlier moves to
    // entry 1 and is sorted like the rest from then on.
    for (u32 i = v.entryCount; i > 0; --i) {
      v.entries[i] = v.entries[i - 1];
    }
    v.pinnedFirst = 1;
    index = 0;
  }
  RenderViewEntry& e = v.entries[index];
  e.record = drawable;
  e.instance = instance;
  // A matrix takes 64 bytes, so node 2 lies 128 bytes into the instance's array.
  e.nodeMatrix = r.worldMatrices + node * 64;
  e.sortClass = EntrySortClass(drawable);
  v.entryCount = v.entryCount + 1;
}

void RenderView::AddInstance(u32 view, u32 instance) {
  if (view == 0 || instance == 0) {
    return;
  }
  const u32 definition = RenderInstance::At(instance).definition;
  if (definition != 0) {
    const RenderResource& d = *Translate<RenderResource>(definition);
    for (u32 i = 0; i < d.drawableCount; ++i) {
      const u32 drawable = Load<u32>(d.drawables + 4 * i);
      if (drawable != 0) {
        AddDrawable(view, instance, drawable);
      }
    }
  }
  SortEntries(view);
  UpdateCameraData(view);
}

void RenderView::RemoveInstance(u32 view, u32 instance) {
  RenderView& v = View(view);
  bool removed = false;
  if (v.kind4Instance == instance) {
    v.kind4Record = 0;
    v.kind4Instance = 0;
    removed = true;
  }
  u32 count = v.entryCount > kMaxEntries ? kMaxEntries : u32{v.entryCount};
  // The index stays put after a removal because the next entry has moved into its place: with
  // owners A, A, B, removing A takes index 0 twice.
  for (u32 i = 0; i < count;) {
    if (v.entries[i].instance != instance) {
      ++i;
      continue;
    }
    for (u32 j = i; j + 1 < count; ++j) {
      v.entries[j] = v.entries[j + 1];
    }
    // A pinned light can only stand at entry 0, so the pin ends when that entry goes.
    if (i == 0) {
      v.pinnedFirst = 0;
    }
    --count;
    removed = true;
  }
  v.entryCount = count;
  if (removed) {
    for (u8& slot : v.constantSlots) {
      slot = kNoSlot;
    }
  }
  // The vectors are not recomputed, as they move along with their entries.
  SortEntries(view);
}

void RenderViewList::RemoveInstanceFromAll(u32 instance) {
  u32 walked = 0;
  for (u32 view = Load<u32>(kRenderViewListHead); view != 0 && walked < kMaxViews; view = NextOf(view), ++walked) {
    RenderView::RemoveInstance(view, instance);
  }
}

void RenderView::MakeCurrent(u32 view) {
  Store<u32>(kCurrentRenderView, view);
  // Picks up changes to the lights since the last update; for view 0 it does nothing.
  UpdateCameraData(view);
  CameraDataView() = view;
  MatrixChangeFlags() = MatrixChangeFlags() | 1u;
}

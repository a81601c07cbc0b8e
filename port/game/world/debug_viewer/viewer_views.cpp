/*
 * Keeps the debug viewer's list of render views and rebuilds its object menu from the loaded
 * object groups. Views are keyed by a hash of their name; the id array in the viewer and the label
 * array here run in parallel, so adding and removing must change both at the same index. The
 * object menu is thrown away and built anew on each rebuild. Other code can ask for that through a
 * pending flag, which a later call picks up and clears.
 */
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/callback_entry.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_menu_text.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/generated/default/port_addresses.h"

namespace {

const PropertyMenuText g_object_menu_title("DebugViewer object menu title", "Objects");
GuestGlobal<u8> g_rebuild_pending("DebugViewer object menu rebuild pending");
// The label copies the views own, by index of the view list; 0 where the
// label is a fixed text.
GuestGlobal<std::array<be<u32>, kViewerMaxViews>> g_view_labels("DebugViewer view labels");

be<u32>& ViewLabel(u32 i) { return g_view_labels.get()[i]; }

// Returns a guest copy including the terminator, or 0 when allocation fails; the caller must free
// it.
u32 CopyText(u32 text) {
  const size_t length = std::strlen(Translate<const char>(text));
  const u32 copy = AllocateMemory(static_cast<u32>(length + 1));
  if (copy != 0) {
    std::memcpy(Translate<char>(copy), Translate<const char>(text), length + 1);
  }
  return copy;
}

u32 NameIdOf(u32 name) {
  return HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<const char>(name))), kNameSeed);
}

// Does no range check: the caller must make sure that the group array exists and that i is below
// the group count.
ViewerObjectGroup* Group(const DebugViewer& v, s32 i) {
  return Translate<ViewerObjectGroup>(v.groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
}

}  // namespace

u32 CallbackEntry::Construct(u32 entry, u32 name, u32 colour, u32 action, u32 argument, u32 context) {
  PropertyActionNode::Construct(entry, name, action, argument, context);
  CallbackEntry& e = At(entry);
  e.node.node.item.colour = colour;
  e.index = 0;
  e.amount = 0.0f;
  return entry;
}

// A name whose id is already listed only makes that view current. With a full list and a new name,
// nothing changes.
void DebugViewer::AddView(u32 name) {
  DebugViewer& v = *CurrentDebugViewer();
  const u32 id = NameIdOf(name);
  if (const s32 i = FindViewIndex(id); i >= 0) {
    SetCurrentViewById(v.viewIds[static_cast<u32>(i)]);
    return;
  }
  if (v.viewCount >= kViewerMaxViews) {
    return;
  }
  RenderView::FindOrCreate(id);
  SetCurrentViewById(id);
  if (v.viewEntry != 0) {
    GuestStackFrame frame(sizeof(ScriptValue));
    ScriptValue* value = Translate<ScriptValue>(frame.address());
    value->Construct(id, ScriptType::UInt);
    PropertyEnumItem::AddOption(v.viewEntry, name, value);
    value->Release();
  }
  v.viewIds[v.viewCount] = id;
  // The slot starts as not owned; AddViewWithOwnLabel stores its copy there after this returns.
  ViewLabel(v.viewCount) = 0;
  v.viewCount = v.viewCount + 1;
}

void DebugViewer::AddViewWithOwnLabel(u32 name) {
  DebugViewer& v = *CurrentDebugViewer();
  // In both cases AddView stores no new label, so a copy would have no owner.
  if (FindViewIndex(NameIdOf(name)) >= 0 || v.viewCount >= kViewerMaxViews) {
    AddView(name);
    return;
  }
  const u32 label = CopyText(name);
  if (label == 0) {
    AddView(name);
    return;
  }
  const u32 before = v.viewCount;
  AddView(label);
  // A grown count shows that the view was appended at index `before`, so that slot takes ownership
  // of the copy.
  if (v.viewCount > before) {
    ViewLabel(before) = label;
  } else {
    FreeMemory(label);
  }
}

void ReleaseViewLabels() {
  // Goes through all slots, not just those below the view count, and zeroes each freed one so that
  // a repeated call frees nothing twice.
  for (u32 i = 0; i < kViewerMaxViews; ++i) {
    if (const u32 label = ViewLabel(i); label != 0) {
      FreeMemory(label);
      ViewLabel(i) = 0;
    }
  }
}

void DebugViewer::RemoveView(u32 name) {
  DebugViewer& v = *CurrentDebugViewer();
  const u32 id = NameIdOf(name);
  const s32 i = FindViewIndex(id);
  if (i < 0) {
    return;
  }
  if (v.viewEntry != 0) {
    PropertyEnumItem::RemoveOption(v.viewEntry, name);
  }
  // Read before the shift below overwrites this slot.
  const u32 label = ViewLabel(static_cast<u32>(i));
  // Closes the gap in both arrays. With 4 views and index 1 removed, 2 moves to 1 and 3 to 2; slot
  // 3 is then cleared so that its label isn't owned twice.
  for (u32 k = static_cast<u32>(i); k + 1 < v.viewCount; ++k) {
    v.viewIds[k] = v.viewIds[k + 1];
    ViewLabel(k) = ViewLabel(k + 1);
  }
  ViewLabel(v.viewCount - 1) = 0;
  if (label != 0) {
    FreeMemory(label);
  }
  v.viewCount = v.viewCount - 1;
  RenderViewList::RemoveById(id);
  // The next current view is whatever the menu entry's value holds after the option is gone, or id
  // 0 without an entry or value.
  const u32 slot = v.viewEntry != 0 ? Translate<PropertyEnumItem>(v.viewEntry)->valueSlot.value() : 0u;
  SetCurrentViewById(slot != 0 ? static_cast<u32>(Translate<ScriptValue>(slot)->ToInt()) : 0u);
}

void DebugViewer::RebuildObjectMenu() {
  DebugViewer* v = CurrentDebugViewer();
  // A missing setting counts as zero, so updates are then disabled for the models' components.
  const bool objects_idle = v->updateGroups == 0 || Translate<ScriptValue>(v->updateGroups)->ToInt() == 0;
  u8 was_open = 0;
  if (v->objectMenu != 0) {
    // Saved before the page is destroyed, so that the new menu can reopen in the same state.
    was_open = Translate<PropertyPage>(v->objectMenu)->isOpen;
    property_call::Destroy(v->objectMenu, 1);
    v->objectMenu = 0;
  }
  for (auto& s : v->statistics) {
    s = 0;
  }
  if (const u32 page = AllocateMemory(sizeof(PropertyPage)); page != 0) {
    v->objectMenu = PropertyPage::Construct(page, g_object_menu_title.address());
  }
  GuestStackFrame label_frame(kViewerLabelSize);
  char* label = Translate<char>(label_frame.address());
  for (s32 i = 0; i < v->groupCount && v->groups != 0; ++i) {
    ViewerObjectGroup* g = Group(*v, i);
    if (g->name == 0) {
      continue;
    }
    const u32 key_word = g->definition != 0 ? Load<u32>(g->definition) : 0u;
    // Longer text is cut to leave one byte for the terminator, which format_to_n does not write. A
    // group "crates" with key word 7 gives "crates (7)".
    const auto r = fmt::format_to_n(label, kViewerLabelSize - 1, "{} ({})", Translate<const char>(g->name), key_word);
    *r.out = '\0';
    // An entry no object menu holds would never be freed: without the menu
    // none is made.
    const u32 entry = v->objectMenu != 0 ? AllocateMemory(sizeof(CallbackEntry)) : 0u;
    // Skips the whole group, including the disabling of its models' controllers.
    if (entry == 0) {
      continue;
    }
    PropertyActionNode::ConstructForObject(entry, label_frame.address(), g->definition);
    // CallbackEntry::Construct isn't used here, so its own two fields are set by hand.
    CallbackEntry::At(entry).index = 0;
    CallbackEntry::At(entry).amount = 0.0f;
    PropertyPage::AddItem(v->objectMenu, entry);
    // The cap ends the walk even if the list is linked in a circle; the instance list below gets a
    // fresh count.
    u32 walked = 0;
    for (u32 o = g->lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
      const ModelObject& model = ModelObject::At(o);
      AddInstanceEntry(entry, model.firstInstance, o);
      if (objects_idle && model.component != 0) {
        ViewerControllerUpdatesDisabled(model.component);
      }
      o = model.next;
    }
    walked = 0;
    for (u32 r2 = g->lists.instances; r2 != 0 && walked < kViewerMaxListObjects; ++walked) {
      // These instances are listed without a model, hence the 0 where the loop above passes the
      // model's address.
      AddInstanceEntry(entry, r2, 0);
      r2 = Load<u32>(r2 + kRenderInstanceNextOffset);
    }
    v = CurrentDebugViewer();
  }
  if (v->objectMenu != 0) {
    Translate<PropertyPage>(v->objectMenu)->isOpen = was_open != 0 ? 1 : 0;
  }
}

void RequestObjectMenuRebuild() { g_rebuild_pending.get() = 1; }

void RunPendingObjectMenuRebuild() {
  if (g_rebuild_pending.get() != 0) {
    // Cleared before the rebuild, so a request made while it runs stays pending for the next call.
    // Several requests before one call cause a single rebuild.
    g_rebuild_pending.get() = 0;
    DebugViewer::RebuildObjectMenu();
  }
}

#include "port/game/render/instance/render_views.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {
// A list longer than this is taken as broken.
constexpr u32 kMaxViews = 4096;

u32 NextOf(u32 view) { return Load<u32>(view + kRenderViewNextOffset); }
}  // namespace

u32 RenderView::Find(u32 identifier) {
  u32 walked = 0;
  for (u32 view = Load<u32>(kRenderViewListHead); view != 0 && walked < kMaxViews; view = NextOf(view), ++walked) {
    if (Load<u32>(view) == identifier) {
      return view;
    }
  }
  return 0;
}

u32 RenderView::GetOrCreate(u32 identifier) {
  if (const u32 view = Find(identifier); view != 0) {
    return view;
  }
  tol::system::CallLog::Record("RenderView::GetOrCreate");
  const u32 view = AllocateAligned(16, kRenderViewSize);
  if (view == 0) {
    return 0;
  }
  tol::memory::Fill(view, 0, kRenderViewSize);
  Store<u32>(view, identifier);
  Store<u32>(view + kRenderViewNextOffset, Load<u32>(kRenderViewListHead));
  Store<u32>(kRenderViewListHead, view);
  return view;
}

void RenderViewList::RemoveById(u32 identifier) {
  u32 link = kRenderViewListHead;
  u32 walked = 0;
  for (u32 view = Load<u32>(link); view != 0 && walked < kMaxViews; view = Load<u32>(link), ++walked) {
    if (Load<u32>(view) != identifier) {
      link = view + kRenderViewNextOffset;
      continue;
    }
    Store<u32>(link, NextOf(view));
    // No current-view word may keep naming a freed view.
    for (u32 word : {kCurrentRenderView, kSecondRenderView}) {
      if (Load<u32>(word) == view) {
        Store<u32>(word, 0);
      }
    }
    FreeMemory(view);
    return;
  }
}

u32 CurrentRenderView() { return Load<u32>(kCurrentRenderView); }

void RenderView::AddInstance(u32 /*view*/, u32 /*instance*/) { tol::system::CallLog::Record("RenderView::AddInstance"); }

void RenderViewList::RemoveInstance(u32 /*instance*/) { tol::system::CallLog::Record("RenderViewList::RemoveInstance"); }

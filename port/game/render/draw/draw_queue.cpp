#include "port/game/render/draw/draw_queue.h"

#include "kit/system/call_log.h"

namespace {
GuestGlobal<DrawQueueContext> g_render_context("DrawQueueContext");
const GuestGlobal<be<u32>> g_count(kDrawQueueCount);
// Set once a frame's queue was found full, so that it says so once.
GuestGlobal<u8> g_overflow_told("DrawQueueOverflowTold");
GuestGlobal<be<u32>> g_queued_total("DrawQueueQueuedTotal");
}  // namespace

DrawQueueContext& RenderContext() { return g_render_context.get(); }

void DrawQueue::CreateShaders() { tol::system::CallLog::Record("DrawQueue::CreateShaders"); }

void DrawQueue::BeginFrame() {
  g_count.get() = 0;
  g_overflow_told.get() = 0;
}

// The items' vertex buffers and shaders come with the draw code; until then
// a flush only empties the queue.
void DrawQueue::Flush() { g_count.get() = 0; }

// guest 0x8242CF90
void DrawQueue::AddItem(u32 word_a, u32 word_b, u32 layout, u32 widget) {
  const u32 count = g_count.get();
  // The game appended without a bound; past its last item lies the world
  // matrix.
  if (count >= kDrawQueueCapacity) {
    if (g_overflow_told.get() == 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "The draw queue is full ({} items); further items are dropped", count);
      g_overflow_told.get() = 1;
    }
    return;
  }
  DrawQueueItem& item = *Translate<DrawQueueItem>(kDrawQueueItems + count * sizeof(DrawQueueItem));
  tol::memory::Copy(kDrawQueueItems + count * sizeof(DrawQueueItem), kDrawQueueWorldMatrix, sizeof(item.world));
  item.kind = kDrawQueueWidgetItem;
  item.wordA = word_a;
  item.wordB = word_b;
  item.layout = layout;
  item.widget = widget;
  g_count.get() = count + 1;
  g_queued_total.get() = g_queued_total.get() + 1;
}
GUEST_FUNCTION(0x8242CF90, DrawQueue::AddItem);

u32 DrawQueue::Count() { return g_count.get(); }

u32 DrawQueue::QueuedTotal() { return g_queued_total.get(); }

const DrawQueueItem& DrawQueue::Item(u32 index) {
  return *Translate<DrawQueueItem>(kDrawQueueItems + index * sizeof(DrawQueueItem));
}

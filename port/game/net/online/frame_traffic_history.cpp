/*
 * Keeps a ring of traffic entries in guest memory, with the cursor stored as an address. Counts go
 * to the entry under the cursor; closing a frame folds its byte total into the peak and moves the
 * cursor on. The next entry may still hold counts from 200 frames before, so BeginFrame has to run
 * before anything is added.
 */
#include "port/game/net/online/frame_traffic_history.h"

#include <cstring>

namespace {

using R = FrameTrafficHistoryRecord;

u32 EntryAddress(u32 history, u32 index) { return history + index * sizeof(FrameTrafficEntry); }

// The cursor, when it names one of the history's own entries.
FrameTrafficEntry* Current(u32 history) {
  // The cursor must lie within the 4000 bytes of entries and on a 20-byte boundary; otherwise
  // callers get null and leave the counters alone.
  const u32 current = R::At(history).current;
  if (current < history || current >= history + sizeof(R::frames) ||
      (current - history) % sizeof(FrameTrafficEntry) != 0) {
    return nullptr;
  }
  return Translate<FrameTrafficEntry>(current);
}

}  // namespace

u32 FrameTrafficHistory::Construct(u32 history) {
  R& h = R::At(history);
  std::memset(h.frames, 0, sizeof(h.frames));
  h.frameCount = 0;
  h.peakBytes = 0;
  h.current = history;
  return history;
}

void FrameTrafficHistory::BeginFrame(u32 history) {
  if (FrameTrafficEntry* e = Current(history)) {
    for (be<u32>& c : e->counters) c = 0;
  }
}

void FrameTrafficHistory::AddToCounter1(u32 history, u32 amount) {
  if (FrameTrafficEntry* e = Current(history)) e->counters[1] = e->counters[1] + amount;
}

u32 FrameTrafficHistory::TotalBytes(u32 entry) {
  const FrameTrafficEntry& e = *Translate<FrameTrafficEntry>(entry);
  // Starting at 7 rounds up: 8 bits give 15 / 8 = 1 byte, 9 bits give 16 / 8 = 2. No bits give 0,
  // which is raised to 1 below.
  u32 bits = 7;
  for (const be<u32>& c : e.counters) bits += c;
  const u32 bytes = bits / 8;
  return bytes != 0 ? bytes : 1;
}

void FrameTrafficHistory::Summarize(u32 summary, u32 entry) {
  for (u32 i = 0; i < 7; ++i) Store<u32>(summary + 4 * i, 0);
  Store<u32>(summary, TotalBytes(entry));
}

void FrameTrafficHistory::EndFrame(u32 history) {
  R& h = R::At(history);
  if (Current(history) != nullptr) {
    const u32 total = TotalBytes(h.current);
    if (total > h.peakBytes) h.peakBytes = total;
  }
  // Counted even without a valid cursor, which the next line then sets right from the count.
  h.frameCount = h.frameCount + 1;
  h.current = EntryAddress(history, h.frameCount % R::kFrames);
}

void FrameTrafficHistory::Destroy(u32) {}

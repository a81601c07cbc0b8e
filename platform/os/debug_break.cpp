/*
 * Counts debug breaks in an atomic counter shared by all threads and sends break notices and guest
 * text to the kit's log; neither call stops the caller.
 */
#include "platform/os/debug_break.h"

#include <atomic>
#include <string>

#include "kit/core/guest_memory.h"

#include "kit/host/logging.h"

namespace {
std::atomic<tol::u32> g_breaks{0};
// Debug texts are shader sources and messages: a build buffer at most.
constexpr tol::u32 kMaxDebugText = 16384;
}  // namespace

void PlatformDebugBreak() {
  g_breaks.fetch_add(1, std::memory_order_relaxed);
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Debug break requested; no debugger, continuing");
}

tol::u32 PlatformDebugBreakCount() { return g_breaks.load(std::memory_order_relaxed); }

void PlatformOutputDebugString(tol::u32 text) {
  if (text == 0) {
    return;
  }
  std::string line;
  const char* p = tol::memory::Translate<const char>(text);
  // The size test comes first, so a text without a terminator is cut at 16384 characters and
  // nothing beyond them is read.
  while (line.size() < kMaxDebugText && p[line.size()] != '\0') {
    line.push_back(p[line.size()]);
  }
  TOL_LOG_INFO(tol::GetKitLogCategory(), "Debug output: {}", line);
}

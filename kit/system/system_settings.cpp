/*
 * Holds the region and language codes the title can ask for, each in its own atomic, so setters
 * and queries may run on different threads without a lock.
 */
#include "kit/system/system_settings.h"

#include <atomic>

#include "kit/system/call_log.h"

namespace tol::kernel {

namespace {

std::atomic<u32> g_region{kGameRegionNorthAmerica};
std::atomic<u32> g_language{kLanguageEnglish};

}  // namespace

void SetGameRegion(u32 region) { g_region = region; }
void SetLanguage(u32 language) { g_language = language; }

u32 XGetGameRegion() {
  system::CallLog::Record("XGetGameRegion");
  return g_region;
}

u32 XGetLanguage() {
  system::CallLog::Record("XGetLanguage");
  return g_language;
}

}  // namespace tol::kernel

/*
 * Forwards time, language, command-line and launch requests to the kernel layer, converting
 * arguments where needed. Sleeping uses the host's own thread library instead. No state is kept
 * here.
 */
#include "platform/os/system_info.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "kit/core/guest_memory.h"
#include "kit/system/command_line.h"
#include "kit/system/system_settings.h"
#include "kit/system/xam_loader.h"
#include "kit/system/xtime.h"

tol::u32 PlatformReadTimeStampTicks() { return tol::kernel::KeQueryTimeStampMillis(); }

tol::u32 PlatformQueryPerformanceFrequency(tol::be<tol::u64>* frequency) {
  tol::u64 f = tol::kernel::KeQueryPerformanceFrequency();
  // A null pointer skips the store and the answer is still 1.
  if (frequency != nullptr) {
    *frequency = f;
  }
  return 1;
}

tol::u32 PlatformGetTickCount(tol::be<tol::u64>* counter) {
  // Raw counter ticks, not milliseconds; the frequency query gives the scale.
  tol::u64 now = tol::kernel::KeQueryPerformanceCounter();
  if (counter != nullptr) {
    *counter = now;
  }
  return 1;
}

// 0xFFFFFFFF is no special value here: it sleeps about 49.7 days.
void PlatformSleep(tol::u32 milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

tol::u32 PlatformGetLanguage() { return tol::kernel::XGetLanguage(); }

tol::u32 PlatformGetCommandLine() { return tol::kernel::ExLoadedCommandLine(); }

void PlatformLaunchImage(tol::u32 path, tol::u32 flags) {
  // Stays empty for path 0, which differs from a target holding an empty string.
  std::optional<std::string> target;
  if (path != 0) {
    // Guest text, read no further than the longest path the loader takes.
    constexpr tol::u32 kMaxPath = 260;
    const char* text = tol::memory::Translate<char>(path);
    // Text with no zero byte in its first 260 characters is cut there.
    target = std::string(text, strnlen(text, kMaxPath));
  }
  tol::kernel::XamLoaderLaunchTitle(std::move(target), flags);
}

/*
 * Start-up runs in a fixed order: the set-up hook, the C initialisers, the initialiser table, the
 * instance handle type, main and exit processing. TitleEntryPoint drives it, and a non-zero answer
 * from a C initialiser travels up through RunTitleStartup and becomes the exit code, with neither
 * main nor exit processing run. Each function address read from the image is looked up before it
 * is called. Main's arguments are built in guest memory on the entry point's own stack frame.
 */
#include "port/game/system/startup/runtime_startup.h"

#include <cstring>

#include "kit/host/report_once.h"
#include "platform/os/system_info.h"
#include "port/game/core/statics/startup_log.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/system/services/game_main.h"
#include "port/generated/default/port_addresses.h"

namespace rs = runtime_startup;

namespace {

// A real image's table may name initialisers the port has not rebuilt yet:
// say so once per address, not at every launch of a test binary.
bool FirstReportOf(u32 address) {
  static tol::ReportOnce reported;
  return reported.First(address);
}

// Only tests for a registered function and reports a missing one; the caller makes the call.
bool CallIfPresent(u32 address, const char* what) {
  if (tol::runtime::LookupFunction(address) == nullptr) {
    if (FirstReportOf(address)) {
      TOL_LOG_WARN(StartupLog(), "No {} at {:08X}; skipped", what, address);
    }
    return false;
  }
  return true;
}

constexpr u32 kMaxArgumentText = 1024;

struct ArgumentBlock {
  // The extra slot is never filled, so a full list of 16 still ends in the null that the memset
  // left.
  be<u32> list[rs::kArgumentCapacity + 1];
  char text[kMaxArgumentText];
};

}  // namespace

u32 RunTimeStartup() {
  u32 hook = Load<u32>(rs::kSetupHookWord);
  if (hook != 0 && CallIfPresent(hook, "set-up hook")) {
    GuestCall(hook);
  }
  for (u32 i = 0; i < rs::kCInitialiserCount; ++i) {
    u32 initialiser = Load<u32>(rs::kCInitialiserTable + i * 4);
    if (initialiser == 0 || !CallIfPresent(initialiser, "C initialiser")) {
      continue;
    }
    u32 answer = GuestCall<u32>(initialiser);
    if (answer != 0) {
      TOL_LOG_ERROR(StartupLog(), "C initialiser {:08X} answered {}; start-up ends", initialiser, answer);
      return answer;
    }
  }
  // The end marker is skipped like an empty word and does not stop the walk, so entries after it
  // still run.
  for (u32 entry = rs::kInitialiserTable; entry < rs::kInitialiserTableEnd; entry += 4) {
    u32 initialiser = Load<u32>(entry);
    if (initialiser == rs::kEmptyEntry || initialiser == rs::kEndMarkerEntry) {
      continue;
    }
    if (CallIfPresent(initialiser, "initialiser")) {
      TOL_LOG_TRACE(StartupLog(), "Initialiser {:08X}", initialiser);
      GuestCall(initialiser);
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8214EBF0, RunTimeStartup);

u32 RunTitleStartup() {
  const u32 answer = RunTimeStartup();
  if (answer == 0) {
    InitInstanceHandleType();
  }
  return answer;
}

u32 ArgumentBlockSize() { return sizeof(ArgumentBlock); }

s32 BuildMainArguments(u32 block, u32* argv) {
  auto* args = Translate<ArgumentBlock>(block);
  std::memset(static_cast<void*>(args), 0, sizeof(ArgumentBlock));
  *argv = block;
  u32 line = PlatformGetCommandLine();
  if (line == 0) {
    *argv = 0;
    return 0;
  }
  // The run time works on its own copy; main splits the original again.
  const char* source = Translate<const char>(line);
  // Stopping at 1023 characters keeps the last byte zero, so the final token is terminated even
  // when the line is cut.
  size_t length = strnlen(source, kMaxArgumentText - 1);
  std::memcpy(args->text, source, length);
  s32 count = 0;
  size_t i = 0;
  while (i < length && count < static_cast<s32>(rs::kArgumentCapacity)) {
    while (i < length && args->text[i] == ' ') {
      // Blanking the spaces also ends the token before them: "a b" becomes two texts, at text
      // offsets 0 and 2.
      args->text[i++] = '\0';
    }
    if (i == length) {
      break;
    }
    args->list[count++] = block + static_cast<u32>(offsetof(ArgumentBlock, text) + i);
    while (i < length && args->text[i] != ' ') {
      ++i;
    }
  }
  // The rest of an over-long line stays in the text, unnamed.
  if (i < length && args->text[i] == ' ') {
    // With 16 tokens taken, the loop ends before blanking the space after the last one, which
    // would otherwise run on into the rest.
    args->text[i] = '\0';
  }
  if (count == 0) {
    *argv = 0;
  }
  return count;
}

s32 TitleEntryPoint() {
  u32 failed = RunTitleStartup();
  if (failed != 0) {
    TOL_LOG_ERROR(StartupLog(), "The run time's start-up failed with {}; main does not run", failed);
    return static_cast<s32>(failed);
  }
  // The frame holds the list and its texts, so it must outlive GameMain.
  GuestStackFrame frame(ArgumentBlockSize());
  u32 argv = 0;
  s32 argc = BuildMainArguments(frame.address(), &argv);
  TOL_LOG_INFO(StartupLog(), "Static initialisation done; main starts with {} arguments", argc);
  s32 result = GameMain(argc, argv);
  TOL_LOG_INFO(StartupLog(), "main answered {}; exit processing", result);
  RunExitProcessing();
  return result;
}
GUEST_FUNCTION(orv::addr::kTitleEntryPoint, TitleEntryPoint);

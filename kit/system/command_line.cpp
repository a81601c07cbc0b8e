/*
 * Keeps the title's command line as a host string behind a mutex and copies it into a fixed guest
 * buffer. Setting the text changes the host string first, then refreshes the guest copy if guest
 * memory exists.
 */
#include "kit/system/command_line.h"

#include <array>
#include <mutex>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/host/logging.h"

namespace tol::kernel {

namespace {

GuestGlobal<std::array<char, kCommandLineCapacity>> g_text("ExLoadedCommandLine");

struct State {
  std::mutex lock;
  std::string text;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

void SetTitleCommandLine(std::string_view text) {
  // The terminator needs one byte: 1023 bytes fit whole, 1024 are cut to 1023.
  if (text.size() >= kCommandLineCapacity) {
    TOL_LOG_WARN(GetKitLogCategory(), "Command line of {} bytes cut to {}", text.size(), kCommandLineCapacity - 1);
    text = text.substr(0, kCommandLineCapacity - 1);
  }
  {
    // This lock must end with the block, since WriteTitleCommandLine takes the same non-recursive
    // mutex through GetTitleCommandLine.
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.text = std::string(text);
  }
  if (memory::Base() != nullptr) {
    WriteTitleCommandLine();
  }
}

std::string GetTitleCommandLine() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.text;
}

void WriteTitleCommandLine() {
  std::string text = GetTitleCommandLine();
  // Zeroing the whole buffer supplies the terminator and removes the tail of a longer earlier
  // text.
  memory::Fill(g_text.address(), 0, kCommandLineCapacity);
  memory::Write(g_text.address(), text.data(), static_cast<u32>(text.size()));
}

u32 ExLoadedCommandLine() { return g_text.address(); }

}  // namespace tol::kernel

// orv-make-title: writes the project's own small title into a game data
// folder, so that the program runs without game files.
//
//   orv-make-title --output DIR [--quit-after-frames N]
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "port/game/system/startup/synthetic_title.h"

namespace {

// Reports a bad command line on stderr and returns 2, so main can leave with "return Usage(...)";
// a failed write returns 1 instead.
int Usage(const std::string& problem) {
  fmt::print(stderr, "orv-make-title: {}\n", problem);
  fmt::print(stderr, "usage: orv-make-title --output DIR [--quit-after-frames N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  u32 frames = synthetic_title::kDefaultQuitFrames;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Steps i onto the value, so the loop doesn't read it as an option. With nothing left it gives
    // an empty string, which both options end up refusing.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--output") {
      output = value();
    } else if (arg == "--quit-after-frames") {
      std::string text = value();
      char* end = nullptr;
      unsigned long n = std::strtoul(text.c_str(), &end, 10);
      // "12x" leaves end on the 'x' and is refused; "-1" wraps to the largest unsigned long and
      // fails the upper limit, which also keeps the cast below lossless.
      if (text.empty() || *end != '\0' || n == 0 || n > 1000000) {
        return Usage("--quit-after-frames needs a count from 1 to 1000000");
      }
      frames = static_cast<u32>(n);
    } else {
      return Usage(fmt::format("unknown argument '{}'", arg));
    }
  }
  // Catches both a missing --output and one given without a value.
  if (output.empty()) {
    return Usage("--output is required");
  }
  std::string error;
  if (!synthetic_title::WriteGameFolder(output, frames, error)) {
    fmt::print(stderr, "orv-make-title: {}\n", error);
    return 1;
  }
  fmt::print("Wrote the synthetic title to {}\n", output);
  return 0;
}

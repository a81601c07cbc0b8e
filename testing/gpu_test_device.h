#pragma once

// The graphics device as start-up makes it (adapter 0, a back buffer of
// the given size), for tests that draw through the recording runtime.

#include <string_view>

#include "kit/core/types.h"

namespace orv::testing {

class ImageBuilder;

// Creates the device over present parameters reserved in `image` and
// answers it; a failed creation fails the test and answers 0.
tol::u32 CreateTestGpuDevice(ImageBuilder& image, tol::u32 width = 1280, tol::u32 height = 720);

// Microcode the runtime accepts for a pixel or vertex shader, placed in
// `image`: what the stand-in compiler makes of `text`.
struct TestMicrocode {
  tol::u32 address = 0;
  tol::u32 size = 0;
};
TestMicrocode PlaceTestMicrocode(ImageBuilder& image, bool pixel,
                                 std::string_view text = "float4 main() { return 0; }");

}  // namespace orv::testing

#pragma once

// The graphics device as start-up makes it (adapter 0, a back buffer of
// the given size), for tests that draw through the recording runtime.

#include "kit/core/types.h"

namespace orv::testing {

class ImageBuilder;

// Creates the device over present parameters reserved in `image` and
// answers it; a failed creation fails the test and answers 0.
tol::u32 CreateTestGpuDevice(ImageBuilder& image, tol::u32 width = 1280, tol::u32 height = 720);

}  // namespace orv::testing

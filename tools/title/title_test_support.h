#pragma once

// What the title's in-process tests share: the system object the game runs
// against and the canvas the front end draws on.

#include "port/generated/default/orvendrake_pch.h"
#include "testing/image_builder.h"

namespace orv::title::testing {

// A system object in the test image whose frame is always due (17 ms a
// step), whose clock reads 0, that never quits and whose screen is
// 1280 × 720; its other operations do nothing.
u32 MakeSystemObject(orv::testing::ImageBuilder& image);

// A game object on `system` in the test image, past its Init, with the
// default canvas at 1280 × 720 drawn at half that and the title image's
// viewport record; answers its address.
u32 StartGameApp(orv::testing::ImageBuilder& image, u32 system);

}  // namespace orv::title::testing

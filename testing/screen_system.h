#pragma once

// A system object for tests whose screen size the test sets: its width and
// height queries answer TestScreen(), read at each call, and its other
// queries answer 0.

#include <vector>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "testing/image_builder.h"

namespace orv::testing {

struct ScreenSize {
  u32 width = 1280;
  u32 height = 720;
};
inline ScreenSize& TestScreen() {
  static ScreenSize size;
  return size;
}

namespace screen_detail {
inline u32 Width(u32) { return TestScreen().width; }
inline u32 Height(u32) { return TestScreen().height; }
inline u32 NoQuery(u32) { return 0; }
}  // namespace screen_detail

inline void InstallSystemWithScreen(ImageBuilder& image, u32 width = 1280, u32 height = 720) {
  TestScreen() = {width, height};
  std::vector<u32> slots(system_slot::kGetScreenHeight / 4 + 1,
                         ImageBuilder::Bind(GuestEntry<&screen_detail::NoQuery>));
  slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&screen_detail::Width>, "GetScreenWidth");
  slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&screen_detail::Height>, "GetScreenHeight");
  const u32 system = image.Reserve(sizeof(SystemServicesBase));
  Translate<SystemServicesBase>(system)->classTable = image.DispatchTable(slots);
  SystemServicesInstance() = system;
}

}  // namespace orv::testing

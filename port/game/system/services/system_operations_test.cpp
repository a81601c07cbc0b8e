// The gamma ramp, the title relaunch, the world transform reset and the
// range spheres.
#include "port/game/system/services/system_operations.h"

#include <cmath>

#include <gtest/gtest.h>

#include "kit/system/xam_loader.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_test_support.h"
#include "testing/debug_lines.h"

namespace {

using system_test::SystemTest;
namespace k = tol::kernel;

class SystemOperationsTest : public SystemTest {};

// Refilling the ramp reads the GPU's current one and then sets the new one, so exactly these two
// calls are expected, in this order. Clearing the call log first keeps what the system's start did
// out of the comparison.
TEST_F(SystemOperationsTest, GammaRampFillsThreeEqualArraysFromTheClampedCurve) {
  SystemServices& system = StartSystem();
  gpu().ClearCalls();
  system.SetGamma(0.5f);  // g = 0.5 * 1.0 + 0.5 = 1: the identity curve
  EXPECT_EQ(gpu().names(), (std::vector<std::string>{"GpuGetGammaRamp", "GpuSetGammaRamp"}));
  ASSERT_TRUE(gpu().gamma_ramp());
  const GpuGammaRamp ramp = *gpu().gamma_ramp();
  for (u32 i = 0; i < 256; ++i) {
    ASSERT_EQ(ramp.red[i].value(), ramp.green[i].value()) << i;
    ASSERT_EQ(ramp.red[i].value(), ramp.blue[i].value()) << i;
    // The expected value uses single precision because the comparison is exact. Adding 0.5 before
    // the cut rounds to the nearest entry: i = 128 gives about 32896.5 and becomes 32896, i = 255
    // gives about 65535.5 and becomes 65535.
    f32 expected = static_cast<f32>(i) * (1.0f / 255.0f) * 65535.0f + 0.5f;
    EXPECT_EQ(ramp.red[i].value(), static_cast<u16>(static_cast<s64>(expected))) << i;
  }
  EXPECT_EQ(ramp.red[0].value(), 0u) << "the lower clamp bound 0.0 converted";
  EXPECT_EQ(ramp.red[255].value(), 0xFFFFu);

  system.SetGamma(1.0f);  // g = 1.5, a brighter curve
  const GpuGammaRamp bright = *gpu().gamma_ramp();
  // The curve's exponent is 1/g, so a larger g lifts the middle: 128/255 is about 0.50 and rises
  // to about 0.63 with g = 1.5.
  f32 e = 1.0f / 1.5f;
  f32 v = std::pow(128.0f * (1.0f / 255.0f), e);
  EXPECT_EQ(bright.green[128].value(), static_cast<u16>(static_cast<s64>(v * 65535.0f + 0.5f)));
  EXPECT_GT(bright.green[128].value(), ramp.green[128].value());
}

// The saturated 64-bit value is cut to its low 16 bits, so the two ends look different: the lowest
// value has zeros there and gives 0, the highest has ones and gives 0xFFFF. In the last case 70000
// - 65536 leaves 4464.
TEST_F(SystemOperationsTest, GammaEntriesSaturateAsThePowerPcConverts) {
  EXPECT_EQ(GammaRampEntry(std::nanf(""), 65535.0f, 0.5f), 0u) << "NaN gives the lowest 64-bit value";
  EXPECT_EQ(GammaRampEntry(1e30f, 65535.0f, 0.5f), 0xFFFFu) << "beyond the range gives the highest";
  EXPECT_EQ(GammaRampEntry(-1.0f, 1.0f, -0.5f), 0xFFFFu) << "-1.5 truncates to -1";
  EXPECT_EQ(GammaRampEntry(1.0f, 70000.0f, 0.0f), static_cast<u16>(70000)) << "only the low 16 bits stay";
}

TEST_F(SystemOperationsTest, RelaunchTargetsAreTheOwnImageTheShellOrNothing) {
  k::SetTitleImagePath("game:\\default.xex");
  // Builds launch data with the path at byte 12. The block is filled with 'x' first, so a path
  // left unterminated runs on into other characters instead of meeting a stray zero. For the
  // 17-character own image the size is 12 + 17 + 1 = 30, or 29 without the terminator.
  auto launch_data = [&](const std::string& path, u32 size_extra = 0, bool terminated = true) {
    u32 data = image_.Reserve(64);
    tol::memory::Fill(data, 'x', 64);
    tol::memory::Write(data + 12, path.data(), static_cast<u32>(path.size()));
    if (terminated) {
      Store<u8>(data + 12 + static_cast<u32>(path.size()), 0);
    }
    *LaunchData() = data;
    *LaunchDataSize() = 12 + static_cast<u32>(path.size()) + (terminated ? 1 : 0) + size_extra;
  };
  struct Row {
    const char* name;
    std::function<void()> prepare;
    bool relaunch;
    const char* log;
  };
  const Row rows[] = {
      {"no launch data: the own image", [&] { *LaunchData() = 0; }, true, "relaunches itself"},
      {"launch data naming the own image", [&] { launch_data("game:\\default.xex"); }, true, "relaunches itself"},
      {"the second special name", [&] { launch_data("guide"); }, false, "flags 00000100"},
      {"the first special name", [&] { launch_data("dashboard"); }, false, "flags 00000002"},
      {"another image", [&] { launch_data("game:\\other.xex"); }, false, "game:\\other.xex"},
      {"a path past the data's end", [&] { launch_data("game:\\default.xex", 0, false); }, false, "names no target"},
      {"data shorter than the path's place",
       [&] {
         // A size of 8 ends the data before the path's offset of 12. It has to be set after the
         // helper, which writes a size of its own.
         launch_data("");
         *LaunchDataSize() = 8;
       },
       false, "names no target"},
  };
  for (const Row& row : rows) {
    row.prepare();
    orv::testing::ScopedLogCapture log;
    // The end of the title arrives here as a TitleExit exception, so reaching the line after the
    // call means that RelaunchTitle returned, which it must not.
    try {
      RelaunchTitle();
      ADD_FAILURE() << row.name << ": returned";
    } catch (const tol::system::TitleExit& exit) {
      EXPECT_EQ(exit.relaunch, row.relaunch) << row.name;
    }
    bool found = false;
    for (const std::string& m : log.Messages()) {
      found = found || m.find(row.log) != std::string::npos;
    }
    EXPECT_TRUE(found) << row.name << ": expected a line with " << row.log;
  }
  k::SetTitleImagePath("");
}

TEST_F(SystemOperationsTest, TheWorldTransformIsResetToTheReferenceMatrix) {
  TransformCache& cache = GlobalTransformCache();
  // One element is moved away from the identity, and both flag words start with a bit of their
  // own, so that the reset has something to change and something to keep.
  cache.world.m[2 * 4 + 3] = 5.0f;
  cache.dirty = 0x100;
  RenderFlagWord() = 0x10;
  ResetWorldTransform();
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      EXPECT_EQ(cache.world.m[r * 4 + c].value(), r == c ? 1.0f : 0.0f) << r << "," << c;
    }
  }
  // The reset adds bits and keeps those already set: 0x100 becomes 0x151 by adding 0x51, and the
  // render flags go from 0x10 to 0x12 by adding 0x02.
  EXPECT_EQ(cache.dirty.value(), 0x151u);
  EXPECT_EQ(RenderFlagWord().value(), 0x12u);
}

// Two zero radii give one sphere of radius 65535; otherwise the inner sphere comes first and the
// outer second, even when one of them is 0. NaN does not compare equal to 0, so it takes the
// two-sphere way.
TEST_F(SystemOperationsTest, RangeSpheresByRadiiAndHighlight) {
  struct Row {
    const char* name;
    f32 inner, outer;
    u8 highlighted;
    std::vector<std::pair<f32, u32>> spheres;
  };
  const f32 nan = std::nanf("");
  const Row rows[] = {
      {"no radii", 0.0f, 0.0f, 0, {{65535.0f, 0xFFFF0000}}},
      {"no radii, highlighted", 0.0f, 0.0f, 1, {{65535.0f, 0xFFFFFF00}}},
      {"two radii", 2.0f, 5.0f, 0, {{2.0f, 0xFFFF00FF}, {5.0f, 0xFF00FF00}}},
      {"two radii, highlighted", 2.0f, 5.0f, 1, {{2.0f, 0xFFFFFF00}, {5.0f, 0xFFFF7F00}}},
      {"a NaN radius", nan, 0.0f, 0, {{nan, 0xFFFF00FF}, {0.0f, 0xFF00FF00}}},
  };
  // Each sphere is one point at its top, (1, 2, 3 + radius).
  orv::testing::WriteDebugSphereAngles(orv::testing::kSphereAsPolePoint);
  for (const Row& row : rows) {
    orv::testing::PrepareDebugLines();
    DebugDrawRangeSpheres(1.0f, 2.0f, 3.0f, row.inner, row.outer, row.highlighted);
    const orv::testing::DebugLines lines = orv::testing::ReadDebugLines();
    ASSERT_EQ(lines.count, row.spheres.size()) << row.name;
    for (u32 i = 0; i < row.spheres.size(); ++i) {
      const orv::testing::DebugLineRecord& top = lines.lines[i];
      // The recorded point is the sphere's top, so taking off the centre's z of 3 gives the radius
      // back.
      const f32 radius = top.start[2] - 3.0f;
      EXPECT_EQ(top.startColor, row.spheres[i].second) << row.name;
      // NaN is unequal even to itself, so this row needs its own test and skips the equality
      // checks below.
      if (std::isnan(row.spheres[i].first)) {
        EXPECT_TRUE(std::isnan(radius)) << row.name << ": the whole point is NaN";
        continue;
      }
      EXPECT_EQ(radius, row.spheres[i].first) << row.name;
      EXPECT_EQ(top.start[0], 1.0f) << row.name;
      EXPECT_EQ(top.start[1], 2.0f) << row.name;
    }
  }
}

}  // namespace

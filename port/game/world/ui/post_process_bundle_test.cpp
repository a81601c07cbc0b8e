// The post-process parameters' table file under the program's own
// load-step table, whose kind-1 routine is the UI's scene bundle: a good
// table file still arrives as a bundle record, and the sets stay.

#include <gtest/gtest.h>

#include <string>

#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/frame_extras/post_process_params_test_support.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

using namespace post_process_test;

TEST_F(PostProcessParamsTest, UnderTheProgramsKindsTheTableArrivesAsASceneBundleRecord) {
  RecordTableBuilder good;
  good.Record(NameId(kMainRecordName), {Set(0, 1.0f), Set(1, 1.0f), Set(2, 1.0f)});
  const Bytes table = good.Build();
  StartFileLayer();
  InstallResourceLoaders();
  for (u32 k = 0; k < kPostProcessSetCount; ++k) {
    Fill(k, 5.0f + static_cast<f32>(k));
  }
  orv::testing::ScopedLogCapture log;
  LoadFrom(&table);
  for (u32 k = 0; k < kPostProcessSetCount; ++k) {
    for (u32 i = 0; i < kPostProcessParamCount; ++i) {
      ASSERT_EQ(P(k, i), 5.0f + static_cast<f32>(k)) << k << " " << i;
    }
  }
  // Every run of the program meets this: it is told, not warned of.
  EXPECT_TRUE(log.Contains("is not a record table"));
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn));
  }
  // The bundle record is left as its routine made it: published.
  const u32 name = image_.Text(std::string(kPostProcessResourceName));
  const u32 bundle = ResourceManager::GetByName(0, layer_, name);
  ASSERT_NE(bundle, 0u);
  EXPECT_EQ(Load<u8>(bundle + 1), 1u) << "the bundle's published byte";
  EXPECT_EQ(Load<u32>(bundle) >> 16, 0x0101u) << "nothing of the record was rewritten";
}

}  // namespace

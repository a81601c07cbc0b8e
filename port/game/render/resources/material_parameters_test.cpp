#include "port/game/render/resources/material_parameters.h"

#include <gtest/gtest.h>

#include "port/game/render/instance/render_instance.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class MaterialParametersTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(MaterialParametersTest, SlotsChunksAndTheInstancesOverrides) {
  // Two chunks: chunk 0 overrides slot 31 (instance value 2), chunk 1 slot 0
  // (instance value 0); every other slot holds 0.25 times its index.
  const u32 chunks = image_.Reserve(2 * kMaterialParamChunkSize, 4);
  for (u32 i = 0; i < 64; ++i) {
    Store<f32>(chunks + kMaterialParamChunkSize * (i / 32) + 4 + 4 * (i % 32), 0.25f * static_cast<f32>(i));
  }
  Store<u32>(chunks, 0x80000000);
  Store<u32>(chunks + 4 + 4 * 31, 2);
  Store<u32>(chunks + kMaterialParamChunkSize, 1);
  Store<u32>(chunks + kMaterialParamChunkSize + 4, 0);
  const u32 params = image_.Words({chunks});
  const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(instance) = RenderInstance{};
  RenderInstance::At(instance).parameterValues = image_.Floats({10.0f, 20.0f, 30.0f});
  const u32 bare = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(bare) = RenderInstance{};

  struct Case {
    const char* name;
    s32 index;
    u32 instance;
    f32 value;
  };
  const Case cases[] = {
      {"a stored slot", 5, instance, 1.25f},
      {"slot 31 under the top mask bit", 31, instance, 30.0f},
      {"index 32 is slot 0 of chunk 1", 32, instance, 10.0f},
      {"a stored slot of chunk 1", 33, instance, 8.25f},
      {"an override without an instance", 31, 0, 0.0f},
      {"an override on an instance without values", 32, bare, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaterialParams::GetFloat(params, c.index, c.instance), c.value);
  }
}

}  // namespace

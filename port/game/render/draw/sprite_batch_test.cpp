#include "port/game/render/draw/sprite_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SpriteBatchTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 out = image_.Reserve(4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(out)), kGpuOk);
    DrawDevice() = Load<u32>(out);
    SpriteBatch::Begin(0, 0);
    GpuRecorder::Get().ClearCalls();
  }
  // The blend calls since the last clear, as "name value".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      out.push_back(c.name.substr(3) + " " + std::to_string(c.args[1]));
    }
    GpuRecorder::Get().ClearCalls();
    return out;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(SpriteBatchTest, BlendModesSendTheirFactorsAndOperationsInOrder) {
  struct Case {
    const char* name;
    u32 key[4];
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"additive", {3, 3, 0, 0},
       {"SetSrcBlend 6", "SetDestBlend 1", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"a default alpha mode forces addition", {0, 5, 0, 1},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 0", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"the match's pass blend keeps the larger alpha", {0, 3, 0, 1},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 3"}},
      {"darkening", {6, 5, 2, 0},
       {"SetSrcBlend 0", "SetDestBlend 5", "SetSrcBlendAlpha 0", "SetDestBlendAlpha 1", "SetBlendOp 2",
        "SetBlendOpAlpha 0"}},
      {"a colour mode past the table touches nothing", {13, 0, 0, 0}, {}},
      {"an alpha mode past the table stops after the colour", {8, 13, 0, 0}, {"SetSrcBlend 11", "SetDestBlend 10"}},
      {"an operation past the table sets no operation", {0, 0, 3, 0},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 0"}},
  };
  for (const Case& c : cases) {
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_EQ(Sent(), c.sent) << c.name;
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(GetSpriteBatch().blendKey[i], c.key[i]) << c.name << ": the cache keeps the arguments";
    }
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_TRUE(Sent().empty()) << c.name << ": the cached key sends nothing";
  }
}

TEST_F(SpriteBatchTest, TheAlphaTestIsOnOnlyForAPositiveReference) {
  SpriteBatch::SetAlphaTest(-5);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetAlphaRef " + std::to_string(u32(-5)), "SetAlphaFunc 6",
                                              "SetAlphaTestEnable 0"}));
  SpriteBatch::SetAlphaTest(-5);
  EXPECT_TRUE(Sent().empty());
  SpriteBatch::SetAlphaTest(8);
  EXPECT_EQ(Sent().back(), "SetAlphaTestEnable 1");
}

TEST_F(SpriteBatchTest, DrawsNeedTheDeviceThatBeginTookAndEndGivesBack) {
  SpriteBatch::End();
  EXPECT_EQ(GetSpriteBatch().device, 0u);
  EXPECT_EQ(GetSpriteBatch().blendKey[0], 0u);
  tol::system::ScopedCallLog log;
  SpriteBatch::DrawRectangle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF);
  EXPECT_TRUE(log.calls().empty()) << "no device, nothing drawn";
  SpriteBatch::Begin(0, 0);
  SpriteBatch::DrawRectangle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF);
  EXPECT_EQ(log.calls().back(), "SpriteBatch::DrawRectangle 1 2 3 4 000000FF");
}

}  // namespace

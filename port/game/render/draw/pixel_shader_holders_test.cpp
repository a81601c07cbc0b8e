// The shader holders make their shader from the image's microcode, keep 0
// when that fails, and release what they hold exactly once.
#include "port/game/render/draw/pixel_shader_holders.h"

#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_resources.h"

namespace {

// LivePixelShaders counts objects and Releases counts calls, so a test can tell a release that was
// merely made from one that ended the shader's life.
class PixelShaderHoldersTest : public FramePassTest {
 protected:
  static u32 LivePixelShaders() { return gpu().live_objects(kGpuResourcePixelShader); }
  static u32 Releases() { return static_cast<u32>(gpu().CallsNamed("GpuResource::Release").size()); }
};

// Both constructors are reached through their guest addresses, so the test covers the registration
// of each entry as well as the microcode it picks.
TEST_F(PixelShaderHoldersTest, BothVariantsHoldAShaderOfTheirOwnMicrocode) {
  struct Row {
    u32 entry;
    u32 microcode;
  };
  for (const Row& row : {Row{0x824D0D38, kHolderVariant1Microcode}, Row{0x824D0DE0, kHolderVariant2Microcode}}) {
    const u32 holder = image_.Reserve(sizeof(PixelShaderHolder));
    EXPECT_EQ(GuestCall<u32>(row.entry, holder), holder);
    const PixelShaderHolder& h = *Translate<PixelShaderHolder>(holder);
    EXPECT_EQ(h.classTable.value(), kPixelShaderHolderTable);
    // A shader of 0 stops the test here, since the microcode lookup below needs a live object.
    ASSERT_NE(h.shader.value(), 0u);
    EXPECT_EQ(gpu().shader_microcode(h.shader), row.microcode);
  }
}

TEST_F(PixelShaderHoldersTest, AFailedCreationKeepsZeroAndItsDestructionReleasesNothing) {
  const u32 holder = image_.Reserve(sizeof(PixelShaderHolder));
  // Offset 4 is the shader field. The junk proves that a failed construction writes the 0 itself,
  // which memory that was already zero would hide.
  Store<u32>(holder + 4, 0xDEADBEEF);
  gpu().FailNextCreation(kGpuResourcePixelShader);
  PixelShaderHolder::ConstructVariant1(holder);
  EXPECT_EQ(Translate<PixelShaderHolder>(holder)->shader.value(), 0u);
  // Variant 2's destructor takes a holder that variant 1 built; this works because the two share
  // one layout and one behaviour.
  PixelShaderHolder::DestroyVariant2(holder);
  EXPECT_EQ(Releases(), 0u);
  EXPECT_EQ(Translate<PixelShaderHolder>(holder)->classTable.value(), kShaderHolderBaseTable);
}

TEST_F(PixelShaderHoldersTest, DestroyingTwiceReleasesTheShaderOnce) {
  for (u32 entry : {0x824D0E30u, 0x824D0E88u}) {
    const u32 holder = image_.Reserve(sizeof(PixelShaderHolder));
    PixelShaderHolder::ConstructVariant2(holder);
    const u32 live = LivePixelShaders();
    gpu().ClearCalls();
    GuestCall<void>(entry, holder);
    // The second call finds the 0 that the first left in the shader field, so the count below
    // stays at 1.
    GuestCall<void>(entry, holder);
    EXPECT_EQ(Releases(), 1u) << std::hex << entry;
    EXPECT_EQ(LivePixelShaders(), live - 1) << "its last reference went";
    EXPECT_EQ(Translate<PixelShaderHolder>(holder)->shader.value(), 0u);
    EXPECT_EQ(Translate<PixelShaderHolder>(holder)->classTable.value(), kShaderHolderBaseTable);
  }
}

TEST_F(PixelShaderHoldersTest, TheQuadSetReleasesEachOfItsThreeShadersOnce) {
  const u32 set = image_.Reserve(sizeof(QuadShaderSet));
  QuadShaderSet::Construct(set);
  const QuadShaderSet& s = *Translate<QuadShaderSet>(set);
  EXPECT_EQ(s.classTable.value(), kQuadShaderSetTable);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.variant, 0);
  std::vector<u32> shaders;
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(gpu().shader_microcode(s.shaders[k]), kQuadShaderMicrocode[k]) << k;
    // `s` refers to the set's live memory, so the handles are copied out now to have something to
    // compare with after the set is destroyed.
    shaders.push_back(s.shaders[k]);
  }
  const u32 live = LivePixelShaders();
  gpu().ClearCalls();
  GuestCall<void>(0x824D1128, set);
  // The set has already been destroyed through its guest entry; this second destruction must add
  // nothing to the list of releases.
  QuadShaderSet::Destroy(set);
  std::vector<u32> released;
  for (const GpuCall& call : gpu().CallsNamed("GpuResource::Release")) {
    released.push_back(static_cast<u32>(call.args[0]));
  }
  // Comparing whole lists checks the order too: shaders 0, 1 and 2, with no fourth entry.
  EXPECT_EQ(released, shaders);
  EXPECT_EQ(LivePixelShaders(), live - 3);
  EXPECT_EQ(s.classTable.value(), kShaderHolderBaseTable);
}

TEST_F(PixelShaderHoldersTest, TheFrameRendererMakesItsSetAndSevenHolders) {
  FrameRenderer::CreateShaderHolders();
  ASSERT_NE(FrameQuadShaderSet().value(), 0u);
  EXPECT_EQ(Translate<QuadShaderSet>(FrameQuadShaderSet())->mode, 1);
  for (u32 i = 0; i < kFrameHolderCount; ++i) {
    ASSERT_NE(FrameShaderHolder(i).value(), 0u) << i;
    const PixelShaderHolder& h = *Translate<PixelShaderHolder>(FrameShaderHolder(i));
    EXPECT_EQ(gpu().shader_microcode(h.shader), kFrameHolderMicrocode[i]) << i;
  }
  // The holder slots start at 0x8267CC3C and take 4 bytes each, so index 3 lies at 0x8267CC3C + 12
  // = 0x8267CC48 and index 2 at 0x8267CC44.
  EXPECT_EQ(Load<u32>(0x8267CC48), FrameShaderHolder(kFilterHolderIndex).value());
  EXPECT_EQ(Load<u32>(0x8267CC44), FrameShaderHolder(kCompositeHolderIndex).value());
}

}  // namespace

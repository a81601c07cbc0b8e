// The render statics start as the image's initialisers leave them and end,
// at exit, with their base tables; the texture request slots give back
// what they hold, last slot first.
#include "port/game/system/statics/render_statics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/os/platform_threads.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_list_object.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/shaders/shader_worker.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The image builder is a member so that what a test reserves from it lasts for the whole test.
class RenderStaticsTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

constexpr u32 kPattern = 0xABABABAB;
// One past the last slot: 10 * 132 = 1320 bytes after the first.
constexpr u32 kSlotsEnd = kTextureRequestSlots + kTextureRequestSlotCount * kTextureRequestSlotSize;

TEST_F(RenderStaticsTest, TheTableLeavesEveryStaticAsTheInitialisersWriteItAndTheRestAsTheImageHasIt) {
  struct Region {
    // The sprite region starts a word early and is 4 + 80 + 4 = 88 bytes long, which leaves a
    // pattern word on each side of the table to catch a store outside it.
    u32 begin, size;
  } regions[] = {{kDebugPrimitiveWord, 4},
                 {kSpriteParameterTable - 4, 88},
                 {kTextureRequestSlots, kSlotsEnd - kTextureRequestSlots},
                 {0x8315B154, 16},
                 {0x82532910, 48},
                 {kRenderListObject, 32},
                 {kRenderStatic, 4},
                 {0x82532BD0, 24}};
  for (const Region& r : regions) tol::memory::Fill(r.begin, 0xAB, r.size);
  // The slots copy this float, so it is set before the initialisers run; 0.0f has all bits clear,
  // which lets the loop below compare the float words with 0.
  Store<f32>(kTextureRequestSlotFloat, 0.0f);
  RunStaticInitialisers();

  EXPECT_EQ(Load<u32>(kDebugPrimitiveWord), 0u);
  for (u32 i = 0; i < kSpriteParameterValues.size(); ++i) {
    EXPECT_EQ(Load<u32>(kSpriteParameterTable + 4 * i), kSpriteParameterValues[i]) << "sprite word " << i;
  }
  EXPECT_EQ(Load<u32>(kSpriteParameterTable - 4), kPattern) << "before the table";
  EXPECT_EQ(Load<u32>(kSpriteParameterTable + 80), kPattern) << "after it";
  for (u32 k = 0; k < kTextureRequestSlotCount; ++k) {
    const u32 r = kTextureRequestSlots + k * kTextureRequestSlotSize;
    // Compares the whole slot word by word. Guest words are big-endian, so clearing the byte at +8
    // changes the top byte of that word and gives 0x00ABABAB.
    for (u32 offset = 0; offset < kTextureRequestSlotSize; offset += 4) {
      u32 expected = 0;
      if (offset == 8) {
        expected = 0x00ABABAB;  // the byte only
      } else if (offset >= 40 && offset < 80) {
        expected = kPattern;  // the natives' words
      }
      EXPECT_EQ(Load<u32>(r + offset), expected) << "slot " << k << " +" << offset;
    }
  }
  for (u32 word : {0x8315B154u, 0x8315B158u, 0x8315B15Cu, 0x8315B160u}) EXPECT_EQ(Load<u32>(word), 0u);
  for (u32 object : kShaderSyncObjects) {
    // The initialiser sets only the word at +4, so the first word must still hold the fill here
    // and change to the base table at exit.
    EXPECT_EQ(Load<u32>(object), kPattern) << "the image's table";
    EXPECT_EQ(Load<u32>(object + 4), 0u);
  }
  EXPECT_EQ(Load<u32>(kRenderListObject), kRenderListObjectClassTable);
  EXPECT_EQ(Load<u32>(kRenderListObject + 16) + Load<u32>(kRenderListObject + 20), 0u);
  EXPECT_EQ(Load<u32>(kRenderStatic), kPattern) << "registered only";
  for (u32 generator : kShaderGenerators) EXPECT_EQ(Load<u32>(generator), kPattern);

  // Listed like a camera, the render-list object leaves the list at exit.
  CameraList::Add(kRenderListObject);
  RunExitRoutines();
  EXPECT_EQ(Load<u32>(kRenderListObject), kCameraBaseClassTable);
  EXPECT_FALSE(CameraList::Contains(kRenderListObject));
  for (u32 object : kShaderSyncObjects) EXPECT_EQ(Load<u32>(object), kShaderSyncBaseTable);
  EXPECT_EQ(Load<u32>(kRenderStatic), kRenderStaticBaseTable);
  for (u32 i = 0; i < kShaderGenerators.size(); ++i) {
    EXPECT_EQ(Load<u32>(kShaderGenerators[i]), kShaderGeneratorBaseTables[i]) << "generator " << i;
  }
  // Each exit routine answers its object.
  const u32 exits[] = {0x824E2D00, 0x824E2D18, 0x824E2D30, 0x824E2D48, 0x824E2D60, 0x824E2D78};
  // The walk discards what a routine returns, so each is called again by address. The second call
  // stores the same base table once more, which changes nothing.
  for (u32 i = 0; i < kShaderGenerators.size(); ++i) {
    EXPECT_EQ(GuestCall<u32>(exits[i]), kShaderGenerators[i]) << "exit routine " << i;
  }
}

TEST_F(RenderStaticsTest, AtExitTheSlotsGiveBackTheirReadsAndTexturesLastSlotFirst) {
  // The recorder is shared by the whole process, so older calls are cleared here and recording is
  // switched off at the end.
  GpuRecorder::Get().SetRecording(true);
  GpuRecorder::Get().ClearCalls();
  struct Case {
    const char* name;
    u32 slot;
    u8 outstanding;
    bool texture;
  } cases[] = {
      {"a read in flight: cancelled, its data and the texture released", 7, 1, true},
      {"a finished read: only the texture released", 4, 0, true},
      {"an empty slot: untouched", 2, 0, false},
  };
  std::vector<u32> textures;
  for (const Case& c : cases) {
    const u32 r = kTextureRequestSlots + c.slot * kTextureRequestSlotSize;
    tol::memory::Fill(r, 0, kTextureRequestSlotSize);
    const u32 texture = c.texture ? image_.Reserve(64, 16) : 0u;
    // The reference count is at +4. Starting from 2, one release leaves 1, so the texture is still
    // there to be read after the call.
    if (texture != 0) Store<u32>(texture + 4, 2);  // two references
    Store<u32>(r + 4, texture);
    Store<u8>(r + 8, c.outstanding);
    textures.push_back(texture);
  }
  // A byte copy of all ten slots; comparing it afterwards also covers the slots no case has set
  // up.
  const std::vector<u8> before(Translate<u8>(kTextureRequestSlots), Translate<u8>(kSlotsEnd));
  DestroyTextureRequestSlots();
  // Slot 7 first, then 4; slot 2 untouched.
  std::vector<std::string> names;
  std::vector<u64> first_args;
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    // Other recorded calls are ignored, so the check covers only the order of the releases.
    if (call.name == "GpuTextureReleaseData" || call.name == "GpuResource::Release") {
      names.push_back(call.name);
      first_args.push_back(call.args.at(0));
      if (call.name == "GpuTextureReleaseData") {
        EXPECT_EQ(call.args.at(1), 0u);
      }
    }
  }
  // Slot 7 gives the data release and then the reference release, slot 4 gives a reference release
  // only, and slot 2 gives neither.
  EXPECT_EQ(names, (std::vector<std::string>{"GpuTextureReleaseData", "GpuResource::Release", "GpuResource::Release"}));
  // The textures are indexed by case, not by slot: textures[0] belongs to slot 7 and textures[1]
  // to slot 4.
  EXPECT_EQ(first_args, (std::vector<u64>{textures[0], textures[0], textures[1]}));
  EXPECT_EQ(Load<u32>(textures[0] + 4), 1u) << "one reference given back";
  const std::vector<u8> after(Translate<u8>(kTextureRequestSlots), Translate<u8>(kSlotsEnd));
  EXPECT_EQ(after, before) << "the slots' words are not cleared";
  GpuRecorder::Get().SetRecording(false);
}

TEST_F(RenderStaticsTest, TheThreeShaderWorkersWaitSuspendedUntilTheSetUpResumesThem) {
  RunStaticInitialisers();
  std::vector<u32> threads;
  // A worker must have its thread and its queue cell as soon as the initialisers have run, with no
  // work pending.
  for (u32 k = 0; k < kShaderWorkerCount; ++k) {
    const ShaderWorkerRecord& w = ShaderWorker::At(k);
    EXPECT_NE(w.thread, 0u) << "worker " << k;
    EXPECT_NE(w.queueCell, 0u) << "worker " << k;
    EXPECT_EQ(w.pending, 0u) << "worker " << k;
    threads.push_back(w.thread);
  }
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[1], threads[2]);
  // 0x824E2AB8 is one of the empty destructors, so running the exit list does nothing to the
  // workers through it.
  const std::vector<u32> routines = ExitRoutines();
  EXPECT_NE(std::find(routines.begin(), routines.end(), 0x824E2AB8u), routines.end()) << "the empty destructor";
  // Resuming answers the previous suspend count: none had started.
  for (u32 thread : threads) EXPECT_EQ(PlatformResumeThread(thread), 1u);
  // The loop above has resumed the threads, so the test stops them itself before its guest
  // environment goes away.
  ShaderWorker::StopAllForTests();
}

}  // namespace

// Off-screen drawing for scripts: render-target sets as type-7 values, the
// layers of a registered object drawn into the pending set, and the
// render-target hook that ends the last one. The graphics runtime records
// every call; the draw log is checked against a golden file.
#include "port/game/script/natives/render_target_natives.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/layout_natives.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/world/ui/ui_canvas.h"
#include "testing/golden_file.h"
#include "testing/gpu_test_device.h"

namespace {

using native_test::Float;
using native_test::Id;
using native_test::Int;

constexpr u32 kGroup = 0xC0A5;

ScriptValue Object(u32 address) { return ScriptValue{address, ScriptType::ObjectAddress}; }

// Returns void because a fatal assertion needs it; a failure ends this helper but not the SetUp
// that called it.
void CreateDevice(orv::testing::ImageBuilder& image) {
  *DeviceInstance() = orv::testing::CreateTestGpuDevice(image);
  ASSERT_NE(DeviceInstance()->value(), 0u);
  DrawDevice() = DeviceInstance().get();
  RenderContext().device = DeviceInstance().get();  // as start-up stores both
}

// The recorded calls, one a line, with the addresses the test knows by name
// and other guest addresses (records on the guest stack) as "record".
std::string DrawLog(const std::map<u64, std::string>& names) {
  std::string log;
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    log += call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
      const u64 a = call.args[i];
      const auto named = names.find(a);
      log += i != 0 ? ", " : "";
      // Names are looked up first, so a known surface never turns into "record". Addresses can
      // move with the layout of guest memory, while names keep the log comparable with the golden
      // file. 0xFFFFFFFF is left as a number rather than taken for an address.
      if (named != names.end()) {
        log += named->second;
      } else if (a >= 0x70000000u && a <= 0xFFFFFFFFu && a != 0xFFFFFFFFu) {
        log += "record";
      } else {
        log += fmt::format("{:#x}", a);
      }
    }
    log += ")\n";
  }
  return log;
}

std::string ReadGolden(const std::string& name) {
  return orv::testing::ReadGoldenText(std::filesystem::path(NATIVES_TESTDATA) / name);
}

// Runs the natives on a recording GPU device, with helpers for live sets, with and without depth,
// and for a registered object whose two widgets lie in different layers.
class RenderTargetNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    RunStaticInitialisers();
    // The device globals are stored after the static initialisers have run, so no initialiser can
    // overwrite them.
    CreateDevice(image_);
    Store<f32>(kRenderTargetClearDepth, 0.0f);
  }

  u32 NewSet(s32 width, s32 height) {
    const ScriptValue made = Call(&NativeCreateRenderTargetSet, {Int(width), Int(height)});
    EXPECT_EQ(made.type, ScriptType::ObjectAddress);
    return made.payload;
  }
  // A live set with a depth surface, as engine code makes them.
  u32 DepthSet() {
    const u32 set = AllocatorA().Allocate(kRenderTargetSetSize, 0);
    // The 1 after the first 0 is where this call differs from the native's, which passes 0 there
    // and gets no depth surface.
    RenderTargetSet::Create(set, 64, 32, 0, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    // The draw native turns away a nonzero set that is not in the live list.
    EXPECT_TRUE(LiveRenderTargetSets().Add(set));
    return set;
  }
  std::map<u64, std::string> Names(const std::vector<std::pair<std::string, u32>>& sets) {
    std::map<u64, std::string> names{{DeviceInstance().get(), "device"}};
    for (const auto& [name, set] : sets) {
      const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
      names[s.colourSurface] = name + ".colour";
      if (s.depthSurface != 0u) {
        names[s.depthSurface] = name + ".depth";
      }
      names[TextureRecord::Header(s.colourTexture)] = name + ".texture";
      if (s.depthTexture != 0u) {
        names[TextureRecord::Header(s.depthTexture)] = name + ".depthtexture";
      }
    }
    return names;
  }
  // The registered object with one widget in each layer.
  void Group() {
    Call(&NativeCreateRegisteredObject, {Id(kGroup), Float(1.0f), Float(1.0f)});
    const u32 record = UiCanvas::Find(kGroup);
    ASSERT_NE(record, 0u);
    // The key is the group's while the widgets are made and then goes back to 0, so a later check
    // that it equals kGroup proves that the draw native set it.
    CurrentCanvasKey().get() = kGroup;
    lower_ = Widget(0x100, kTagTexture);
    upper_ = Widget(0x200, kTagTexture);
    CurrentCanvasKey().get() = 0;
    recorder_->OnCall(ui_slot::kPriority, [this](tol::PPCContext& ctx) {
      // The call being answered is the last one recorded, so its object is the widget asked for
      // its priority: 250 for the upper one, 0 for the lower. These priorities put the two in
      // different layers.
      ctx.r[3].u64 = recorder_->calls().back().object == upper_ ? 250 : 0;
    });
    UiCanvas::AppendWidget(record, lower_);
    UiCanvas::AppendWidget(record, upper_);
  }
  std::vector<u32> Drawn() {
    std::vector<u32> drawn;
    for (const auto& call : recorder_->CallsTo(ui_slot::kDraw)) drawn.push_back(call.object);
    return drawn;
  }

  u32 lower_ = 0;
  u32 upper_ = 0;
};

TEST_F(RenderTargetNativesTest, SetsAreMadeAsObjectValuesAndDestroyedOnce) {
  const ui_test::Usage before = ui_test::AllocatorUsage();
  const u32 set = NewSet(1280, 720);
  ASSERT_NE(set, 0u);
  const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
  EXPECT_EQ(s.width.value(), 1280u);
  EXPECT_EQ(s.height.value(), 720u);
  EXPECT_EQ(s.colourFormat.value(), kBackBufferFormat) << "format -1 takes the default";
  EXPECT_NE(s.colourSurface.value(), 0u);
  EXPECT_EQ(s.depthSurface.value(), 0u) << "the native asks for no depth surface";
  EXPECT_TRUE(LiveRenderTargetSets().Contains(set));
  Call(&NativeDestroyRenderTargetSet, {Object(set)});
  EXPECT_FALSE(LiveRenderTargetSets().Contains(set));
  EXPECT_EQ(ui_test::AllocatorUsage(), before)
      << "the set and its textures are freed: " << ui_test::Describe(ui_test::AllocatorUsage());
  GpuRecorder::Get().ClearCalls();
  // The addresses are a destroyed set, no set and one never made. Drawing swaps 0 for 0x4321,
  // because 0 is a valid request there: it would go on to clear and draw, and the call list would
  // not stay empty.
  for (const u32 stale : {set, 0u, 0x1234u}) {
    Call(&NativeDestroyRenderTargetSet, {Object(stale)});
    Call(&NativeRenderLayoutGroupToTarget, {Object(stale == 0 ? 0x4321u : stale), Id(kGroup)});
  }
  EXPECT_TRUE(GpuRecorder::Get().calls().empty()) << "a set no live script value names is never touched";
  // One case each for a zero side, a negative one that turns into 0xFFFFFFFF, and one over the
  // limit of 8192.
  for (const auto& [w, h] : std::vector<std::pair<s32, s32>>{{0, 10}, {10, -1}, {100000, 10}}) {
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(NewSet(w, h), 0u) << w << " by " << h;
  }
}

TEST_F(RenderTargetNativesTest, DestroyingThePendingSetEndsItFirst) {
  const u32 set = NewSet(64, 64);
  Call(&NativeRenderLayoutGroupToTarget, {Object(set), Id(kGroup)});
  EXPECT_EQ(CurrentRenderTargetSet(), set);
  GpuRecorder::Get().ClearCalls();
  Call(&NativeDestroyRenderTargetSet, {Object(set)});
  EXPECT_EQ(CurrentRenderTargetSet(), 0u);
  const std::vector<std::string> names = GpuRecorder::Get().names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "GpuResolve") << "ended, resolving into its texture";
}

TEST_F(RenderTargetNativesTest, TheDrawLogMatchesItsGoldenFile) {
  Group();
  const u32 plain = NewSet(64, 32);
  const u32 deep = DepthSet();
  const auto names = Names({{"plain", plain}, {"deep", deep}});
  // Whatever the set-up recorded is dropped from both recorders, so that the logs start at the
  // first draw.
  GpuRecorder::Get().ClearCalls();
  recorder_->Clear();
  Call(&NativeRenderLayoutGroupToTarget, {Object(plain), Id(kGroup)});
  EXPECT_EQ(Drawn(), (std::vector<u32>{upper_, lower_})) << "layer 1 first, then layer 0";
  EXPECT_EQ(CurrentRenderTargetSet(), plain);
  EXPECT_EQ(Load<u32>(kLastRenderTargetSetArgument), plain);
  EXPECT_EQ(CurrentCanvasKey().get(), kGroup) << "the current key stays the group's";
  EXPECT_EQ(Record().result.type, ScriptType::Nil);
  // Beginning this set first ends the plain one. Its depth surface turns the clear flags from 0x0F
  // into 0x1F.
  Call(&NativeRenderLayoutGroupToTarget, {Object(deep), Id(kGroup)});
  EXPECT_EQ(CurrentRenderTargetSet(), deep);
  // Set 0 ends the deep set and begins none. This test registers nothing under 0x404, so the log
  // closes with that end, a colour clear and two passes without widgets.
  Call(&NativeRenderLayoutGroupToTarget, {Object(0), Id(0x404)});
  EXPECT_EQ(CurrentRenderTargetSet(), 0u);
  EXPECT_EQ(Load<u32>(kLastRenderTargetSetArgument), 0u);
  EXPECT_EQ(DrawLog(names), ReadGolden("render_to_target.golden")) << "the draw log:\n" << DrawLog(names);
}

TEST_F(RenderTargetNativesTest, SingleValuesAndEmptyNatives) {
  const u32 object = image_.Reserve(16, 4);
  const u32 text = image_.Text("twelve");
  Store<u32>(object + 12, text);
  ScriptValue r = Call(&NativeGetObjectText12, {Object(object)});
  EXPECT_EQ(r.type, ScriptType::StaticString);
  EXPECT_EQ(r.payload, text);
  EXPECT_EQ(Call(&NativeGetObjectText12, {Object(0)}).type, ScriptType::Nil) << "no object: nil";

  // The code sits at offset 4 of the descriptor; 23 is an arbitrary value that must come back
  // unchanged.
  Store<s32>(kAnsweredTypeDescriptor + 4, 23);
  r = Call(&NativeGetRegisteredTypeCode, {});
  EXPECT_EQ(r.type, ScriptType::Int);
  EXPECT_EQ(r.payload, 23u);

  EXPECT_EQ(Call(&NativeGetGameFloat30, {}).type, ScriptType::Nil) << "no game object";
  const u32 game = image_.Reserve(64, 4);
  Store<f32>(game + kGameFloatOffset, 0.25f);
  Store<u32>(kGameObjectPointer, game);
  r = Call(&NativeGetGameFloat30, {});
  EXPECT_EQ(r.type, ScriptType::Float);
  EXPECT_EQ(r.AsFloat(), 0.25f);
  Store<u32>(kGameObjectPointer, 0);

  for (NativeFunction empty :
       {&NativeNoOperationA, &NativeNoOperationB, &NativeNoOperationC, &NativeNoOperationD, &NativeNoOperationE}) {
    EXPECT_EQ(Call(empty, {Int(1), Id(2)}).type, ScriptType::Nil);
  }
}

// The natives called by a script from the render-target hook, as the
// frame's render path runs it.
constexpr u32 kRenderNative = 0x0E01;
// The high byte is the group and the low byte the slot in it: 0x0E02 is slot 2 of group 0x0E, at
// byte 8 of that group's array.
constexpr u32 kCreateNative = 0x0E02;

// Enters the create and draw natives in the native table, so that a script reaches them by number
// rather than through a direct call.
class RenderTargetHookTest : public natives_test::ScriptsTest {
 protected:
  void SetUp() override {
    ScriptsTest::SetUp();
    CreateDevice(image_);
    // Each group has room for 256 words of 4 bytes, so group 0x0E starts 0x3800 bytes into the
    // arrays.
    const u32 array = synthetic_title::kNativeArrays + 0x0E * 256 * 4;
    image_.WordAt(NativeGroupTable::EntryAddress(0x0E), array);
    image_.WordAt(array + (kRenderNative & 0xFF) * 4, 0x82440BD8);
    image_.WordAt(array + (kCreateNative & 0xFF) * 4, 0x82440DD8);
  }
};

TEST_F(RenderTargetHookTest, TwoCallsInOneHookEndTheFirstSetBeforeTheSecondAndTheHookEndsTheLast) {
  // The main code only yields in a loop; target is what the hook runs. Each round pushes two
  // sides, creates a set, pushes 0x77 on top of it and draws, so the set goes from one native to
  // the next without being stored. The pop drops the first draw's nil before the second round.
  // This test registers no object as 0x77, and the sets are begun and cleared all the same.
  Module("offscreen", fmt::format(R"(
.variables 0
.function target, 0xBA3B3D95
loop:
    push.int8 2
    yield
    jump loop
target:
    push.int16 64
    push.int16 32
    native 2, {0}
    push.uint16 0x77
    native 2, {1}
    pop
    push.int16 128
    push.int16 64
    native 2, {0}
    push.uint16 0x77
    native 2, {1}
    return
)",
                                  kCreateNative, kRenderNative));
  ASSERT_NE(ScriptInstancePool::Spawn(NameId("offscreen"), 20, 0), 0u);
  ScriptInstancePool::Update();
  // The ordinary update must not have entered target, or the counts below would include its sets.
  ASSERT_EQ(LiveRenderTargetSets().count, 0u);
  SetScriptRenderFlag(1);
  GpuRecorder::Get().ClearCalls();
  ScriptInstancePool::RunRenderTargetHook();
  SetScriptRenderFlag(0);
  ASSERT_EQ(LiveRenderTargetSets().count, 2u) << "the hook made two sets";
  EXPECT_EQ(CurrentRenderTargetSet(), 0u) << "the hook ended and cleared the last";
  const u32 first = LiveRenderTargetSets().objects[0];
  const u32 second = LiveRenderTargetSets().objects[1];
  const auto first_colour = Translate<RenderTargetSet>(first)->colourSurface.value();
  const auto second_colour = Translate<RenderTargetSet>(second)->colourSurface.value();
  // Binding order of the colour target: first, unbound by its end, second,
  // unbound by the hook's end.
  std::vector<u64> bound;
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    if (call.name == "GpuSetRenderTarget") bound.push_back(call.args[2]);
  }
  EXPECT_EQ(bound, (std::vector<u64>{first_colour, 0, second_colour, 0}));
  // The second draw resolves the first set by ending it, and the hook resolves the second.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResolve").size(), 2u) << "each set resolved once";
}

}  // namespace

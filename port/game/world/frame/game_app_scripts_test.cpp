// The frame loop running script instances from a game data folder, the way
// the game does: GameApp::Init scans the script folder, loads the start-up
// resources and spawns the start-up module, whose instances find further
// modules in the folder and in a mounted package, talk over events and
// mailboxes, and end the game from a frame hook. Real allocators, small-block
// heap, interpreter, resource manager, package loader and file layer; the
// graphics runtime records; only the system object is the test's.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_module_cache.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/frame/frame_globals.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
namespace title = synthetic_title;

constexpr u32 kFrames = 12;
u32 g_ended_frames = 0;

// The system object: a frame is always due with one step's worth of time;
// the quit test answers the status byte the quit native sets.
u32 FrameDue(u32 self) {
  Translate<SystemServicesBase>(self)->elapsedMs = 17;
  return 1;
}
u32 Quit(u32 self) { return Translate<SystemServicesBase>(self)->statusByte != 0 ? 1 : 0; }
void EndFrame(u32) { ++g_ended_frames; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
void Nothing(u32) {}
u32 Zero(u32) { return 0; }

// The start-up module spawns the worker (whose file the mounted package
// holds) and the counter (a file of the script folder), then asks the
// worker for an answer once per step and sums the answers in globals.
std::string BootSource() {
  return fmt::format(R"(
.variables 0
    push.uint {worker:#x}
    native 1, {spawn:#x}
    pop
    push.uint {counter:#x}
    native 1, {spawn:#x}
    pop
loop:
    push.uint {worker:#x}
    push.int8 0x51
    push.int8 3
    native 3, {request:#x}
    global.push #total
    add
    global.store #total
    global.push #answers
    push.int8 1
    add
    global.store #answers
    push.nil
    yield
    jump loop
)",
                     fmt::arg("worker", NameId("worker")), fmt::arg("counter", NameId("counter")),
                     fmt::arg("spawn", title::kSpawnInstanceNative), fmt::arg("request", title::kRequestAndWaitNative));
}

// Answers every request with twice its value.
std::string WorkerSource() {
  return fmt::format(R"(
.variables 1
serve:
    push.int8 1
    native 1, {read:#x}
    var.store 0
    var.push 0
    push.int8 4
    index
    var.push 0
    push.int8 3
    index
    push.int8 2
    mul
    native 2, {reply:#x}
    pop
    jump serve
)",
                     fmt::arg("read", title::kReadEventsNative), fmt::arg("reply", title::kSendReplyNative));
}

// Counts rendered frames in the frame-start hook and ends the game after
// kFrames of them.
std::string CounterSource() {
  return fmt::format(R"(
.variables 1
.function frame, {hook:#x}
    push.zero
    var.store 0
wait:
    push.nil
    yield
    jump wait
frame:
    var.push 0
    push.int8 1
    add
    var.store 0
    var.push 0
    push.int8 {frames}
    lt
    jump.true more
    native 0, {quit:#x}
    pop
more:
    push.nil
    return
)",
                     fmt::arg("hook", ScriptHook::kFrame), fmt::arg("frames", kFrames),
                     fmt::arg("quit", title::kQuitNative));
}

std::vector<u8> PackageOf(const std::string& name, const std::string& source) {
  auto result = orv::script_asm::Assemble(source);
  EXPECT_TRUE(result.ok) << name << ": " << result.error;
  return orv::tools::ScriptPackageFile({{NameId(name), name, result.module.bytes}});
}

class GameAppScriptsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    g_ended_frames = 0;
    roots_ = std::make_unique<ScopedFileRoots>();
    // The image: the texts the game reads by address and the title's
    // native numbering.
    for (const title::TitleText& text : title::Texts()) {
      image_.TextAt(text.address, text.text);
    }
    for (const title::TitleWord& word : title::Words()) {
      image_.WordAt(word.address, word.value);
    }
    for (const title::TitleNative& native : title::kNatives) {
      const u32 group = (native.number >> 8) & 0xFF;
      const u32 array = title::kNativeArrays + group * 1024;
      image_.WordAt(NativeGroupTable::EntryAddress(group), array);
      image_.WordAt(array + (native.number & 0xFF) * 4, native.function);
    }
    // The system object and its input manager.
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    const auto put = [&](u32 slot, u32 address) { slots[slot / 4] = address; };
    put(system_slot::kStepFrameTime, ImageBuilder::Bind(GuestEntry<&FrameDue>));
    put(system_slot::kQuitTest, ImageBuilder::Bind(GuestEntry<&Quit>));
    put(system_slot::kGetTimeMs, ImageBuilder::Bind(GuestEntry<&Zero>));
    put(system_slot::kEndFrame, ImageBuilder::Bind(GuestEntry<&EndFrame>));
    put(system_slot::kGetScreenWidth, ImageBuilder::Bind(GuestEntry<&Width>));
    put(system_slot::kGetScreenHeight, ImageBuilder::Bind(GuestEntry<&Height>));
    system_ = image_.Object(image_.DispatchTable(slots), sizeof(SystemServices));
    SystemServicesInstance() = system_;
    std::vector<u32> manager_slots(manager_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    manager_slots[manager_slot::kIsIdleTimeoutReached / 4] = ImageBuilder::Bind(GuestEntry<&Zero>);
    Translate<SystemServices>(system_)->base.inputManager = image_.Object(image_.DispatchTable(manager_slots), 16);
    app_ = image_.Reserve(sizeof(GameApp));
    GameApp::Construct(app_, system_);
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    roots_.reset();
    GuestTest::TearDown();
  }

  // The game data folder: the two start-up resources, the script folder
  // (the worker's file an empty stand-in there, its content in the mounted
  // package) and the package of scripts.
  void WriteGameFolder() {
    const auto game = roots_->game();
    ScopedFileRoots::Write(game / kStartupResources[0], PackageOf(kStartupScript, BootSource()));
    ScopedFileRoots::Write(game / kStartupResources[1], PackageOf("idle", "    push.nil\n    return\n"));
    ScopedFileRoots::Write(game / kScriptFolder / "counter.scb", PackageOf("counter", CounterSource()));
    ScopedFileRoots::Write(game / kScriptFolder / "worker.scb", std::string_view{});
    orv::tools::PackageBuilder scripts;
    scripts.Add("scripts\\worker.scb", PackageOf("worker", WorkerSource()));
    ScopedFileRoots::Write(game / kStartupPackages[2], scripts.Build());
  }
  s32 Global(const char* name) {
    GuestStackFrame frame(sizeof(ScriptValue));
    ScriptValue* v = frame.as<ScriptValue>();
    *v = ScriptValue{};
    GlobalValue::Get(v, NameId(name));
    const s32 value = v->ToInt();
    v->Release();
    return value;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 system_ = 0;
  u32 app_ = 0;
};

TEST_F(GameAppScriptsTest, InstancesFromTheScriptFolderAndAPackageTalkAndEndTheGameOnTheirFrame) {
  WriteGameFolder();
  orv::testing::ScopedLogCapture log;
  Translate<GameApp>(app_)->Run();
  EXPECT_EQ(g_ended_frames, kFrames) << "the counter ended the game after its frames";
  EXPECT_EQ(FramesRun(), kFrames);
  // The request goes out in one step, the drain of the next delivers it and
  // the worker answers at once, the step after that reads the answer, and
  // the next request goes out one step later.
  const s32 steps = static_cast<s32>(GetFrameCounters().frameCounter.value());
  ASSERT_GE(steps, static_cast<s32>(kFrames));
  const s32 answers = Global("answers");
  EXPECT_EQ(answers, (steps + 1) / 3) << steps << " steps";
  EXPECT_EQ(Global("total"), 6 * answers) << "every answer was twice the request's value";
  const std::vector<std::string> messages = log.Messages();
  const std::vector<int> levels = log.Levels();
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_LT(levels[i], static_cast<int>(spdlog::level::warn)) << messages[i];
  }
  EXPECT_TRUE(log.Contains("Script instance 1 runs module")) << "the worker was spawned";
  EXPECT_TRUE(log.Contains("Script instance 2 runs module")) << "and the counter";
}

}  // namespace

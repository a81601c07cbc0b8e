#include "tools/title/title_test_support.h"

#include "port/generated/default/port_addresses.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/platform_files.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/services/video_setup.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/system/statics/render_statics.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "testing/gpu_test_device.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/front_end.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_sounds.h"

namespace orv::title::testing {

// Only standard output comes through the pipe, so a command whose error output matters has to
// redirect it with 2>&1. The status is the raw one from pclose: an exit code of 3 has to be taken
// out with WEXITSTATUS.
std::string RunCommand(const std::string& command, int* status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return {};
  }
  std::string output;
  char buffer[4096];
  // Reading until fread answers 0 empties the pipe before pclose waits, so a command with much
  // output cannot block on a full pipe. Appending by count keeps zero bytes in the output.
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, n);
  }
  *status = pclose(pipe);
  return output;
}

// Marks match as case-sensitive text anywhere in a line. The lines come back in log order, without
// their line ends, and an empty result means that no mark was found.
std::vector<std::string> FaultLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    for (const char* mark : kFaultMarks) {
      if (line.find(mark) != std::string::npos) {
        lines.push_back(line);
        // One mark is enough: a line holding both "[error]" and "script: " is listed once.
        break;
      }
    }
  }
  return lines;
}

namespace {

namespace fe = orv::title::front_end;
namespace mt = orv::title::match;
using orv::testing::ScopedFileRoots;

// The step comes from here and not from the clock, which stays at 0. Each call writes the same 17
// ms, so 60 calls that are due amount to 1020 ms of game time whatever the host's speed.
u32 FrameDue(u32 self) {
  Translate<SystemServicesBase>(self)->elapsedMs = 17;
  return 1;
}
u32 AnswerZero(u32) { return 0; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
void Nothing(u32) {}

}  // namespace

u32 MakeSystemObject(orv::testing::ImageBuilder& image) {
  using orv::testing::ImageBuilder;
  // Each slot starts out with a callable entry, so a call to an operation not replaced below
  // returns instead of jumping through an empty slot.
  std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
  // The slot constants are byte offsets into a table of four-byte entries, so dividing by 4 gives
  // the index: offset 8 would be entry 2.
  slots[system_slot::kStepFrameTime / 4] = ImageBuilder::Bind(GuestEntry<&FrameDue>);
  slots[system_slot::kQuitTest / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
  slots[system_slot::kGetTimeMs / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
  slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&Width>);
  slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&Height>);
  // The frame's overlay opens and flushes the draw queue as the program's
  // system object does.
  slots[system_slot::kBeginOverlayRender / 4] = orv::addr::kSystemBeginDraw2D;
  slots[system_slot::kEndOverlayRender / 4] = orv::addr::kSystemFlushDrawQueue;
  // The object has the full SystemServices size, not just the base's, because
  // UseTheProgramsFrameEnd later writes its output targets.
  return image.Object(image.DispatchTable(slots), sizeof(SystemServices));
}

u32 StartGameApp(orv::testing::ImageBuilder& image, u32 system) {
  // The title image's viewport record, which sizes view 0's frame targets.
  for (const synthetic_title::TitleWord& word : synthetic_title::Words()) {
    // Takes the four words of the 16-byte rectangle and leaves the title's other words alone. They
    // are in place before the game object is constructed and initialised.
    if (word.address >= ViewSlots::kDefaultRect && word.address < ViewSlots::kDefaultRect + 16) {
      Store<u32>(word.address, word.value);
    }
  }
  const u32 app = image.Reserve(sizeof(GameApp));
  GameApp::Construct(app, system);
  Translate<GameApp>(app)->Init();
  UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
  canvas.scaleX = 1280.0f;
  canvas.scaleY = 720.0f;
  canvas.currentScaleX = 640.0f;
  canvas.currentScaleY = 360.0f;
  return app;
}

std::optional<std::string> EnableHostBackend(bool check_state_calls) {
  GpuHostBackendOptions options;
  options.rasterizer_threads = 1;
  options.shader_cache = ORV_TITLE_SHADER_CACHE;
  options.check_state_calls = check_state_calls;
  // An empty answer means success; a caller that tests the optional for a value is testing for
  // failure.
  if (GpuHostBackendEnable(options)) return std::nullopt;
  return "no OpenGL 4.5 context on the software rasterizer: " + GpuHostBackendFailure();
}

void SkipWithoutHostBackend(const std::string& why) {
  // Only the variable's presence counts, so CI set to an empty string still fails the test. FAIL
  // and GTEST_SKIP return from this helper alone, which is why the caller must return as well.
  if (std::getenv("CI") != nullptr) FAIL() << why;
  GTEST_SKIP() << why;
}

void TitleTest::SetUp() {
  GuestTest::SetUp();
  roots_ = std::make_unique<ScopedFileRoots>();
  for (const fe::File& file : fe::BundleFiles()) {
    ScopedFileRoots::Write(roots_->game() / file.name, file.bytes);
  }
  for (const std::vector<fe::File>& files : {mt::Files(), orv::title::sounds::Files()}) {
    for (const fe::File& file : files) {
      std::string below = file.name;
      // File names use the game's separator, which is an ordinary character in a host file name
      // here. "sound\start_chime.wav" becomes "sound/start_chime.wav", so the file lands in a
      // sound folder.
      std::replace(below.begin(), below.end(), '\\', '/');
      ScopedFileRoots::Write(roots_->game() / below, file.bytes);
    }
  }
  RunStaticInitialisers();
  *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
  ASSERT_NE(DeviceInstance()->value(), 0u);
  // The queue's shaders and buffers, the draw code's device and the screen
  // quad's shaders, as the start-up makes them.
  DrawQueue::CreateResources();
  DrawDevice() = DeviceInstance()->value();
  // The screen size the video device's start keeps: the views' viewports
  // are fractions of it.
  RenderWidth().get() = kBackBufferWidth;
  RenderHeight().get() = kBackBufferHeight;
  InitRenderSettings();

  // Pad 0 is read through the game's own input manager.
  auto source = std::make_unique<orv::testing::ScriptedPadSource>();
  // The raw pointer is taken before ownership moves into the input system. It is valid only while
  // input_ lives, so nothing may use pads_ after the reset in TearDown.
  pads_ = source.get();
  input_ = std::make_unique<tol::input::InputSystem>(std::move(source));
  tol::input::SetCurrentInputSystem(input_.get());
  auto* manager = Translate<InputManager>(AllocateMemory(kInputManagerSize));
  manager->Construct();
  const u32 block = AllocateMemory(kGamepadControllerSize);
  GamepadController::Construct(Translate<GamepadController>(block), 0);
  manager->controllers[0] = block;
  manager->controllerCount = 1;

  system_ = MakeSystemObject(image_);
  Translate<SystemServicesBase>(system_)->inputManager = manager->address();
  SystemServicesInstance() = system_;
  // The title's tables: its natives, its state record and its children.
  const std::vector<u8> title = synthetic_title::BuildImage();
  // Copies bytes from the built image to the guest address they belong at, without changing their
  // byte order. The range must lie inside the image: the offset is a plain subtraction from its
  // base, with no check.
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  // Only the groups the title fills: the table's later entries share
  // their words with data the start-up has already built.
  load(NativeGroupTable::kAddress, synthetic_title::kNativeGroupCount * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);
  load(kBuiltInStateRecordTable, kStateRecordsOffset + kStateRecordCount * sizeof(StateRecord));
  load(kChildIdentifierTable, GameStateObject::kChildCount * 4);
  load(game_mode::kModelPartTableAddress, kSpriteCount * sizeof(game_mode::ModelPartEntry));
  // The match's drawing values and the board's cell layout.
  for (const auto& words :
       {synthetic_title::MatchDrawWords(), synthetic_title::BoardLayoutWords(), synthetic_title::FilterWords()}) {
    // These lists supply addresses only; the four bytes come from the built image. The snippet
    // words further down are stored from their own values instead.
    for (const synthetic_title::TitleWord& word : words) load(word.address, 4);
  }
  // The sprite batch's shader sets as start-up makes them from the image:
  // set 0's record words and what the sets' records point at.
  load(kSpriteShaderSets, offsetof(SpriteShaderSet, vertexLayout));
  load(synthetic_title::kSpriteShaderData, 0x400);
  // One span covers everything from the pixel profile through the 16 bytes of the second matrix
  // name. The next line likewise runs from parameter value 2 to the end of the 64 bytes of value
  // 11.
  load(kSpritePixelProfile, kSpriteSecondMatrixName + 16 - kSpritePixelProfile);
  load(kSpriteParameterValues[2], kSpriteParameterValues[11] + 64 - kSpriteParameterValues[2]);
  SpriteBatch::CreateShaderSets();
  // The frame passes' pixel shaders at their blob places, before the frame
  // renderer's resources make them.
  for (const synthetic_title::PassShader& pass : synthetic_title::PassShaders()) {
    load(pass.address, kShaderMicrocodeHeaderSize + static_cast<u32>(pass.text.size()));
  }
  // The shader generators' snippet pack; then the shader workers run and
  // the caches are made, as the video device's start does.
  const shader_snippets::Pack snippets = synthetic_title::ShaderSnippets();
  for (const shader_snippets::PackText& text : snippets.texts) image_.TextAt(text.address, text.text);
  for (const shader_snippets::PackWord& word : snippets.words) Store<u32>(word.address, word.value);
  ShaderWorker::ResumeAll();
  ShaderCache::Init();
  app_address_ = StartGameApp(image_, system_);
  app_ = Translate<GameApp>(app_address_);
  // The start-up's requests (the cache load, the flush of the set the game
  // object's set-up replaced, the fixed shader's builds) end before the
  // first frame.
  SettleBackgroundWork();
}

// Finds the sheet by name, then the sprite of part 0 in the texture index embedded in it, and
// answers that sprite's texture. A sheet without that sprite also gives 0.
u32 TitleTest::SheetPage() {
  const u32 sheet = ResourceManager::GetByName(0, FileSystemInstance(), game_mode::BoundResourceText());
  if (sheet == 0) {
    return 0;
  }
  const u32 index = sheet + static_cast<u32>(offsetof(UiDataSet, textureIndex));
  const u32 sprite = UiTextureIndex::FindSprite(index, synthetic_title::PartSpriteKey(0));
  return sprite != 0 ? Translate<UiSpriteRecord>(sprite)->texture.value() : 0u;
}

// The game shuts down while its input, files and guest memory still exist. The current input
// system is cleared before input_ is destroyed, so the global pointer never refers to a dead
// object.
void TitleTest::TearDown() {
  app_->Shutdown();
  ReleaseServices();
  tol::input::SetCurrentInputSystem(nullptr);
  input_.reset();
  roots_.reset();
  GuestTest::TearDown();
}

u32 TitleTest::State() const { return app_->gameState; }
u32 TitleTest::Match() const { return GameStateObject::FindChildById(State(), fe::kMatchMode); }

// Each script is assembled, wrapped in a package of its own and registered under the hash of its
// name. Only the start-up script is spawned here, and only after all five are registered, so the
// others can be found by name when it runs.
void TitleTest::SpawnFrontEnd() {
  const struct {
    const char* name;
    std::string source;
  } kScripts[] = {{kStartupScript, orv::title::StartupScriptSource()},
                  {orv::title::kQuitScript, orv::title::QuitScriptSource(1000000)},
                  {orv::title::kFrontEndScript, orv::title::FrontEndScriptSource()},
                  {synthetic_title::kOptionsLoadScript.data(), orv::title::OptionsLoadScriptSource()},
                  {synthetic_title::kOptionsSaveScript.data(), orv::title::OptionsSaveScriptSource()}};
  // The options scripts are spawned by the names the image carries.
  for (const synthetic_title::TitleText& text : synthetic_title::OptionsSaveTexts()) {
    image_.TextAt(text.address, text.text);
  }
  for (const auto& s : kScripts) {
    auto script = orv::script_asm::Assemble(s.source);
    ASSERT_TRUE(script.ok) << s.name << ": " << script.error;
    const std::vector<u8> package = orv::tools::ScriptPackageFile({{NameId(s.name), s.name, script.module.bytes}});
    // The package is registered by its guest address, and nothing here frees the block.
    const u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
    ASSERT_NE(block, 0u);
    tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
    ASSERT_EQ(ScriptPackage::Register(block), 1u) << s.name;
  }
  ASSERT_NE(ScriptInstancePool::Spawn(NameId(kStartupScript), 20, 1), 0u);
}

// Unlike RunFullFrame, this neither renders nor runs the actions, so the controller's call that
// the render path would make is forwarded by hand.
void TitleTest::Frame(u16 buttons) {
  SettleBackgroundWork();
  pads_->Set(0, {buttons});
  app_->Update();
  GameStateObject::ForwardControllerSlot108(State(), app_address_ + offsetof(GameApp, updateVector));
}

// The check follows each frame, so a limit of 0 answers false without running one, even if a
// controller is already attached.
bool TitleTest::FramesUntilAttached(u16 buttons, u32 limit) {
  for (u32 i = 0; i < limit; ++i) {
    Frame(buttons);
    if (GameStateObject::GetController(State()) != 0) {
      return true;
    }
  }
  return false;
}

// Runs at most 64 + 4 + 20 + 10 + 1 = 99 frames; the Start loop ends as soon as a controller is
// attached. A failed assertion leaves only this method, so a test that cannot go on checks
// HasFatalFailure.
void TitleTest::PlayUntilPlaying(const std::function<void(u16)>& frame) {
  namespace pad = tol::input::buttons;
  const auto run = [&](u16 buttons) { frame ? frame(buttons) : RunFullFrame(buttons); };
  SpawnFrontEnd();
  // SetUp makes no such call, so a test that drives its own frames connects the pad itself.
  pads_->Connect(0);
  for (u32 i = 0; i < 64; ++i) run(0);
  for (u32 i = 0; i < 4 && GameStateObject::GetController(State()) == 0; ++i) run(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), Match()) << "Start attaches the match";
  for (u32 i = 0; i < 20; ++i) run(pad::kStart);
  // Start is released for ten frames before the confirm button goes down, so the two are never
  // held together.
  for (u32 i = 0; i < 10; ++i) run(0);
  run(pad::kA);
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhasePlaying);
}

// The quit test always answers 0, so a request to end does not show there; the status byte is
// where a test sees it.
bool TitleTest::EndAsked() const { return Translate<SystemServicesBase>(system_)->statusByte != 0; }

// Call this after SetUp, which makes the system object and the device. It changes the object's
// dispatch table in place, for the rest of the test.
void TitleTest::UseTheProgramsFrameEnd() {
  SystemServices& sys = *Translate<SystemServices>(system_);
  for (u32 i = 0; i < 2; ++i) {
    sys.targets[i] = CreateOutputTarget();
    ASSERT_NE(u32{sys.targets[i]}, 0u) << "output target " << i;
  }
  sys.currentTarget = 0;
  const u32 table = Load<u32>(system_);
  // Here the slot constants are added undivided, since the table is addressed in bytes.
  Store<u32>(table + system_slot::kBeginSceneRender, orv::addr::kSystemResetFrameStates);
  Store<u32>(table + system_slot::kEndFrame, orv::addr::kSystemEndFrame);
  Store<u32>(table + system_slot::kSetViewport, orv::addr::kSystemSetViewport);
  PresentDevice().get() = DeviceInstance()->value();
  VideoModeCopy().get().display_width = kBackBufferWidth;
  VideoModeCopy().get().display_height = kBackBufferHeight;
}

// Until UseTheProgramsFrameEnd has replaced the slot, this call reaches the empty operation and
// presents nothing.
void TitleTest::EndFrame() { GuestVirtualCall<void>(system_, system_slot::kEndFrame); }

// The end of frame is not included: a test that wants the picture presented calls EndFrame
// afterwards.
void TitleTest::RunFullFrame(u16 buttons) {
  SettleBackgroundWork();
  pads_->Set(0, {buttons});
  app_->Update();
  app_->RenderFrame();
  app_->RunActions();
}

// Each pass drains the file requests and then looks at every worker, and it starts over if any was
// busy, since work may have been handed on meanwhile. There is no time limit: it returns only
// after a pass that finds all workers idle.
void TitleTest::SettleBackgroundWork() {
  for (;;) {
    PlatformDrainFileRequests();
    bool idle = true;
    for (u32 i = 0; i < kShaderWorkerCount; ++i) {
      // A request counts as pending from its post until its finish has run.
      auto& pending = ShaderWorker::At(i).pending;
      // The count is kept in the guest's byte order while worker threads change it, hence the
      // atomic load and the swap: a stored 1 reads as 0x01000000 on a little-endian host and
      // becomes 1 again.
      const u32 count =
          tol::ByteSwap(std::atomic_ref<u32>(*reinterpret_cast<u32*>(&pending)).load(std::memory_order_acquire));
      idle = idle && count == 0 && ShaderWorker::QueuedCount(i) == 0;
    }
    if (idle) {
      return;
    }
    std::this_thread::yield();
  }
}

}  // namespace orv::title::testing

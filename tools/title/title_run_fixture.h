#pragma once

// The title run in process on the game's own code: the front end's and
// the match's files in a game folder, the game object on a system object
// of the test image, pad 0 scripted, and frames run as the frame loop runs
// them. The title's in-process tests share it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "kit/system/input_system.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/options_record.h"
#include "port/game/core/util/script_package.h"
#include "port/game/core/ui/ui_data_set.h"
#include "port/game/core/ui/ui_texture_index.h"
#include "port/game/core/util/keyed_registry.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/frame/game_app.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/sprite_bank.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/gpu_test_device.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"
#include "tools/title/match_title.h"

namespace orv::title::testing {

namespace mt = orv::title::match;
namespace fe = orv::title::front_end;
namespace pad = tol::input::buttons;

class TitleRunTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    for (const fe::File& file : fe::BundleFiles()) {
      orv::testing::ScopedFileRoots::Write(roots_->game() / file.name, file.bytes);
    }
    for (const fe::File& file : mt::Files()) {
      std::string below = file.name;
      std::replace(below.begin(), below.end(), '\\', '/');
      orv::testing::ScopedFileRoots::Write(roots_->game() / below, file.bytes);
    }
    RunStaticInitialisers();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    // The queue's shaders and buffers, the draw code's device and the
    // screen quad's shaders, as the start-up makes them.
    DrawQueue::CreateResources();
    DrawDevice() = DeviceInstance()->value();
    InitRenderSettings();

    // Pad 0 is read through the game's own input manager.
    auto source = std::make_unique<orv::testing::ScriptedPadSource>();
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
    auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
    // Only the groups the title fills: the table's later entries share
    // their words with data the start-up has already built.
    load(NativeGroupTable::kAddress, synthetic_title::kNativeGroupCount * NativeGroupTable::kEntrySize);
    load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);
    load(kBuiltInStateRecordTable, kStateRecordsOffset + kStateRecordCount * sizeof(StateRecord));
    load(kChildIdentifierTable, GameStateObject::kChildCount * 4);
    app_address_ = StartGameApp(image_, system_);
    app_ = Translate<GameApp>(app_address_);
  }
  void TearDown() override {
    app_->Shutdown();
    tol::input::SetCurrentInputSystem(nullptr);
    input_.reset();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 State() const { return app_->gameState; }
  u32 Match() const { return GameStateObject::FindChildById(State(), fe::kMatchMode); }

  // The front end as the title runs it, with the title's natives: with the
  // start-up script that starts it and answers its question (and the
  // quitting script, which counts no frames here).
  void SpawnFrontEnd() {
    const struct {
      const char* name;
      std::string source;
    } kScripts[] = {{kStartupScript, orv::title::StartupScriptSource()},
                    {orv::title::kQuitScript, orv::title::QuitScriptSource(1000000)},
                    {orv::title::kFrontEndScript, orv::title::FrontEndScriptSource()}};
    for (const auto& s : kScripts) {
      auto script = orv::script_asm::Assemble(s.source);
      ASSERT_TRUE(script.ok) << s.name << ": " << script.error;
      const std::vector<u8> package = orv::tools::ScriptPackageFile({{NameId(s.name), s.name, script.module.bytes}});
      const u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
      ASSERT_NE(block, 0u);
      tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
      ASSERT_EQ(ScriptPackage::Register(block), 1u) << s.name;
    }
    ASSERT_NE(ScriptInstancePool::Spawn(NameId(kStartupScript), 20, 1), 0u);
  }

  // One frame with pad 0 holding the buttons: the update, then the frame
  // start's call on the controller.
  void Frame(u16 buttons) {
    pads_->Set(0, {buttons});
    app_->Update();
    GameStateObject::ForwardControllerSlot108(State(), app_address_ + offsetof(GameApp, updateVector));
  }
  // Frames until the controller is attached; false past the limit.
  bool FramesUntilAttached(u16 buttons, u32 limit) {
    for (u32 i = 0; i < limit; ++i) {
      Frame(buttons);
      if (GameStateObject::GetController(State()) != 0) {
        return true;
      }
    }
    return false;
  }
  bool EndAsked() const { return Translate<SystemServicesBase>(system_)->statusByte != 0; }

  // One frame as the frame loop runs it with pad 0 holding the buttons: the
  // update, the full render path (its frame start moves the match on, its
  // frame draw renders the match) and the actions. Answers what the frame
  // drew (FrameDraws).
  std::string FullFrame(u16 buttons) {
    pads_->Set(0, {buttons});
    const u32 queued_before = DrawQueue::QueuedTotal();
    tol::system::ScopedCallLog log;
    app_->Update();
    app_->RenderFrame();
    app_->RunActions();
    return FrameDraws(log, DrawQueue::QueuedTotal() - queued_before);
  }
  // The frame's draw-queue items (kind, layout identifier, and the widget's
  // identifier or the number of quads), the match's sprite bank (its pages
  // and sprites) and what the sprite batch was asked to draw, the bank's
  // flush among it.
  std::string FrameDraws(const tol::system::ScopedCallLog& log, u32 queued) const {
    std::string out = "queue";
    for (u32 i = 0; i < queued; ++i) {
      const DrawQueueItem& item = DrawQueue::Item(i);
      out += fmt::format(" {}:{:08X}/", item.kind.value(), Translate<UiLayout>(item.region)->identifier.value());
      if (item.widget != 0) {
        const u32 definition = Translate<UiWidget>(item.widget)->definitionEntry;
        out += fmt::format("{:08X}", definition != 0 ? Load<u32>(definition) : 0u);
      } else {
        out += fmt::format("{} quads", item.count.value() & 0x3FFFFFFFu);
      }
    }
    u32 pages = 0;
    u32 sprites = 0;
    const u32 match = Match();
    if (const u32 bank = match != 0 ? u32{MatchMode::At(match).spriteBank} : 0u; bank != 0) {
      for (u32 page = Translate<SpriteBank>(bank)->pages; page != 0 && pages < 64;
           page = Translate<SpritePage>(page)->nextPage) {
        ++pages;
        for (u32 sprite = Translate<SpritePage>(page)->sprites; sprite != 0 && sprites < 1024;
             sprite = Translate<Sprite>(sprite)->nextInPage) {
          ++sprites;
        }
      }
    }
    out += fmt::format("; bank {} pages {} sprites; batch", pages, sprites);
    const std::string prefix = "SpriteBatch::";
    const char* separator = " ";
    for (const std::string& call : log.calls()) {
      if (call.rfind(prefix, 0) == 0) {
        out += separator + call.substr(prefix.size());
        separator = ", ";
      }
    }
    return out;
  }
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBlocks;
  }
  static std::vector<u32> OptionTotals() {
    std::vector<u32> words;
    const Options& options = GetOptionBlock();
    for (const OptionsSlot& slot : options.slots) {
      for (const auto& field : slot.fields) {
        words.push_back(field);
      }
    }
    words.push_back(options.userWord);
    return words;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ScriptedPadSource* pads_ = nullptr;
  std::unique_ptr<tol::input::InputSystem> input_;
  u32 system_ = 0;
  u32 app_address_ = 0;
  GameApp* app_ = nullptr;
};

}  // namespace orv::title::testing

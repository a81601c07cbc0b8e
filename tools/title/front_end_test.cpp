// The title's front end on the game's own code: its bundle read from a game
// folder through the resource manager, its layout activated with the
// widgets, text and track the description gives, and the front-end script
// doing the same through the title's natives.
#include "tools/title/front_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/core/ui/ui_layout_registry.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/script_package.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/game_app.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_key_track.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/title_folder.h"

namespace {

namespace fe = orv::title::front_end;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

u32 FrameDue(u32 self) {
  Translate<SystemServicesBase>(self)->elapsedMs = 17;
  return 1;
}
u32 AnswerZero(u32) { return 0; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
void Nothing(u32) {}

class FrontEndTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    for (const fe::File& file : fe::BundleFiles()) {
      ScopedFileRoots::Write(roots_->game() / file.name, file.bytes);
    }
    RunStaticInitialisers();
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kStepFrameTime / 4] = ImageBuilder::Bind(GuestEntry<&FrameDue>);
    slots[system_slot::kQuitTest / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
    slots[system_slot::kGetTimeMs / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
    slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&Width>);
    slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&Height>);
    const u32 system = image_.Object(image_.DispatchTable(slots), sizeof(SystemServices));
    SystemServicesInstance() = system;
    app_address_ = image_.Reserve(sizeof(GameApp));
    GameApp::Construct(app_address_, system);
    app_ = Translate<GameApp>(app_address_);
    app_->Init();
    UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
    canvas.scaleX = 1280.0f;
    canvas.scaleY = 720.0f;
    canvas.currentScaleX = 640.0f;
    canvas.currentScaleY = 360.0f;
  }
  void TearDown() override {
    app_->Shutdown();
    roots_.reset();
    GuestTest::TearDown();
  }

  static u32 Layout() {
    const be<u32> key = fe::kLayoutId;
    return FindUiLayoutById(&key);
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 app_address_ = 0;
  GameApp* app_ = nullptr;
};

TEST_F(FrontEndTest, TheBundleLoadsAndItsLayoutShowsTheDescribedWidgets) {
  const u32 name = image_.Text(fe::kBundle);
  ResourceManager::Acquire(FileSystemInstance(), name, kKindSceneBundle, 1);
  ResourceManager::WaitForResource(FileSystemInstance(), name);
  ASSERT_NE(Layout(), 0u) << "the front-end layout is registered once the bundle is in";
  ASSERT_EQ(ActivateUiLayoutById(fe::kLayoutId, 1, 0), 1u);

  for (u32 key : {fe::kGroup, fe::kLogo, fe::kPrompt}) {
    const u32 widget = KeyedRegistry::Find(key);
    ASSERT_NE(widget, 0u) << std::hex << key;
    EXPECT_EQ(Translate<UiWidget>(widget)->layout.value(), Layout()) << std::hex << key;
  }
  // The prompt's text comes from the bundle's language half.
  const u32 prompt = Translate<UiWidget>(KeyedRegistry::Find(fe::kPrompt))->definitionEntry;
  const u32 text = Load<u32>(Load<u32>(prompt + 8) + kTextKindSelectedRecord);
  ASSERT_NE(text, 0u) << "the prompt's text key resolves";
  EXPECT_EQ(std::string_view(Translate<const char>(text)), fe::kPromptText);

  // The logo's track moves it at a steady speed from its start to its end.
  const u32 logo = KeyedRegistry::Find(fe::kLogo);
  ASSERT_NE(Translate<UiWidget>(logo)->keyTrack.value(), 0u) << "the logo's track key resolves";
  const struct {
    u32 frame;
    f32 x;
  } kPoints[] = {{0, fe::kLogoStartX},
                 {fe::kLogoLastFrame / 2, (fe::kLogoStartX + fe::kLogoEndX) / 2},
                 {fe::kLogoLastFrame, fe::kLogoEndX}};
  const u32 state = image_.Reserve(sizeof(UiKey40), 16);
  for (const auto& point : kPoints) {
    UiWidget::EvaluateAtFrame(logo, state, point.frame);
    EXPECT_FLOAT_EQ(Translate<UiKey40>(state)->x.value(), point.x) << "frame " << point.frame;
    EXPECT_FLOAT_EQ(Translate<UiKey40>(state)->y.value(), fe::kLogoY) << "frame " << point.frame;
  }

  UiLayout::Deactivate(Translate<UiLayout>(Layout()));
  ResourceManager::Release(FileSystemInstance(), name);
  EXPECT_EQ(Layout(), 0u) << "releasing the bundle withdraws its layout";
}

TEST_F(FrontEndTest, TheFrontEndScriptLoadsTheBundleAndActivatesTheLayout) {
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);
  auto script = orv::script_asm::Assemble(orv::title::FrontEndScriptSource());
  ASSERT_TRUE(script.ok) << script.error;
  const std::vector<u8> package = orv::tools::ScriptPackageFile(
      {{NameId(orv::title::kFrontEndScript), orv::title::kFrontEndScript, script.module.bytes}});
  const u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
  ASSERT_NE(block, 0u);
  tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
  ASSERT_EQ(ScriptPackage::Register(block), 1u);

  // Its first run, within the spawn, waits for the bundle and activates the
  // layout, however slow the disk: no frame depends on it.
  ASSERT_NE(ScriptInstancePool::Spawn(NameId(orv::title::kFrontEndScript), 20, 1), 0u);
  EXPECT_EQ(IsUiLayoutActiveById(fe::kLayoutId), 1u);
  EXPECT_NE(KeyedRegistry::Find(fe::kLogo), 0u);
  for (u32 frame = 0; frame < 3; ++frame) app_->Update();
  EXPECT_EQ(IsUiLayoutActiveById(fe::kLayoutId), 1u) << "the front end then only waits";
  EXPECT_EQ(ScriptInstancePool::Count(), 1u);
}

}  // namespace

// The title's front end on the game's own code: its bundle read from a game
// folder through the resource manager, its layout activated with the
// widgets, text and track the description gives, and the front-end script
// doing the same through the title's natives.
#include "tools/title/front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_key_track.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_operations.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "testing/file_roots.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"

namespace {

namespace fe = orv::title::front_end;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

class FrontEndTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    for (const fe::File& file : fe::BundleFiles()) {
      ScopedFileRoots::Write(roots_->game() / file.name, file.bytes);
    }
    RunStaticInitialisers();
    // The draw queue's buffers are made with the device at start-up.
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    // The draw code's device and the queue's shaders and buffers, as the
    // start-up makes them.
    DrawDevice() = DeviceInstance()->value();
    DrawQueue::CreateResources();
    const u32 system = orv::title::testing::MakeSystemObject(image_);
    SystemServicesInstance() = system;
    app_address_ = orv::title::testing::StartGameApp(image_, system);
    app_ = Translate<GameApp>(app_address_);
  }
  void TearDown() override {
    app_->Shutdown();
    roots_.reset();
    GuestTest::TearDown();
  }

  static u32 Layout(u32 id = fe::kLayoutId) {
    const be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  // The text the prompt shows: its kind record's selected text, or 0.
  static u32 PromptText() {
    const u32 prompt = Translate<UiWidget>(KeyedRegistry::Find(fe::kPrompt))->definitionEntry;
    return Load<u32>(Load<u32>(prompt + 8) + kTextKindSelectedRecord);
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
  ASSERT_NE(Layout(fe::kFooterLayoutId), 0u) << "and the footer's beside it";
  ASSERT_EQ(ActivateUiLayoutById(fe::kLayoutId, 1, 0), 1u);
  ASSERT_EQ(ActivateUiLayoutById(fe::kFooterLayoutId, 1, 0), 1u);

  for (const fe::Widget& w : fe::kWidgets) {
    const u32 widget = KeyedRegistry::Find(w.key);
    ASSERT_NE(widget, 0u) << std::hex << w.key;
    EXPECT_EQ(Translate<UiWidget>(widget)->layout.value(), Layout(w.layout)) << std::hex << w.key;
    EXPECT_EQ(Load<u32>(Translate<UiWidget>(widget)->definitionEntry + 4), w.tag) << std::hex << w.key;
  }
  // The message box and the pointer zone stand on their one-key tracks: the
  // pointer takes its key's place at once, the message box when it plays.
  for (const auto& [key, x, y] : {std::tuple{fe::kMessageBox, fe::kMessageX, fe::kMessageY},
                                  std::tuple{fe::kPointer, fe::kPointerX, fe::kPointerY}}) {
    const u32 widget = KeyedRegistry::Find(key);
    ASSERT_NE(Translate<UiWidget>(widget)->keyTrack.value(), 0u) << std::hex << key << ": its track resolves";
    const u32 at = image_.Reserve(sizeof(UiKey40), 16);
    UiWidget::EvaluateAtFrame(widget, at, 0);
    EXPECT_FLOAT_EQ(Translate<UiKey40>(at)->x.value(), x) << std::hex << key;
    EXPECT_FLOAT_EQ(Translate<UiKey40>(at)->y.value(), y) << std::hex << key;
  }
  EXPECT_FLOAT_EQ(Translate<UiWidget>(KeyedRegistry::Find(fe::kPointer))->state.x.value(), fe::kPointerX);
  // The bundle's language half holds no texts: the prompt waits for its
  // bank.
  EXPECT_EQ(PromptText(), 0u) << "the prompt's text is the bank's";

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
  // Its keys are found by their ids, as the front end plays it.
  EXPECT_EQ(UiWidget::PlayBetweenKeys(logo, fe::kLogoFirstKey, fe::kLogoFirstKey, fe::kLogoLastKey, 0, -1), 1u);
  EXPECT_EQ(Translate<UiWidget>(logo)->endFrame.value(), static_cast<f32>(fe::kLogoLastFrame));

  UiLayout::Deactivate(Translate<UiLayout>(Layout(fe::kFooterLayoutId)));
  UiLayout::Deactivate(Translate<UiLayout>(Layout()));
  ResourceManager::Release(FileSystemInstance(), name);
  EXPECT_EQ(Layout(), 0u) << "releasing the bundle withdraws its layouts";
  EXPECT_EQ(Layout(fe::kFooterLayoutId), 0u) << "releasing the bundle withdraws its layouts";
}

// The start-up script with the two it starts, through the title's natives:
// the front end loads its bundle and shows its layout within its first
// run, asks the start-up script through the event queue which widget
// crosses the screen, plays the one it is told (the logo) without end from
// the next frame on, and gives the prompt the text of its text bank once
// that has unpacked.
TEST_F(FrontEndTest, TheFrontEndShowsItsLayoutAsksWhichWidgetToPlayAndTakesItsBanksText) {
  const std::vector<u8> title = synthetic_title::BuildImage();
  auto load = [&](u32 at, u32 size) { tol::memory::Write(at, &title[at - synthetic_title::kImageBase], size); };
  load(NativeGroupTable::kAddress, 256 * NativeGroupTable::kEntrySize);
  load(synthetic_title::kNativeArrays, synthetic_title::kNativeGroupCount * 256 * 4);
  const struct {
    const char* name;
    std::string source;
  } kScripts[] = {{kStartupScript, orv::title::StartupScriptSource()},
                  {orv::title::kQuitScript, orv::title::QuitScriptSource(1000)},
                  {orv::title::kFrontEndScript, orv::title::FrontEndScriptSource()}};
  for (const auto& script : kScripts) {
    auto assembled = orv::script_asm::Assemble(script.source);
    ASSERT_TRUE(assembled.ok) << script.name << ": " << assembled.error;
    const std::vector<u8> package =
        orv::tools::ScriptPackageFile({{NameId(script.name), script.name, assembled.module.bytes}});
    const u32 block = AllocatorA().Allocate(static_cast<u32>(package.size()), 0);
    ASSERT_NE(block, 0u);
    tol::memory::Write(block, package.data(), static_cast<u32>(package.size()));
    ASSERT_EQ(ScriptPackage::Register(block), 1u) << script.name;
  }

  ASSERT_NE(ScriptInstancePool::Spawn(NameId(kStartupScript), 20, 1), 0u);
  EXPECT_EQ(ScriptInstancePool::Count(), orv::title::kLiveInstances);
  ASSERT_EQ(IsUiLayoutActiveById(fe::kLayoutId), 1u) << "the layout is up within the front end's first run";
  ASSERT_EQ(IsUiLayoutActiveById(fe::kFooterLayoutId), 1u) << "and the footer's beside it";
  const u32 logo = KeyedRegistry::Find(fe::kLogo);
  ASSERT_NE(logo, 0u);
  const UiWidget& w = *Translate<UiWidget>(logo);
  EXPECT_EQ(w.playing, 0) << "the answer comes with the next frame's events";
  app_->Update();
  EXPECT_EQ(w.playing, 1) << "the logo's track plays, the widget the start-up script named";
  EXPECT_EQ(w.passes.value(), -1) << "without end";
  EXPECT_EQ(w.endFrame.value(), static_cast<f32>(fe::kLogoLastFrame));
  // Each fixed step moves the logo one frame along its track, and past the
  // last key it starts again from the first.
  const f32 before = w.currentFrame;
  for (u32 frame = 0; frame < 3; ++frame) app_->Update();
  EXPECT_GT(w.currentFrame.value(), before) << "the logo moves";
  EXPECT_GT(w.state.x.value(), fe::kLogoStartX);
  bool wrapped = false;
  for (u32 frame = 0; frame < 2 * fe::kLogoLastFrame && !wrapped; ++frame) {
    const f32 last = w.currentFrame;
    app_->Update();
    wrapped = w.currentFrame.value() < last;
  }
  EXPECT_TRUE(wrapped) << "past the last key the logo starts from the first again";
  EXPECT_EQ(w.playing, 1) << "and plays on";
  // Meanwhile the text bank has unpacked: its layout names its texts, and
  // the prompt shows the bank's.
  EXPECT_NE(Layout(fe::kTextLayoutId), 0u) << "the bank's layout is registered";
  EXPECT_EQ(IsUiLayoutActiveById(fe::kTextLayoutId), 0u) << "and never shown";
  ASSERT_NE(PromptText(), 0u) << "the prompt's text came from the bank";
  EXPECT_EQ(std::string_view(Translate<const char>(PromptText())), fe::kPromptText);
  // The layout's drawing widgets queue their draws, which clears their
  // changed bytes: the logo one quad of its sprite, the prompt one glyph
  // quad per visible character on its font's page, the footer's bar one
  // quad of its sprite.
  for (u32 key : {fe::kLogo, fe::kPrompt, fe::kFooter}) Translate<UiWidget>(KeyedRegistry::Find(key))->changed = 1;
  DrawQueue::BeginFrame();
  UiDrawGroups::DrawMain();
  DrawDefaultCanvasUpperList();
  EXPECT_EQ(Translate<UiWidget>(KeyedRegistry::Find(fe::kLogo))->changed, 0) << "the logo is drawn";
  EXPECT_EQ(Translate<UiWidget>(KeyedRegistry::Find(fe::kPrompt))->changed, 0) << "the prompt is drawn";
  EXPECT_EQ(Translate<UiWidget>(KeyedRegistry::Find(fe::kFooter))->changed, 0) << "the footer's bar is drawn";
  ASSERT_EQ(DrawQueue::Count(), fe::DrawnWidgetCount());
  const u32 set = Translate<UiWidget>(logo)->definitionSet;
  const u32 logo_sprite = UiTextureIndex::FindSprite(set + offsetof(UiDataSet, textureIndex), fe::kLogoSprite);
  const u32 page = UiTextureIndex::FindSprite(set + offsetof(UiDataSet, textureIndex), fe::kFontPage);
  const u32 footer_sprite = UiTextureIndex::FindSprite(set + offsetof(UiDataSet, textureIndex), fe::kFooterSprite);
  ASSERT_NE(logo_sprite, 0u);
  ASSERT_NE(page, 0u);
  ASSERT_NE(footer_sprite, 0u);
  const u32 logo_texture = Translate<SpriteFrame>(logo_sprite)->texture;
  const u32 font_texture = Translate<SpriteFrame>(page)->texture;
  const u32 footer_texture = Translate<SpriteFrame>(footer_sprite)->texture;
  ASSERT_NE(logo_texture, font_texture) << "the logo and the font have textures of their own";
  ASSERT_NE(footer_texture, logo_texture) << "and the footer's bar one of its own";
  ASSERT_NE(footer_texture, font_texture) << "and the footer's bar one of its own";
  struct Drawn {
    const char* what;
    u32 widget, texture, quads, layout;
  };
  const Drawn kDrawn[] = {{"the logo", fe::kLogo, logo_texture, fe::kLogoQuads, fe::kLayoutId},
                          {"the prompt", fe::kPrompt, font_texture, fe::PromptGlyphQuads(), fe::kLayoutId},
                          {"the footer's bar", fe::kFooter, footer_texture, fe::kFooterQuads, fe::kFooterLayoutId}};
  for (const Drawn& d : kDrawn) {
    SCOPED_TRACE(d.what);
    const DrawQueueItem* item = nullptr;
    for (u32 i = 0; i < DrawQueue::Count(); ++i) {
      if (DrawQueue::Item(i).texture.value() == d.texture) item = &DrawQueue::Item(i);
    }
    ASSERT_NE(item, nullptr) << "an item of its texture";
    EXPECT_EQ(item->kind.value(), 3) << "textured quads";
    EXPECT_EQ(item->count.value() & 0x3FFFFFFFu, d.quads);
    EXPECT_EQ(item->region.value(), Layout(d.layout)) << "in its layout";
  }
  // The logo's quad on the screen: its track's place and its track
  // record's size, in fractions of the layout shown at its scale; the
  // sprite's corners.
  const UiLayout& l = *Translate<UiLayout>(Layout());
  const f32 width = l.designWidth * l.scaleX;
  const f32 height = l.designHeight * l.scaleY;
  GpuTextureDesc desc{};
  GpuGetTextureDesc(logo_texture, 0, &desc);
  EXPECT_EQ(desc.width, fe::kLogoTextureWidth);
  EXPECT_EQ(desc.height, fe::kLogoTextureHeight);
  // Both headers describe four-byte texels, and each points at texels of
  // its own: the font page's data lies past the logo's.
  const GpuFetchConstant& logo_fetch = Translate<GpuTextureHeader>(logo_texture)->fetch;
  const GpuFetchConstant& font_fetch = Translate<GpuTextureHeader>(font_texture)->fetch;
  EXPECT_EQ(logo_fetch.words[1] & gpu_fetch::kFormatMask, gpu_fetch::kFormat8888) << "the logo's format";
  EXPECT_EQ(font_fetch.words[1] & gpu_fetch::kFormatMask, gpu_fetch::kFormat8888) << "the font page's format";
  const u32 logo_data = logo_fetch.words[1] & ~(gpu_fetch::kDataAlignment - 1);
  const u32 font_data = font_fetch.words[1] & ~(gpu_fetch::kDataAlignment - 1);
  EXPECT_GE(font_data, logo_data + fe::kLogoTextureWidth * fe::kLogoTextureHeight * 4)
      << "the font page's header points into the logo's texels";
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    if (item.texture.value() != logo_texture) continue;
    const QueueVertex& top_left = DrawQueue::Vertex(item.firstVertex);
    const QueueVertex& bottom_right = DrawQueue::Vertex(item.firstVertex + 2);
    EXPECT_FLOAT_EQ(top_left.x.value(), w.state.x.value() * width + l.offsetX);
    EXPECT_FLOAT_EQ(top_left.y.value(), fe::kLogoY * height + l.offsetY);
    EXPECT_FLOAT_EQ(bottom_right.x.value() - top_left.x.value(), fe::kLogoWidth * width);
    EXPECT_FLOAT_EQ(bottom_right.y.value() - top_left.y.value(), fe::kLogoHeight * height);
    EXPECT_EQ(top_left.u.value(), 0.0f);
    EXPECT_EQ(bottom_right.u.value(), 1.0f);
  }
  DrawQueue::Flush();
  EXPECT_EQ(IsUiLayoutActiveById(fe::kLayoutId), 1u) << "the front end then only waits";
  EXPECT_EQ(ScriptInstancePool::Count(), orv::title::kLiveInstances);
}

}  // namespace

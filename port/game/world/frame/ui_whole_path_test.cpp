// A UI package from the disk to the screen and back: a packed language
// file loaded through the resource manager, its layout found by identifier
// and activated, the game's fixed-step update animating a widget, both
// lists of the default canvas drawn into the draw queue, the layout
// deactivated and the package released, with nothing left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_chunk_tags.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_operations.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "testing/chunk_stream_builder.h"
#include "testing/file_roots.h"
#include "testing/golden_file.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/packed_file_builder.h"
#include "testing/ui_package_builder.h"

namespace {

using orv::testing::ChunkStreamBuilder;
using orv::testing::ImageBuilder;
using orv::testing::RelocatedPayload;
using orv::testing::ScopedFileRoots;
using orv::testing::ScopedLogCapture;

constexpr u32 kLayoutId = 0x1A70C001;
// The widgets: three texture widgets (one drawn in the upper list), a group
// with a scissor child, a text widget.
constexpr u32 kMoving = 0x2001, kStill = 0x2002, kUpper = 0x2003, kGroup = 0x2004, kChild = 0x2005, kLabel = 0x2006;
constexpr u32 kMoveTrack = 0x7001, kStillTrack = 0x7002, kQuadTrack = 0x7003, kParticleTrack = 0x7004;
// The kinds the ten-kind layout adds.
constexpr u32 kQuad = 0x2007, kMessage = 0x2008, kParticle = 0x2009, kGord = 0x200A, kHelp = 0x200B, kPointer = 0x200C;
constexpr u32 kUpperDrawOrder = 250;

struct Definition {
  u32 key;
  u32 tag;
  std::vector<u32> children = {};  // a group's
  u32 track = 0;                   // a texture widget's
  std::vector<u32> words = {};     // the kind record's first words (a group's before its children)
};

// A definition table chunk: the sorted definitions, then their kind
// records (texture: its kind's size with the track key at +8; group: 36
// bytes with its child count and array; others: their kind's size of zero
// bytes).
RelocatedPayload Definitions(std::vector<Definition> defs) {
  std::sort(defs.begin(), defs.end(), [](const Definition& a, const Definition& b) { return a.key < b.key; });
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(static_cast<u32>(defs.size()));
  u32 at = 12 + 16 * static_cast<u32>(defs.size());
  std::vector<u32> kinds;
  for (const Definition& d : defs) {
    kinds.push_back(at);
    at += d.tag == kTagGroup ? 36 + 4 * static_cast<u32>(d.children.size()) : UiKindRecordSize(d.tag);
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    p.out().U32(defs[i].key).U32(defs[i].tag);
    p.Address(kinds[i]);
    p.out().U32(0);
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    const Definition& d = defs[i];
    const u32 size = d.tag == kTagGroup ? 28 : UiKindRecordSize(d.tag);
    if (d.tag == kTagTexture && d.words.empty()) {
      p.out().U32(0).U32(0).U32(d.track).Zeros(UiKindRecordSize(kTagTexture) - 12);
    } else {
      for (u32 w : d.words) p.out().U32(w);
      p.out().Zeros(size - 4 * static_cast<u32>(d.words.size()));
    }
    if (d.tag == kTagGroup) {
      p.out().U32(static_cast<u32>(d.children.size()));
      p.Address(kinds[i] + 36);
      for (u32 child : d.children) p.out().U32(child);
    }
  }
  return p;
}

// Tracks of shown, opaque keys: 40-byte ones moving x from 0 to 1 over
// eight frames, and still; 56-byte ones moving x from 0 to 4 over four
// frames with corner colours; one 100-byte key.
RelocatedPayload KeyTracks() {
  RelocatedPayload p;
  p.out().U32(4);
  const auto key = [&p](u32 id, u32 frame, f32 x) {
    p.out().U32(id).U32(frame).Zeros(3).U8(0xFF).F32(x).F32(0).F32(1).F32(1).Zeros(2).U16(1).F32(0).F32(0);
  };
  constexpr u32 k40 = 4 + 4 * 20;
  p.out().U32(kMoveTrack);
  p.Address(k40);
  p.out().U16(2).Zeros(10);
  p.out().U32(kStillTrack);
  p.Address(k40 + 80);
  p.out().U16(1).Zeros(10);
  p.out().U32(kQuadTrack);
  p.Address(k40 + 120);
  p.out().U16(2).Zeros(10);
  p.out().U32(kParticleTrack);
  p.Address(k40 + 232);
  p.out().U16(1).Zeros(10);
  key(0xE0, 0, 0.0f);  // 40-byte keys
  key(0xE1, 8, 1.0f);
  key(0xE2, 0, 0.5f);
  for (u32 i = 0; i < 2; ++i) {  // 56-byte keys
    key(0xF0 + i, 4 * i, 4.0f * static_cast<f32>(i));
    for (u32 c = 0; c < 16; ++c) p.out().U8(static_cast<u8>(0x10 * (c + 1) + i));
  }
  key(0xD0, 0, 0.0f);  // a 100-byte key: 20 particles a step over 0 to 1
  p.out().U32(0).U32(0).U32(20).U32(0).Zeros(36).F32(0.0f).F32(1.0f);
  return p;
}

RelocatedPayload Layout(const std::vector<u32>& widgets) {
  RelocatedPayload p;
  p.out().U32(1).U32(kLayoutId).U32(static_cast<u32>(widgets.size())).U32(2);
  p.Address(28);
  p.out().F32(640.0f).F32(360.0f);
  for (u32 w : widgets) p.out().U32(w);
  return p;
}

struct Fixture {
  const char* name;
  std::vector<Definition> definitions;
  std::vector<u32> layout;
  std::vector<u32> drawn;  // the queue's widgets, lower list then upper
  const char* logged;      // a log text the path must produce, or null
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

std::vector<u8> PackedLanguageFile(const Fixture& f) {
  ChunkStreamBuilder stream;
  const RelocatedPayload definitions = Definitions(f.definitions);
  const RelocatedPayload tracks = KeyTracks();
  const RelocatedPayload layout = Layout(f.layout);
  stream.Add(kUiDefinitionChunkTag, definitions.payload(), definitions.relocations());
  stream.Add(kUiKeyTrackChunkTag, tracks.payload(), tracks.relocations());
  stream.Add(kUiLayoutChunkTag, layout.payload(), layout.relocations());
  std::array<std::optional<std::vector<u8>>, 6> blocks;
  blocks[0] = stream.stream();
  blocks[1] = stream.companion();
  return orv::testing::BuildPackedFile(blocks).bytes;
}

const std::vector<Definition> kAll = {
    {kMoving, kTagTexture, {}, kMoveTrack},
    {kStill, kTagTexture, {}, kStillTrack},
    {kUpper, kTagTexture, {}, kStillTrack},
    {kGroup, kTagGroup, {kChild}},
    {kChild, kTagScissor},
    {kLabel, kTagText},
};

const Fixture kFixtures[] = {
    {"a layout of every landed kind",
     kAll,
     {kMoving, kStill, kUpper, kGroup, kLabel},
     {kStill, kMoving, kUpper},
     nullptr},
    {"a key named twice", kAll, {kMoving, kStill, kMoving, kUpper}, {kStill, kMoving, kUpper}, nullptr},
    {"a group that holds itself",
     {{kMoving, kTagTexture, {}, kMoveTrack},
      {kStill, kTagTexture, {}, kStillTrack},
      {kUpper, kTagTexture, {}, kStillTrack},
      {kGroup, kTagGroup, {kChild, kGroup}},
      {kChild, kTagScissor}},
     {kMoving, kStill, kGroup, kUpper},
     {kStill, kMoving, kUpper},
     "do not fit"},
};

// The scripted system object: every frame is due, 17 ms long.
u32 FrameDue(u32 self) {
  Translate<SystemServicesBase>(self)->elapsedMs = 17;
  return 1;
}
u32 AnswerZero(u32) { return 0; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
void Nothing(u32) {}
// The upper-list widget's draw order; the texture kind answers 0.
u32 DrawOrder(u32 widget) { return Load<u32>(widget + 20) == kUpper ? kUpperDrawOrder : 0u; }

class UiWholePathTest : public orv::testing::GuestTest, public ::testing::WithParamInterface<Fixture> {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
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
    // The default canvas's metrics, as the start-up would give them: a
    // 1280 x 720 screen over a 640 x 360 reference.
    UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
    canvas.scaleX = 1280.0f;
    canvas.scaleY = 720.0f;
    canvas.currentScaleX = 640.0f;
    canvas.currentScaleY = 360.0f;
    canvas.extra = 0.0f;
    Store<u32>(UiTextureWidgetClassTable() + ui_slot::kPriority, ImageBuilder::Bind(GuestEntry<&DrawOrder>));
  }
  void TearDown() override {
    app_->Shutdown();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Name() { return image_.Text("ui/menu"); }
  void Acquire() {
    ResourceManager::Acquire(FileSystemInstance(), Name(), kKindLanguageText, 1);
    ResourceManager::WaitForResource(FileSystemInstance(), Name());
  }
  void Release() { ResourceManager::Release(FileSystemInstance(), Name()); }
  static u32 Find(u32 id) {
    const be<u32> key = id;
    return FindUiLayoutById(&key);
  }
  static HeapStatistics UsageA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }
  // Runs the game's update until the UI has taken `steps` fixed steps.
  void Step(u32 steps) {
    const u32 until = UiFrameCounter().get() + steps;
    for (u32 frames = 0; UiFrameCounter().get() < until && frames < 1000; ++frames) app_->Update();
    ASSERT_EQ(UiFrameCounter().get().value(), until);
  }
  // The keys of the queued widgets: a texture widget's quad carries its
  // frame's texture, which GiveFrames makes the widget's key.
  static std::vector<u32> QueuedWidgets() {
    std::vector<u32> keys;
    for (u32 i = 0; i < DrawQueue::Count(); ++i) {
      const DrawQueueItem& item = DrawQueue::Item(i);
      keys.push_back(item.widget != 0 ? u32{Translate<UiWidget>(item.widget)->registryNode.key} : u32{item.texture});
    }
    return keys;
  }
  // A sprite for each texture widget, with a frame whose texture is the
  // widget's key.
  void GiveFrames(std::initializer_list<u32> keys) {
    for (u32 key : keys) {
      const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
      Translate<SpriteFrame>(frame)->texture = key;
      Translate<SpriteFrame>(frame)->width = 16;
      Translate<SpriteFrame>(frame)->height = 16;
      ASSERT_EQ(UiTextureWidget::SetSprite(KeyedRegistry::Find(key), frame), 1u);
    }
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 app_address_ = 0;
  GameApp* app_ = nullptr;
};

TEST_P(UiWholePathTest, APackageLoadsAnimatesDrawsAndLeavesNothingBehind) {
  const Fixture& f = GetParam();
  ScopedFileRoots::Write(roots_->game() / "ui" / "menu_en.lng", PackedLanguageFile(f));
  // A first load and release settles what the allocators set up once.
  Acquire();
  ASSERT_NE(Find(kLayoutId), 0u) << "the package's layout is registered";
  Release();
  ASSERT_EQ(Find(kLayoutId), 0u);
  const HeapStatistics before = UsageA();
  ScopedLogCapture log;

  // 1. Found by identifier.
  Acquire();
  const u32 layout = Find(kLayoutId);
  ASSERT_NE(layout, 0u);
  // 2. Activated on the default canvas, its links resolved and shown.
  ASSERT_EQ(ActivateUiLayoutById(kLayoutId, 1, 0), 1u);
  const u32 moving = KeyedRegistry::Find(kMoving);
  ASSERT_NE(moving, 0u);
  for (u32 key : {kStill, kUpper}) {
    const u32 w = KeyedRegistry::Find(key);
    ASSERT_NE(w, 0u) << std::hex << key;
    EXPECT_EQ(Translate<UiWidget>(w)->layout.value(), layout);
    EXPECT_EQ(Translate<UiWidget>(w)->inDrawList, 1) << "shown and opaque by its track";
  }
  const UiLayout& l = *Translate<UiLayout>(layout);
  EXPECT_EQ(l.scaleX.value(), 2.0f) << "fitted to the default canvas by mode 2";
  // 3. The game's fixed-step update plays the moving widget to its end.
  GuestVirtualCall<void>(moving, ui_slot::kPlay, 0.0f, 0.0f, 8.0f, 0u, 1u);
  Step(4);
  EXPECT_EQ(Translate<UiWidget>(moving)->currentFrame.value(), 4.0f);
  EXPECT_EQ(Translate<UiWidget>(moving)->state.x.value(), 0.5f);
  EXPECT_EQ(Translate<UiWidget>(moving)->inTickList, 1);
  Step(6);
  EXPECT_EQ(Translate<UiWidget>(moving)->currentFrame.value(), 8.0f);
  EXPECT_EQ(Translate<UiWidget>(moving)->state.x.value(), 1.0f);
  EXPECT_EQ(Translate<UiWidget>(moving)->playing, 0);
  EXPECT_EQ(Translate<UiWidget>(moving)->inTickList, 0) << "a finished widget leaves the update list";
  // 4. Both lists drawn through the draw pass into the queue, one
  // textured quad per texture widget.
  GiveFrames({kMoving, kStill, kUpper});
  DrawQueue::CreateVertexBuffers();
  DrawQueue::BeginFrame();
  UiDrawGroups::DrawMain();
  DrawDefaultCanvasUpperList();
  EXPECT_EQ(QueuedWidgets(), f.drawn) << "the lower list in draw order, then the upper";
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    EXPECT_EQ(item.kind.value(), 3);
    EXPECT_EQ(item.region.value(), layout);
  }
  DrawQueue::Flush();
  EXPECT_EQ(DrawQueue::Count(), 0u);
  // 5. Deactivated.
  UiLayout::Deactivate(Translate<UiLayout>(layout));
  EXPECT_EQ(Load<u32>(KeyedRegistry::kRootSlot), 0u) << "the keyed registry is empty";
  for (const UiLayoutList& list : Translate<UiCanvas>(kDefaultCanvas)->lists) {
    EXPECT_EQ(list.first.value(), 0u);
    EXPECT_EQ(list.count.value(), 0u);
  }
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "the update list is empty";
  EXPECT_EQ(Load<u32>(kUiTickListLast), 0u);
  Release();
  EXPECT_EQ(Find(kLayoutId), 0u);
  const HeapStatistics after = UsageA();
  EXPECT_EQ(after.usedBytes, before.usedBytes);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
  if (f.logged != nullptr) {
    EXPECT_TRUE(log.Contains(f.logged)) << f.logged;
  }
}

// The ten kinds in one layout, through the real factory, the fixed-step
// update and the draw pass; the draw queue's log is compared with
// testdata/widget_kinds_draw.golden.
const std::vector<Definition> kTenKinds = {
    {kMoving, kTagTexture, {}, kMoveTrack},
    {kGroup, kTagGroup, {kChild, kQuad}, 0, {kStillTrack}},
    {kChild, kTagScissor, {}, 0, {kStillTrack}},
    {kLabel, kTagText, {}, 0, {0, 0, kStillTrack}},
    {kQuad, kTagGeneric, {}, 0, {kQuadTrack}},
    {kMessage, kTagMessage, {}, 0, {kStillTrack}},
    {kParticle, kTagParticle, {}, 0, {0, kParticleTrack, 0, 0, 0, 0, 0, 0, 4}},
    {kGord, kTagGord, {}, 0, {kQuadTrack}},
    {kHelp, kTagHelp, {}, 0, {kStillTrack}},
    {kPointer, kTagPointer, {}, 0, {kStillTrack}},
};

u32 g_quad_image = 0;
u32 QuadImage(u32) { return g_quad_image; }

std::string DrawLog(u32 layout) {
  std::string log;
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    const u32 widget = item.widget;
    if (widget == 0) {
      log += fmt::format("item {} quads {} kind {} texture {:08X} blend {} mask {:08X} own layout {}\n", i,
                         u32{item.count}, s32{item.kind}, u32{item.texture}, u32{item.blendMode}, u32{item.mask},
                         u32{item.region} == layout ? "yes" : "no");
      continue;
    }
    const u32 key = Translate<UiWidget>(widget)->registryNode.key;
    log += fmt::format("item {} widget {:04X} kind {} words {:08X} {:08X} own layout {}\n", i, key, s32{item.kind},
                       u32{item.blendMode}, u32{item.mask}, u32{item.region} == layout ? "yes" : "no");
    if (key == kQuad) {
      for (const UiQuadVertex& v : Translate<UiGenericWidget>(widget)->vertices) {
        log += fmt::format("  vertex {} {} {} {} {} colours {} {} {} {}\n", f32{v.x}, f32{v.y}, f32{v.z}, f32{v.u},
                           f32{v.v}, f32{v.colour[0]}, f32{v.colour[1]}, f32{v.colour[2]}, f32{v.colour[3]});
      }
    }
  }
  return log;
}

TEST_F(UiWholePathTest, TenKindsActivatePlayStepDrawAndDeactivate) {
  const Fixture f{
      "ten kinds", kTenKinds, {kMoving, kGroup, kLabel, kMessage, kParticle, kGord, kHelp, kPointer}, {}, nullptr};
  ScopedFileRoots::Write(roots_->game() / "ui" / "menu_en.lng", PackedLanguageFile(f));
  Acquire();
  Release();
  const HeapStatistics before = UsageA();
  ScopedLogCapture log;

  // 1. Activated through the real factory.
  Acquire();
  const u32 layout = Find(kLayoutId);
  ASSERT_NE(layout, 0u);
  ASSERT_EQ(ActivateUiLayoutById(kLayoutId, 1, 0), 1u);
  const u32 group = KeyedRegistry::Find(kGroup);
  const u32 quad = KeyedRegistry::Find(kQuad);
  for (u32 key : {kMoving, kGroup, kChild, kLabel, kQuad, kMessage, kParticle, kGord, kHelp, kPointer}) {
    ASSERT_NE(KeyedRegistry::Find(key), 0u) << std::hex << key;
  }
  EXPECT_EQ(u32{Translate<UiWidget>(quad)->parent}, group);
  EXPECT_EQ(u32{Translate<UiWidget>(KeyedRegistry::Find(kChild))->nextSibling}, quad);
  EXPECT_EQ(Translate<UiGroupWidget>(group)->version.value(), 3u) << "refreshed once at activation";
  EXPECT_NE(Translate<UiParticleWidget>(KeyedRegistry::Find(kParticle))->particles.value(), 0u);
  // The quad's image (8 x 8, pivot at its centre) and the label's text.
  g_quad_image = image_.Reserve(40, 4);
  Store<u32>(g_quad_image + 12, image_.Floats({0, 0, 0, 8.0f, 8.0f}));
  Store<u32>(g_quad_image + 20, 0xB0B0);
  Store<u32>(g_quad_image + 24, 0xA0A0);
  Store<f32>(g_quad_image + 32, 4.0f);
  Store<f32>(g_quad_image + 36, 4.0f);
  const u32 generic_table = Translate<UiWidget>(quad)->classTable;
  Store<u32>(generic_table + ui_slot::kImage, ImageBuilder::Bind(GuestEntry<&QuadImage>));
  Store<u32>(Load<u32>(KeyedRegistry::Find(kLabel) + 260) + kTextKindSelectedRecord, 0x7E57);
  // The animated kind's rectangle and the moving texture's frame.
  Translate<UiWidget>(KeyedRegistry::Find(kGord))->kindObject =
      orv::testing::ui_package::BuildRenderParams(image_, {.width = 0.5f, .height = 0.25f, .blendMode = 1});
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  Translate<SpriteFrame>(frame)->texture = 0x7E00;
  Translate<SpriteFrame>(frame)->width = 16;
  Translate<SpriteFrame>(frame)->height = 16;
  ASSERT_EQ(UiTextureWidget::SetSprite(KeyedRegistry::Find(kMoving), frame), 1u);

  // 2. Key ranges played, stepped by the game's fixed-step update.
  EXPECT_EQ(GuestCall<u32>(0x824248A8, quad, 0xF0u, 0xF0u, 0xF1u, 0u, 1u, 0u), 1u) << "the quad's key range";
  EXPECT_EQ(GuestCall<u32>(0x82425328, KeyedRegistry::Find(kGord), 0xF0u, 0xF0u, 0xF9u, 0u, 1u, 0u), 0u)
      << "a missing key";
  GuestVirtualCall<void>(KeyedRegistry::Find(kMoving), ui_slot::kPlay, 0.0f, 0.0f, 8.0f, 0u, 1u);
  Step(2);
  EXPECT_EQ(Translate<UiWidget>(quad)->currentFrame.value(), 2.0f);
  EXPECT_EQ(Translate<UiGenericWidget>(quad)->stateB.head.x.value(), 2.0f) << "halfway between its keys";

  // 3. Drawn into the recording queue.
  DrawQueue::CreateVertexBuffers();
  DrawQueue::BeginFrame();
  UiDrawGroups::DrawMain();
  DrawDefaultCanvasUpperList();
  const std::string drawn = DrawLog(layout);
  const std::filesystem::path golden = std::filesystem::path(FRAME_TESTDATA) / "widget_kinds_draw.golden";
  EXPECT_EQ(drawn, orv::testing::ReadGoldenText(golden)) << "the draw log:\n" << drawn;
  DrawQueue::Flush();

  // 4. Deactivated: allocator usage back at its start.
  UiLayout::Deactivate(Translate<UiLayout>(layout));
  EXPECT_EQ(Load<u32>(KeyedRegistry::kRootSlot), 0u) << "the keyed registry is empty";
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "the update list is empty";
  Release();
  const HeapStatistics after = UsageA();
  EXPECT_EQ(after.usedBytes, before.usedBytes);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
  for (const std::string& m : log.Messages()) EXPECT_EQ(m.find("trap"), std::string::npos) << m;
}

// The widget action natives start a widget's play through class slot +20
// with (start, loop-back, end key ids, ease, passes, 1): every kind plays
// between its keys there, each over the keys of its own size.
TEST_F(UiWholePathTest, TheActionSlotPlaysEveryKindBetweenItsKeys) {
  const Fixture f{
      "ten kinds", kTenKinds, {kMoving, kGroup, kLabel, kMessage, kParticle, kGord, kHelp, kPointer}, {}, nullptr};
  ScopedFileRoots::Write(roots_->game() / "ui" / "menu_en.lng", PackedLanguageFile(f));
  Acquire();
  const u32 layout = Find(kLayoutId);
  ASSERT_NE(layout, 0u);
  ASSERT_EQ(ActivateUiLayoutById(kLayoutId, 1, 0), 1u);
  constexpr u32 kEndless = 0xFFFFFFFF;
  const struct {
    const char* what;
    u32 widget, start, loop, end, passes;
    u32 answer;
    f32 end_frame;
  } kCases[] = {
      {"a texture widget over 40-byte keys", kMoving, 0xE0, 0xE0, 0xE1, 1, 1, 8.0f},
      {"a text widget", kLabel, 0xE2, 0xE2, 0xE2, kEndless, 1, 0.0f},
      {"a message box", kMessage, 0xE2, 0xE2, 0xE2, kEndless, 1, 0.0f},
      {"a help widget", kHelp, 0xE2, 0xE2, 0xE2, kEndless, 1, 0.0f},
      {"a pointer widget", kPointer, 0xE2, 0xE2, 0xE2, kEndless, 1, 0.0f},
      {"a generic widget over 56-byte keys", kQuad, 0xF0, 0xF0, 0xF1, 1, 1, 4.0f},
      {"a GORD widget over 56-byte keys", kGord, 0xF0, 0xF0, 0xF1, 2, 1, 4.0f},
      {"a particle widget over its 100-byte key", kParticle, 0xD0, 0xD0, 0xD0, kEndless, 1, 0.0f},
      {"a key the track lacks", kMoving, 0xE0, 0xE0, 0xE9, 1, 0, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const u32 w = KeyedRegistry::Find(c.widget);
    ASSERT_NE(w, 0u);
    Translate<UiWidget>(w)->playing = 0;
    EXPECT_EQ(GuestVirtualCall<u32>(w, ui_slot::kInvoke, c.start, c.loop, c.end, 0u, c.passes, 1u), c.answer);
    EXPECT_EQ(Translate<UiWidget>(w)->playing, c.answer) << "playing while its action runs";
    if (c.answer != 0) {
      EXPECT_EQ(Translate<UiWidget>(w)->endFrame.value(), c.end_frame);
      EXPECT_EQ(static_cast<u32>(Translate<UiWidget>(w)->passes.value()), c.passes);
    }
  }
  UiLayout::Deactivate(Translate<UiLayout>(layout));
  Release();
}

// A text widget framed by another widget's image, with a pointer widget as
// its touch zone and a font of the package: tracks of 1, 5 and 12 keys,
// made into a package, activated through the layout registry, the factory
// and the keyed registry, measured, hit and evaluated.
constexpr u32 kFrame = 0x2101, kZone = 0x2102, kFramed = 0x2103;
constexpr u32 kOneKeyTrack = 0x7101, kBoxTrack = 0x7102, kLongTrack = 0x7103;
constexpr u32 kFont = 0xF017;

RelocatedPayload ThreeTracks() {
  RelocatedPayload p;
  p.out().U32(3);
  const auto key = [&p](u32 id, u32 frame, f32 x, f32 y, f32 sx, f32 sy) {
    p.out().U32(id).U32(frame).Zeros(3).U8(0xFF).F32(x).F32(y).F32(sx).F32(sy).Zeros(2).U16(1).F32(0).F32(0);
  };
  constexpr u32 keys = 4 + 3 * 20;
  p.out().U32(kOneKeyTrack);
  p.Address(keys);
  p.out().U16(1).Zeros(10);
  p.out().U32(kBoxTrack);
  p.Address(keys + 40);
  p.out().U16(5).Zeros(10);
  p.out().U32(kLongTrack);
  p.Address(keys + 40 * 6);
  p.out().U16(12).Zeros(10);
  key(0xA0, 0, 0.25f, 0.5f, 1.0f, 1.0f);  // the zone's one key
  for (u32 i = 0; i < 5; ++i) {           // the boxes: key 0xB2 is 0.5 x 0.125 at y 0.25
    key(0xB0 + i, 10 * i, 0.0f, 0.125f * static_cast<f32>(i), 0.25f * static_cast<f32>(i),
        0.0625f * static_cast<f32>(i));
  }
  for (u32 i = 0; i < 12; ++i) key(0xB0 + i, 10 * i, static_cast<f32>(i), 0.0f, 1.0f, 1.0f);  // the text's own
  return p;
}

// A resource table of one font: a line is 0.05 of the display's height.
RelocatedPayload OneFont() {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1);
  p.out().U32(kFont).Zeros(16).U32(1).Zeros(4).F32(0.05f);
  return p;
}

TEST_F(UiWholePathTest, AFramedTextAndItsPointerZoneFromAPackage) {
  const std::vector<Definition> defs = {
      {kFrame, kTagScissor, {}, 0, {kBoxTrack}},
      {kZone, kTagPointer, {}, 0, {kOneKeyTrack}},
      {kFramed, kTagText, {}, 0, {kFont, 0, kLongTrack, kZone, kFrame}},
  };
  ChunkStreamBuilder stream;
  const RelocatedPayload definitions = Definitions(defs);
  const RelocatedPayload tracks = ThreeTracks();
  const RelocatedPayload fonts = OneFont();
  const RelocatedPayload layout_chunk = Layout({kFramed, kZone, kFrame});
  stream.Add(kUiDefinitionChunkTag, definitions.payload(), definitions.relocations());
  stream.Add(kUiKeyTrackChunkTag, tracks.payload(), tracks.relocations());
  stream.Add(kUiResourceChunkTag, fonts.payload(), fonts.relocations());
  stream.Add(kUiLayoutChunkTag, layout_chunk.payload(), layout_chunk.relocations());
  std::array<std::optional<std::vector<u8>>, 6> blocks;
  blocks[0] = stream.stream();
  blocks[1] = stream.companion();
  ScopedFileRoots::Write(roots_->game() / "ui" / "menu_en.lng", orv::testing::BuildPackedFile(blocks).bytes);
  Acquire();
  Release();
  const HeapStatistics before = UsageA();
  ScopedLogCapture log;

  // 1. Activated: the text's binding holds what the registries found.
  Acquire();
  const u32 layout = Find(kLayoutId);
  ASSERT_NE(layout, 0u);
  ASSERT_EQ(ActivateUiLayoutById(kLayoutId, 1, 0), 1u);
  const u32 frame = KeyedRegistry::Find(kFrame);
  const u32 zone = KeyedRegistry::Find(kZone);
  const u32 text = KeyedRegistry::Find(kFramed);
  ASSERT_NE(frame, 0u);
  ASSERT_NE(zone, 0u);
  ASSERT_NE(text, 0u);
  const u32 binding = Translate<UiTextWidget>(text)->kindRecord;
  const u32 font = Load<u32>(binding + kTextKindFont);
  ASSERT_NE(font, 0u) << "the package's font";
  EXPECT_EQ(Load<u32>(font), kFont);
  EXPECT_EQ(Load<u32>(binding + 32), zone) << "the pointer zone, found although built after the text";
  EXPECT_EQ(Load<u32>(binding + 36), frame) << "the frame widget";
  ASSERT_EQ(Translate<UiKeyTrack>(Translate<UiWidget>(text)->keyTrack)->count.value(), 12u);
  ASSERT_EQ(Translate<UiKeyTrack>(Translate<UiWidget>(frame)->keyTrack)->count.value(), 5u);
  ASSERT_EQ(Translate<UiKeyTrack>(Translate<UiWidget>(zone)->keyTrack)->count.value(), 1u);
  const UiLayout& l = *Translate<UiLayout>(layout);
  const f32 dw = l.designWidth;
  const f32 dh = l.designHeight;
  ASSERT_GT(dw, 0.0f);
  ASSERT_GT(dh, 0.0f);

  // 2. The fit test against key 0xB2 of the frame's track, through a frame
  // image of 2 x 1: a box 0.5 wide and 0.125 + 0.25 high in display units.
  const u32 frame_image = image_.Words({0, 0, 0, image_.Floats({0, 0, 0, 2.0f, 1.0f}), 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Translate<UiWidget>(frame)->kindObject = frame_image;
  const u32 box = image_.Floats({0, 0});
  ASSERT_EQ(UiTextWidget::GetTextBoxSize(text, 0xB2, box, box + 4), 1u);
  EXPECT_FLOAT_EQ(Load<f32>(box), 0.5f * dw);
  EXPECT_FLOAT_EQ(Load<f32>(box + 4), 0.375f * dh);
  // Lines of 0.05: seven fit in 0.375, eight do not.
  const auto lines = [this](u32 n) {
    std::string t;
    for (u32 i = 0; i < n; ++i) t += i + 1 < n ? "x\n" : "x";
    return image_.Text(t);
  };
  EXPECT_EQ(GuestCall<u32>(0x824281A0, text, lines(7), 0xB2u), 1u);
  EXPECT_EQ(GuestCall<u32>(0x824281A0, text, lines(8), 0xB2u), 0u);
  EXPECT_EQ(GuestCall<u32>(0x824281A0, text, lines(1), 0xBFu), 0u) << "a key the frame's track lacks";

  // 3. The pointer zone: its one key at (0.25, 0.5), an image of 0.25 x
  // 0.25 of the display; pointer coordinates over a 1280 x 720 range.
  const u32 zone_image = image_.Words({0, 0, 0, image_.Floats({0, 0, 0, 0.25f, 0.25f}), 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Translate<UiWidget>(zone)->kindObject = zone_image;
  GetUiScreenMetrics().screenWidth = 1280.0f;
  GetUiScreenMetrics().screenHeight = 720.0f;
  const auto pointer = [](f32 fx, f32 fy) {
    return std::pair{static_cast<s32>(fx * 1280.0f), static_cast<s32>(fy * 720.0f)};
  };
  ASSERT_EQ(Translate<UiWidget>(zone)->shown, 1) << "shown by the layout's links";
  const auto [ix, iy] = pointer(0.375f, 0.625f);
  EXPECT_EQ(UiPointerWidget::HitTest(zone, ix, iy), 1u) << "the quad's centre";
  const auto [ex, ey] = pointer(0.25f, 0.625f);
  EXPECT_EQ(UiPointerWidget::HitTest(zone, ex, ey), 0u) << "its left edge";
  const auto [ox, oy] = pointer(0.75f, 0.625f);
  EXPECT_EQ(UiPointerWidget::HitTest(zone, ox, oy), 0u) << "outside";
  EXPECT_FLOAT_EQ(Load<f32>(zone + kPointerCorners), 0.25f * dw) << "the refreshed top-left corner";

  // 4. The 12-key track bisected, the 5-key one scanned.
  const u32 state = image_.Reserve(40, 4);
  EXPECT_EQ(UiWidget::EvaluateAtFrame(text, state, 55), 1u);
  EXPECT_EQ(Load<f32>(state + 12), 5.5f) << "halfway between keys 5 and 6";
  EXPECT_EQ(UiWidget::EvaluateAtFrame(text, state, 200), 1u);
  EXPECT_EQ(Load<f32>(state + 12), 11.0f) << "past the last key";
  EXPECT_EQ(UiWidget::EvaluateAtFrame(frame, state, 25), 1u);
  EXPECT_EQ(Load<f32>(state + 20), 0.625f) << "between box keys 2 and 3";

  // 5. Deactivated: nothing left behind.
  UiLayout::Deactivate(Translate<UiLayout>(layout));
  EXPECT_EQ(Load<u32>(KeyedRegistry::kRootSlot), 0u) << "the keyed registry is empty";
  EXPECT_EQ(Load<u32>(kUiTickListFirst), 0u) << "the update list is empty";
  Release();
  const HeapStatistics after = UsageA();
  EXPECT_EQ(after.usedBytes, before.usedBytes);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
  for (const std::string& m : log.Messages()) {
    EXPECT_EQ(m.find("trap"), std::string::npos) << m;
    EXPECT_EQ(m.find("refused"), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UiWholePathTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace

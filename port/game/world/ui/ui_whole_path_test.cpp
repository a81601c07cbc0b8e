// A UI package from the disk to the screen and back: a packed language
// file loaded through the resource manager, its layout found by identifier
// and activated, the game's fixed-step update animating a widget, both
// lists of the default canvas drawn into the draw queue, the layout
// deactivated and the package released, with nothing left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/core/ui/ui_chunk_tags.h"
#include "port/game/core/ui/ui_layout_registry.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/uiops/ui_operations.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/game_app.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/chunk_stream_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/packed_file_builder.h"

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
constexpr u32 kMoveTrack = 0x7001, kStillTrack = 0x7002;
constexpr u32 kUpperDrawOrder = 250;

struct Definition {
  u32 key;
  u32 tag;
  std::vector<u32> children = {};  // a group's
  u32 track = 0;                   // a texture widget's
};

// A definition table chunk: the sorted definitions, then their kind
// records (texture: 40 bytes with the track key at +8; group: 36 bytes with
// its child count and array; others: 28 zero bytes).
RelocatedPayload Definitions(std::vector<Definition> defs) {
  std::sort(defs.begin(), defs.end(), [](const Definition& a, const Definition& b) { return a.key < b.key; });
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(static_cast<u32>(defs.size()));
  u32 at = 12 + 16 * static_cast<u32>(defs.size());
  std::vector<u32> kinds;
  for (const Definition& d : defs) {
    kinds.push_back(at);
    at += d.tag == kTagTexture ? 40 : d.tag == kTagGroup ? 36 + 4 * static_cast<u32>(d.children.size()) : 28;
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    p.out().U32(defs[i].key).U32(defs[i].tag);
    p.Address(kinds[i]);
    p.out().U32(0);
  }
  for (size_t i = 0; i < defs.size(); ++i) {
    const Definition& d = defs[i];
    if (d.tag == kTagTexture) {
      p.out().U32(0).U32(0).U32(d.track).Zeros(28);
    } else if (d.tag == kTagGroup) {
      p.out().Zeros(28).U32(static_cast<u32>(d.children.size()));
      p.Address(kinds[i] + 36);
      for (u32 child : d.children) p.out().U32(child);
    } else {
      p.out().Zeros(28);
    }
  }
  return p;
}

// Two tracks of shown, opaque 40-byte keys: one moving x from 0 to 1 over
// eight frames, one still.
RelocatedPayload KeyTracks() {
  RelocatedPayload p;
  p.out().U32(2);
  const auto key = [&p](u32 id, u32 frame, f32 x) {
    p.out().U32(id).U32(frame).Zeros(3).U8(0xFF).F32(x).F32(0).F32(1).F32(1).Zeros(2).U16(1).F32(0).F32(0);
  };
  p.out().U32(kMoveTrack);
  p.Address(44);
  p.out().U16(2).Zeros(10);
  p.out().U32(kStillTrack);
  p.Address(124);
  p.out().U16(1).Zeros(10);
  key(0xE0, 0, 0.0f);  // 44
  key(0xE1, 8, 1.0f);
  key(0xE2, 0, 0.5f);  // 124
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
  static std::vector<u32> QueuedWidgets() {
    std::vector<u32> keys;
    for (u32 i = 0; i < DrawQueue::Count(); ++i) {
      keys.push_back(Translate<UiWidget>(DrawQueue::Item(i).widget)->registryNode.key);
    }
    return keys;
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
  // 4. Both lists drawn through the draw pass into the queue.
  for (u32 i = 0; i < 16; ++i) Store<f32>(kDrawQueueWorldMatrix + 4 * i, static_cast<f32>(i));
  DrawQueue::BeginFrame();
  UiDrawGroups::DrawMain();
  DrawDefaultCanvasUpperList();
  EXPECT_EQ(QueuedWidgets(), f.drawn) << "the lower list in draw order, then the upper";
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    EXPECT_EQ(item.kind.value(), kDrawQueueWidgetItem);
    EXPECT_EQ(item.layout.value(), layout);
    EXPECT_EQ(item.world[13].value(), 13.0f) << "a copy of the world matrix";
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

INSTANTIATE_TEST_SUITE_P(Fixtures, UiWholePathTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace

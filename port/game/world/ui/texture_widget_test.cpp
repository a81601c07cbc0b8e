/*
 * Runs widgets through their life: built by tag at a placement cursor, registered by key,
 * resolved, drawn into the draw queue and destroyed. The fixture writes definition tables and kind
 * records by hand in guest memory, and the tests then read the same words back by offset.
 * Registry, cursor and draw queue are shared state, so a test sets the cursor before creating
 * widgets and begins a frame before drawing. The last test covers value pairs, which need no
 * widget.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/ui_value_pair.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/widget_factory.h"
#include "port/generated/default/port_addresses.h"
#include "testing/ui_package_builder.h"

namespace up = orv::testing::ui_package;

namespace {

struct TagCase {
  const char* name;
  u32 tag;
};
constexpr TagCase kTags[] = {
    {"GROP", kTagGroup},    {"TEXT", kTagText}, {"TXTR", kTagTexture}, {"SCIS", kTagScissor}, {"MSGB", kTagMessage},
    {"PART", kTagParticle}, {"GORD", kTagGord}, {"HELP", kTagHelp},    {"GNRC", kTagGeneric}, {"PNTR", kTagPointer}};

std::vector<u32> g_notified;  // the class-table offset of each notification
void NotifiedWith(PPCContext&, u8*) { g_notified.push_back(4); }
void NotifiedWithout(PPCContext&, u8*) { g_notified.push_back(8); }

class WidgetCreationTest : public ui_test::UiTest {
 protected:
  // A data set whose definition table holds {key, tag, kind record} rows.
  u32 DataSetWith(const std::vector<std::array<u32, 3>>& rows) {
    const u32 set = NewDataSet();
    // Records are 16 bytes each and start after the table's header, so row 2 lies 32 bytes behind
    // the first record.
    const u32 table = image_.Reserve(kUiTableRecords + static_cast<u32>(rows.size()) * 16, 4);
    Store<s32>(table + 8, static_cast<s32>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      const u32 d = table + kUiTableRecords + static_cast<u32>(i) * 16;
      Store<u32>(d, rows[i][0]);
      Store<u32>(d + 4, rows[i][1]);
      Store<u32>(d + 8, rows[i][2]);
    }
    // The set is made current just for the linking call and reset at once, so no test starts with
    // a current data set left over from here.
    CurrentUiDataSet().get() = set;
    LinkWidgetDefinitionTable(set + offsetof(UiDataSet, widgetDefinitions), table);
    CurrentUiDataSet().get() = 0;
    return set;
  }
  // A texture kind record {sprite key, second sprite key, track key, link
  // keys, resolutions, then what the element drawer reads past them}.
  u32 TextureKind(u32 sprite_key, u32 second_key, u32 first_link, u32 second_link) {
    // Five key words come first, with the track key fixed at 0. The zeros after them leave room
    // for the resolved words from +20 on and for the fields the drawer reads, such as the blend
    // mode.
    return image_.Words({sprite_key, second_key, 0, first_link, second_link, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
};

TEST_F(WidgetCreationTest, EveryTagBuildsAWidgetThatRegistersAndUnregistersUnderItsKey) {
  std::vector<std::array<u32, 3>> rows;
  // The kind record is 0 in each row, so every class must cope with a definition that has none.
  for (u32 i = 0; i < std::size(kTags); ++i) rows.push_back({0x100 + i, kTags[i].tag, 0});
  const u32 set = DataSetWith(rows);
  const u32 block = image_.Reserve(0x2000, 16);
  // The block is aligned to 16 and the cursor starts 4 bytes into it, so the first widget must
  // land at block + 16. A start that was already aligned would not show the rounding.
  Store<u32>(kUiWidgetPlacementCursor, block + 4);
  for (u32 i = 0; i < std::size(kTags); ++i) {
    const u32 before = AlignUp16(Load<u32>(kUiWidgetPlacementCursor));
    // The flag alternates between 0 and 1 from one tag to the next, so creation is run with both
    // values.
    CreateUiWidgetByTag(0x100 + i, set, i & 1);
    const u32 widget = KeyedRegistry::Find(0x100 + i);
    ASSERT_NE(widget, 0u) << kTags[i].name << " is registered";
    EXPECT_EQ(widget, before) << kTags[i].name << " is placed at the aligned cursor";
    EXPECT_EQ(Translate<UiWidget>(widget)->Tag(), kTags[i].tag) << kTags[i].name;
    // The cursor is left at the exact end of the widget; rounding up happens when the next one is
    // placed.
    EXPECT_EQ(Load<u32>(kUiWidgetPlacementCursor), before + FindWidgetKind(kTags[i].tag)->instanceSize)
        << kTags[i].name << " advances the cursor by its class size";
  }
  EXPECT_EQ(UiTextureWidget::GetInstanceSize(), FindWidgetKind(kTagTexture)->instanceSize);
  for (u32 i = 0; i < std::size(kTags); ++i) {
    KeyedRegistry::DestroyByKey(0x100 + i);
    EXPECT_EQ(KeyedRegistry::Find(0x100 + i), 0u) << kTags[i].name << " is unregistered";
    // The widgets after this one must survive its removal, which shows that taking one key out of
    // the registry does not lose others.
    for (u32 j = i + 1; j < std::size(kTags); ++j) {
      EXPECT_NE(KeyedRegistry::Find(0x100 + j), 0u) << kTags[j].name << " stays while " << kTags[i].name << " goes";
    }
  }
  EXPECT_EQ(KeyedRegistryRoot(), 0u) << "the registry is empty again";
}

TEST_F(WidgetCreationTest, AKeyRegisteredBeforeKeepsItsWidgetWhichIsNotifiedByTheFlag) {
  const u32 set = DataSetWith({{0x30, kTagTexture, 0}});
  // Registered under 0x30 before creation runs, so both calls below meet a key that is already
  // taken.
  const u32 earlier = StandInWidget(0x30, 0, 0);
  std::vector<u32> slots(ui_slot::kCount, 0);
  // The existing operations are copied first, so replacing two slots leaves the others as they
  // were.
  for (u32 i = 0; i < ui_slot::kCount; ++i) slots[i] = Load<u32>(Load<u32>(earlier) + i * 4);
  // Slot 1 lies at byte offset 4 and slot 2 at offset 8, which are the numbers the two functions
  // record.
  slots[1] = orv::testing::ImageBuilder::Bind(&NotifiedWith, "NotifiedWith");
  slots[2] = orv::testing::ImageBuilder::Bind(&NotifiedWithout, "NotifiedWithout");
  // The widget's first word is the address of its class table, so this swaps the operations of
  // this one widget only.
  Store<u32>(earlier, image_.DispatchTable(slots));
  const u32 block = image_.Reserve(0x1000, 16);
  Store<u32>(kUiWidgetPlacementCursor, block);
  g_notified.clear();
  CreateUiWidgetByTag(0x30, set, 1);
  CreateUiWidgetByTag(0x30, set, 0);
  EXPECT_EQ(KeyedRegistry::Find(0x30), earlier) << "the registry keeps the earlier widget";
  EXPECT_EQ(g_notified, (std::vector<u32>{4, 8})) << "second operation with the flag, third without";
}

TEST_F(WidgetCreationTest, TextureWidgetResolvesItsSpritesAndLinks) {
  // 0x51 is inserted into the sprite table below and 0x52 is not, so one record covers both a
  // found and a missing sprite.
  const u32 kind = TextureKind(0x51, 0x52, 0x20, 0x21);
  const u32 set = DataSetWith({{0x10, kTagTexture, kind}, {0x20, kTagTexture, 0}, {0x21, kTagTexture, 0}});
  const u32 sprites = set + offsetof(UiDataSet, textureIndex) + offsetof(UiTextureIndex, sprites);
  Store<u32>(sprites + 12, 16);
  ASSERT_EQ(SortedKeyTable::Insert(sprites, 0x51, 0xA000), 1u);
  ASSERT_EQ(SortedKeyTable::Insert(sprites, 0x53, 0xB000), 1u);
  // A key that is present but holds 0, which must be refused just like an absent one.
  ASSERT_EQ(SortedKeyTable::Insert(sprites, 0x54, 0), 1u);
  const u32 block = image_.Reserve(0x1000, 16);
  Store<u32>(kUiWidgetPlacementCursor, block);
  // 0x10 is built before 0x20 and 0x21, the widgets it links to, so its constructor cannot find
  // them yet.
  CreateUiWidgetByTag(0x10, set, 0);
  CreateUiWidgetByTag(0x20, set, 0);
  CreateUiWidgetByTag(0x21, set, 0);
  const u32 w = KeyedRegistry::Find(0x10);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(Load<u32>(kind + 32), 0u) << "the first link was not yet registered when it was built";

  // Activation's second call resolves them.
  GuestVirtualCall<void>(w, ui_slot::kStart);
  // The sprite words are filled by this call and not by the constructor, and the missing 0x52
  // resolves to 0 without stopping the links.
  EXPECT_EQ(Load<u32>(kind + 20), 0xA000u) << "sprite 0x51";
  EXPECT_EQ(Load<u32>(kind + 24), 0u) << "sprite 0x52 is absent";
  EXPECT_EQ(Load<u32>(kind + 32), KeyedRegistry::Find(0x20));
  EXPECT_EQ(Load<u32>(kind + 36), KeyedRegistry::Find(0x21));
  EXPECT_EQ(Translate<UiWidget>(w)->kindObject.value(), KeyedRegistry::Find(0x20));
  EXPECT_EQ(Translate<UiWidget>(w)->linkedWidget.value(), KeyedRegistry::Find(0x21));

  // Reset here so that the check after the two refused keys can tell whether either of them set
  // it.
  Translate<UiWidget>(w)->changed = 0;
  EXPECT_EQ(UiTextureWidget::SetSpriteByKey(w, 0x99, set), 0u) << "absent key";
  EXPECT_EQ(UiTextureWidget::SetSpriteByKey(w, 0x54, set), 0u) << "a key without a sprite";
  EXPECT_EQ(Translate<UiWidget>(w)->changed, 0) << "a refused key marks nothing";
  // Accepting a key replaces both the key at +0 and the sprite at +20, so the record stays
  // consistent if it is resolved again.
  EXPECT_EQ(UiTextureWidget::SetSpriteByKey(w, 0x53, set), 1u);
  EXPECT_EQ(Load<u32>(kind + 0), 0x53u);
  EXPECT_EQ(Load<u32>(kind + 20), 0xB000u);
  EXPECT_EQ(Translate<UiWidget>(w)->changed, 1);

  EXPECT_EQ(UiTextureWidget::SetSprite(w, 0), 0u);
  EXPECT_EQ(UiTextureWidget::SetSprite(w, 0xC000), 1u);
  EXPECT_EQ(Load<u32>(kind + 20), 0xC000u);

  // The texture kind's own class draws it through the draw slot: without a
  // key track its state is what the test gives it.
  EXPECT_EQ(Translate<UiWidget>(w)->classTable.value(), UiTextureWidgetClassTable());
  // The widget has no parent, so its own opacity and shown state are what decide whether it draws.
  Translate<UiWidget>(w)->state.opacity = 0xFF;
  Translate<UiWidget>(w)->state.shown = 1;
  const u32 owner = up::BuildClipOwner(image_, 640.0f, 360.0f);
  Translate<UiWidget>(w)->layout = owner;
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  // An arbitrary value that is looked for again in the queued item, to show that the texture came
  // from this frame.
  Translate<SpriteFrame>(frame)->texture = 0x7000;
  Translate<SpriteFrame>(frame)->width = 16;
  Translate<SpriteFrame>(frame)->height = 16;
  // Its image operation answers its kind record: the sprite it holds is
  // the frame drawn, its second link the mask; the blend mode follows the
  // resolved words.
  EXPECT_EQ(GuestVirtualCall<u32>(w, ui_slot::kImage), kind);
  // The earlier 0xC000 was only a number to store. Drawing reads the sprite as a frame, so a real
  // one must be in place first.
  ASSERT_EQ(UiTextureWidget::SetSprite(w, frame), 1u);
  Store<u32>(kind + offsetof(UiElementDefinition, blendMode), 1);
  DrawQueue::CreateVertexBuffers();
  // The queue needs its vertex buffers and an open frame before the draw call adds an item.
  DrawQueue::BeginFrame();
  EXPECT_EQ(GuestVirtualCall<u32>(w, ui_slot::kDraw), 1u);
  EXPECT_EQ(Translate<UiWidget>(w)->changed, 0);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.kind.value(), 3) << "one textured quad";
  EXPECT_EQ(item.texture.value(), 0x7000u) << "the frame's texture";
  EXPECT_EQ(item.region.value(), owner) << "its owning layout";
  EXPECT_EQ(item.blendMode.value(), 1u);
  // The widget found under 0x21 was resolved into the second link at +36, so the mask shows that
  // the resolved link reaches the queue.
  EXPECT_EQ(item.mask.value(), KeyedRegistry::Find(0x21)) << "its second linked widget";
  DrawQueue::Flush();
  EXPECT_EQ(DrawQueue::Count(), 0u);
}

TEST_F(WidgetCreationTest, TextureWidgetDrawsOnlyWhenItAndItsParentShow) {
  // One row for each condition that Draw tests. The parent values count only when with_parent is
  // set.
  struct Row {
    const char* name;
    u8 shown;
    u16 enable;
    u8 alpha;
    bool with_parent;
    u8 parent_shown;
    u16 parent_enable;
    u8 parent_alpha;
    u32 expected;
  };
  // Each refused row breaks a single condition, so a failure names the test that went wrong. The
  // row under a shown parent uses opacity 1 for both, the smallest product that still draws: 1 * 1
  // = 1.
  const Row rows[] = {
      {"shown and opaque", 1, 1, 255, false, 0, 0, 0, 1},
      {"transparent", 1, 1, 0, false, 0, 0, 0, 0},
      {"hidden", 0, 1, 255, false, 0, 0, 0, 0},
      {"disabled", 1, 0, 255, false, 0, 0, 0, 0},
      {"under a shown parent", 1, 1, 1, true, 1, 1, 1, 1},
      {"under a hidden parent", 1, 1, 255, true, 0, 1, 255, 0},
      {"under a transparent parent", 1, 1, 255, true, 1, 1, 0, 0},
      {"under a disabled parent", 1, 1, 255, true, 1, 0, 255, 0},
  };
  const u32 owner = up::BuildClipOwner(image_, 640.0f, 360.0f);
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  Translate<SpriteFrame>(frame)->width = 16;
  Translate<SpriteFrame>(frame)->height = 16;
  const u32 params = up::BuildElementDefinition(image_, {.primaryFrame = frame});
  DrawQueue::CreateVertexBuffers();
  for (const Row& r : rows) {
    // A fresh widget is made for each row under the same key, which is why the row ends by
    // removing it from the registry.
    const u32 w = StandInWidget(0x40, 0, 0);
    // A parent group's matrix and colour lie past a stand-in's size.
    const u32 parent = up::BuildParamWidget(image_, UiWidgetClassTable(), {});
    UiWidget& widget = *Translate<UiWidget>(w);
    widget.layout = owner;
    widget.kindObject = params;
    widget.shown = r.shown;
    Store<u16>(w + kWidgetShownWord, r.enable);
    Store<u8>(w + kWidgetOpacity, r.alpha);
    // The parent is built and filled in for every row but attached only where the row asks for
    // one.
    widget.parent = r.with_parent ? parent : 0u;
    Translate<UiWidget>(parent)->shown = r.parent_shown;
    Store<u16>(parent + kWidgetShownWord, r.parent_enable);
    Store<u8>(parent + kWidgetOpacity, r.parent_alpha);
    // Set beforehand, so that a drawn widget is seen to clear it and a refused one to keep it.
    widget.changed = 1;
    DrawQueue::BeginFrame();
    EXPECT_EQ(UiTextureWidget::Draw(w), r.expected) << r.name;
    EXPECT_EQ(widget.changed, r.expected == 1 ? 0 : 1) << r.name << ": drawing clears the changed byte";
    // The expected result is 0 or 1, so it also serves as the number of queued items.
    EXPECT_EQ(DrawQueue::Count(), r.expected) << r.name << ": only a drawn widget is queued";
    // Frees key 0x40 for the next row's widget; flushing then empties the queue, so the next count
    // starts at 0.
    KeyedRegistry::Remove(w + KeyedRegistry::kNodeOffset);
    DrawQueue::Flush();
  }
}

TEST_F(WidgetCreationTest, TheTableOnlyOperationsAnswerThroughTheirAddresses) {
  const u32 w = StandInWidget(0x42, 0, 0);
  // A copy of the whole record, compared byte for byte afterwards, catches a write to any field.
  std::vector<u8> before(sizeof(UiWidget));
  std::memcpy(before.data(), Translate<UiWidget>(w), sizeof(UiWidget));
  GuestCall<void>(orv::addr::kUiTextureWidgetNoOperation, w);
  GuestCall<void>(orv::addr::kUiOperationsNoOperation);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kUiOperationsAnswerZero), 0u);
  EXPECT_EQ(std::memcmp(before.data(), Translate<UiWidget>(w), sizeof(UiWidget)), 0);
  KeyedRegistry::Remove(w + KeyedRegistry::kNodeOffset);
}

TEST_F(WidgetCreationTest, ValuePairsClearReadAndUnlink) {
  const u32 pair = image_.Words({5, 6});
  const u32 cursor = image_.Words({0x1234, 0x5678});
  // The pair takes the word under the cursor, 0x1234, as its value and the address of the
  // following word as its link.
  UiValuePair::ReadFromCursor(pair, cursor);
  EXPECT_EQ(Load<u32>(pair), 0x1234u);
  EXPECT_EQ(Load<u32>(pair + 4), cursor + 4) << "the cursor moves past the word";
  // Drops the link alone; the value must still be 0x1234.
  UiValuePair::ClearLink(pair);
  EXPECT_EQ(Load<u32>(pair), 0x1234u);
  EXPECT_EQ(Load<u32>(pair + 4), 0u);
  UiValuePair::ClearIfLinked(pair);
  EXPECT_EQ(Load<u32>(pair), 0x1234u) << "without a link the value stays";
  // Any non-zero link will do here; 8 is not used as an address by these checks.
  Store<u32>(pair + 4, 8);
  UiValuePair::ClearIfLinked(pair);
  EXPECT_EQ(Load<u32>(pair), 0u);
  EXPECT_EQ(Load<u32>(pair + 4), 0u);
  // The link is 0 at this point, so this shows that Clear resets the value without one, where
  // ClearIfLinked would leave 9.
  Store<u32>(pair, 9);
  UiValuePair::Clear(pair);
  EXPECT_EQ(Load<u32>(pair), 0u);
}

}  // namespace

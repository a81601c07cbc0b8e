// The texture widget (TXTR): its kind record holds the keys of two sprites,
// of a key track and of two linked widgets, and beside each key what it
// resolved to.

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Kind record words.
constexpr u32 kSpriteKey = 0;
constexpr u32 kSecondSpriteKey = 4;
constexpr u32 kFirstLinkKey = 12;
constexpr u32 kSecondLinkKey = 16;
// From here on the words hold results: the keys at +0 and +4 resolve into +20 and +24, those at
// +12 and +16 into +32 and +36. The track key at +8 and its result at +28 are handled in
// Construct.
constexpr u32 kSprite = 20;
constexpr u32 kSecondSprite = 24;
constexpr u32 kFirstLink = 32;
constexpr u32 kSecondLink = 36;

// A constant of the game image; fully transparent widgets must not draw.
constexpr f32 kTextureDrawThreshold = 0.0f;

u32 SpritesOf(u32 data_set) { return data_set + offsetof(UiDataSet, textureIndex) + offsetof(UiTextureIndex, sprites); }

// The sprite stored for the key in the data set's sprite pairs, or 0.
u32 SpriteForKey(u32 data_set, u32 key) {
  // The table's address is an offset from the data set, so a null set would otherwise yield a
  // small, meaningless address.
  if (data_set == 0) {
    return 0;
  }
  const u32 table = SpritesOf(data_set);
  const s32 index = FindSortedKeyIndex(table, key);
  if (index < 0) {
    return 0;
  }
  return Load<u32>(Load<u32>(table) + static_cast<u32>(index) * sizeof(SortedKeyEntry) + 4);
}

u8 Alpha(u32 widget) { return Load<u8>(widget + kWidgetOpacity); }
u16 EnableWord(u32 widget) { return Load<u16>(widget + kWidgetShownWord); }

}  // namespace

// guest 0x8242C0F0
u32 UiTextureWidget::Construct(u32 memory, u32 definition) {
  UiWidget::Construct(memory);
  UiWidget& w = *Translate<UiWidget>(memory);
  w.classTable = UiTextureWidgetClassTable();
  w.definitionSet = Load<u32>(definition + 12);
  w.definitionEntry = definition;
  const u32 kind = Load<u32>(definition + 8);
  Translate<UiTextureWidget>(memory)->kindRecord = kind;
  // A definition may have no kind record; the widget is then still built and initialised, with no
  // track or link looked up.
  if (kind != 0) {
    const u32 track = BinarySearchRecords20(w.definitionSet + offsetof(UiDataSet, keyTracks), Load<u32>(kind + 8));
    Store<u32>(kind + 28, track);
    w.keyTrack = track;
    // The linked widget may be built later than this one, in which case the lookup gives 0 and
    // ResolveLinks repeats it.
    const u32 linked = KeyedRegistry::Find(Load<u32>(kind + 12));
    Store<u32>(kind + 32, linked);
    w.kindObject = linked;
  }
  UiWidget::InitCommon(memory, 0);
  return memory;
}
GUEST_FUNCTION(0x8242C0F0, UiTextureWidget::Construct);

// Repeats the link lookups once the other widgets exist, and resolves the two sprites, which
// Construct leaves alone. A link key of 0 keeps the earlier link, but the sprite words are always
// rewritten, so an absent key stores 0. The key track is not looked up again.
void UiTextureWidget::ResolveLinks(u32 widget) {
  UiWidget& w = *Translate<UiWidget>(widget);
  const u32 kind = Translate<UiTextureWidget>(widget)->kindRecord;
  if (kind == 0) {
    return;
  }
  if (const u32 key = Load<u32>(kind + kSecondLinkKey); key != 0) {
    const u32 linked = KeyedRegistry::Find(key);
    Store<u32>(kind + kSecondLink, linked);
    w.linkedWidget = linked;
  }
  Store<u32>(kind + kSprite, SpriteForKey(w.definitionSet, Load<u32>(kind + kSpriteKey)));
  Store<u32>(kind + kSecondSprite, SpriteForKey(w.definitionSet, Load<u32>(kind + kSecondSpriteKey)));
  if (const u32 key = Load<u32>(kind + kFirstLinkKey); key != 0) {
    const u32 linked = KeyedRegistry::Find(key);
    Store<u32>(kind + kFirstLink, linked);
    w.kindObject = linked;
  }
}

// Stores the sprite without touching the sprite key, so a later ResolveLinks replaces it with
// whatever the key gives.
u32 UiTextureWidget::SetSprite(u32 widget, u32 sprite) {
  const u32 kind = Translate<UiTextureWidget>(widget)->kindRecord;
  if (sprite == 0 || kind == 0) {
    return 0;
  }
  Store<u32>(kind + kSprite, sprite);
  Translate<UiWidget>(widget)->changed = 1;
  return 1;
}

// guest 0x8242BEC0
u32 UiTextureWidget::SetSpriteByKey(u32 widget, u32 key, u32 data_set) {
  const u32 kind = Translate<UiTextureWidget>(widget)->kindRecord;
  // An absent key and a key stored with 0 are both refused before anything is written. This check
  // also covers a null data set, which FindValue does not test for.
  if (kind == 0 || SpriteForKey(data_set, key) == 0) {
    return 0;
  }
  if (const u32 sprite = KeyedTable::FindValue(data_set, key); sprite != 0) {
    // The key is kept beside the sprite so that ResolveLinks looks up the new one. It searches the
    // widget's own definition set, though, not the data set passed here.
    Store<u32>(kind + kSpriteKey, key);
    Store<u32>(kind + kSprite, sprite);
  }
  Translate<UiWidget>(widget)->changed = 1;
  return 1;
}
GUEST_FUNCTION(0x8242BEC0, UiTextureWidget::SetSpriteByKey);

u32 UiTextureWidget::Draw(u32 widget) {
  UiWidget& w = *Translate<UiWidget>(widget);
  const u32 parent = w.parent;
  // A hidden parent hides the widget whatever its own state is.
  if (parent != 0 && Translate<UiWidget>(parent)->shown == 0) {
    return 0;
  }
  if (w.shown == 0 || EnableWord(widget) == 0) {
    return 0;
  }
  bool draw = false;
  if (parent == 0) {
    draw = static_cast<f32>(Alpha(widget)) > kTextureDrawThreshold;
  } else {
    // The product is not scaled back to a byte, so the faintest pair still draws: 1 * 1 = 1 is
    // above 0, while 255 * 0 is not.
    const u32 product = u32{Alpha(widget)} * Alpha(parent);
    draw = static_cast<f32>(product) > kTextureDrawThreshold && EnableWord(parent) != 0;
  }
  if (!draw) {
    return 0;
  }
  UiWidget::DrawElement(widget + offsetof(UiWidget, state), parent, widget);
  // Cleared on this path only: a widget that was skipped keeps its mark until it is really drawn.
  w.changed = 0;
  return 1;
}

void UiTextureWidget::NoOperation(u32 /*widget*/) {}
GUEST_FUNCTION(orv::addr::kUiTextureWidgetNoOperation, UiTextureWidget::NoOperation);

u32 UiTextureWidget::GetInstanceSize() { return FindWidgetKind(kTagTexture)->instanceSize; }

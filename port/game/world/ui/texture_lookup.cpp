/*
 * Finds the value stored for a key in a data set's sprite table and makes it the image of a
 * texture widget. The lookups share one table embedded in the data set, where index -1 means the
 * key is absent. Selection writes key and value into the widget's kind record and then marks the
 * widget changed.
 */
#include "port/game/world/ui/texture_lookup.h"

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

u32 TableOf(u32 data_set) { return data_set + offsetof(UiDataSet, textureIndex) + offsetof(UiTextureIndex, sprites); }

// The index must be valid. Entries are 8 bytes with the value at +4, so index 2 reads at entries +
// 20.
u32 ValueAt(u32 table, s32 index) {
  return Load<u32>(Translate<SortedKeyTable>(table)->entries + static_cast<u32>(index) * 8 + 4);
}

}  // namespace

// guest 0x82121DC8
u32 KeyedTable::FindValue(u32 data_set, u32 key) {
  const u32 table = TableOf(data_set);
  const s32 index = FindSortedKeyIndex(table, key);
  return index == -1 ? 0 : ValueAt(table, index);
}
GUEST_FUNCTION(0x82121DC8, KeyedTable::FindValue);

u32 KeyedTable::HasValue(u32 holder, u32 key) {
  const u32 table = TableOf(holder);
  const s32 index = FindSortedKeyIndex(table, key);
  return index != -1 && ValueAt(table, index) != 0 ? 1u : 0u;
}

// guest 0x8242BF60
u32 TextureWidget::SelectImage(u32 widget, u32 key) {
  UiWidget& w = *Translate<UiWidget>(widget);
  const u32 set = w.definitionSet;
  const u32 table = TableOf(set);
  const s32 index = FindSortedKeyIndex(table, key);
  if (index == -1 || ValueAt(table, index) == 0) {
    return 0;
  }
  const u32 image = Translate<UiTextureWidget>(widget)->kindRecord;
  // A widget without a kind record stores nothing here, yet is still marked changed and answers 1.
  if (const u32 value = KeyedTable::FindValue(set, key); value != 0 && image != 0) {
    Store<u32>(image + kTextureKindImageKey, key);
    Store<u32>(image + kTextureKindImage, value);
  }
  w.changed = 1;
  return 1;
}
GUEST_FUNCTION(0x8242BF60, TextureWidget::SelectImage);

u32 TextureWidget::SelectImageById(u32 id, u32 key) {
  const u32 w = KeyedRegistry::Find(id);
  if (w == 0 || Translate<UiWidget>(w)->Tag() != kTagTexture) {
    return 0;
  }
  return SelectImage(w, key);
}

/*
 * Makes sprites from a loaded sheet and batches their draw records by layer and texture.
 * CreateSprite validates the sheet's data, finds the definition, and hangs the new sprite on the
 * page of its texture. QueueRecord copies a record into the bank's current block and links record
 * to sprite, sprite to page and page to bank, separately for each layer. Flush walks those links,
 * draws, unlinks them and rewinds to the first block. Sprites and pages hold plain addresses of
 * their page and bank, so they are unusable after Destroy.
 */
#include "port/game/world/match/sprite_bank.h"

#include <algorithm>
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/ui_data_set.h"

namespace {

// Set when a flush's records lost a block, so that the loss is told once.
GuestGlobal<u8> g_drop_told("SpriteBankDropTold");

SpriteBank& Bank(u32 bank) { return *Translate<SpriteBank>(bank); }
SpritePage& Page(u32 page) { return *Translate<SpritePage>(page); }
Sprite& S(u32 sprite) { return *Translate<Sprite>(sprite); }

// The link is cleared at once because QueueRecord reads 0 as "no successor yet" and Destroy
// follows the links until it meets 0.
u32 NewBlock() {
  const u32 block = AllocateMemory(sizeof(SpriteRecordBlock));
  if (block != 0) {
    Translate<SpriteRecordBlock>(block)->next = 0;
  }
  return block;
}

u32 SlotAddress(u32 block, s32 slot) {
  return block + static_cast<u32>(offsetof(SpriteRecordBlock, records)) + static_cast<u32>(slot) * sizeof(SpriteRecord);
}

// The keyed table is the sheet's sorted sprite table {entries, count}.
constexpr u32 kKeyedTableOffset = offsetof(UiDataSet, textureIndex) + offsetof(UiTextureIndex, sprites);

// The allocation that holds all `length` bytes at `address` (the length is
// wide: a loaded count times an entry size must not wrap).
bool HeldWhole(u32 address, u64 length, HoldingAllocation* block) {
  // The sum is 64 bits wide, so a length near or above 4 GiB compares as larger than the block's
  // end instead of wrapping to a small address.
  return address != 0 && FindHoldingAllocation(address, block) && address >= block->start &&
         address + length <= block->end();
}

// A definition is a word-aligned record either inside the block of the
// sheet's table (a sheet read in place) or a block of its own (a record
// the texture index made); never a stretch of some other live allocation.
bool DefinitionInSheet(u32 definition, const HoldingAllocation& table_block) {
  if (definition % alignof(SpriteDefinition) != 0) {
    return false;
  }
  if (table_block.Holds(definition, sizeof(SpriteDefinition))) {
    return true;
  }
  HoldingAllocation own;
  // A block of its own must begin exactly at the definition; an address in the middle of an
  // allocation is refused even when enough bytes follow it.
  return HeldWhole(definition, sizeof(SpriteDefinition), &own) && own.start == definition;
}

}  // namespace

u32 SpriteBank::Construct(u32 bank) {
  SpriteBank& b = Bank(bank);
  for (u32 k = 0; k < kSpriteLayerCount; ++k) {
    b.pageHead[k] = 0;
    b.pageTail[k] = 0;
  }
  b.pages = 0;
  // When this allocation fails, both block fields are 0 and the bank still works, except that
  // QueueRecord drops its records.
  const u32 block = NewBlock();
  b.firstBlock = block;
  b.currentBlock = block;
  b.usedInBlock = 0;
  return bank;
}

u32 SpriteBank::CreateSprite(u32 bank, u32 sheet, u32 identifier, f32 width, u32 pivot) {
  if (sheet == 0) {
    return 0;
  }
  // Loaded data is read in place: the table must lie inside the block that
  // holds it and the definition inside the sheet's blocks, each on its
  // word, or the sprite is left unmade.
  const u32 table = sheet + kKeyedTableOffset;
  HoldingAllocation sheet_block;
  // The 8 bytes are the two words read below, the entries' address and the count. Checking them
  // first keeps those loads inside the allocation.
  if (!HeldWhole(table, 8, &sheet_block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sprite {:#010x}: the sheet at {:#010x} lies outside its allocation",
                  identifier, sheet);
    return 0;
  }
  const u32 entries = Load<u32>(table);
  const s32 count = Load<s32>(table + 4);
  // The count is signed, so a value with the top bit set ends here too and the cast to unsigned
  // below sees a positive number.
  if (count <= 0) {
    return 0;
  }
  HoldingAllocation table_block;
  if (entries % alignof(SortedKeyEntry) != 0 ||
      !HeldWhole(entries, u64{static_cast<u32>(count)} * sizeof(SortedKeyEntry), &table_block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Sprite {:#010x}: the sheet's table of {} pairs lies outside its allocation or off its word",
                  identifier, count);
    return 0;
  }
  // The lookup runs only after the whole table is known to be held, since it reads entries by the
  // loaded count.
  const s32 i = FindSortedKeyIndex(table, identifier);
  if (i == -1) {
    return 0;
  }
  // A pair is the key followed by the definition's address, hence the 4.
  const u32 definition = Load<u32>(entries + static_cast<u32>(i) * sizeof(SortedKeyEntry) + 4);
  if (definition == 0) {
    return 0;
  }
  if (!DefinitionInSheet(definition, table_block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Sprite {:#010x}: its definition at {:#010x} lies neither in its sheet's block nor in a block of "
                  "its own, or off its word",
                  identifier, definition);
    return 0;
  }
  // The page comes before the sprite because the sprite's size and insets are computed from it. If
  // the sprite's allocation then fails, the page stays in the bank and is freed by Destroy.
  const u32 page = FindOrAddPage(bank, definition);
  if (page == 0) {
    return 0;
  }
  const SpriteDefinition& d = *Translate<SpriteDefinition>(definition);
  // Even corner values are u and odd ones v. Taking the least and greatest of three corners gives
  // the rectangle whatever order they are listed in.
  const f32 u[3] = {d.corners[0], d.corners[2], d.corners[4]};
  const f32 v[3] = {d.corners[1], d.corners[3], d.corners[5]};
  const u32 sprite = AllocateMemory(sizeof(Sprite));
  if (sprite == 0) {
    return 0;
  }
  Sprite::Construct(sprite, page, std::min({u[0], u[1], u[2]}), std::min({v[0], v[1], v[2]}),
                    std::max({u[0], u[1], u[2]}), std::max({v[0], v[1], v[2]}), width, pivot);
  return sprite;
}

u32 SpriteBank::FindOrAddPage(u32 bank, u32 definition) {
  const SpriteDefinition& d = *Translate<SpriteDefinition>(definition);
  for (u32 p = Bank(bank).pages; p != 0; p = Page(p).nextPage) {
    // The texture alone decides the match, so a page keeps the size given by the definition that
    // first made it.
    if (Page(p).texture == d.texture) {
      return p;
    }
  }
  const u32 page = AllocateMemory(sizeof(SpritePage));
  if (page == 0) {
    return 0;
  }
  SpritePage::Construct(page, bank);
  SpritePage& p = Page(page);
  p.texture = d.texture.value();
  p.width = d.textureWidth.value();
  p.height = d.textureHeight.value();
  const f32 centre = GetSideTuning().centreFactor;
  // With a centre factor of 0.5 the inset is half a texel: 0.5 / 128 for a width of 128. A zero
  // size would divide by zero, so it gets no inset.
  p.insetU = p.width != 0u ? centre / static_cast<f32>(p.width.value()) : MatchZero();
  p.insetV = p.height != 0u ? centre / static_cast<f32>(p.height.value()) : MatchZero();
  return page;
}

u32 SpritePage::Construct(u32 page, u32 bank) {
  SpritePage& p = Page(page);
  SpriteBank& b = Bank(bank);
  p.bank = bank;
  p.sprites = 0;
  // The new page becomes the list's head; its link has to take the old head before that is
  // overwritten.
  p.nextPage = b.pages.value();
  b.pages = page;
  for (u32 k = 0; k < kSpriteLayerCount; ++k) {
    p.layerQueued[k] = 0;
    p.nextInLayer[k] = 0;
    p.spriteHead[k] = 0;
    p.spriteTail[k] = 0;
  }
  return page;
}

// Links the sprite into its page and works out its quad. The page's width, height and insets must
// already be set, as FindOrAddPage does.
void Sprite::Construct(u32 sprite, u32 page, f32 u_min, f32 v_min, f32 u_max, f32 v_max, f32 w, u32 pivot) {
  Sprite& s = S(sprite);
  SpritePage& p = Page(page);
  s.page = page;
  s.bank = p.bank.value();
  s.nextInPage = p.sprites.value();
  p.sprites = sprite;
  for (u32 k = 0; k < kSpriteLayerCount; ++k) {
    s.layerQueued[k] = 0;
    s.nextInLayer[k] = 0;
    s.recordHead[k] = 0;
    s.recordTail[k] = 0;
  }
  s.uMin = u_min;
  s.vMin = v_min;
  s.uMax = u_max;
  s.vMax = v_max;
  const f32 u_span = u_max - u_min;
  const f32 v_span = v_max - v_min;
  s.uSpan = u_span;
  s.vSpan = v_span;
  s.insetRect[0] = u_min + f32{p.insetU};
  s.insetRect[1] = v_min + f32{p.insetV};
  s.insetRect[2] = u_max - f32{p.insetU};
  s.insetRect[3] = v_max - f32{p.insetV};
  const f32 centre = GetSideTuning().centreFactor;
  const f32 px = pivot != 0 ? Load<f32>(pivot) : centre;
  const f32 py = pivot != 0 ? Load<f32>(pivot + 4) : centre;
  const f32 texels_w = static_cast<f32>(p.width.value());
  const f32 texels_h = static_cast<f32>(p.height.value());
  const f32 pixel_w = texels_w * u_span;
  const f32 pixel_h = texels_h * v_span;
  // The scale turns texels into design units so that the quad comes out w wide. For u and v spans
  // of 0.5 on a 128 x 64 texture and w = 32, the picture is 64 x 32 texels, the scale 0.5 and the
  // quad 32 x 16; a centred pivot puts its corner at -16, -8.
  const f32 scale = (MatchOne() / pixel_w) * w;
  s.left = -((texels_w * (px * u_span)) * scale);
  s.top = -((texels_h * (py * v_span)) * scale);
  s.quadWidth = scale * pixel_w;
  s.quadHeight = scale * pixel_h;
  // A rectangle without height would divide by zero, so its aspect is taken as 1.
  s.aspect = v_min == v_max ? MatchOne() : pixel_w / pixel_h;
}

// Appends a copy of the record to the sprite's chain for layer k. The slot comes from blocks
// shared by the whole bank, so one sprite's chain may run through several blocks.
void Sprite::QueueRecord(u32 sprite, const SpriteRecord& record, u32 k) {
  if (sprite == 0 || !GuestCheck(k < kSpriteLayerCount)) {
    return;
  }
  Sprite& s = S(sprite);
  SpritePage& p = Page(s.page);
  SpriteBank& b = Bank(s.bank);
  const u32 block = b.currentBlock;
  if (block == 0) {
    // A block that could not be had drops the record; told once a flush.
    if (g_drop_told.get() == 0) {
      g_drop_told.get() = 1;
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sprite bank: no memory for a record block; records are dropped");
    }
    return;
  }
  // Only the first record since the last flush links the sprite, and likewise the page, into the
  // layer. Draw order therefore follows first use, and a second link would make the list loop.
  if (s.layerQueued[k] == 0) {
    s.layerQueued[k] = 1;
    s.nextInLayer[k] = 0;
    if (p.spriteTail[k] != 0u) {
      S(p.spriteTail[k]).nextInLayer[k] = sprite;
    } else {
      p.spriteHead[k] = sprite;
    }
    p.spriteTail[k] = sprite;
    if (p.layerQueued[k] == 0) {
      p.layerQueued[k] = 1;
      const u32 page = s.page;
      p.nextInLayer[k] = 0;
      if (b.pageTail[k] != 0u) {
        Page(b.pageTail[k]).nextInLayer[k] = page;
      } else {
        b.pageHead[k] = page;
      }
      b.pageTail[k] = page;
    }
  }
  const s32 c = b.usedInBlock;
  b.usedInBlock = c + 1;
  const u32 slot = SlotAddress(block, c);
  // The bank moves on as soon as slot 31 is taken, not when the next record arrives. A block left
  // from an earlier frame is reused; if a new one cannot be had, currentBlock becomes 0, but this
  // record still has its slot.
  if (b.usedInBlock >= static_cast<s32>(kRecordsPerBlock)) {
    SpriteRecordBlock& full = *Translate<SpriteRecordBlock>(block);
    if (full.next == 0u) {
      full.next = NewBlock();
    }
    b.currentBlock = full.next.value();
    b.usedInBlock = 0;
  }
  *Translate<SpriteRecord>(slot) = record;
  if (s.recordTail[k] != 0u) {
    Translate<SpriteRecord>(s.recordTail[k])->next = slot;
  } else {
    s.recordHead[k] = slot;
  }
  s.recordTail[k] = slot;
}

// Draws and empties the queue. Flags, heads and tails must all be cleared here, because the next
// QueueRecord relies on them to decide whether to link afresh.
void SpriteBank::Flush(u32 bank) {
  SpriteBank& b = Bank(bank);
  for (u32 k = 0; k < kSpriteLayerCount; ++k) {
    for (u32 page = b.pageHead[k]; page != 0; page = Page(page).nextInLayer[k]) {
      SpritePage& p = Page(page);
      p.layerQueued[k] = 0;
      SpriteBatch::BindSpriteTexture(page);
      for (u32 sprite = p.spriteHead[k]; sprite != 0; sprite = S(sprite).nextInLayer[k]) {
        Sprite& s = S(sprite);
        s.layerQueued[k] = 0;
        // QueueRecord copies the caller's next field and sets it only when another record follows,
        // so the last record's link has to be ended before the list is drawn.
        Translate<SpriteRecord>(s.recordTail[k])->next = 0;
        SpriteBatch::DrawSpriteList(sprite, k);
        s.recordHead[k] = 0;
        s.recordTail[k] = 0;
      }
      p.spriteTail[k] = 0;
      p.spriteHead[k] = 0;
    }
    b.pageHead[k] = 0;
    b.pageTail[k] = 0;
  }
  // The blocks stay chained from the first one and are refilled in the same order. This also gives
  // a bank whose currentBlock fell to 0 its first block back.
  b.usedInBlock = 0;
  b.currentBlock = b.firstBlock.value();
  g_drop_told.get() = 0;
}

void SpritePage::FreeSprites(u32 page) {
  SpritePage& p = Page(page);
  while (p.sprites != 0u) {
    const u32 sprite = p.sprites;
    // The link is read before the sprite that holds it is freed; the loops in Destroy keep the
    // same order.
    p.sprites = S(sprite).nextInPage.value();
    FreeMemory(sprite);
  }
}

void SpriteBank::Destroy(u32 bank) {
  SpriteBank& b = Bank(bank);
  while (b.firstBlock != 0u) {
    const u32 block = b.firstBlock;
    b.firstBlock = Translate<SpriteRecordBlock>(block)->next.value();
    FreeMemory(block);
  }
  b.currentBlock = 0;
  while (b.pages != 0u) {
    const u32 page = b.pages;
    b.pages = Page(page).nextPage.value();
    // The list of sprites starts in the page, so they go before the page does.
    SpritePage::FreeSprites(page);
    FreeMemory(page);
  }
}

/*
 * Fills and resets the word lists that a shader build collects in guest memory, and copies the
 * kept ones into an allocated block. Both record types describe a list as an IdListView, so the
 * vertex and pixel sides share the same insert, append and capacity check. A record has to be
 * cleared or reset before its first insert, because a list's count decides where the next word
 * lands. Once the lists are filled, KeepVertex or KeepPixel copies them out and reports the
 * block's size and address through the text buffer.
 */
#include "port/game/render/shader_gen/shader_feature_record.h"

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

// One count word and 512 list words make 2052 bytes, the distance from one vertex count to the
// next.
constexpr u32 kVertexListStride = 4 + 4 * kVertexFeatureListCapacity;

// Here n is the list's present count and so the index of the next write: with a capacity of 500,
// 499 passes and 500 is refused. The caller must not write after false.
bool HasRoom(const IdListView& list, u32 n) {
  if (n < list.capacity) {
    return true;
  }
  // The game's lists never come near their capacity; a selection that
  // did would write past its record.
  TOL_LOG_WARN(GetCoreLogCategory(), "A shader feature list at {:08X} is full ({} words); the build fails", list.count,
               list.capacity);
  MarkShaderBuildFailed();
  return false;
}

u32 AllocateKept(u32 words) { return AllocatorA().AllocateAligned(words * 4, 16, 0); }

// Stores the id count and the block; a block that cannot be had keeps
// nothing.
u32 StartKept(u32 text_buffer, u32 words) {
  ShaderTextBuffer& out = *Translate<ShaderTextBuffer>(text_buffer);
  const u32 slot = out.bindingSlot;
  // Without a slot there is nowhere to leave the address, so no block is requested; the count
  // becomes 0 and nothing is logged.
  const u32 block = slot != 0 ? AllocateKept(words) : 0;
  if (block == 0) {
    if (slot != 0) {
      TOL_LOG_WARN(GetCoreLogCategory(), "The kept feature list ({} words) could not be allocated; none is kept",
                   words);
      // Zero replaces whatever the slot held, so a reader does not follow an older address.
      Store<u32>(slot, 0);
    }
    out.bindingCount = 0;
    return 0;
  }
  out.bindingCount = words;
  Store<u32>(slot, block);
  return block;
}

// The count is in words while the addresses advance in bytes, hence the factor 4. A count of 0
// copies nothing.
void CopyWords(u32 to, u32 from, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    Store<u32>(to + 4 * i, Load<u32>(from + 4 * i));
  }
}

}  // namespace

bool IdSet::InsertIfAbsent(const IdListView& list, u32 id) {
  const u32 n = Load<u32>(list.count);
  // The second bound keeps the search inside the array even if the count word exceeds the
  // capacity.
  for (u32 i = 0; i < n && i < list.capacity; ++i) {
    if (Load<u32>(list.array + 4 * i) == id) {
      return true;
    }
  }
  // Room is checked after the search, so a full list still answers true for an id it holds and the
  // build is not marked failed for it.
  if (!HasRoom(list, n)) {
    return false;
  }
  Store<u32>(list.array + 4 * n, id);
  Store<u32>(list.count, n + 1);
  return true;
}

// There is no search here, so repeated words survive; binding triples and program words depend on
// their position.
bool IdSet::Append(const IdListView& list, u32 word) {
  const u32 n = Load<u32>(list.count);
  if (!HasRoom(list, n)) {
    return false;
  }
  Store<u32>(list.array + 4 * n, word);
  Store<u32>(list.count, n + 1);
  return true;
}

// Lists are numbered from 1 and n is not checked. For n = 3 the count is at 2 * 2052 = 4104 and
// the array at 4108.
IdListView ShaderFeatureRecord::List(u32 record, u32 n) {
  const u32 count = record + kVertexListStride * (n - 1);
  return {count, count + 4, kVertexFeatureListCapacity};
}

// guest 0x82149278
void ShaderFeatureRecord::InsertList1(u32 record, u32 id) { IdSet::InsertIfAbsent(List(record, 1), id); }
GUEST_FUNCTION(0x82149278, ShaderFeatureRecord::InsertList1);

// guest 0x821492C8
void ShaderFeatureRecord::InsertList2(u32 record, u32 id) { IdSet::InsertIfAbsent(List(record, 2), id); }
GUEST_FUNCTION(0x821492C8, ShaderFeatureRecord::InsertList2);

// guest 0x82149318
void ShaderFeatureRecord::InsertList3(u32 record, u32 id) { IdSet::InsertIfAbsent(List(record, 3), id); }
GUEST_FUNCTION(0x82149318, ShaderFeatureRecord::InsertList3);

// guest 0x823C4CB0
void ShaderFeatureRecord::Clear(u32 record) {
  for (u32 n = 1; n <= 4; ++n) Store<u32>(List(record, n).count, 0);
}
GUEST_FUNCTION(0x823C4CB0, ShaderFeatureRecord::Clear);

// The pixel lists are not evenly spaced, so their offsets come from tables indexed by list number
// instead of memory order: list 1 has its count at 8048, list 3 at 32. As n is not checked, it
// must be 1 to 6.
IdListView PixelFeatureRecord::List(u32 record, u32 n) {
  static constexpr u32 kCounts[] = {offsetof(PixelFeatureRecord, count1), offsetof(PixelFeatureRecord, count2),
                                    offsetof(PixelFeatureRecord, count3), offsetof(PixelFeatureRecord, count4),
                                    offsetof(PixelFeatureRecord, count5), offsetof(PixelFeatureRecord, count6)};
  static constexpr u32 kArrays[] = {offsetof(PixelFeatureRecord, list1), offsetof(PixelFeatureRecord, list2),
                                    offsetof(PixelFeatureRecord, list3), offsetof(PixelFeatureRecord, list4),
                                    offsetof(PixelFeatureRecord, list5), offsetof(PixelFeatureRecord, list6)};
  return {record + kCounts[n - 1], record + kArrays[n - 1], kPixelFeatureListCapacity};
}

// guest 0x821491D8
void PixelFeatureRecord::InsertList1(u32 record, u32 id) { IdSet::InsertIfAbsent(List(record, 1), id); }
GUEST_FUNCTION(0x821491D8, PixelFeatureRecord::InsertList1);

// guest 0x82149228
void PixelFeatureRecord::InsertList3(u32 record, u32 id) { IdSet::InsertIfAbsent(List(record, 3), id); }
GUEST_FUNCTION(0x82149228, PixelFeatureRecord::InsertList3);

// guest 0x823C6820
void PixelFeatureRecord::Reset(u32 record) {
  PixelFeatureRecord& r = *Translate<PixelFeatureRecord>(record);
  r.wordA = 0;
  r.wordB = 0;
  for (u32 i = 0; i < 8; ++i) {
    r.samplerKinds[i] = 0xFF;
    r.stageFlags[i] = 0;
  }
  r.textureCoordinateCount = 0;
  r.kind4StageCount = 0;
  for (u32 n = 1; n <= 6; ++n) Store<u32>(List(record, n).count, 0);
}
GUEST_FUNCTION(0x823C6820, PixelFeatureRecord::Reset);

// guest 0x823C6868
void PixelFeatureRecord::SetUpTextureCoordinates(u32 record, u32 description) {
  // The record must have been reset first: the loop below can raise textureCoordinateCount but
  // does not lower it.
  const u32 format = Translate<ShaderDescription>(description)->parameters;
  if (format == 0) {
    return;
  }
  const VertexFormat& f = *Translate<VertexFormat>(format);
  // Leaving here keeps the count at 0; going on would reach the + 1 below and report one
  // coordinate for an empty format.
  if (f.elements[0].usageIndex == 0xFF) {
    return;
  }
  PixelFeatureRecord& r = *Translate<PixelFeatureRecord>(record);
  for (const VertexFormatElement& element : f.elements) {
    if (element.usageIndex == 0xFF) {
      break;
    }
    // Until the loop ends the field holds the highest index, not a count. Usages 0, 2, 1 leave 2,
    // which then becomes 3 and yields the ids 3, 4 and 5.
    if (element.usageIndex > r.textureCoordinateCount) {
      r.textureCoordinateCount = element.usageIndex;
    }
  }
  r.textureCoordinateCount = r.textureCoordinateCount + 1;
  for (u32 i = 0; i < r.textureCoordinateCount; ++i) {
    // False means list 3 is full and the build is already marked failed; stopping avoids a warning
    // for each remaining id.
    if (!IdSet::InsertIfAbsent(List(record, 3), i + 3)) {
      break;
    }
  }
}
GUEST_FUNCTION(0x823C6868, PixelFeatureRecord::SetUpTextureCoordinates);

// guest 0x823C6E10
u32 ShaderDescription::HasStageKind1(u32 description) {
  const ShaderDescription& d = *Translate<ShaderDescription>(description);
  if ((d.flags & 0x200u) == 0) {
    return 0;
  }
  // Bit 4s of y is set exactly when stage field s is not of kind 1.
  const u32 x = (d.stageFields & 0x77777777u) ^ 0x11111111u;
  // The mask 7 dropped each field's top bit, and the XOR left a field zero just when its kind is
  // 1. The shifts fold the three remaining bits into the field's lowest bit. For 0x11111112, x is
  // 3 and y is 1, which differs from 0x11111111, so the answer is 1.
  const u32 y = (x | (x >> 1) | (x >> 2)) & 0x11111111u;
  return y != 0x11111111u ? 1 : 0;
}
GUEST_FUNCTION(0x823C6E10, ShaderDescription::HasStageKind1);

void PersistedFeatureList::KeepVertex(u32 record, u32 text_buffer, bool path_a) {
  const ShaderFeatureRecord& r = *Translate<ShaderFeatureRecord>(record);
  const u32 n = r.count1;
  // This exit leaves bindingCount as it was. On the other path an empty list goes on and yields a
  // one-word block holding the terminator.
  if (path_a && n == 0) {
    if (const u32 slot = Translate<ShaderTextBuffer>(text_buffer)->bindingSlot; slot != 0) {
      Store<u32>(slot, 0);
    }
    return;
  }
  const u32 block = StartKept(text_buffer, n + 1);
  if (block == 0) {
    return;
  }
  CopyWords(block, record + offsetof(ShaderFeatureRecord, list1), n);
  Store<u32>(block + 4 * n, kVertexTerminator);
}

void PersistedFeatureList::KeepPixel(u32 record, u32 text_buffer) {
  const PixelFeatureRecord& r = *Translate<PixelFeatureRecord>(record);
  const u32 n1 = r.count1;
  const u32 n2 = r.count2;
  // Neither the slot nor bindingCount is written here, so both keep their earlier values.
  if (n1 + n2 == 0) {
    return;
  }
  const u32 block = StartKept(text_buffer, n1 + n2 + 1);
  if (block == 0) {
    return;
  }
  CopyWords(block, record + offsetof(PixelFeatureRecord, list1), n1);
  // List 2 follows list 1 without a gap. With n1 = 2 and n2 = 3 it starts at word 2, and the
  // terminator is word 5 of 6.
  CopyWords(block + 4 * n1, record + offsetof(PixelFeatureRecord, list2), n2);
  Store<u32>(block + 4 * (n1 + n2), kPixelTerminator);
}

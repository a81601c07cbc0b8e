/*
 * Keeps three collections in guest memory: texture records, sprite records sorted by key, and the
 * named files that hold texture data. Loading a chunk ties its textures to the file named last, so
 * AddNamed has to run before LoadChunk, and then makes sprite records that point at the chunk's
 * texture headers. Unloading finds those records again through addresses and keys in the same
 * payload. A texture record with a file counts as one reference on it, added on load and dropped
 * when the record is freed.
 */
#include "port/game/world/ui/ui_texture_index.h"

#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/maps/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

UiTextureIndex& IndexAt(u32 index) { return *Translate<UiTextureIndex>(index); }
u32 VectorOf(u32 index, u32 offset) { return index + offset; }
u32 TexturesOf(u32 index) { return VectorOf(index, offsetof(UiTextureIndex, textures)); }
u32 NamedOf(u32 index) { return VectorOf(index, offsetof(UiTextureIndex, named)); }

void PushWord(u32 vector, u32 value) {
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), value);
  WordVector::PushBack(vector, frame.address());
}

// Closes the gap of one slot; the vector's end moves down by one word.
void EraseSlot(u32 vector, u32 slot) {
  GrowableArray& v = *Translate<GrowableArray>(vector);
  // With three slots and the middle one erased, last - (slot + 4) is 4, so one word moves down;
  // for the last slot it is 0 and only the end changes.
  tol::memory::Copy(slot, slot + 4, v.last - (slot + 4));
  v.last = v.last - 4;
}

// Only counts: a file that reaches 0 references is not freed here.
void DropFileReference(u32 record) {
  const u32 file = Translate<UiTextureRecord>(record)->file;
  if (file != 0) {
    UiNamedRecord& f = *Translate<UiNamedRecord>(file);
    f.references = f.references - 1;
  }
}

// Names match only if they agree up to a terminator within the capacity; without one the result is
// false.
bool SameName(u32 a, u32 b) {
  for (u32 i = 0; i < kUiNamedRecordNameCapacity; ++i) {
    const u8 x = Load<u8>(a + i);
    if (x != Load<u8>(b + i)) {
      return false;
    }
    if (x == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Frees nothing, so running it on an index in use would lose its records; Clear is the method that
// gives them back.
void UiTextureIndex::Construct(u32 index) {
  UiTextureIndex& i = IndexAt(index);
  i.sprites = SortedKeyTable{0, 0, 0, 0};
  i.unused = 0;
  i.textures = GrowableArray{0, 0, 0};
  i.named = GrowableArray{0, 0, 0};
  i.sprites.growthStep = kUiTextureGrowthStep;
}

void UiTextureIndex::AddNamed(u32 index, u32 data, u32 name, u32 size) {
  const u32 record = AllocateMemory(sizeof(UiNamedRecord));
  if (record != 0) {
    UiNamedRecord& r = *Translate<UiNamedRecord>(record);
    r.references = 0;
    r.data = data;
    r.size = size;
    // The game copied the whole name, whatever its length; it is cut to fit.
    u32 n = 0;
    for (; n + 1 < kUiNamedRecordNameCapacity; ++n) {
      const char c = static_cast<char>(Load<u8>(name + n));
      if (c == 0) {
        break;
      }
      r.name[n] = c;
    }
    r.name[n] = 0;
  }
  // A failed allocation still adds a slot holding 0. LoadChunk then sees 0 as the newest file and
  // gives its textures none, rather than tying them to the file before.
  PushWord(NamedOf(index), record);
}

void UiTextureIndex::EraseNamed(u32 index, u32 name) {
  const GrowableArray& v = IndexAt(index).named;
  for (u32 slot = v.first; slot < v.last; slot += 4) {
    const u32 record = Load<u32>(slot);
    if (record == 0 || !SameName(record + offsetof(UiNamedRecord, name), name)) {
      continue;
    }
    FreeMemory(record);
    EraseSlot(NamedOf(index), slot);
    return;
  }
}

// guest 0x8242B2B0
void UiTextureIndex::LoadChunk(u32 index, u32 payload) {
  static_assert(kUiTextureHeaderSize == sizeof(GpuTextureHeader));
  const UiTextureChunk chunk = *Translate<UiTextureChunk>(payload);
  const u32 texture_count = chunk.textureCount;
  std::vector<u32> headers(texture_count, 0);
  for (u32 k = 0; k < texture_count; ++k) {
    const u32 entry = chunk.textureTable + k * kUiTextureEntrySize;
    const u32 record = AllocateMemory(sizeof(UiTextureRecord));
    // Stored before the record check, so a sprite can still find its texture's header when the
    // record could not be allocated.
    headers[k] = Load<u32>(entry);
    if (record == 0) {
      PushWord(TexturesOf(index), 0);
      continue;
    }
    UiTextureRecord& t = *Translate<UiTextureRecord>(record);
    t.texture = headers[k];
    // UnloadChunk finds the record by this address, so the texture table has to stay where it is
    // between load and unload.
    t.offsetAddress = entry + 4;
    t.reserved = 0;
    const GrowableArray& named = IndexAt(index).named;
    const u32 file = named.last != named.first ? Load<u32>(named.last - 4) : 0;
    t.file = file;
    if (file != 0) {
      UiNamedRecord& f = *Translate<UiNamedRecord>(file);
      // Counted even when the offset turns out to be outside the file, since the drop on unload
      // depends only on the file being set.
      f.references = f.references + 1;
      const u32 offset = Load<u32>(entry + 4);
      // Texture data outside its file would be read past the file's block.
      if (offset < f.size) {
        GpuRelocateResourceHeader(t.texture, f.data + offset);
      } else {
        TOL_LOG_ERROR(GetCoreLogCategory(),
                      "Texture {} of the chunk at {:08X}: data at +{} lies outside its "
                      "{}-byte file '{}'; the texture keeps no data",
                      k, payload, offset, u32{f.size}, f.name);
      }
    }
    GpuTextureDesc desc{};
    GpuGetTextureDesc(t.texture, 0, &desc);
    t.width = desc.width;
    t.height = desc.height;
    PushWord(TexturesOf(index), record);
  }
  const u32 sprites = index + offsetof(UiTextureIndex, sprites);
  for (u32 k = 0; k < chunk.spriteCount; ++k) {
    const u32 entry = payload + kUiSpriteEntries + k * kUiSpriteEntrySize;
    const u32 texture_index = Load<u32>(entry + 36);
    // The game took the texture of any index, in or past the chunk's table.
    if (texture_index >= texture_count) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sprite {:08X} of the chunk at {:08X} names texture {} of {}; left out",
                    Load<u32>(entry), payload, texture_index, texture_count);
      continue;
    }
    const u32 record = AllocateMemory(sizeof(UiSpriteRecord));
    if (record == 0) {
      continue;
    }
    UiSpriteRecord& r = *Translate<UiSpriteRecord>(record);
    r.key = Load<u32>(entry);
    for (u32 p = 0; p < 8; ++p) {
      r.parameters[p] = Load<f32>(entry + 4 + p * 4);
    }
    r.textureIndex = texture_index;
    r.texture = headers[texture_index];
    GpuTextureDesc desc{};
    GpuGetTextureDesc(r.texture, 0, &desc);
    r.textureWidth = desc.width;
    r.textureHeight = desc.height;
    // A key already present keeps the record loaded first; the game left
    // the second record allocated with nothing pointing at it.
    if (SortedKeyTable::Insert(sprites, r.key, record) == 0) {
      FreeMemory(record);
    }
  }
}
GUEST_FUNCTION(0x8242B2B0, UiTextureIndex::LoadChunk);

// guest 0x8242B6C0
void UiTextureIndex::UnloadChunk(u32 index, u32 payload) {
  const UiTextureChunk& chunk = *Translate<UiTextureChunk>(payload);
  const u32 textures = TexturesOf(index);
  for (u32 k = 0; k < chunk.textureCount; ++k) {
    // A record is matched by the entry's data-offset word it was made from.
    const u32 offset_word = chunk.textureTable + k * kUiTextureEntrySize + 4;
    const GrowableArray& v = *Translate<GrowableArray>(textures);
    for (u32 slot = v.first; slot < v.last; slot += 4) {
      const u32 record = Load<u32>(slot);
      if (record == 0 || Translate<UiTextureRecord>(record)->offsetAddress != offset_word) {
        continue;
      }
      // The game dropped the file's reference twice here against once at
      // load; once keeps the count true.
      DropFileReference(record);
      FreeMemory(record);
      EraseSlot(textures, slot);
      // The erase has moved the later slots and the end down, so the search stops here; the next
      // entry starts again at the first slot.
      break;
    }
  }
  const u32 sprites = index + offsetof(UiTextureIndex, sprites);
  for (u32 k = 0; k < chunk.spriteCount; ++k) {
    const u32 key = Load<u32>(payload + kUiSpriteEntries + k * kUiSpriteEntrySize);
    const UiTextureIndex& i = IndexAt(index);
    if (i.sprites.count != 0) {
      if (const s32 at = FindSortedKeyIndex(sprites, key); at != -1) {
        // Table entries are 8-byte pairs of key and value, so the value of index 2 is at 2 * 8 + 4
        // = 20.
        const u32 value = Load<u32>(i.sprites.entries + static_cast<u32>(at) * 8 + 4);
        if (value != 0) {
          FreeMemory(value);
        }
      }
    }
    SortedKeyTable::Remove(sprites, key);
  }
}
GUEST_FUNCTION(0x8242B6C0, UiTextureIndex::UnloadChunk);

void UiTextureIndex::ClearTextures(u32 index) {
  GrowableArray& v = IndexAt(index).textures;
  for (u32 slot = v.first; slot < v.last; slot += 4) {
    const u32 record = Load<u32>(slot);
    if (record != 0) {
      DropFileReference(record);
      FreeMemory(record);
      Store<u32>(slot, 0);
    }
  }
  // The storage is kept for later pushes; Clear is what releases it.
  v.last = v.first;
}

void UiTextureIndex::Clear(u32 index) {
  UiTextureIndex& i = IndexAt(index);
  for (u32 k = 0; k < i.sprites.count; ++k) {
    const u32 record = Load<u32>(i.sprites.entries + k * 8 + 4);
    if (record != 0) {
      FreeMemory(record);
    }
  }
  if (i.sprites.entries != 0) {
    crt::free(i.sprites.entries);
  }
  // The growth step is left as Construct set it, while the three fields that describe the freed
  // storage are zeroed; a second Clear then finds nothing to free.
  i.sprites.entries = 0;
  i.sprites.count = 0;
  i.sprites.capacity = 0;
  // Textures go before the named files, because dropping a reference writes to the file's record,
  // which has to be still allocated.
  ClearTextures(index);
  for (u32 slot = i.named.first; slot < i.named.last; slot += 4) {
    if (const u32 record = Load<u32>(slot); record != 0) {
      FreeMemory(record);
      Store<u32>(slot, 0);
    }
  }
  i.named.last = i.named.first;
  for (GrowableArray* v : {&i.textures, &i.named}) {
    if (v->first != 0) {
      DeallocateStorage(v->first);
    }
    *v = GrowableArray{0, 0, 0};
  }
}

// Returns the record's address, or 0 for an unknown key. The index still owns the record, and
// UnloadChunk or Clear frees it.
u32 UiTextureIndex::FindSprite(u32 index, u32 key) {
  const s32 at = FindSortedKeyIndex(index + offsetof(UiTextureIndex, sprites), key);
  return at == -1 ? 0 : Load<u32>(IndexAt(index).sprites.entries + static_cast<u32>(at) * 8 + 4);
}

/*
 * Keeps linked sets of records in guest memory: files, textures bound to a file, and sprites
 * listed in a pair table sorted by key. A file has to be registered first, because loading a block
 * binds its textures to the newest file record and moves their headers onto that file's data; the
 * sprites then take header and size from those textures. Links run from texture to file, so
 * whichever side is freed first must settle the link or the file's count. Clear undoes it all in
 * that order and leaves an empty library.
 */
#include "port/game/world/resources/sprite_library.h"

#include <cstring>
#include <vector>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/containers/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

// Guest layout of one table slot. FindSprite and Clear read the value as the word at +4 without
// going through this type, so field order and size must not change.
struct Pair {
  be<u32> key;
  be<u32> value;
};
static_assert(sizeof(Pair) == 8);

// PushBack takes the guest address of the word, not the word itself, so the value is first stored
// in a guest stack frame.
void PushWord(u32 vector, u32 value) {
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), value);
  WordVector::PushBack(vector, frame.address());
}

// A first of 0 means no storage and counts as empty; otherwise the byte distance is divided by the
// four-byte element size.
u32 VectorCount(const GrowableArray& v) { return v.first == 0 ? 0 : (v.last - v.first) / 4; }

// Frees only the array, not the records its words point at, so those must be freed before. Zeroing
// first is what makes VectorCount read the array as empty afterwards.
void ReleaseVector(GrowableArray& v) {
  if (v.first != 0) {
    DeallocateStorage(v.first);
  }
  v.first = 0;
  v.last = 0;
  v.end = 0;
}

GpuTextureDesc TextureSize(u32 texture) {
  GpuTextureDesc desc{};
  GpuGetTextureDesc(texture, 0, &desc);
  return desc;
}

// True when length bytes from address lie inside the block. The first test keeps the subtraction
// from going negative and the u64 sum cannot wrap. With block 0x1000 and size 0x100, address
// 0x10F8 fits 8 bytes (0xF8 + 8 = 0x100) but not 16.
bool Within(u32 block, u32 size, u32 address, u64 length) {
  return address >= block && u64{address} - block + length <= size;
}

}  // namespace

// Binary search that reads just the first two words of the holder, which is why a full
// SortedPairTable works as one too. An empty holder starts with hi at -1 and skips the loop. For
// keys {1, 3, 5} and key 4, mid goes 1, then 2, then hi drops to 1 below lo 2, giving -1.
s32 FindSortedKeyIndex(u32 holder, u32 key) {
  u32 array = ::Load<u32>(holder);
  s32 count = ::Load<s32>(holder + 4);
  s32 lo = 0;
  s32 hi = count - 1;
  while (lo <= hi) {
    s32 mid = lo + (hi - lo) / 2;
    u32 k = ::Load<u32>(array + static_cast<u32>(mid) * sizeof(Pair));
    if (key > k) {
      lo = mid + 1;
    } else if (key < k) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// Scans for the first key not below the new one, which is both the insert position and the only
// place a duplicate can be. Inserting 4 into {1, 3, 5} stops at position 2, shifts one pair up and
// makes the count 4.
u32 InsertSortedPair(u32 table, u32 key, u32 value) {
  SortedPairTable& t = *Translate<SortedPairTable>(table);
  s32 count = t.count;
  s32 at = 0;
  while (at < count && ::Load<u32>(t.array + static_cast<u32>(at) * sizeof(Pair)) < key) {
    ++at;
  }
  if (at < count && ::Load<u32>(t.array + static_cast<u32>(at) * sizeof(Pair)) == key) {
    return 0;
  }
  if (count >= t.capacity) {
    s32 step = t.growthStep > 0 ? s32{t.growthStep} : kSpritePairGrowthStep;
    // Widened to 64 bits so that neither the new capacity nor its byte size can wrap before the
    // limit test.
    u64 capacity = u64(s64{t.capacity} + step);
    if (capacity * sizeof(Pair) > 0x7FFFFFFF) {
      return 0;
    }
    u32 grown = AllocateMemory(static_cast<u32>(capacity * sizeof(Pair)));
    if (grown == 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sorted pair table: no memory for {} pairs", capacity);
      return 0;
    }
    // The old array is given up only after the new one exists and holds the pairs, so a failed
    // allocation leaves the table as it was.
    if (t.array != 0) {
      std::memcpy(Translate<u8>(grown), Translate<u8>(t.array), static_cast<size_t>(count) * sizeof(Pair));
      crt::free(t.array);
    }
    t.array = grown;
    t.capacity = static_cast<s32>(capacity);
  }
  // Translated after the growth step, since the array may have moved. The regions overlap, hence
  // memmove.
  Pair* pairs = Translate<Pair>(t.array);
  std::memmove(pairs + at + 1, pairs + at, static_cast<size_t>(count - at) * sizeof(Pair));
  pairs[at].key = key;
  pairs[at].value = value;
  t.count = count + 1;
  return 1;
}

void SpriteLibrary::AddFileRecord(u32 library, u32 base, u32 path, u32 value) {
  u32 record = AllocateMemory(sizeof(SpriteFileRecord));
  if (record != 0) {
    SpriteFileRecord& r = *Translate<SpriteFileRecord>(record);
    r.references = 0;
    r.base = base;
    r.value = value;
    // Cut to the field, which always keeps its terminator.
    size_t length = strnlen(Translate<char>(path), kSpriteFilePathSize - 1);
    std::memcpy(r.path, Translate<char>(path), length);
    r.path[length] = 0;
  }
  // Pushed even when the allocation failed: the slot then holds 0, which the loops over files skip
  // and Load treats as having no file.
  PushWord(library + offsetof(SpriteLibrary, files), record);
}

void SpriteLibrary::RemoveFileRecord(u32 library, u32 path) {
  GrowableArray& files = At(library).files;
  u32 count = VectorCount(files);
  for (u32 i = 0; i < count; ++i) {
    u32 slot = files.first + i * 4;
    u32 record = ::Load<u32>(slot);
    if (record == 0 ||
        std::strncmp(Translate<SpriteFileRecord>(record)->path, Translate<char>(path), kSpriteFilePathSize) != 0) {
      continue;
    }
    // Mended: textures of the file would otherwise lower the count of a
    // freed record when they are freed.
    GrowableArray& textures = At(library).textures;
    for (u32 t = 0; t < VectorCount(textures); ++t) {
      u32 texture = ::Load<u32>(textures.first + t * 4);
      if (texture != 0 && Translate<SpriteTextureRecord>(texture)->file == record) {
        Translate<SpriteTextureRecord>(texture)->file = 0;
      }
    }
    FreeMemory(record);
    // Closing the gap keeps registration order, so the last slot is still the newest file for
    // Load. Removing the first of three moves (3 - 0 - 1) * 4 = 8 bytes.
    std::memmove(Translate<u8>(slot), Translate<u8>(slot + 4), (count - i - 1) * 4);
    files.last = files.last - 4;
    return;
  }
}

void SpriteLibrary::Load(u32 library, u32 block, u32 size) {
  if (size < sizeof(SpriteBlockHeader)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sprite block at {:#x}: {} bytes, the header needs {}", block, size,
                  sizeof(SpriteBlockHeader));
    return;
  }
  const SpriteBlockHeader& h = *Translate<SpriteBlockHeader>(block);
  u32 sprites = h.spriteCount;
  u32 textures = h.textureCount;
  // In 32 bits 0x20000000 sprites of 40 bytes would wrap to 0 and pass the size test; as u64 the
  // product is 0x500000000 and the block is refused. The texture table is checked only when there
  // are textures, so an empty block may carry any table address.
  u64 sprite_bytes = u64{sprites} * kSpriteEntrySize;
  if (sizeof(SpriteBlockHeader) + sprite_bytes > size ||
      (textures != 0 && !Within(block, size, h.textureTable, u64{textures} * kSpriteTextureEntrySize))) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Sprite block at {:#x}: {} sprites and {} textures at {:#x} do not fit its {} bytes", block, sprites,
                  textures, h.textureTable.value(), size);
    return;
  }
  SpriteLibrary& lib = At(library);
  // Sprites name textures by position in this block, while the library's array may already hold
  // textures of earlier blocks, so the headers are collected separately here.
  std::vector<u32> headers(textures, 0);
  for (u32 i = 0; i < textures; ++i) {
    u32 entry = h.textureTable + i * kSpriteTextureEntrySize;
    u32 header = ::Load<u32>(entry);
    u32 record = AllocateMemory(sizeof(SpriteTextureRecord));
    if (record == 0) {
      PushWord(library + offsetof(SpriteLibrary, textures), 0);
      continue;
    }
    SpriteTextureRecord& t = *Translate<SpriteTextureRecord>(record);
    t.texture = header;
    t.offsetAddress = entry + 4;
    t.reserved = 0;
    u32 file = VectorCount(lib.files) != 0 ? ::Load<u32>(lib.files.last - 4) : 0;
    t.file = file;
    if (file != 0) {
      SpriteFileRecord& f = *Translate<SpriteFileRecord>(file);
      f.references = f.references + 1;
      // Rewrites the header inside the block: a base of 0x50000000 with a data offset of 0x2000
      // gives 0x50002000. Without a file the header keeps its address.
      GpuRelocateResourceHeader(header, f.base + ::Load<u32>(entry + 4));
    }
    GpuTextureDesc desc = TextureSize(header);
    t.width = desc.width;
    t.height = desc.height;
    PushWord(library + offsetof(SpriteLibrary, textures), record);
    headers[i] = header;
  }
  for (u32 i = 0; i < sprites; ++i) {
    u32 entry = block + sizeof(SpriteBlockHeader) + i * kSpriteEntrySize;
    u32 key = ::Load<u32>(entry);
    // Entry layout: key at +0, eight floats from +4 to +35, texture index at +36, 40 bytes in all.
    u32 index = ::Load<u32>(entry + 36);
    // Mended: an index past the block's textures would read beyond them.
    if (index >= textures) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Sprite {:#010x} of the block at {:#x}: texture {} of {} refused", key, block,
                    index, textures);
      continue;
    }
    u32 record = AllocateMemory(sizeof(SpriteRecord));
    if (record == 0) {
      continue;
    }
    SpriteRecord& s = *Translate<SpriteRecord>(record);
    std::memset(&s, 0, sizeof(s));
    s.key = key;
    for (u32 p = 0; p < 8; ++p) {
      s.parameters[p] = ::Load<f32>(entry + 4 + p * 4);
    }
    s.textureIndex = index;
    s.texture = headers[index];
    GpuTextureDesc desc = TextureSize(headers[index]);
    s.textureWidth = desc.width;
    s.textureHeight = desc.height;
    if (lib.sprites.growthStep == 0) {
      lib.sprites.growthStep = kSpritePairGrowthStep;
    }
    // A key already present keeps its first record; this one stays unlisted.
    InsertSortedPair(library + offsetof(SpriteLibrary, sprites), key, record);
  }
}

u32 SpriteLibrary::FindSprite(u32 library, u32 key) {
  s32 index = FindSortedKeyIndex(library + offsetof(SpriteLibrary, sprites), key);
  return index < 0 ? 0 : ::Load<u32>(At(library).sprites.array + static_cast<u32>(index) * sizeof(Pair) + 4);
}

void SpriteLibrary::FreeFileRecords(u32 library) {
  // Textures still held keep no link to the records that go.
  GrowableArray& textures = At(library).textures;
  // FreeTextureRecords lowers the count through this link, so a link left behind would make it
  // write into a freed file record.
  for (u32 t = 0; t < VectorCount(textures); ++t) {
    if (u32 texture = ::Load<u32>(textures.first + t * 4); texture != 0) {
      Translate<SpriteTextureRecord>(texture)->file = 0;
    }
  }
  GrowableArray& files = At(library).files;
  for (u32 i = 0; i < VectorCount(files); ++i) {
    u32 slot = files.first + i * 4;
    if (u32 record = ::Load<u32>(slot); record != 0) {
      FreeMemory(record);
      Store<u32>(slot, 0);
    }
  }
  // Empties the array but keeps its storage for later pushes; ReleaseVector is what frees it.
  files.last = files.first;
}

void SpriteLibrary::FreeTextureRecords(u32 library) {
  GrowableArray& textures = At(library).textures;
  for (u32 i = 0; i < VectorCount(textures); ++i) {
    u32 record = ::Load<u32>(textures.first + i * 4);
    if (record == 0) {
      continue;
    }
    // A link of 0 means no file was bound or its record has already gone, so there is no count to
    // lower.
    if (u32 file = Translate<SpriteTextureRecord>(record)->file; file != 0) {
      SpriteFileRecord& f = *Translate<SpriteFileRecord>(file);
      f.references = f.references - 1;
    }
    FreeMemory(record);
  }
  textures.last = textures.first;
}

void SpriteLibrary::Clear(u32 library) {
  SpriteLibrary& lib = At(library);
  for (s32 i = 0; i < lib.sprites.count; ++i) {
    // The value word at +4 is the sprite record's address; it must be read before the pair array
    // is freed below.
    FreeMemory(::Load<u32>(lib.sprites.array + static_cast<u32>(i) * sizeof(Pair) + 4));
  }
  if (lib.sprites.array != 0) {
    crt::free(lib.sprites.array);
  }
  lib.sprites.array = 0;
  lib.sprites.count = 0;
  lib.sprites.capacity = 0;
  // Textures go before files, while their links still lead to live records whose counts can be
  // lowered.
  FreeTextureRecords(library);
  FreeFileRecords(library);
  ReleaseVector(lib.files);
  ReleaseVector(lib.textures);
}

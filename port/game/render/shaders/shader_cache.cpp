#include "port/game/render/shaders/shader_cache.h"

#include <atomic>
#include <cstring>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/shaders/shader_cache_key.h"
#include "port/game/render/shaders/shader_key_fields.h"
#include "port/game/render/shaders/shader_worker.h"

namespace shader_key {

const GuestGlobal<ShaderCacheTables> g_tables("ShaderCacheTables");

}  // namespace shader_key

using shader_key::BlockWord;
using shader_key::g_tables;
using shader_key::kParameterWords;

namespace {

// What tells the two kinds of cache entry apart.
struct ShaderKind {
  const char* name;
  u32 keySize;
  u32 shaderOffset;
  u32 countOffset;
  u32 blockOffset;
  s32 (*insert)(u32 root_slot, u32 entry);
  u32 (*create)(u32 device, u32 microcode, u32 size);
  tol::kernel::RtlCriticalSection ShaderCacheTables::*lock;
  u32 (ShaderCacheTables::*rootSlot)() const;
};

const ShaderKind kVertexKind{"vertex",
                             kVertexShaderKeySize,
                             offsetof(VertexShaderCacheEntry, shader),
                             offsetof(VertexShaderCacheEntry, bindingCount),
                             offsetof(VertexShaderCacheEntry, bindingBlock),
                             VertexShaderTree::Insert,
                             GpuCreateVertexShader,
                             &ShaderCacheTables::vertexLock,
                             &ShaderCacheTables::VertexRootSlot};

const ShaderKind kPixelKind{"pixel",
                            kPixelShaderKeySize,
                            offsetof(PixelShaderCacheEntry, shader),
                            offsetof(PixelShaderCacheEntry, bindingCount),
                            offsetof(PixelShaderCacheEntry, bindingBlock),
                            PixelShaderTree::Insert,
                            GpuCreatePixelShader,
                            &ShaderCacheTables::pixelLock,
                            &ShaderCacheTables::PixelRootSlot};

constexpr u32 kEntrySize = 64;
constexpr u32 kLinkOffset = ShaderTree::kLayout.linkOffset;

// A key as four host numbers whose order, compared in turn, is the trees'
// order: big-endian words side by side compare as one number. The pixel
// key's half-word at +26 takes no part and is masked out.
struct OrderedKey {
  u64 q[4];
};

u64 LoadBig64(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return tol::ByteSwap(v);
}

u32 LoadBig32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return tol::ByteSwap(v);
}

constexpr u64 kPixelIgnoredMask = ~(u64{0xFFFF} << 32);

// Number `i` of the key at `p`.
u64 PixelOrderedWord(const u8* p, u32 i) {
  return i < 3 ? LoadBig64(p + 8 * i) : LoadBig64(p + 24) & kPixelIgnoredMask;
}

u64 VertexOrderedWord(const u8* p, u32 i) { return i < 3 ? LoadBig64(p + 8 * i) : LoadBig32(p + 24); }

template <u64 (*Word)(const u8*, u32)>
OrderedKey MakeOrdered(const u8* p) {
  return {{Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3)}};
}

OrderedKey MakeOrderedKey(const ShaderKind& kind, const u8* p) {
  return kind.keySize == kPixelShaderKeySize ? MakeOrdered<PixelOrderedWord>(p) : MakeOrdered<VertexOrderedWord>(p);
}

// The order of the key at `p` against `key`. Each number is read only when
// the ones before it are equal: in a descent the first mostly decides.
template <u64 (*Word)(const u8*, u32)>
[[gnu::always_inline]] inline s32 CompareAt(const u8* p, const OrderedKey& key) {
#pragma GCC unroll 4
  for (u32 i = 0; i < 4; ++i) {
    const u64 q = Word(p, i);
    if (q != key.q[i]) {
      return q < key.q[i] ? -1 : 1;
    }
  }
  return 0;
}

// Where a descent for a key ended: the entry with it, or the place a new
// entry would hang (its parent, 0 for an empty tree, and the slot).
struct TreePlace {
  u32 found = 0;
  u32 parent = 0;
  u32 slot = 0;
  bool ended = true;  // false: the walk was cut off as a cycle of broken links
};

template <u64 (*Word)(const u8*, u32)>
TreePlace Descend(u32 root_slot, const OrderedKey& key) {
  TreePlace place;
  place.slot = root_slot;
  u32 node = Load<u32>(root_slot);
  for (u32 depth = 0; node != 0; ++depth) {
    if (depth >= kMaxTreeDepth) {
      place.ended = false;
      return place;
    }
    const u8* bytes = Translate<u8>(node);
    // Both children are read, and asked for, while the compare decides
    // between them: a deep tree's walk waits on memory more than on the
    // compares. Only hints: a child in the high range is asked for at the
    // unshifted place, which costs nothing but the miss.
    const TreeLink* link = reinterpret_cast<const TreeLink*>(bytes + kLinkOffset);
    const u32 left = link->left;
    const u32 right = link->right;
    __builtin_prefetch(tol::memory::TranslateRaw(0) + left);
    __builtin_prefetch(tol::memory::TranslateRaw(0) + right);
    const s32 order = CompareAt<Word>(bytes, key);
    if (order == 0) {
      place.found = node;
      return place;
    }
    place.parent = node;
    place.slot = node + kLinkOffset + (order < 0 ? 8 : 4);
    // The words read are the links' own where the entry lies in one host
    // run; an entry across the high range's start is read word by word.
    if (tol::memory::InOneHostRun(node, kEntrySize)) [[likely]] {
      node = order < 0 ? right : left;
    } else {
      node = Load<u32>(place.slot);
    }
  }
  return place;
}

TreePlace Descend(const ShaderKind& kind, u32 root_slot, const OrderedKey& key) {
  return kind.keySize == kPixelShaderKeySize ? Descend<PixelOrderedWord>(root_slot, key)
                                             : Descend<VertexOrderedWord>(root_slot, key);
}

// The entry whose key is the one at host place `key`.
u32 FindAt(const ShaderKind& kind, u32 root_slot, const u8* key) {
  return Descend(kind, root_slot, MakeOrderedKey(kind, key)).found;
}

u32 Find(const ShaderKind& kind, u32 root_slot, u32 key) { return FindAt(kind, root_slot, Translate<u8>(key)); }

// A record: the key, a word count n, n words, a code size m, m bytes. With
// a generation, the add is for that set only: a switch since answers -1.
// Otherwise the number of records added.
s32 AddPrecompiled(const ShaderKind& kind, u32 data, u32 size, const u32* generation = nullptr) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&(tables.*kind.lock));
  if (generation != nullptr &&
      std::atomic_ref<u32>(tables.setGeneration).load(std::memory_order_acquire) != *generation) {
    return -1;
  }
  s32 added = 0;
  const IntrusiveTree tree(ShaderTree::kLayout);
  const u64 end = u64{data} + size;
  u64 position = data;
  for (u32 index = 0; position < end; ++index) {
    // Every field is checked against what is left before it is read, in
    // 64-bit arithmetic so that no count can wrap the sum.
    const u64 remaining = end - position;
    const u32 record = static_cast<u32>(position);
    u64 need = u64{kind.keySize} + 4;
    u32 words = 0;
    u32 code_size = 0;
    if (remaining >= need) {
      words = Load<u32>(record + kind.keySize);
      need += u64{words} * 4 + 4;
      if (remaining >= need) {
        code_size = Load<u32>(record + kind.keySize + 4 + words * 4);
        need += code_size;
      }
    }
    if (remaining < need) {
      TOL_LOG_WARN(RenderLog(),
                   "Precompiled {} shader file at {:08X}: record {} at byte {} needs {} bytes but {} remain; the rest "
                   "of the file is not loaded",
                   kind.name, data, index, position - data, need, remaining);
      return added;
    }
    position += need;
    // Records follow each other without alignment: the key is read bytewise
    // and the one descent gives both the answer and the new entry's place.
    const u32 root_slot = (tables.*kind.rootSlot)();
    const TreePlace place = Descend(kind, root_slot, MakeOrderedKey(kind, Translate<u8>(record)));
    if (place.found != 0) {
      continue;
    }
    // A record that cannot be entered whole is skipped: an entry without a
    // shader would keep its key from ever being built at run time.
    const u32 entry = AllocatorA().Allocate(kEntrySize, 0);
    const u32 block = words != 0 && entry != 0 ? AllocatorA().Allocate(words * 4, 0) : 0;
    const u32 code = record + kind.keySize + 8 + words * 4;
    // A record's code has the size it gives. A pixel shader of no size is
    // read by its address, past the record (here, past the file's end).
    const u32 shader =
        entry != 0 && code_size != 0 && (words == 0 || block != 0) ? kind.create(DrawDevice(), code, code_size) : 0;
    if (shader == 0) {
      TOL_LOG_WARN(RenderLog(),
                   "Precompiled {} shader file at {:08X}: record {} at byte {} ({} bytes, {} binding words, {} bytes "
                   "of code) has no {}; it is skipped",
                   kind.name, data, index, record - data, need, words, code_size,
                   entry == 0 ? "entry" : (words != 0 && block == 0 ? "binding block" : "shader"));
      if (block != 0) {
        AllocatorA().Free(block);
      }
      if (entry != 0) {
        AllocatorA().Free(entry);
      }
      continue;
    }
    std::memset(Translate<u8>(entry), 0, kEntrySize);
    std::memcpy(Translate<u8>(entry), Translate<u8>(record), kind.keySize);
    Store<u32>(entry + kind.countOffset, words);
    if (block != 0) {
      std::memcpy(Translate<u8>(block), Translate<u8>(record + kind.keySize + 4), words * 4);
    }
    Store<u32>(entry + kind.blockOffset, block);
    Store<u32>(entry + kind.shaderOffset, shader);
    // A walk cut off by broken links takes the checked insertion, which
    // raises the trap.
    if (place.ended) {
      tree.InsertAt(root_slot, place.parent, place.slot, entry);
    } else {
      kind.insert(root_slot, entry);
    }
    ++added;
  }
  return added;
}

void DestroyTree(const ShaderKind& kind, u32 entry, u32 depth) {
  if (entry == 0 || !GuestCheck(depth < kMaxTreeDepth)) {
    return;
  }
  const TreeLink& link = *Translate<TreeLink>(entry + kLinkOffset);
  u32 left = link.left;
  u32 right = link.right;
  DestroyTree(kind, left, depth + 1);
  DestroyTree(kind, right, depth + 1);
  u32 shader = Load<u32>(entry + kind.shaderOffset);
  if (shader != 0) {
    GpuResource::Release(shader);
  }
  u32 block = Load<u32>(entry + kind.blockOffset);
  if (block != 0) {
    AllocatorA().Free(block);
  }
  AllocatorA().Free(entry);
}

}  // namespace

u32 ShaderCacheTables::PixelRootSlot() const { return tol::memory::HostToGuest(&pixelRoots[currentSet & 1]); }

u32 ShaderCacheTables::VertexRootSlot() const { return tol::memory::HostToGuest(&vertexRoots[currentSet & 1]); }

ShaderCacheTables& ShaderCacheState() {
  ShaderCacheTables& tables = g_tables.get();
  std::atomic_ref<u8> ready(tables.locksReady);
  if (ready.load(std::memory_order_acquire) == 0) {
    auto guard = tol::thread::global_critical_region::Acquire();
    if (ready.load(std::memory_order_relaxed) == 0) {
      tol::kernel::RtlInitializeCriticalSection(&tables.pixelLock);
      tol::kernel::RtlInitializeCriticalSection(&tables.vertexLock);
      ready.store(1, std::memory_order_release);
    }
  }
  return tables;
}

void ShaderCache::AddPrecompiledVertexShader(u32 data, u32 size) { AddPrecompiled(kVertexKind, data, size); }
void ShaderCache::AddPrecompiledPixelShader(u32 data, u32 size) { AddPrecompiled(kPixelKind, data, size); }
s32 ShaderCache::AddPrecompiledVertexShaderToSet(u32 data, u32 size, u32 generation) {
  return AddPrecompiled(kVertexKind, data, size, &generation);
}
s32 ShaderCache::AddPrecompiledPixelShaderToSet(u32 data, u32 size, u32 generation) {
  return AddPrecompiled(kPixelKind, data, size, &generation);
}

u32 ShaderCache::FindVertexEntry(u32 root_slot, u32 key) { return Find(kVertexKind, root_slot, key); }
u32 ShaderCache::FindPixelEntry(u32 root_slot, u32 key) { return Find(kPixelKind, root_slot, key); }

void ShaderCache::DestroyFirstTable(u32 root) { DestroyTree(kPixelKind, root, 0); }
void ShaderCache::DestroySecondTable(u32 root) { DestroyTree(kVertexKind, root, 0); }

// Descriptions, keys, lookups and the table's changes.

namespace {

std::atomic_ref<u32> AtomicWord(u32 address) { return std::atomic_ref<u32>(*Translate<u32>(address)); }

// The shader word is written by the build worker after its binding words:
// a lookup that sees the shader sees them too.
u32 LoadShader(u32 address) { return tol::ByteSwap(AtomicWord(address).load(std::memory_order_acquire)); }

constexpr u32 kNameSize = 32;

struct KindOps {
  const ShaderKind& kind;
  void (*makeKey)(u32 out, u32 description);
  u32 (*pool)();
  u32 (*requestClass)();
  void (*clearEntry)(u32 entry);
};

void ClearPixelEntry(u32 entry) {
  auto& e = *Translate<PixelShaderCacheEntry>(entry);
  e.shader = 0;
  e.bindingCount = 0;
  e.bindingBlock = 0;
  e.unused = 0;
  e.link = {};
}

void ClearVertexEntry(u32 entry) {
  auto& e = *Translate<VertexShaderCacheEntry>(entry);
  e.shader = 0;
  e.bindingCount = 0;
  e.bindingBlock = 0;
  e.bound = 0;
  std::memset(e.pad, 0, sizeof(e.pad));
  e.link = {};
}

u32 PixelPool() { return ShaderRequestPoolState().pixel; }
u32 VertexPool() { return ShaderRequestPoolState().vertex; }
u32 PixelClass() { return ShaderCacheEntryClassTables().pixel; }
u32 VertexClass() { return ShaderCacheEntryClassTables().vertex; }

const KindOps kPixelOps{kPixelKind, ShaderCache::MakePixelKey, PixelPool, PixelClass, ClearPixelEntry};
const KindOps kVertexOps{kVertexKind, ShaderCache::MakeVertexKey, VertexPool, VertexClass, ClearVertexEntry};

// The current set's entry for the key, under the kind's lock; `tables` is
// ShaderCacheState(), which the caller has.
u32 FindCurrentAt(ShaderCacheTables& tables, const ShaderKind& kind, const u8* key) {
  tol::kernel::ScopedCriticalSection guard(&(tables.*kind.lock));
  return FindAt(kind, (tables.*kind.rootSlot)(), key);
}

u32 FindCurrent(ShaderCacheTables& tables, const ShaderKind& kind, u32 key) {
  return FindCurrentAt(tables, kind, Translate<u8>(key));
}

void Insert(const ShaderKind& kind, u32 entry) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&(tables.*kind.lock));
  *Translate<TreeLink>(entry + kLinkOffset) = {};
  kind.insert((tables.*kind.rootSlot)(), entry);
}

// Unlinks the entry from the current set's table when it is there.
void Unlink(const ShaderKind& kind, u32 entry) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&(tables.*kind.lock));
  ShaderTree::Remove((tables.*kind.rootSlot)(), entry);
}

void ReleaseEntry(const ShaderKind& kind, u32 entry) {
  const u32 shader = Load<u32>(entry + kind.shaderOffset);
  if (shader != 0) {
    GpuResource::Release(shader);
    Store<u32>(entry + kind.shaderOffset, 0);
  }
  AllocatorA().Free(Load<u32>(entry + kind.blockOffset));
  Store<u32>(entry + kind.blockOffset, 0);
}

void Queue(const KindOps& ops, u32 description, u32 name) {
  GuestStackFrame key_frame(kPixelShaderKeySize);
  const u32 key = key_frame.address();
  ops.makeKey(key, description);
  if (FindCurrent(ShaderCacheState(), ops.kind, key) != 0) {
    return;
  }
  const u32 pool = ops.pool();
  const u32 request_address = TakeShaderRequest(pool);
  if (request_address == 0) {
    return;
  }
  ShaderBuildRequest& request = *Translate<ShaderBuildRequest>(request_address);
  request.requestClass = ops.requestClass();
  std::atomic_ref<u32>(*reinterpret_cast<u32*>(&request.state)).store(0, std::memory_order_relaxed);
  request.description = {};
  request.geometry = 0;
  request.parameters = 0;

  const u32 entry = AllocatorA().Allocate(kEntrySize, 0);
  if (entry == 0) {
    // Given back, so that a failed allocation costs no pool element.
    ReturnShaderRequest(pool, request_address);
    return;
  }
  ops.clearEntry(entry);
  AllocatorA().MarkBlock(entry);
  std::memcpy(Translate<u8>(entry), Translate<u8>(key), ops.kind.keySize);
  Insert(ops.kind, entry);

  request.description = *Translate<ShaderDescription>(description);
  const u32 geometry = request.description.geometry;
  if (geometry != 0) {
    const u32 clone = AllocatorA().Allocate(sizeof(GeometryBlock), 0);
    if (clone != 0) {
      ShaderCacheKey::Clone(clone, geometry);
    }
    request.description.geometry = clone;
    request.geometry = clone;
  }
  const u32 parameters = request.description.parameters;
  if (parameters != 0) {
    const u32 copy = AllocatorA().Allocate(kParameterWords * 4, 0);
    if (copy != 0) {
      std::memcpy(Translate<u8>(copy), Translate<u8>(parameters), kParameterWords * 4);
    }
    request.description.parameters = copy;
    request.parameters = copy;
  }
  request.entry = entry;
  std::memset(request.name, 0, kNameSize);
  if (name != 0) {
    const char* text = Translate<const char>(name);
    for (u32 i = 0; i + 1 < kNameSize && text[i] != 0; ++i) {
      request.name[i] = text[i];
    }
  }

  const u32 status = ShaderWorker::Post(request_address, kShaderBuildWorkerMask);
  if (status != 0) {
    // Nothing will run the build: without this the entry would stay unbuilt
    // for good and the request would be lost.
    TOL_LOG_WARN(RenderLog(), "The {} shader build for '{}' could not be queued ({:08X}); it is tried again later",
                 ops.kind.name, request.name, status);
    Unlink(ops.kind, entry);
    ReleaseEntry(ops.kind, entry);
    AllocatorA().Free(entry);
    ReleaseShaderRequest(pool, request_address);
  }
}

}  // namespace

namespace {

using shader_key::PixelKeyFields;
using shader_key::VertexKeyFields;

// Stores the fields big-endian at their offsets.
struct KeyStore {
  u8* out;
  template <typename T>
  void operator()(u32 offset, T value) const {
    const T raw = tol::ByteSwap(value);
    std::memcpy(out + offset, &raw, sizeof(T));
  }
};

inline PixelShaderKey BuildPixelKey(const ShaderDescription& d) {
  PixelShaderKey key;
  PixelKeyFields(d, KeyStore{reinterpret_cast<u8*>(&key)});
  return key;
}

inline VertexShaderKey BuildVertexKey(const ShaderDescription& d) {
  VertexShaderKey key;
  VertexKeyFields(d, KeyStore{reinterpret_cast<u8*>(&key)});
  return key;
}

}  // namespace

PixelShaderKey ShaderCache::PixelKeyOf(const ShaderDescription& d) { return BuildPixelKey(d); }
VertexShaderKey ShaderCache::VertexKeyOf(const ShaderDescription& d) { return BuildVertexKey(d); }

void ShaderCache::MakePixelKey(u32 out, u32 description_address) {
  *Translate<PixelShaderKey>(out) = PixelKeyOf(*Translate<ShaderDescription>(description_address));
}

void ShaderCache::MakeVertexKey(u32 out, u32 description_address) {
  *Translate<VertexShaderKey>(out) = VertexKeyOf(*Translate<ShaderDescription>(description_address));
}

namespace {

bool SameVertexKey(const void* a, const void* b) { return std::memcmp(a, b, kVertexShaderKeySize) == 0; }

// The pixel key's order leaves out the half-word at +26.
bool SamePixelKey(const void* key_a, const void* key_b) {
  const auto* a = static_cast<const u8*>(key_a);
  const auto* b = static_cast<const u8*>(key_b);
  constexpr size_t kIgnored = offsetof(PixelShaderKey, ignored);
  return std::memcmp(a, b, kIgnored) == 0 &&
         std::memcmp(a + kIgnored + 2, b + kIgnored + 2, kPixelShaderKeySize - kIgnored - 2) == 0;
}

}  // namespace

// Neither key sorting before the other is every compared field being
// equal; compared at once rather than by two ordered walks.
u32 ShaderCache::KeysEqualA(u32 key_a, u32 key_b) {
  return SameVertexKey(Translate<u8>(key_a), Translate<u8>(key_b)) ? 0 : 1;
}

u32 ShaderCache::KeysEqualB(u32 key_a, u32 key_b) {
  return SamePixelKey(Translate<u8>(key_a), Translate<u8>(key_b)) ? 0 : 1;
}

// Each field compared as it is made: no key is built to be read back.
bool ShaderCache::KeysMatch(const ShaderDescription& d, u32 pixel_entry, u32 vertex_entry) {
  return shader_key::KeysMatch(d, pixel_entry, vertex_entry);
}

u32 ShaderCache::GetPixelShader(u32 description, u32 name) {
  ShaderCacheTables& tables = ShaderCacheState();
  if (std::atomic_ref<u8>(tables.lookupSwitch).load(std::memory_order_acquire) == 0) {
    return 0;
  }
  GuestStackFrame key_frame(kPixelShaderKeySize);
  MakePixelKey(key_frame.address(), description);
  const u32 entry = FindCurrent(tables, kPixelKind, key_frame.address());
  if (entry != 0 && LoadShader(entry + kPixelKind.shaderOffset) != 0) {
    return entry;
  }
  if ((Translate<ShaderDescription>(description)->flags & kShaderNeverQueue) == 0) {
    QueuePixelShader(description, name);
  }
  return 0;
}

u32 ShaderCache::GetVertexShader(u32 description, u32 layout, u32 strides, u32 pixel_shader, u32 name) {
  ShaderCacheTables& tables = ShaderCacheState();
  if (std::atomic_ref<u8>(tables.lookupSwitch).load(std::memory_order_acquire) == 0) {
    return 0;
  }
  GuestStackFrame key_frame(kPixelShaderKeySize);
  MakeVertexKey(key_frame.address(), description);
  const u32 entry = FindCurrent(tables, kVertexKind, key_frame.address());
  if (entry != 0) {
    const u32 shader = LoadShader(entry + kVertexKind.shaderOffset);
    if (shader != 0) {
      VertexShaderCacheEntry& e = *Translate<VertexShaderCacheEntry>(entry);
      if (e.bound == 0) {
        e.bound = 1;
        GpuBindVertexShaderToLayout(shader, 0, layout, strides, pixel_shader);
      }
      return entry;
    }
  }
  if ((Translate<ShaderDescription>(description)->flags & kShaderNeverQueue) == 0) {
    QueueVertexShader(description, name);
  }
  return 0;
}

// GetPixelShader then GetVertexShader for a description held on the host,
// where both answer an entry and neither has anything to do: the same
// switch, locks, descents and shader words, in the same order.
bool shader_key::FindBuiltPair(const HostDescription& d, u32& pixel_entry, u32& vertex_entry) {
  ShaderCacheTables& tables = ShaderCacheState();
  if (std::atomic_ref<u8>(tables.lookupSwitch).load(std::memory_order_acquire) == 0) {
    return false;
  }
  PixelShaderKey pixel_key;
  PixelKeyFields(d, KeyStore{reinterpret_cast<u8*>(&pixel_key)});
  const u32 p = FindCurrentAt(tables, kPixelKind, reinterpret_cast<const u8*>(&pixel_key));
  if (p == 0 || LoadShader(p + kPixelKind.shaderOffset) == 0) {
    return false;
  }
  VertexShaderKey vertex_key;
  VertexKeyFields(d, KeyStore{reinterpret_cast<u8*>(&vertex_key)});
  const u32 v = FindCurrentAt(tables, kVertexKind, reinterpret_cast<const u8*>(&vertex_key));
  // An entry not yet bound to a layout is bound by GetVertexShader.
  if (v == 0 || LoadShader(v + kVertexKind.shaderOffset) == 0 || Translate<VertexShaderCacheEntry>(v)->bound == 0) {
    return false;
  }
  pixel_entry = p;
  vertex_entry = v;
  return true;
}

void ShaderCache::QueuePixelShader(u32 description, u32 name) { Queue(kPixelOps, description, name); }
void ShaderCache::QueueVertexShader(u32 description, u32 name) { Queue(kVertexOps, description, name); }

void ShaderCache::InsertPixelEntry(u32 entry) { Insert(kPixelKind, entry); }
void ShaderCache::InsertVertexEntry(u32 entry) { Insert(kVertexKind, entry); }

void ShaderCache::RemovePixelEntry(u32 entry) {
  if (entry == 0) {
    return;
  }
  Unlink(kPixelKind, entry);
  ShaderCacheEntry::ReleasePixel(entry);
  AllocatorA().Free(entry);
}

void ShaderCache::RemoveVertexEntry(u32 entry) {
  if (entry == 0) {
    return;
  }
  Unlink(kVertexKind, entry);
  ShaderCacheEntry::ReleaseVertex(entry);
  AllocatorA().Free(entry);
}

void ShaderCacheEntry::ReleasePixel(u32 entry) { ReleaseEntry(kPixelKind, entry); }
void ShaderCacheEntry::ReleaseVertex(u32 entry) { ReleaseEntry(kVertexKind, entry); }

void ShaderCache::DestroyPixelTree(u32 root_slot) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&tables.pixelLock);
  DestroyFirstTable(Load<u32>(root_slot));
  Store<u32>(root_slot, 0);
}

void ShaderCache::DestroyVertexTree(u32 root_slot) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&tables.vertexLock);
  DestroySecondTable(Load<u32>(root_slot));
  Store<u32>(root_slot, 0);
}

void ShaderCache::SwitchSet() {
  constexpr u32 kBuildWorker = 2;
  ShaderWorkerRecord& builder = ShaderWorker::At(kBuildWorker);
  std::atomic_ref<u32> pending(*reinterpret_cast<u32*>(&builder.pending));
  while (ShaderWorker::QueuedCount(kBuildWorker) != 0) {
  }
  while (pending.load(std::memory_order_acquire) != 0) {
  }
  SetShaderStateCached(0, 0, 0);
  ShaderCacheTables& tables = ShaderCacheState();
  PostFlushRequest(tables.PixelRootSlot(), tables.VertexRootSlot());
  {
    // Under both locks, so that no insertion of a worker lands between sets.
    tol::kernel::ScopedCriticalSection pixel(&tables.pixelLock);
    tol::kernel::ScopedCriticalSection vertex(&tables.vertexLock);
    std::atomic_ref<u32>(*reinterpret_cast<u32*>(&tables.currentSet))
        .store(tol::ByteSwap(1u - (tables.currentSet & 1u)), std::memory_order_release);
    std::atomic_ref<u32>(tables.setGeneration).fetch_add(1, std::memory_order_acq_rel);
  }
}

#include "port/game/render/shaders/shader_cache.h"

#include <atomic>
#include <cstring>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"

namespace {

const GuestGlobal<ShaderCacheTables> g_tables("ShaderCacheTables");

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

// What tells the two kinds of cache entry apart.
struct ShaderKind {
  const char* name;
  u32 keySize;
  u32 shaderOffset;
  u32 countOffset;
  u32 blockOffset;
  u32 (*less)(u32 a, u32 b);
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
                             VertexShaderTree::KeyLess,
                             VertexShaderTree::Insert,
                             GpuCreateVertexShader,
                             &ShaderCacheTables::vertexLock,
                             &ShaderCacheTables::VertexRootSlot};

const ShaderKind kPixelKind{"pixel",
                            kPixelShaderKeySize,
                            offsetof(PixelShaderCacheEntry, shader),
                            offsetof(PixelShaderCacheEntry, bindingCount),
                            offsetof(PixelShaderCacheEntry, bindingBlock),
                            PixelShaderKey::Less,
                            PixelShaderTree::Insert,
                            GpuCreatePixelShader,
                            &ShaderCacheTables::pixelLock,
                            &ShaderCacheTables::PixelRootSlot};

constexpr u32 kEntrySize = 64;
constexpr u32 kLinkOffset = ShaderTree::kLayout.linkOffset;

u32 Find(const ShaderKind& kind, u32 root_slot, u32 key) {
  u32 node = Load<u32>(root_slot);
  for (u32 depth = 0; node != 0 && depth < kMaxTreeDepth; ++depth) {
    if (kind.less(node, key) != 0) {
      node = Translate<TreeLink>(node + kLinkOffset)->right;
    } else if (kind.less(key, node) != 0) {
      node = Translate<TreeLink>(node + kLinkOffset)->left;
    } else {
      return node;
    }
  }
  return 0;
}

// A record: the key, a word count n, n words, a code size m, m bytes.
void AddPrecompiled(const ShaderKind& kind, u32 data, u32 size) {
  ShaderCacheTables& tables = ShaderCacheState();
  tol::kernel::ScopedCriticalSection guard(&(tables.*kind.lock));
  // Records follow each other without alignment: each key is compared from
  // an aligned copy.
  GuestStackFrame key_frame(kPixelShaderKeySize);
  const u32 key = key_frame.address();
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
      return;
    }
    std::memcpy(Translate<u8>(key), Translate<u8>(record), kind.keySize);
    if (Find(kind, (tables.*kind.rootSlot)(), key) == 0) {
      u32 entry = AllocatorA().Allocate(kEntrySize, 0);
      u32 block = words != 0 ? AllocatorA().Allocate(words * 4, 0) : 0;
      if (entry == 0 || (words != 0 && block == 0)) {
        TOL_LOG_WARN(RenderLog(), "Precompiled {} shader file at {:08X}: no memory for record {}; the load ends there",
                     kind.name, data, index);
        if (entry != 0) {
          AllocatorA().Free(entry);
        }
        return;
      }
      std::memset(Translate<u8>(entry), 0, kEntrySize);
      std::memcpy(Translate<u8>(entry), Translate<u8>(key), kind.keySize);
      Store<u32>(entry + kind.countOffset, words);
      if (block != 0) {
        std::memcpy(Translate<u8>(block), Translate<u8>(record + kind.keySize + 4), words * 4);
      }
      Store<u32>(entry + kind.blockOffset, block);
      u32 code = record + kind.keySize + 8 + words * 4;
      Store<u32>(entry + kind.shaderOffset, kind.create(DrawDevice(), code, code_size));
      kind.insert((tables.*kind.rootSlot)(), entry);
    }
    position += need;
  }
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

u32 ShaderCache::FindVertexEntry(u32 root_slot, u32 key) { return Find(kVertexKind, root_slot, key); }
u32 ShaderCache::FindPixelEntry(u32 root_slot, u32 key) { return Find(kPixelKind, root_slot, key); }

void ShaderCache::DestroyFirstTable(u32 root) { DestroyTree(kPixelKind, root, 0); }
void ShaderCache::DestroySecondTable(u32 root) { DestroyTree(kVertexKind, root, 0); }

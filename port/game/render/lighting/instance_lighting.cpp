#include "port/game/render/lighting/instance_lighting.h"

#include <cmath>
#include <limits>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"

namespace {

InstanceLighting& L(u32 lighting) { return *Translate<InstanceLighting>(lighting); }
LightingEntry& Entry(const InstanceLighting& l, u32 i) {
  return *Translate<LightingEntry>(l.entries + i * sizeof(LightingEntry));
}

// The coefficient update: the 27 floats of the record copied in, in order.
void UpdateCoefficients(u32 destination, u32 source) {
  for (u32 i = 0; i < kLightingCoefficientCount; ++i) {
    Store<f32>(destination + i * 4, Load<f32>(source + i * 4));
  }
}

constexpr u32 kStreamCount = 8;

u32 KeepVisitor(u32 visitor, u32 /*flags*/) { return visitor; }
const GuestClassTable<2> g_item_flag_table("ItemFlagVisitor class table",
                                           {GUEST_CLASS_ENTRY(KeepVisitor), GUEST_CLASS_ENTRY(ItemFlagVisitor::Visit)});

// A batch gets an entry when its mesh has per-instance parameters: those are
// what each instance computes into a vertex buffer of its own.
bool BatchNeedsEntry(u32 batch) {
  if (batch == 0) {
    return false;
  }
  const u32 mesh = Translate<MeshBatch>(batch)->mesh;
  return mesh != 0 && Load<u32>(mesh + kMeshParameterCountOffset) != 0;
}

// Counts the batches that get an entry.
struct EntryCountVisitor {
  be<u32> table;  // +0
  be<u32> count;  // +4: address of the count

  static u32 Visit(u32 visitor, u32 batch) {
    if (BatchNeedsEntry(batch)) {
      const u32 count = Translate<EntryCountVisitor>(visitor)->count;
      Store<u32>(count, Load<u32>(count) + 1);
    }
    return 1;
  }
};

// Hands each batch that gets an entry the next one: the entry names its
// batch (word 0) and the batch draws with the entry's index. The resources
// of the entry are made by the per-instance vertex pass, not here.
struct EntryFillVisitor {
  be<u32> table;     // +0
  be<u32> entries;   // +4
  be<u32> index;     // +8: the next entry
  be<u32> capacity;  // +12: the counted entries; a walk never fills past them

  static u32 Visit(u32 visitor, u32 batch) {
    EntryFillVisitor& v = *Translate<EntryFillVisitor>(visitor);
    if (BatchNeedsEntry(batch) && GuestCheck(v.index < v.capacity)) {
      Translate<LightingEntry>(v.entries + v.index * u32{sizeof(LightingEntry)})->word0 = batch;
      Translate<MeshBatch>(batch)->instanceIndex = static_cast<s32>(v.index.value());
      v.index = v.index + 1;
    }
    return 1;
  }
};

// Collects the union of the flag words of the instance's batches.
struct BatchFlagsVisitor {
  be<u32> table;   // +0
  be<u32> result;  // +4: address of the union

  static u32 Visit(u32 visitor, u32 batch) {
    if (batch != 0) {
      const u32 result = Translate<BatchFlagsVisitor>(visitor)->result;
      Store<u32>(result, Load<u32>(result) | Translate<MeshBatch>(batch)->flags);
    }
    return 1;
  }
};

const GuestClassTable<2> g_entry_count_table("EntryCountVisitor class table",
                                             {GUEST_CLASS_ENTRY(KeepVisitor),
                                              GUEST_CLASS_ENTRY(EntryCountVisitor::Visit)});
const GuestClassTable<2> g_entry_fill_table("EntryFillVisitor class table",
                                            {GUEST_CLASS_ENTRY(KeepVisitor),
                                             GUEST_CLASS_ENTRY(EntryFillVisitor::Visit)});
const GuestClassTable<2> g_batch_flags_table("BatchFlagsVisitor class table",
                                             {GUEST_CLASS_ENTRY(KeepVisitor),
                                              GUEST_CLASS_ENTRY(BatchFlagsVisitor::Visit)});

// The visitors of one creation and the word that refers a walk to one of
// them, in a frame of the guest stack.
struct CreateLocals {
  EntryCountVisitor count;
  EntryFillVisitor fill;
  BatchFlagsVisitor flags;
  ItemFlagVisitor lit;
  be<u32> holder;
  u8 litFlag;
  u8 padding[3];
};

// Room for the pending nodes of a walk; a resource whose tree needs more has
// the rest of its branches left out (with the assertion trap).
constexpr u32 kItemWalkStackCapacity = 256;

using ItemTreeWalk = void (*)(u32 stack, u32 node_table, u32 visitor_holder);

void WalkResource(ItemTreeWalk walk, const RenderResource& resource, u32 holder, u32 visitor) {
  // A resource without nodes has no root to start from; the walk would read
  // past its node table.
  if (resource.nodeCount == 0) {
    return;
  }
  Store<u32>(holder, visitor);
  ScopedHierarchyWalkStack stack(kItemWalkStackCapacity, resource.nodeCount);
  walk(stack.address(), resource.nodeTable, holder);
}

u32 GuestAddressOf(const void* field) { return tol::memory::HostToGuest(field); }

}  // namespace

void LightingCoefficients::Clear(u32 block) {
  auto& c = *Translate<LightingCoefficients>(block);
  for (auto& value : c.values) {
    value = 0.0f;
  }
}

void LightingCoefficients::ClearCopy(u32 block) { Clear(block); }

void LightingCoefficients::BuildIrradianceMatrix(u32 block, u32 channel, u32 out) {
  if (!GuestCheck(channel < kLightingChannels)) {
    return;
  }
  const auto& c = *Translate<LightingCoefficients>(block);
  const u32 base = channel * kLightingCoefficientsPerChannel;
  const f32 l00 = c.values[base + 0];
  const f32 l1m1 = c.values[base + 1];
  const f32 l10 = c.values[base + 2];
  const f32 l11 = c.values[base + 3];
  const f32 l2m2 = c.values[base + 4];
  const f32 l2m1 = c.values[base + 5];
  const f32 l20 = c.values[base + 6];
  const f32 l21 = c.values[base + 7];
  const f32 l22 = c.values[base + 8];
  // clang-format off
  const f32 m[16] = {
      kIrradianceC1 * l22,  kIrradianceC1 * l2m2,      kIrradianceC1 * l21,  kIrradianceC2 * l11,
      kIrradianceC1 * l2m2, kIrradianceMinusC1 * l22, kIrradianceC1 * l2m1, kIrradianceC2 * l1m1,
      kIrradianceC1 * l21,  kIrradianceC1 * l2m1,      kIrradianceC3 * l20,  kIrradianceC2 * l10,
      kIrradianceC2 * l11,  kIrradianceC2 * l1m1,      kIrradianceC2 * l10,
      // c4 L00 - c5 L20: the product c4 L00 rounded, the rest fused.
      std::fmaf(-kIrradianceC5, l20, kIrradianceC4 * l00),
  };
  // clang-format on
  for (u32 i = 0; i < 16; ++i) {
    Store<f32>(out + i * 4, m[i]);
  }
}

void InstanceLighting::Create(u32 lighting, u32 definition, u32 context) {
  InstanceLighting& l = L(lighting);
  // The entries are not set by an instance without any; Destroy frees the
  // field all the same, so it must not keep what the memory held before.
  l.entries = 0;
  l.entryCount = 0;
  l.coefficients = 0;
  l.frameStamp = -1;
  l.updateFlag = 0;
  CurrentDrawObject() = context;

  const RenderResource& resource = *Translate<RenderResource>(definition);
  GuestStackFrame frame(sizeof(CreateLocals));
  CreateLocals& locals = *frame.as<CreateLocals>();
  locals = CreateLocals{};
  const u32 holder = GuestAddressOf(&locals.holder);

  locals.count.table = g_entry_count_table.address();
  locals.count.count = GuestAddressOf(&l.entryCount);
  WalkResource(WalkItemTreeB, resource, holder, GuestAddressOf(&locals.count));

  // A node count whose records do not fit the address space cannot be
  // allocated; the block is then missing as after any failed allocation.
  const u64 item_bytes = u64{resource.nodeCount} * kLightingItemRecordSize;
  l.itemBlock =
      item_bytes > std::numeric_limits<u32>::max() ? 0u : AllocatorA().Allocate(static_cast<u32>(item_bytes), 0);

  if (l.entryCount != 0) {
    const u64 entry_bytes = u64{l.entryCount} * sizeof(LightingEntry);
    const u32 entries =
        entry_bytes > std::numeric_limits<u32>::max() ? 0u : AllocateMemoryAlt(static_cast<u32>(entry_bytes));
    if (entries == 0) {
      // Without the array there is nothing to fill or to release later; a
      // count left behind would send Destroy and the draws through address 0.
      l.entryCount = 0;
    } else {
      // Cleared so that every entry is safe to release, filled or not.
      for (u32 i = 0; i < l.entryCount; ++i) {
        *Translate<LightingEntry>(entries + i * u32{sizeof(LightingEntry)}) = LightingEntry{};
      }
      l.entries = entries;
      locals.fill.table = g_entry_fill_table.address();
      locals.fill.entries = entries;
      locals.fill.index = 0;
      locals.fill.capacity = l.entryCount;
      WalkResource(WalkItemTreeB, resource, holder, GuestAddressOf(&locals.fill));
    }
  }

  l.walkResult = 0;
  locals.flags.table = g_batch_flags_table.address();
  locals.flags.result = GuestAddressOf(&l.walkResult);
  WalkResource(WalkItemTreeB, resource, holder, GuestAddressOf(&locals.flags));

  CurrentDrawObject() = 0;

  locals.litFlag = 0;
  locals.lit.table = ItemFlagVisitor::ClassTable();
  locals.lit.flag = GuestAddressOf(&locals.litFlag);
  WalkResource(WalkItemTreeE, resource, holder, GuestAddressOf(&locals.lit));

  if (locals.litFlag != 0) {
    const u32 block = AllocateMemory(sizeof(LightingCoefficients));
    if (block != 0) {
      LightingCoefficients::Clear(block);
    }
    l.coefficients = block;
  }
  l.updateFlag = 0;
}

void InstanceLighting::Destroy(u32 lighting) {
  InstanceLighting& l = L(lighting);
  FreeMemory(l.itemBlock);
  const u32 device = PresentDevice().get();
  for (u32 stream = 0; stream < kStreamCount; ++stream) {
    GpuSetStreamSource(device, stream, 0, 0, 0, GpuStreamDirtyBit(stream));
  }
  for (u32 i = 0; i < l.entryCount; ++i) {
    LightingEntry& e = Entry(l, i);
    if (e.extra != 0) {
      GpuResource::Release(e.extra);
      e.extra = 0;
    }
    GpuResource::Release(e.resource);
    FreeMemory(e.block);
    if (e.second != 0) {
      GpuResource::Release(e.second);
      e.second = 0;
    }
  }
  FreeMemoryAlt(l.entries);
  if (l.coefficients != 0) {
    FreeMemory(l.coefficients);
    l.coefficients = 0;
  }
}

void InstanceLighting::Refresh(u32 lighting) {
  InstanceLighting& l = L(lighting);
  const u32 counter = RenderFrameCounter().get();
  if (static_cast<u32>(l.frameStamp.value()) == counter) {
    return;
  }
  l.frameStamp = static_cast<s32>(counter);
  if (l.coefficients != 0 && VectorKernelSwitch().get() != 0) {
    l.updateFlag = 1;
    UpdateCoefficients(l.coefficients, VectorKernelArgument().get());
  } else {
    l.updateFlag = 0;
  }
}

u32 InstanceLighting::GetEntryResource(u32 lighting, s32 index) {
  const InstanceLighting& l = L(lighting);
  // A negative index has no answer of its own; it finds no entry here.
  if (index < 0 || index >= static_cast<s32>(l.entryCount.value())) {
    return 0;
  }
  return Entry(l, static_cast<u32>(index)).resource;
}

u32 ItemFlagVisitor::Visit(u32 visitor, u32 item) {
  if (item != 0) {
    const u32 flag = Translate<ItemFlagVisitor>(visitor)->flag;
    Store<u8>(flag, static_cast<u8>(Load<u8>(flag) | ((Load<u32>(item + 4) >> 17) & 1)));
  }
  return 1;
}

void RenderInstance::RefreshTransformsAndCofactors(u32 target, u32 instance) {
  RenderInstance::UpdateTransforms(instance);
  ComputeMatrixCofactorsBatch(target, instance);
}

u32 GetAttachedRecord(u32 object) {
  const u32 record = Load<u32>(object + kAttachedRecordFieldOffset);
  // A null field has no record to look into.
  if (record == 0) {
    return 0;
  }
  return Load<u32>(record + kAttachedRecordTestedWordOffset) != 0 ? record : 0;
}

u32 ItemFlagVisitor::ClassTable() { return g_item_flag_table.address(); }

u32 GetPhysicalAddress(u32 address) { return (address & 0x1FFFFFFF) + ((((address >> 20) & 0xE00) + 0x200) & 0x1000); }

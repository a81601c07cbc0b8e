#include "port/game/render/lighting/instance_lighting.h"

#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/video_device.h"

namespace {

GuestGlobal<be<u32>> g_render_frame_counter("RenderFrameCounter");
GuestGlobal<u8> g_vector_kernel_switch("VectorKernelSwitch");
GuestGlobal<be<u32>> g_vector_kernel_argument("VectorKernelArgument");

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

}  // namespace

GuestGlobal<be<u32>>& RenderFrameCounter() { return g_render_frame_counter; }
GuestGlobal<u8>& VectorKernelSwitch() { return g_vector_kernel_switch; }
GuestGlobal<be<u32>>& VectorKernelArgument() { return g_vector_kernel_argument; }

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

u32 ItemFlagVisitor::ClassTable() { return g_item_flag_table.address(); }

u32 GetPhysicalAddress(u32 address) { return (address & 0x1FFFFFFF) + ((((address >> 20) & 0xE00) + 0x200) & 0x1000); }

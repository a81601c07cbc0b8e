#pragma once

// The lighting part of a render instance: per-item GPU records and an
// optional block of second-order spherical-harmonic coefficients (three
// colour channels of nine), refreshed once per rendered frame, and the
// conversion of one channel into the 4x4 irradiance matrix the shaders use.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct LightingEntry {
  be<u32> word0;      // +0
  be<u32> resource;   // +4: always present once created
  be<u32> extra;      // +8: optional resource
  be<u32> word3;      // +12
  be<u32> block;      // +16: memory block of allocator A
  be<u32> words5[2];  // +20
  be<u32> second;     // +28: optional resource
  be<u32> words8[4];  // +32
};
static_assert(sizeof(LightingEntry) == 48);
static_assert(offsetof(LightingEntry, block) == 16 && offsetof(LightingEntry, second) == 28);

// An item record: sixteen words, a 4x4 matrix of the node.
inline constexpr u32 kLightingItemRecordSize = 64;

inline constexpr u32 kLightingChannels = 3;
inline constexpr u32 kLightingCoefficientsPerChannel = 9;
inline constexpr u32 kLightingCoefficientCount = kLightingChannels * kLightingCoefficientsPerChannel;

// Per channel: L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22.
struct LightingCoefficients {
  be<f32> values[kLightingCoefficientCount];

  static void Clear(u32 block);
  static void ClearCopy(u32 block);
  // Row by row into `out` (16 floats).
  static void BuildIrradianceMatrix(u32 block, u32 channel, u32 out);
};
static_assert(sizeof(LightingCoefficients) == 108);

struct InstanceLighting {
  be<u32> entries;       // +0: LightingEntry array or 0; the batch draws' per-instance table
  be<u32> entryCount;    // +4
  be<u32> itemBlock;     // +8: one item record per node of the resource: its inverse matrix
  be<u32> walkResult;    // +12
  be<u32> coefficients;  // +16: LightingCoefficients or 0
  be<s32> frameStamp;    // +20: -1 after creation
  u8 updateFlag;         // +24: 1 when the last refresh updated the coefficients
  u8 padding[3];

  // Built from a render resource's node table for the instance `context`,
  // which is the drawn instance while the walks run. The item block holds
  // one record per node of the resource.
  static void Create(u32 lighting, u32 definition, u32 context);
  static void Destroy(u32 lighting);
  static void Refresh(u32 lighting);
  static u32 GetEntryResource(u32 lighting, s32 index);
};
static_assert(sizeof(InstanceLighting) == 28);
static_assert(offsetof(InstanceLighting, frameStamp) == 20 && offsetof(InstanceLighting, updateFlag) == 24);
static_assert(std::is_trivially_copyable_v<InstanceLighting>);

// The factors of Ramamoorthi and Hanrahan's irradiance matrix; image data.
inline constexpr f32 kIrradianceC1 = 0.429043f;
inline constexpr f32 kIrradianceC2 = 0.511664f;
inline constexpr f32 kIrradianceC3 = 0.743125f;
inline constexpr f32 kIrradianceC4 = 0.886227f;
inline constexpr f32 kIrradianceC5 = 0.247708f;
// A constant of its own in the image, not a negation.
inline constexpr f32 kIrradianceMinusC1 = -0.429043f;

// The render globals the refresh reads (RenderFrameCounter,
// VectorKernelSwitch, VectorKernelArgument) are the render instances'
// (render_instance.h).

// Sets the lighting flag byte from bit 17 of each visited item's second word.
struct ItemFlagVisitor {
  be<u32> table;  // +0
  be<u32> flag;   // +4: address of the flag byte

  static u32 Visit(u32 visitor, u32 item);
  static u32 ClassTable();
};
static_assert(sizeof(ItemFlagVisitor) == 8);

// Where an object keeps its attached record: the port's placement.
inline constexpr u32 kAttachedRecordFieldOffset = 4;
// The attached record's sixth word: a record with 0 there is not answered.
inline constexpr u32 kAttachedRecordTestedWordOffset = 20;

// The object's attached record when that record's sixth word is non-zero,
// else 0.
u32 GetAttachedRecord(u32 object);

// The physical address behind a virtual one: the low 29 bits, plus 0x1000
// from 0xE0000000 on.
u32 GetPhysicalAddress(u32 address);

#pragma once

#include <type_traits>

#include <cstdint>

#include "kit/core/types.h"

namespace tol {

// One general or floating-point register; integer views are of the low bits.
union PPCRegister {
  std::int8_t s8;
  std::uint8_t u8;
  std::int16_t s16;
  std::uint16_t u16;
  std::int32_t s32;
  std::uint32_t u32;
  std::int64_t s64;
  std::uint64_t u64;
  float f32;
  double f64;
};
static_assert(sizeof(PPCRegister) == 8);

union alignas(16) PPCVRegister {
  std::uint8_t u8[16];
  std::uint16_t u16[8];
  std::uint32_t u32[4];
  std::uint64_t u64[2];
  float f32[4];
};
static_assert(sizeof(PPCVRegister) == 16);

// A condition-register field as separate flag bytes.
struct PPCCRField {
  u8 lt;
  u8 gt;
  u8 eq;
  u8 so;
};

struct PPCXERRegister {
  u8 so;
  u8 ov;
  u8 ca;
  u8 reserved;
};

// The register record of a guest thread. Translated functions receive it at
// the boundary; typed game code only meets it when entering or leaving
// through a guest code address.
struct PPCContext {
  PPCRegister r[32];
  PPCRegister f[32];
  PPCVRegister v[128];
  u64 lr;
  PPCRegister ctr;
  PPCXERRegister xer;
  PPCCRField cr[8];
  u32 fpscr;             // floating-point status and control shadow
  u32 host_fpcsr;        // host control word the translated code keeps while it runs
  u32 reserved_address;  // last reserved load, for conditional stores
  u32 thread_id;         // the kit's id of the guest thread this record belongs to
};
static_assert(std::is_trivially_copyable_v<PPCContext>);

}  // namespace tol

#pragma once

#include <cstddef>
#include <type_traits>

#include "kit/core/ppc_context.h"
#include "kit/core/types.h"

namespace tol {

namespace system {
class KernelState;
}

// A translated function: the register record and the guest memory base.
using PPCFunc = void(PPCContext& context, u8* base);

// One row of the function table: {guest address, host function}.
struct PPCFuncMapping {
  u64 guest;
  PPCFunc* host;
};
static_assert(sizeof(PPCFuncMapping) == 16);

// The image description the host hands to the runtime. Little-endian host
// record of 48 bytes; bytes not named here stay zero.
struct PPCImageInfo {
  u32 code_base;
  u32 code_size;
  u32 image_base;
  u32 image_size;
  const PPCFuncMapping* func_mappings;  // sorted by guest address, ended by a zero row
  u8 use_crt_heap;
  u8 reserved0[7];
  void (*post_setup)(system::KernelState* kernel_state);
  u8 reserved1[8];
};
static_assert(sizeof(PPCImageInfo) == 48);
static_assert(offsetof(PPCImageInfo, func_mappings) == 16);
static_assert(offsetof(PPCImageInfo, use_crt_heap) == 24);
static_assert(offsetof(PPCImageInfo, post_setup) == 32);
static_assert(std::is_trivially_copyable_v<PPCImageInfo>);

}  // namespace tol

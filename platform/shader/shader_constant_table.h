#pragma once

// The constant table a compile hands back beside its code: a guest object
// whose class table the game's code calls by slot. Nothing here runs
// shaders, so a constant's handle is a hash of its name (one handle for one
// name, wherever the text lies), and setting a matrix or a vector records
// the upload (the device's constants are left as they are).

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

struct ShaderConstantTable {
  tol::be<tol::u32> table;  // +0
  tol::be<tol::u32> pad4;   // +4
};
static_assert(sizeof(ShaderConstantTable) == 8);
static_assert(std::is_trivially_copyable_v<ShaderConstantTable>);

// Byte offsets of the class table's operations.
inline constexpr tol::u32 kShaderConstantTableReleaseSlot = 8;
inline constexpr tol::u32 kShaderConstantTableGetConstantByNameSlot = 36;
inline constexpr tol::u32 kShaderConstantTableSetVectorSlot = 76;
inline constexpr tol::u32 kShaderConstantTableSetMatrixSlot = 84;

// A new table object from the process heap; 0 without memory.
tol::u32 ShaderConstantTableCreate();
// The handle of the constant named by the zero-terminated guest text
// `name` (the parent handle is not used): never 0, the same for equal
// names; 0 for no name.
tol::u32 ShaderConstantTableGetConstantByName(tol::u32 table, tol::u32 parent, tol::u32 name);
// Records the 4x4 matrix at `matrix` as set under `handle` on `device`;
// answers 0 (success), or a failure for no matrix or no handle.
tol::s32 ShaderConstantTableSetMatrix(tol::u32 table, tol::u32 device, tol::u32 handle, tol::u32 matrix);
// Records the four floats at `vector` as set under `handle`; answers 0, or
// a failure for no vector or a handle no look-up answered.
tol::s32 ShaderConstantTableSetVector(tol::u32 table, tol::u32 device, tol::u32 handle, tol::u32 vector);
// Frees the object (0 is ignored).
void ShaderConstantTableRelease(tol::u32 table);

// What SetMatrix and SetVector recorded, oldest first, for tests. A
// vector fills the first four floats and leaves `floats` at 4.
struct ShaderConstantUpload {
  tol::u32 table = 0;
  tol::u32 device = 0;
  std::string name;
  std::array<float, 16> matrix{};
  tol::u32 floats = 16;
};
std::vector<ShaderConstantUpload> ShaderConstantTableUploads();
void ShaderConstantTableClearUploads();
// Tables handed out and not yet released (leak checks).
tol::u32 ShaderConstantTablesLive();

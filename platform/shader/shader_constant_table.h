#pragma once

// The constant table a compile hands back beside its code: a guest object
// whose class table the game's code calls by slot. Nothing here runs
// shaders, so a constant's handle is a hash of its name (one handle for one
// name, wherever the text lies). The table knows where the compiled text
// places its float constants (ShaderConstantsOfText), and setting a matrix
// or a vector writes it into the device's constant registers there, vertex
// or pixel by the table's profile, as the platform's own setter does; each
// upload is also kept for tests.

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"
#include "platform/shader/shader_microcode.h"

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

// The float registers a shader of either kind has.
inline constexpr tol::u32 kShaderFloatRegisterCount = 256;

// One float constant of a shader text and the registers the compiler gives
// it: `register_count` registers of four floats from `first_register`. A
// matrix takes one register a row, as the game uploads its matrices (rows
// as they lie in memory); an array takes its elements one after another.
struct ShaderConstantDescription {
  std::string name;
  tol::u32 first_register = 0;
  tol::u32 register_count = 0;
  tol::u32 rows = 1;  // of one element: 1 for a scalar or a vector
  tol::u32 columns = 4;
  tol::u32 elements = 1;  // 1, or the array's length
  bool matrix = false;
};

// The float constants `text` declares at its global scope, in the order
// declared: `float`, `half` and their vector and matrix forms, `vector` and
// `matrix`. Samplers and textures, integer and boolean constants, statics,
// and whatever structures, functions and other blocks hold, are none. A
// constant whose declaration names a register (`register(cN)`) starts there;
// the others take the lowest free registers, in the order declared. One
// that does not fit below kShaderFloatRegisterCount is left out, as a
// compiler would refuse it.
std::vector<ShaderConstantDescription> ShaderConstantsOfText(std::string_view text);

// One sampler of a shader text and the sampler register it samples
// through: the one its declaration names (`register(sN)`), else the lowest
// free one, in the order declared, as constants are placed.
struct ShaderSamplerDescription {
  std::string name;
  tol::u32 sampler_register = 0;
};
// The samplers (`sampler`, `sampler1D`, `sampler2D`, `sampler3D`,
// `samplerCUBE`) `text` declares at its global scope, in the order
// declared. One past the last register (kShaderSamplerRegisterCount) is
// left out.
inline constexpr tol::u32 kShaderSamplerRegisterCount = 16;
std::vector<ShaderSamplerDescription> ShaderSamplersOfText(std::string_view text);

// The names of the functions `text` defines at its global scope (a body
// follows the parameters, after a semantic if any), in the order defined.
std::vector<std::string> ShaderFunctionsOfText(std::string_view text);

// A new table object from the process heap for a compile of `text` for a
// shader of `kind`; 0 without memory.
tol::u32 ShaderConstantTableCreate(ShaderProfileKind kind, std::string_view text);
// The constants a live table places, and the kind it was made for (kNone
// for an address no compile handed out).
std::vector<ShaderConstantDescription> ShaderConstantTableConstants(tol::u32 table);
ShaderProfileKind ShaderConstantTableKind(tol::u32 table);
// The handle of the constant named by the zero-terminated guest text
// `name` (the parent handle is not used): never 0, the same for equal
// names; 0 for no name.
tol::u32 ShaderConstantTableGetConstantByName(tol::u32 table, tol::u32 parent, tol::u32 name);
// Sets the 4x4 matrix at `matrix` (rows as they lie in memory) under
// `handle` on `device`: its rows go to the constant's registers, at most
// four and no more than the constant has. A handle whose name the table's
// text does not place, or a device the graphics runtime did not make, gets
// no register written; the upload is recorded all the same. Answers 0
// (success), or a failure for no matrix or no handle.
tol::s32 ShaderConstantTableSetMatrix(tol::u32 table, tol::u32 device, tol::u32 handle, tol::u32 matrix);
// The same for the four floats at `vector`, which go to the constant's
// first register; a failure for no vector or a handle no look-up answered.
tol::s32 ShaderConstantTableSetVector(tol::u32 table, tol::u32 device, tol::u32 handle, tol::u32 vector);
// Frees the object (0 is ignored).
void ShaderConstantTableRelease(tol::u32 table);

// What SetMatrix and SetVector recorded, oldest first, for tests: kept
// only while the graphics runtime records (GpuRecorder), the latest 4096.
// A vector fills the first four floats and leaves `floats` at 4.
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

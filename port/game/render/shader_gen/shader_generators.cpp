/*
 * Answers shader generator queries by dispatching through class tables in guest memory, with a
 * fallback for a generator that has no table. Both GetFileTag functions go through QueryGenerator,
 * while GeneratorSlotRoutine does a similar lookup for callers such as CountThroughClassTable that
 * bring their own fallback. The accessors return fixed object addresses and are registered at
 * their guest addresses; four of them also store a mode word before returning.
 */
#include "port/game/render/shader_gen/shader_generators.h"

#include <array>

#include "port/game/render/shaders/shader_cache.h"

namespace {

// The array size counts the terminating zero, so "xpu" takes 4 bytes and its guest address can be
// read as a C string.
const GuestGlobal<std::array<char, sizeof(kPixelGeneratorCacheName)>> g_pixel_cache_name(
    "PixelGeneratorCacheName", std::to_array(kPixelGeneratorCacheName));
const GuestGlobal<std::array<char, sizeof(kVertexGeneratorCacheName)>> g_vertex_cache_name(
    "VertexGeneratorCacheName", std::to_array(kVertexGeneratorCacheName));

// The two misses differ: an object whose first word is 0 gives own_name, but a table with an
// unusable slot gives 0, which is no text address.
u32 QueryGenerator(u32 object, u32 slot, u32 own_name) {
  u32 table = Load<u32>(object);
  if (table == 0) {
    return own_name;
  }
  u32 target = Load<u32>(table + slot);
  // The lookup comes before the call so that a slot word that names no known function is never
  // jumped to.
  if (target == 0 || tol::runtime::LookupFunction(target) == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Shader generator {:08X} has nothing at slot +{}; its file tag is 0", object,
                 slot);
    return 0;
  }
  return GuestCall<u32>(target, object);
}

}  // namespace

u32 GeneratorSlotRoutine(u32 generator, u32 slot) {
  // A generator of 0 is accepted here and ends as 0, whereas QueryGenerator loads from its object
  // unconditionally.
  const u32 table = generator != 0 ? Load<u32>(generator) : 0;
  const u32 target = table != 0 ? Load<u32>(table + slot) : 0;
  return target != 0 && tol::runtime::LookupFunction(target) != nullptr ? target : 0;
}

s32 CountThroughClassTable(u32 generator, u32 slot, u32 id, s32 (*own)(u32 generator, u32 id)) {
  if (const u32 routine = GeneratorSlotRoutine(generator, slot); routine != 0) {
    return GuestCall<s32>(routine, generator, id);
  }
  // The fallback gets the generator unchanged, so it must cope with 0 if callers pass that.
  return own(generator, id);
}

u32 VertexShaderGenerator::GetFileTag() {
  return QueryGenerator(kVertexShaderGeneratorObject, kVertexFileTagSlot, g_vertex_cache_name.address());
}

u32 PixelShaderGenerator::GetFileTag() {
  return QueryGenerator(kPixelShaderGeneratorObject, kPixelFileTagSlot, g_pixel_cache_name.address());
}

// guest 0x823C3010
u32 ShaderGeneratorAccessors::Vertex() { return kVertexShaderGeneratorObject; }
GUEST_FUNCTION(0x823C3010, ShaderGeneratorAccessors::Vertex);
// guest 0x823C5B98
u32 ShaderGeneratorAccessors::VertexAgain() { return kVertexShaderGeneratorObject; }
GUEST_FUNCTION(0x823C5B98, ShaderGeneratorAccessors::VertexAgain);
// guest 0x823BED70
u32 ShaderGeneratorAccessors::Pixel() { return kPixelShaderGeneratorObject; }
GUEST_FUNCTION(0x823BED70, ShaderGeneratorAccessors::Pixel);
// guest 0x823BC888
u32 ShaderGeneratorAccessors::PackedConstantPixel() { return kPackedConstantPixelShaderGeneratorObject; }
GUEST_FUNCTION(0x823BC888, ShaderGeneratorAccessors::PackedConstantPixel);
// guest 0x823BAC70
u32 ShaderGeneratorAccessors::DualModePixelMode2() {
  // Both dual-mode accessors return the same address, so only this shared word tells the modes
  // apart, and the latest accessor call decides for every holder of the object.
  Store<u32>(kDualModePixelShaderMode, 2);
  return kDualModePixelShaderGeneratorObject;
}
GUEST_FUNCTION(0x823BAC70, ShaderGeneratorAccessors::DualModePixelMode2);
// guest 0x823BAC88
u32 ShaderGeneratorAccessors::DualModePixelMode3() {
  Store<u32>(kDualModePixelShaderMode, 3);
  return kDualModePixelShaderGeneratorObject;
}
GUEST_FUNCTION(0x823BAC88, ShaderGeneratorAccessors::DualModePixelMode3);
// guest 0x823B9B50
u32 ShaderGeneratorAccessors::RunningRegisterVertexMode3() {
  Store<u32>(kRunningRegisterVertexShaderMode, 3);
  return kRunningRegisterVertexShaderGeneratorObject;
}
GUEST_FUNCTION(0x823B9B50, ShaderGeneratorAccessors::RunningRegisterVertexMode3);
// guest 0x823B9B68
u32 ShaderGeneratorAccessors::RunningRegisterVertexMode2() {
  Store<u32>(kRunningRegisterVertexShaderMode, 2);
  return kRunningRegisterVertexShaderGeneratorObject;
}
GUEST_FUNCTION(0x823B9B68, ShaderGeneratorAccessors::RunningRegisterVertexMode2);
// guest 0x823B7F08
u32 ShaderGeneratorAccessors::FixedRegisterVertex() { return kFixedRegisterVertexShaderGeneratorObject; }
GUEST_FUNCTION(0x823B7F08, ShaderGeneratorAccessors::FixedRegisterVertex);
// guest 0x823B7F00
u32 ShaderGeneratorAccessors::NoFixedRegisterVertex() { return 0; }
GUEST_FUNCTION(0x823B7F00, ShaderGeneratorAccessors::NoFixedRegisterVertex);

#include "port/game/render/shader_gen/shader_generators.h"

#include "kit/system/call_log.h"

namespace {

u32 QueryGenerator(u32 object, u32 slot) {
  u32 table = Load<u32>(object);
  u32 target = table != 0 ? Load<u32>(table + slot) : 0;
  if (target == 0 || tol::runtime::LookupFunction(target) == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Shader generator {:08X} has nothing at slot +{}; its file tag is 0", object,
                 slot);
    return 0;
  }
  return GuestCall<u32>(target, object);
}

}  // namespace

u32 VertexShaderGenerator::GetFileTag() { return QueryGenerator(kVertexShaderGeneratorObject, kVertexFileTagSlot); }

u32 PixelShaderGenerator::GetFileTag() { return QueryGenerator(kPixelShaderGeneratorObject, kPixelFileTagSlot); }

void ShaderGenerators::DumpIfRequested() { tol::system::CallLog::Record("ShaderGenerators::DumpIfRequested"); }

#include "platform/shader/translate/hlsl_to_spirv.h"

#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace {

// The compiler's process-wide tables, made once and kept to the end.
void StartCompiler() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The first line of the compiler's log that says what went wrong.
std::string FirstErrorLine(std::string_view log) {
  std::string_view first;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    if (line.rfind("ERROR:", 0) == 0) return std::string(line);
    if (first.empty() && !line.empty()) first = line;
    if (end == std::string_view::npos) break;
    log.remove_prefix(end + 1);
  }
  return first.empty() ? std::string("the compiler refused the text") : std::string(first);
}

}  // namespace

SpirvOfText HlslToSpirv(HostShaderStage stage, std::string_view text, std::string_view entry) {
  StartCompiler();
  const EShLanguage language = stage == HostShaderStage::kVertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(language);
  const char* source = text.data();
  const int length = static_cast<int>(text.size());
  shader.setStringsWithLengths(&source, &length, 1);
  // The game uploads each matrix a row to a register, and vs_3_0/ps_3_0
  // code reads it so; the preamble keeps the text's own line numbers.
  shader.setPreamble("#pragma pack_matrix(row_major)\n");
  const std::string entry_name(entry);
  shader.setEntryPoint(entry_name.c_str());
  shader.setSourceEntryPoint(entry_name.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Keeps each input's and output's semantic on it.
  shader.setEnvTargetHlslFunctionality1();
  const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules |
                                                 EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
  SpirvOfText out;
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    out.error = FirstErrorLine(shader.getInfoLog());
    return out;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    out.error = FirstErrorLine(program.getInfoLog());
    return out;
  }
  glslang::SpvOptions options;
  // Legalization: HLSL passes samplers and structures by value, which
  // SPIR-V for a host API must not keep.
  options.disableOptimizer = false;
  options.validate = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), out.words, &logger, &options);
  if (out.words.empty()) out.error = FirstErrorLine(logger.getAllMessages());
  return out;
}

#pragma once

// The first half of a translation: a kept shader text, read as the
// vs_3_0/ps_3_0-style HLSL it is (DX9 samplers and semantics, matrices
// row-major unless the text says otherwise), compiled to SPIR-V with the
// semantics kept on the stage's inputs and outputs. SPIR-V is the form
// between the text and any host language.

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "platform/shader/translate/shader_translator.h"

struct SpirvOfText {
  std::vector<tol::u32> words;  // empty when the text does not compile
  std::string error;            // the compiler's first error line, when it does not
};

// Compiles `text` for the stage with `entry` as its entry point.
// Thread-safe.
SpirvOfText HlslToSpirv(HostShaderStage stage, std::string_view text, std::string_view entry);

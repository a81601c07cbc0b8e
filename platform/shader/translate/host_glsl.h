#pragma once

// The second half of a translation: SPIR-V of a kept shader text to GLSL
// 4.50 core, with every resource placed as host_shader_abi.h says:
//
// - the float constants in one std140 block a stage, each at the register
//   the compiler's constant table gives it (`register(cN)`, or the lowest
//   free run), read as four-float registers, so that the game's constant
//   writes land where the shader reads;
// - each sampler on the texture unit of its sampler register;
// - each input and output placed by its semantic, every varying a vec4 (a
//   shorter one padded with zeros), and a vertex shader writing all of them
//   (zeros where it writes nothing), so that shaders translated apart link
//   and a pixel input no vertex output feeds reads zero;
// - the vertex output POSITION as gl_Position, as the runtime's clip space
//   has it (the back end sets the host's clip control to match);
// - a pixel shader's alpha test by the comparison it is compiled for
//   (HostPixelGlslWithAlphaTest), against the reference in the back end's
//   draw-state block; compiled for none, it tests nothing.
//
// The text's own code keeps its body under another name; a small main
// copies the host's inputs in and its outputs out around it.

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "platform/shader/translate/shader_translator.h"

struct GlslOfSpirv {
  std::string glsl;   // empty when the shader cannot be placed
  std::string error;  // why, when it cannot
};

// `text` is the source the SPIR-V was compiled from: its constant and
// sampler declarations give the registers. Thread-safe.
GlslOfSpirv HostGlslOfSpirv(HostShaderStage stage, const std::vector<tol::u32>& spirv, std::string_view text);

// A pixel shader's GLSL compiled to test its first target's alpha against
// the draw-state block's reference by the runtime's comparison code
// `function` (0 never .. 7 always).
std::string HostPixelGlslWithAlphaTest(std::string_view glsl, tol::u32 function);

// The float registers a pixel shader's GLSL reads by a literal index, in
// ascending order (a register read by a computed index is not among them).
std::vector<tol::u32> HostPixelLiteralRegisters(std::string_view glsl);

// The pixel shader's GLSL for draws whose registers `zero` (each read by a
// literal index) hold 0.0 in every component: each such read is the
// literal 0.0, so that the host's compiler folds away what they add or
// scale. The same pixels while those registers hold zeros.
std::string HostPixelGlslWithZeroRegisters(std::string_view glsl, const std::vector<tol::u32>& zero);

// The pixel shader's GLSL for draws whose registers `registers` hold
// `values` (four a register, in order), every register the shader reads
// among them: the registers are constants of the code, so that the host's
// compiler works out once what they give. Empty when the GLSL has no
// register block to replace.
std::string HostPixelGlslWithRegisterValues(std::string_view glsl, const std::vector<tol::u32>& registers,
                                            const std::vector<float>& values);

#pragma once

// Turning a queued cache entry into a shader: generated shaders (the
// generator writes the source text and binding words, the shader compiler
// compiles it, the graphics runtime makes the shader), the fixed shaders
// (built-in microcode, or text compiled once) and the fixed pixel shader
// the cache registers under its kind-2 key.

#include "port/generated/default/orvendrake_pch.h"

// Store the binding count, the binding block (through the generator) and,
// when the text compiled, the shader into the entry. A vertex text starts
// with a header line naming the build (a default name when `name` is 0); a
// pixel text has one only when `name` is not 0. Text that would pass the
// 16 KB buffer fails the build (shader 0) with a log line; a text that does
// not compile is logged once per key.
void BuildPixelShader(u32 description, u32 name, u32 entry);
void BuildVertexShader(u32 description, u32 name, u32 entry);

// Numbers 1 to 4: the built-in microcode; 5: the vertex generator's fixed
// text, compiled; anything else 0. Bit 31 of the number is ignored.
u32 CreateFixedVertexShader(u32 description, u32 number);
// Kind 1: the built-in microcode, a new shader each call; 2: the fixed
// pixel shader (shared); anything else 0. Bit 31 of the kind is ignored.
u32 CreateFixedPixelShader(u32 kind);

// Main thread: compiles the fixed pixel source into the fixed pixel shader
// and queues its kind-2 entry (flags 0x80000002) in the current set. The
// compiler's messages go to the debug output. A failed compile clears the
// fixed pixel shader, so that the kind-2 entry never takes a shader the
// previous set's flush releases.
void CompilePixelShaderFromText();
// The fixed pixel shader, 0 while there is none. The cache entry that
// receives it owns it.
u32 FixedPixelShader();

// What the builds call to write their text: the generators unless a test
// sets others; null restores them. Set only while no build runs.
using ShaderSourceGenerator = void (*)(u32 description, u32 output);
void SetShaderSourceGenerators(ShaderSourceGenerator pixel_a, ShaderSourceGenerator pixel_b,
                               ShaderSourceGenerator vertex_a, ShaderSourceGenerator vertex_b);

#pragma once

// A queued build on the shader worker: the generator writes the source
// text and the binding words, the shader compiler compiles the text and the
// graphics runtime makes the shader. Least form: the generated path only;
// the fixed kinds are answered in the request's run.

#include "port/generated/default/orvendrake_pch.h"

// Store the binding count, the binding block (through the generator) and,
// when the text compiled, the shader into the entry. A vertex text starts
// with a header line naming the build (a default name when `name` is 0); a
// pixel text has one only when `name` is not 0.
void BuildPixelShader(u32 description, u32 name, u32 entry);
void BuildVertexShader(u32 description, u32 name, u32 entry);

#pragma once

// The shader registration and text compilation steps of the shader set-up,
// and the 7-byte shader setting record it fills from the image's.

#include "port/generated/default/orvendrake_pch.h"

// {u32, u16, u8}, packed.
inline constexpr u32 kShaderSettingRecordSize = 7;

// The record the set-up fills, and the image's record it copies.
u32 ShaderSettingRecordAddress();
u32 ShaderSettingDefaultsAddress();

// Least forms: each records its call.
void RegisterCompiledShader(u32 first, u32 second);
void CompilePixelShaderFromText(u32 first, u32 second);

#pragma once

// The 7-byte shader setting record the shader set-up native fills from the
// image's.

#include "port/generated/default/orvendrake_pch.h"

// {u32, u16, u8}, packed.
inline constexpr u32 kShaderSettingRecordSize = 7;

// The record the set-up fills, and the image's record it copies.
u32 ShaderSettingRecordAddress();
u32 ShaderSettingDefaultsAddress();

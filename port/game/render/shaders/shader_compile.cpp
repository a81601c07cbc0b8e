#include "port/game/render/shaders/shader_compile.h"

#include <array>

namespace {

// 7 bytes used; the image's contents are not known, so the defaults are zero.
GuestGlobal<std::array<u8, 8>> g_shader_setting("ShaderSettingRecord");
GuestGlobal<std::array<u8, 8>> g_shader_setting_defaults("ShaderSettingRecord defaults");

}  // namespace

u32 ShaderSettingRecordAddress() { return g_shader_setting.address(); }
u32 ShaderSettingDefaultsAddress() { return g_shader_setting_defaults.address(); }

/*
 * Keeps the constants and texts that start-up and the system operations read, each in a guest
 * global of its own. Float accessors return the global itself, so a reader that dereferences at
 * the time of use sees a value written there later. Text accessors return a guest address, which
 * is what the name hash and the string compares take. Some values serve more than one purpose, so
 * look at all readers before changing one.
 */
#include "port/game/system/services/system_constants.h"

#include <string_view>

#include "kit/core/guest_text_global.h"

namespace {

// Besides clearing depth, this is the far depth of the UI metrics, the lower clamp in SetGamma and
// the "no range" radius in DebugDrawRangeSpheres.
GuestGlobal<be<f32>> g_clear_depth("ClearDepthConstant", be<f32>(0.0f));
// SetGamma also uses this 1.0 as its upper clamp and as the numerator of the exponent.
GuestGlobal<be<f32>> g_viewport_min_depth("ViewportMinDepthConstant", be<f32>(1.0f));
// Just under 60, so that a 59.94 Hz display does not count as low while a 50 Hz one does.
GuestGlobal<be<f32>> g_refresh_threshold("RefreshThresholdConstant", be<f32>(59.0f));
GuestGlobal<be<f32>> g_wide_aspect("WideAspectConstant", be<f32>(16.0f / 9.0f));
GuestGlobal<be<f32>> g_gamma_scale("GammaScaleConstant", be<f32>(1.0f));
GuestGlobal<be<f32>> g_gamma_base("GammaBaseValue", be<f32>(0.5f));
GuestGlobal<be<f32>> g_gamma_step("GammaStepConstant", be<f32>(1.0f / 255.0f));
// Also the radius of the sphere that DebugDrawRangeSpheres draws when no range is given.
GuestGlobal<be<f32>> g_ramp_scale("RampScaleValue", be<f32>(65535.0f));
// Turns the truncation in GammaRampEntry into rounding to the nearest step.
GuestGlobal<be<f32>> g_ramp_offset("RampOffsetConstant", be<f32>(0.5f));
GuestGlobal<be<f32>> g_accessory_level_scale("AccessoryLevelScale", be<f32>(31.0f));
GuestGlobal<std::array<be<f32>, 4>> g_render_buffer_vector("RenderBufferVector");

auto g_delimiter = tol::GuestTextGlobal("CommandLineDelimiter", " ");
auto g_vibration_variable = tol::GuestTextGlobal("VibrationVariableName", "VibrationUsers");
auto g_name_list_variable = tol::GuestTextGlobal("NameListVariableName", "ListedNamePrefix");
auto g_leave_play = tol::GuestTextGlobal("LeavePlayStateName", "Leaving");
auto g_reset_script = tol::GuestTextGlobal("ResetScriptName", "Startup");
auto g_title_image = tol::GuestTextGlobal("TitleImagePath", "game:\\default.xex");
auto g_shell_a = tol::GuestTextGlobal("ShellTargetNameA", "dashboard");
auto g_shell_b = tol::GuestTextGlobal("ShellTargetNameB", "guide");
// The sound framework's base path, which its file look-up puts before every
// name. The resource layer asks for definitions by their paths from the
// game folder ("sound\\<name>.sdf"), so nothing goes before them.
auto g_sound_name = tol::GuestTextGlobal("SoundSystemName", "");

// Text and length travel separately, as in start-up's hash of the vibration name, so a text
// changed without its length would hash to another key. sizeof counts the closing zero: 15 - 1 =
// 14.
static_assert(sizeof("VibrationUsers") - 1 == kVibrationVariableNameLength);
static_assert(sizeof("ListedNamePrefix") - 1 == kNameListVariableNameLength);
static_assert(sizeof("Leaving") - 1 == kLeavePlayStateNameLength);

}  // namespace

GuestGlobal<be<f32>>& ClearDepthConstant() { return g_clear_depth; }
GuestGlobal<be<f32>>& ViewportMinDepthConstant() { return g_viewport_min_depth; }
GuestGlobal<be<f32>>& RefreshThresholdConstant() { return g_refresh_threshold; }
GuestGlobal<be<f32>>& WideAspectConstant() { return g_wide_aspect; }
GuestGlobal<be<f32>>& GammaScaleConstant() { return g_gamma_scale; }
GuestGlobal<be<f32>>& GammaBaseValue() { return g_gamma_base; }
GuestGlobal<be<f32>>& GammaStepConstant() { return g_gamma_step; }
GuestGlobal<be<f32>>& RampScaleValue() { return g_ramp_scale; }
GuestGlobal<be<f32>>& RampOffsetConstant() { return g_ramp_offset; }
GuestGlobal<be<f32>>& AccessoryLevelScale() { return g_accessory_level_scale; }
GuestGlobal<std::array<be<f32>, 4>>& RenderBufferVector() { return g_render_buffer_vector; }

u32 CommandLineDelimiterText() { return g_delimiter.address(); }
u32 VibrationVariableName() { return g_vibration_variable.address(); }
u32 NameListVariableName() { return g_name_list_variable.address(); }
u32 LeavePlayStateName() { return g_leave_play.address(); }
u32 ResetScriptName() { return g_reset_script.address(); }
u32 TitleImagePathText() { return g_title_image.address(); }
u32 ShellTargetNameA() { return g_shell_a.address(); }
u32 ShellTargetNameB() { return g_shell_b.address(); }
u32 SoundSystemName() { return g_sound_name.address(); }

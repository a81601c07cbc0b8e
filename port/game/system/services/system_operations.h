#pragma once

// Small operations beside the system object: the title relaunch, the
// world-transform reset and the range spheres of the sound-object debug
// view (the gamma ramp is SystemServices::SetGamma); the system object's
// class tables, the constant answers of their slots and the controller
// prompt's values.

#include "port/game/core/system/system_services.h"
#include "port/generated/default/orvendrake_pch.h"

// Launch data handed to the next title: 0 and 0 when there is none.
GuestGlobal<be<u32>>& LaunchData();
GuestGlobal<be<u32>>& LaunchDataSize();
// The matrix the renderer's world transform is reset to (four rows).
GuestGlobal<std::array<be<f32>, 16>>& ReferenceWorldMatrix();

// Relaunches the title (or leaves to the platform's shell) with the launch
// data; the title ends here.
[[noreturn]] void RelaunchTitle();

void ResetWorldTransform();

void DebugDrawRangeSpheres(f32 x, f32 y, f32 z, f32 inner, f32 outer, u8 highlighted);

// One entry of the gamma ramp: trunc(v * scale + offset) in 64 bits, with
// the PowerPC's saturation, cut to 16 bits.
u16 GammaRampEntry(f32 v, f32 scale, f32 offset);

inline constexpr u32 kLaunchDataPathOffset = 12;

// The base class's dispatch table.
u32 SystemServicesBaseClassTable();

// The class table the port builds in guest memory for the system object.
u32 SystemServicesClassTable();

// A word of the frame code that the frame-request pair reads and clears.
GuestGlobal<be<u32>>& FrameRequestWord();

// The system object's current output target.
u32 GetCurrentTarget();

// Waits until the GPU has finished everything queued on the device; the end
// of frame runs it before presenting.
void GpuWaitIdle(u32 device);

// The constant operations that fill slots of the game's class tables.
u32 SystemAnswer32(u32 self);
u32 SystemAnswer3(u32 self);
u32 SystemAnswer1(u32 self);
u32 SystemAnswer0(u32 self);
void SystemDoNothing(u32 self);

// Language and region identifiers by the platform's numbers.
u32 LanguageIdFor(u32 language, u32 region);
u32 RegionIdFor(u32 region);

// The scale constant of ScaledTimeQuery, image data.
inline constexpr u32 kScreenScaleConstant = 0x820E3B7C;

// What the prompt works with in the game's UI data.
inline constexpr u32 kPromptLayout = 0xB20714CC;
inline constexpr u32 kPromptFormatKey = 0x434CEDE4;
inline constexpr u32 kPromptTextWidget = 0xAFB4E89B;
inline constexpr u32 kPromptIconWidget = 0xA46E48EB;
inline constexpr u32 kPromptSwitchedObjects[2] = {0xA85F76D0, 0xD9B22950};
inline constexpr u32 kPromptTransitionObject = 0xA71F7CB9;
inline constexpr u32 kPromptStateHidden = 0x476B8CCD;
inline constexpr u32 kPromptStateShown = 0xF6CB6E36;
// The 7-character entry the icon widget plays, from the game's image.
inline constexpr char kPromptIconEntry[] = "PadLost";
static_assert(sizeof(kPromptIconEntry) - 1 == 7);
inline constexpr u32 kPromptTextCapacity = 256;
inline constexpr s32 kPromptDismissChannel = 35;  // A
inline constexpr s32 kPromptCooldownFrames = 10;
// The registered objects' own slots for the switch and the transition;
// the game image's class tables fix them (the transition is the widgets'
// completion notification: five words and the value 1).
inline constexpr u32 kPromptSwitchSlot = 0x34;
inline constexpr u32 kPromptTransitionSlot = 0x14;

// Writes the prompt's format text with the pad number into `destination`
// (`capacity` bytes with the terminator). The text comes from game data:
// at most one integer conversion is honoured; any other text is written
// as it stands.
void FormatPromptText(u32 destination, u32 capacity, u32 format, s32 number);

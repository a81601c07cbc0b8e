#pragma once

// The camera list and the four view slots. Every camera that exists is in
// one list ordered by identifier, so that scripts and game code find
// cameras by identifier; what is drawn is decided by up to four slots, each
// a camera and a viewport record (x, y, width, height as fractions of the
// screen), for full-screen and split-screen views. The slot words are the
// game's (render/layers/view_globals.h: ViewCount, ViewCamera, ViewRect, the
// current slot SelectedViewIndex, OverrideCamera and the default-camera
// mode byte ForceDefaultCamera).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace ViewSlots {
inline constexpr u32 kSlotCount = 4;
// The rectangles scripts write, four floats each, one per slot.
inline constexpr u32 kScriptRects = 0x8266C330;
// The image's viewport record of a slot that was given none.
inline constexpr u32 kDefaultRect = 0x8252CD98;
// The camera of a slot that was given none.
inline constexpr u32 kDefaultCamera = 0x8315B710;
// The default-camera mode byte: while set, drawing uses the default camera
// and a camera given to slot 0 over it waits as the substitute camera.
inline constexpr u32 kDefaultCameraModeByte = 0x8267CE2E;
inline constexpr u32 kSubstituteCamera = 0x8267CEE0;

// Byte offsets of the camera operations the slots call.
inline constexpr u32 kCameraIdentifierSlot = 8;
inline constexpr u32 kCameraKindSlot = 12;
inline constexpr u32 kCameraSlotUpdateSlot = 16;  // takes the slot index
inline constexpr u32 kCameraRebuildSlot = 20;     // the view from the camera's own state
inline constexpr u32 kCameraPrepareSlot = 24;     // before the slot is drawn
inline constexpr u32 kCameraVectorSlot = 28;      // takes a four-float vector's address

// The camera's kind identifier; 0 for a camera without a class table.
u32 CameraKind(u32 camera);

// For each slot below the count (read again after every call) that has a
// camera, the camera's vector operation with the address.
void BroadcastVector(u32 vector);
// The camera's view rebuild. A camera without a class table (the default
// camera while the camera classes are least forms) rebuilds through the
// base operation.
void RebuildCameraView(u32 camera);
}  // namespace ViewSlots

// Values of the game image the slots read; the port's image carries
// placeholders in its globals block, and tests write their own.
struct ViewSlotImageConstants {
  be<f32> standardScaleX;     // +0: the aspect's horizontal and vertical scales
  be<f32> standardScaleY;     // +4
  be<f32> alternativeScaleX;  // +8: taken while the display-mode setting is not 0,
  be<f32> alternativeScaleY;  // +12  and by SetAspectOverride
  be<f32> overrideSize;       // +16: the viewport width and height under the aspect override
  be<u32> playerCameraIndex;  // +20: the entry of the player cameras ResetViewSlots takes
};
static_assert(sizeof(ViewSlotImageConstants) == 24);
static_assert(std::is_trivially_copyable_v<ViewSlotImageConstants>);
ViewSlotImageConstants& ViewSlotImage();

// The slots' own state in the port's globals block (the game's places are
// not known).
inline constexpr u32 kPlayerCameraCount = 4;
struct ViewSlotState {
  be<f32> aspectOverrideX;                    // +0
  be<f32> aspectOverrideY;                    // +4
  be<u32> playerCameras[kPlayerCameraCount];  // +8: nothing fills them
  be<u32> renderModeWord;                     // +24: read by the frame render
  u8 aspectOverride;                          // +28: while set, every slot's aspect comes from the override
  u8 padding[3];
};
static_assert(sizeof(ViewSlotState) == 32);
static_assert(std::is_trivially_copyable_v<ViewSlotState>);
ViewSlotState& GetViewSlotState();
be<u32>& SubstituteCamera();

// The list of every camera, at guest 0x83081720 (core/lists/
// sorted_list.h). Its first word is the tail, where cameras are added and
// searches start (the smallest identifier); its second the head (the
// largest). Towards the head a camera links at +16, towards the tail at
// +20.
namespace CameraList {
// Links the camera at the tail and moves it to its place by identifier;
// cameras of equal identifiers keep the order they were added in.
void Add(u32 camera);
// guest 0x8248DB20
// Unlinks the camera when it is linked (it has a link, or is the tail),
// then clears every slot below the count that holds it, and the substitute
// and override cameras when they are it.
void Remove(u32 camera);
// guest 0x8248DAA8
// The first camera from the tail whose identifier operation answers the
// identifier, or 0; no further than the list counts.
u32 FindById(u32 identifier);
// Whether the walk from the tail meets the camera.
bool Contains(u32 camera);
}  // namespace CameraList

// Makes the slot current, prepares its camera for drawing and sets the
// slot's viewport; draws nothing. 1 when the slot has a camera, else 0.
u32 ActivateViewSlot(u32 slot);
// guest 0x8248DE20
// The slot's aspect: (width × KX) / (height × KY) of its viewport record,
// with the standard scales, the alternative ones while the display-mode
// setting is not 0, or under the aspect override its size and scales. A
// slot past the table or without a record reads the default record.
f32 ComputeViewAspect(u32 slot);
// guest 0x8248DEF8
// Puts the camera (0: the default camera) into a slot below four and at
// most the count (the count grows when it is the count): its view is
// rebuilt, a slot without a viewport takes the default record, and its
// aspect is the slot's. In the default-camera mode a camera given to slot 0
// over the default camera waits as the substitute instead.
void SetViewSlotCamera(u32 camera, u32 slot);
// guest 0x8248D948
// An occupied slot is taken out: the later slots move down.
void RemoveViewSlot(u32 slot);
// Removes slots 3, 2 and 1 and puts the player camera into slot 0, whose
// viewport becomes the default record.
void ResetViewSlots();
// ResetViewSlots, then the default camera into slot 0; the render mode
// word becomes 0.
void ResetViewSlotsToDefault();
void SetViewSlotViewport(u32 record, u32 slot);
// The per-frame update: each slot's camera brought up to date twice, then
// its slot update with the slot index.
void UpdateViewSlots();
// guest 0x8248E1D8
// The listed camera with the identifier into the slot when `kind` is 0 or
// its kind; 1 when it was put there.
u32 AssignCameraById(u32 identifier, u32 kind, u32 slot);
void SetAspectOverride();
void ClearAspectOverride();
be<u32>& RenderModeWord();

// Names other parts of the game give these operations.
namespace ViewSlots {
inline void SetCamera(u32 camera, u32 slot) { SetViewSlotCamera(camera, slot); }
inline u32 SetCameraChecked(u32 identifier, u32 kind, u32 slot) { return AssignCameraById(identifier, kind, slot); }
inline void Remove(u32 slot) { RemoveViewSlot(slot); }
}  // namespace ViewSlots
namespace ObjectList {
inline void Unlink(u32 camera) { CameraList::Remove(camera); }
}  // namespace ObjectList
inline f32 ComputeItemLayoutFloats(u32 slot) { return ComputeViewAspect(slot); }
inline u32 DrawLayerWithViewport(u32 slot) { return ActivateViewSlot(slot); }
inline void UpdateViewCameras() { UpdateViewSlots(); }

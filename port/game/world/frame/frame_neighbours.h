#pragma once

// What the frame loop calls of subsystems that do not exist yet: cameras and
// render item pools, the frame renderer's passes, node layers and object
// lists, the UI's per-step update and draw lists, particles, the online
// request holder and the transport, and the sound framework's command
// queue, listener and crossfade. Each is its least form: it keeps the state
// the frame loop reads and records its name in the call log (so call orders
// can be checked), and does none of its subsystem's work.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A camera as the frame loop reads it: its position, the rows of its view
// matrix, its aspect ratio and its two dirty flags.
struct Camera {
  be<u32> classTable;      // +0x00
  u8 padding4[12];         // +0x04
  be<f32> position[4];     // +0x10
  be<f32> viewRows[3][4];  // +0x20: rows of the view matrix
  be<f32> aspectRatio;     // +0x50
  u8 viewDirty;            // +0x54
  u8 projectionDirty;      // +0x55
  u8 padding56[10];        // +0x56

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void RebuildView(u32 camera);
  static void Update(u32 camera);
  static void UpdateMatrices(u32 camera);
  static void UpdateWithVector(u32 camera, u32 vector);
  // The third and second components of the three view rows, as vectors.
  static void GetViewColumnZ(u32 camera, f32 out[4]);
  static void GetViewColumnY(u32 camera, f32 out[4]);
};
static_assert(sizeof(Camera) == 0x60);
static_assert(offsetof(Camera, position) == 0x10 && offsetof(Camera, aspectRatio) == 0x50);
static_assert(std::is_trivially_copyable_v<Camera>);

// A pool of render items drawn from the active camera.
struct RenderItemPool {
  be<u32> head;      // +0
  be<u32> tail;      // +4
  be<u32> third;     // +8
  be<u32> used;      // +12
  be<u32> capacity;  // +16
  be<u32> items;     // +20

  static void Sort(u32 pool, const f32 eye[4]);
};
static_assert(sizeof(RenderItemPool) == 24);

struct RenderItemPoolPair {
  be<u32> classTable;     // +0
  be<u32> next;           // +4: link in the render list while the scene lists draw
  RenderItemPool first;   // +8: drawn last
  RenderItemPool second;  // +32: drawn first, when asked

  static void Construct(u32 memory);
};
static_assert(offsetof(RenderItemPoolPair, first) == 8 && offsetof(RenderItemPoolPair, second) == 32);
static_assert(sizeof(RenderItemPoolPair) == 56);

void RenderCameraViewPass(u32 pool);
void RenderShadowMapPass(u32 camera, u32 view);
// Binds the shadow map's texture; answers the shadow-map block.
u32 BindShadowMapTexture();

namespace ShadowMap {
void CreateResources();
}
namespace RenderViews {
void Init();
}
namespace Renderer {
void CreateDeviceObjects();
}
namespace ParticleEmitters {
void UpdateAll();
}
namespace ShaderGenerators {
void DumpIfRequested();
}
// Acquires the named shader source and compiles it into a pixel shader.
void LoadShaderFromNamedSource(u32 name);

namespace RenderSettings {
void BeginFrame();
}
namespace RenderStates {
void ResetStencil();
}
namespace DebugDraw {
void Render();
}
namespace QuadRenderer {
void ReleaseResources();
}

// The frame renderer: its passes, its view render-target sets and the
// current render-target set, and its per-frame flag byte.
namespace FrameRenderer {
void CreateResources();
void CreateSurfaces();
void PrepareTargets();
void BeginViewTarget();
void PreScenePass(u32 view);
void MidScenePass();
void PostScenePass(u32 view);
void FinalPass();
}  // namespace FrameRenderer
inline constexpr u32 kViewSlotCount = 4;
be<u32>& ViewRenderTargetSet(u32 view);
be<u32>& CurrentRenderTargetSet();
u8& FrameRendererFlag();

// Node layers, object lists and the view cameras.
inline constexpr u32 kNodeLayerCount = 4;
namespace NodeLayers {
void UpdateAll();
void UpdateWithVector(u32 vector);
void DrawSimple(s32 layer);
void DrawView(u32 view);
void ReleaseAll();
}  // namespace NodeLayers
namespace NodeList {
void DrawAll(u32 layer);
}
u8& LayerHiddenFlag(u32 layer);
void DrawLayerWithViewport(u32 view);
void UpdateViewCameras();
namespace ViewCameras {
void UpdateWithVector(u32 vector);
}
namespace ObjectList {
void UpdateEnabled(u32 list);
}
namespace ObjectLists {
void DestroyAll(u32 owner);
}
// The global object list the frame loop updates.
u32 GlobalObjectList();
// Four floats of view layout record `index` of the view layout table.
void ComputeItemLayoutFloats(u32 index, f32 out[4]);
be<u32>& ViewModeWord();

// The online request holder and the transport.
struct OnlineRequestHolder {
  be<u32> classTable;  // +0
  be<u32> words[4];    // +4
  u8 active;           // +20: 1 at creation
  u8 padding[3];

  static void Poll(u32 holder, u32 flags);
  static u32 DeletingDestructor(u32 holder, u32 flags);
};
static_assert(sizeof(OnlineRequestHolder) == 24);
u32 OnlineRequestHolderClassTable();
be<u32>& OnlineHolderInstance();
namespace NetTransport {
u32 IsConnected();
}
// The word the global state block's pointer field addresses (0 when the
// field is null): non-zero is a condition of the automatic online request.
u32 OnlineAutoRequestWord();
be<u32>& OnlineAutoRequestPointer();

// The sound framework's calls the sound step reaches.
namespace CommandQueue {
// Posts a named command; refused (false) while the framework is absent.
bool PostNamed(u32 name);
// True when there is no queue or its write index equals its read index.
bool IsDrained();
}  // namespace CommandQueue
// The framework's command queue: its read and write indices, 0 while the
// framework is absent.
struct CommandQueueIndices {
  be<u32> read;
  be<u32> write;
};
be<u32>& CommandQueueInstance();
namespace ActionRoot {
// The listener: position, velocity, front and top, three floats each. The
// least form keeps the last one it was handed.
u32 ForwardToActive(const f32 position[3], const f32 velocity[3], const f32 front[3], const f32 top[3]);
}  // namespace ActionRoot
struct ListenerRecord {
  be<f32> position[3];
  be<f32> velocity[3];
  be<f32> front[3];
  be<f32> top[3];
};
ListenerRecord& LastListener();
namespace MusicCrossfade {
void Step(u32 ticks);
}
namespace SoundMemory {
void Report();
}

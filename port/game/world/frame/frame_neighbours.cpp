/*
 * Supplies the camera, render, sound, online and game-state operations around the frame loop. Many
 * of them only record their name in the call log, which thus shows the order in which the loop
 * reached them. Others keep a little real state in guest globals, such as the current render
 * target set, the last listener and the online holder. Controller and parts calls go through the
 * object's own class table, and only when it has one.
 */
#include "port/game/world/frame/frame_neighbours.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

using tol::system::CallLog;

// One render target set for each view slot, handed out by ViewRenderTargetSet.
GuestGlobal<std::array<be<u32>, kViewSlotCount>> g_view_sets("ViewRenderTargetSets");
GuestGlobal<be<u32>> g_current_set("CurrentRenderTargetSet");
GuestGlobal<u8> g_frame_renderer_flag("FrameRendererFlag");
GuestGlobal<std::array<u8, kNodeLayerCount>> g_layer_hidden("LayerHiddenFlags");
GuestGlobal<be<u32>> g_view_mode("ViewModeWord");
GuestGlobal<std::array<be<u32>, 4>> g_object_list("GlobalObjectList");
GuestGlobal<be<u32>> g_online_holder("OnlineHolderInstance");
GuestGlobal<std::array<be<f32>, 4>> g_shadow_map_block("ShadowMapBlock");
GuestGlobal<be<u32>> g_online_pointer("OnlineAutoRequestPointer");
GuestGlobal<be<u32>> g_command_queue("CommandQueueInstance");
GuestGlobal<ListenerRecord> g_listener("LastListener");

// The class table takes plain functions, so these two pass the call on to the holder's static
// operations.
u32 OnlineHolderDestructor(u32 holder, u32 flags) { return OnlineRequestHolder::DeletingDestructor(holder, flags); }
void OnlineHolderPoll(u32 holder, u32 flags) { OnlineRequestHolder::Poll(holder, flags); }

// The order of the entries is the slot order that callers through the table rely on, with the
// destructor first.
const GuestClassTable<2> kOnlineHolderTable("OnlineRequestHolder class table",
                                            {GuestClassEntry{::GuestEntry<&OnlineHolderDestructor>, "Destruct"},
                                             GuestClassEntry{::GuestEntry<&OnlineHolderPoll>, "Poll"}});

void Note(const char* name) { CallLog::Record(name); }

}  // namespace

void Camera::RebuildView(u32 camera) {
  Note("Camera::RebuildView");
  // A null camera is logged but not touched. For a real one the dirty mark is cleared, so code
  // testing it takes the view as rebuilt.
  if (camera != 0) {
    Translate<Camera>(camera)->viewDirty = 0;
  }
}
void Camera::Update(u32) { Note("Camera::Update"); }
void Camera::UpdateMatrices(u32) { Note("Camera::UpdateMatrices"); }
void Camera::UpdateWithVector(u32, u32) { Note("Camera::UpdateWithVector"); }

// Takes element 2 from each of the first three rows, which is a column of the view matrix: for
// rows starting (1,0,0), (0,1,0) and (0,0,1) it gives (0,0,1). The last lane is 0, so the result
// is a direction and not a point.
void Camera::GetViewColumnZ(u32 camera, f32 out[4]) {
  const Camera& c = *Translate<Camera>(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.viewRows[i][2];
  }
  out[3] = 0.0f;
}

void Camera::GetViewColumnY(u32 camera, f32 out[4]) {
  const Camera& c = *Translate<Camera>(camera);
  for (u32 i = 0; i < 3; ++i) {
    // The same walk as GetViewColumnZ with element 1 of each row.
    out[i] = c.viewRows[i][1];
  }
  out[3] = 0.0f;
}

void RenderItemPool::Sort(u32, const f32*) { Note("RenderItemPool::Sort"); }

// Overwrites memory the caller has already allocated with a default pair. Whatever was there is
// replaced without being released.
void RenderItemPoolPair::Construct(u32 memory) {
  auto& pair = *Translate<RenderItemPoolPair>(memory);
  pair = RenderItemPoolPair{};
}

void RenderCameraViewPass(u32) { Note("RenderCameraViewPass"); }
void RenderShadowMapPass(u32, u32) { Note("RenderShadowMapPass"); }
u32 BindShadowMapTexture() {
  Note("BindShadowMapTexture");
  // Gives the address of the same guest block on each call, so callers must not free it.
  return g_shadow_map_block.address();
}

void ShadowMap::CreateResources() { Note("ShadowMap::CreateResources"); }
void RenderViews::Init() { Note("RenderViews::Init"); }
void Renderer::CreateDeviceObjects() { Note("Renderer::CreateDeviceObjects"); }
void ParticleEmitters::UpdateAll() { Note("ParticleEmitters::UpdateAll"); }
void ShaderGenerators::DumpIfRequested() { Note("ShaderGenerators::DumpIfRequested"); }

void LoadShaderFromNamedSource(u32 name) {
  Note("LoadShaderFromNamedSource");
  // The name is a guest address. Init passes one from GameText and then updates the file layer
  // until nothing is pending.
  ResourceManager::AcquireShaderSource(name);
}

void RenderSettings::BeginFrame() { Note("RenderSettings::BeginFrame"); }
void RenderStates::ResetStencil() { Note("RenderStates::ResetStencil"); }
void DebugDraw::Render() { Note("DebugDraw::Render"); }
void QuadRenderer::ReleaseResources() { Note("QuadRenderer::ReleaseResources"); }

void FrameRenderer::CreateResources() { Note("FrameRenderer::CreateResources"); }
void FrameRenderer::CreateSurfaces() { Note("FrameRenderer::CreateSurfaces"); }
void FrameRenderer::PrepareTargets() { Note("FrameRenderer::PrepareTargets"); }
void FrameRenderer::BeginViewTarget() {
  Note("FrameRenderer::BeginViewTarget");
  // Stays 1 after the call, since nothing in this operation clears it.
  FrameRendererFlag() = 1;
}
void FrameRenderer::PreScenePass(u32) { Note("FrameRenderer::PreScenePass"); }
void FrameRenderer::MidScenePass() { Note("FrameRenderer::MidScenePass"); }
void FrameRenderer::PostScenePass(u32) { Note("FrameRenderer::PostScenePass"); }
void FrameRenderer::FinalPass() { Note("FrameRenderer::FinalPass"); }

// An index out of range gets a spare word and not a neighbour's slot. The spare is set back to 0
// each time, so a value written through one bad index is not read through the next. It is static
// because the caller keeps a reference to it.
be<u32>& ViewRenderTargetSet(u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kViewSlotCount)) {
    none = 0;
    return none;
  }
  return g_view_sets.get()[view];
}
be<u32>& CurrentRenderTargetSet() { return g_current_set.get(); }
u8& FrameRendererFlag() { return g_frame_renderer_flag.get(); }

void NodeLayers::UpdateAll() { Note("NodeLayers::UpdateAll"); }
void NodeLayers::UpdateWithVector(u32) { Note("NodeLayers::UpdateWithVector"); }
void NodeLayers::DrawSimple(s32) { Note("NodeLayers::DrawSimple"); }
void NodeLayers::DrawView(u32) { Note("NodeLayers::DrawView"); }
void NodeLayers::ReleaseAll() { Note("NodeLayers::ReleaseAll"); }
// Layer 0 has its own log name; every other layer is recorded as 1.
void NodeList::DrawAll(u32 layer) { Note(layer == 0 ? "NodeList::DrawAll(0)" : "NodeList::DrawAll(1)"); }
// An index past the end wraps round and is not refused: with 8 layers, layer 9 would share the
// flag of layer 1.
u8& LayerHiddenFlag(u32 layer) { return g_layer_hidden.get()[layer % kNodeLayerCount]; }
void DrawLayerWithViewport(u32) { Note("DrawLayerWithViewport"); }
void UpdateViewCameras() { Note("UpdateViewCameras"); }
void ViewCameras::UpdateWithVector(u32) { Note("ViewCameras::UpdateWithVector"); }
void ObjectList::UpdateEnabled(u32) { Note("ObjectList::UpdateEnabled"); }
void ObjectLists::DestroyAll(u32) { Note("ObjectLists::DestroyAll"); }
u32 GlobalObjectList() { return g_object_list.address(); }

// Each layout record is four floats, 16 bytes. Index 2 with i at 3 reads table + 32 + 12 = table +
// 44. Without a table all four results are 0.
void ComputeItemLayoutFloats(u32 index, f32 out[4]) {
  const u32 table = ViewLayoutTable();
  for (u32 i = 0; i < 4; ++i) {
    out[i] = table != 0 ? Load<f32>(table + (index & 0x3FFFFFFF) * 16 + i * 4) : 0.0f;
  }
}
be<u32>& ViewModeWord() { return g_view_mode.get(); }


void OnlineRequestHolder::Poll(u32, u32) { Note("OnlineRequestHolder::Poll"); }
// Works in the style of a C++ deleting destructor: bit 0 of the flags says whether the memory is
// freed as well. When it is, the address returned only identifies the holder and must not be read
// through.
u32 OnlineRequestHolder::DeletingDestructor(u32 holder, u32 flags) {
  // The global is cleared only if it names this holder, so destroying another one does not lose
  // the current instance.
  if (OnlineHolderInstance() == holder) {
    OnlineHolderInstance() = 0;
  }
  if ((flags & 1) != 0) {
    AllocatorA().Free(holder);
  }
  return holder;
}
u32 OnlineRequestHolderClassTable() { return kOnlineHolderTable.address(); }
be<u32>& OnlineHolderInstance() { return g_online_holder.get(); }
u32 NetTransport::IsConnected() { return 0; }
// Returns the address held in the pointer, not the word behind it. CheckAutomaticRequests tests it
// for 0 before loading.
u32 OnlineAutoRequestWord() { return OnlineAutoRequestPointer(); }
be<u32>& OnlineAutoRequestPointer() { return g_online_pointer.get(); }

// The framework is absent: no queue, so nothing is posted and it counts as
// drained.
bool CommandQueue::PostNamed(u32) {
  Note("CommandQueue::PostNamed");
  return false;
}
// The queue is empty when its two indices are equal: read 7 and write 7 is drained, read 5 and
// write 7 is not. No queue counts as drained, so a caller waiting for this does not hang.
bool CommandQueue::IsDrained() {
  const u32 queue = CommandQueueInstance();
  if (queue == 0) {
    return true;
  }
  const auto& indices = *Translate<CommandQueueIndices>(queue);
  return indices.read == indices.write;
}
be<u32>& CommandQueueInstance() { return g_command_queue.get(); }
// Keeps the listener's last position, velocity and two directions for LastListener. Only three
// lanes of each vector are read and copied, and the answer is 1 on every call.
u32 ActionRoot::ForwardToActive(const f32* position, const f32* velocity, const f32* front, const f32* top) {
  Note("ActionRoot::ForwardToActive");
  ListenerRecord& l = LastListener();
  for (u32 i = 0; i < 3; ++i) {
    l.position[i] = position[i];
    l.velocity[i] = velocity[i];
    l.front[i] = front[i];
    l.top[i] = top[i];
  }
  return 1;
}
ListenerRecord& LastListener() { return g_listener.get(); }
void MusicCrossfade::Step(u32) { Note("MusicCrossfade::Step"); }
void SoundMemory::Report() { Note("SoundMemory::Report"); }

// The game state and the script instances, as the frame loop reaches them.
// Their subsystems are not built yet: the game-state object is kept as
// zeroed memory with the fields the frame loop reads, and the controller
// and parts component are called through their class tables when present.

namespace {

// Slots of the controller's and the parts component's class tables, in the
// order the game state gives them (confirm with the image).
constexpr u32 kControllerUpdateWithVector = 0x00;
// Byte offsets with four bytes to an entry, so 0x0C is the fourth operation. The controller and
// the parts component have separate tables, which is why the same offset appears for both.
constexpr u32 kControllerUpdate = 0x04;
constexpr u32 kControllerOnSceneDraw = 0x08;
constexpr u32 kControllerOnFrameDraw = 0x0C;
constexpr u32 kPartsStep = 0x04;
constexpr u32 kPartsUpdate = 0x0C;

// An object's first word is the address of its class table. Zero-filled memory has 0 there, so the
// calls below do nothing until a real object with a table is in place.
bool HasTable(u32 object) { return object != 0 && Load<u32>(object) != 0; }

}  // namespace

void GameStateObject::Construct(u32 object) {
  Note("GameStateObject::Construct");
  // Zero is a meaningful start here: the object is not disabled, its controller is null and its
  // parts component has no class table, so UpdateParts runs through without calling anything.
  tol::memory::Fill(object, 0, kSize);
}
void GameStateObject::CreateComponents(u32) { Note("GameStateObject::CreateComponents"); }

// Must come after Construct, whose fill would wipe the 99. The zeros matter when the object has
// been in use and is given its start values again.
void GameStateObject::SetStartValues(u32 object) {
  Store<u8>(object + kEntryMarksBlocked, 0);
  Store<u32>(object + kPairOneId, 99);
  Store<u8>(object + kUserByte, 0);
  Store<u8>(object + kUserByte + 1, 0);
  Store<u8>(object + kUserByte + 2, 0);
  Store<u32>(object + kFrameCounter, 0);
}
void GameStateObject::Reset(u32) { Note("GameStateObject::Reset"); }

// A null or disabled object is left alone. The parts component lies inside the object, so its
// address is a sum, while the controller is a separate object reached through a pointer.
void GameStateObject::UpdateParts(u32 object) {
  if (object == 0 || Load<u8>(object + kDisabled) != 0) {
    return;
  }
  PartsComponent::Update(object + kPartsComponent);
  // Loaded after the parts have run, so a controller they replaced or removed is seen at once.
  const u32 controller = Load<u32>(object + kController);
  if (controller != 0) {
    GameStateController::Update(controller);
  }
}

u32 GameStateObject::DeletingDestructor(u32 object, u32 flags) {
  Note("GameStateObject::DeletingDestructor");
  // Bit 0 of the flags asks for the memory to be freed; Shutdown passes 1. A null object is
  // returned as it came.
  if (object != 0 && (flags & 1) != 0) {
    AllocatorA().Free(object);
  }
  return object;
}

void GameState::Step() { Note("GameState::Step"); }

// The vector is handed on as a guest address, so it has to stay valid for the length of the call.
void GameStateController::UpdateWithVector(u32 controller, u32 vector) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerUpdateWithVector, vector);
  }
}
void GameStateController::Update(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerUpdate);
  }
}
void GameStateController::OnSceneDraw(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerOnSceneDraw);
  }
}
void GameStateController::OnFrameDraw(u32 controller) {
  if (HasTable(controller)) {
    GuestVirtualCall<void>(controller, kControllerOnFrameDraw);
  }
}
void PartsComponent::Step(u32 component) {
  // Logged before the table test, so the log shows the step even when the component has no table
  // and nothing is called.
  Note("PartsComponent::Step");
  if (HasTable(component)) {
    GuestVirtualCall<void>(component, kPartsStep);
  }
}
void PartsComponent::Update(u32 component) {
  if (HasTable(component)) {
    GuestVirtualCall<void>(component, kPartsUpdate);
  }
}

namespace {
// Identifiers of the functions the frame loop's further hooks call.
constexpr u32 kRenderTargetHook = 0xBA3B3D95;
constexpr u32 kShadowPassHook = 0x42042101;
}  // namespace

void ScriptInstancePool::RunShadowPassHook() {
  Note("ScriptInstancePool::RunShadowPassHook");
  // The hook goes to the script instances by the identifier of the function, not by its name.
  CallInEvery(kShadowPassHook);
}
void ScriptInstancePool::CallInModules(u32) { Note("ScriptInstancePool::CallInModules"); }

void ScriptInstancePool::RunRenderTargetHook() {
  Note("ScriptInstancePool::RunRenderTargetHook");
  // With the flag at 0 neither the scripts nor the current set are touched.
  if (ScriptRenderFlag() == 0) {
    return;
  }
  CallInEvery(kRenderTargetHook);
  // A script may leave a render target set open in the hook. It is ended here and the global
  // cleared, so what is drawn next does not go on using that set and it is not ended twice.
  if (CurrentRenderTargetSet() != 0u) {
    RenderTargetSet::End(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = 0;
}

// The sound framework is absent: no registry, no objects, nothing to run.
u32 ObjectRegistry::GetState(u32) { return 0; }
void ObjectRegistry::Reset(u32) { Note("ObjectRegistry::Reset"); }
void ObjectRegistry::Clear(u32) { Note("ObjectRegistry::Clear"); }
void ObjectRegistry::ShutdownStage(u32) { Note("ObjectRegistry::ShutdownStage"); }
void ObjectSystem::ProcessPendingList(u32) { Note("ObjectSystem::ProcessPendingList"); }
void ObjectSystem::ForEachTypedObject(u32) { Note("ObjectSystem::ForEachTypedObject"); }
// Unlike the operations around it, this one leaves no entry in the call log.
void ObjectSystem::DumpObjects() {}
void ObjectSystem::ActivateThirdList() { Note("ObjectSystem::ActivateThirdList"); }

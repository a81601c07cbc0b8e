/*
 * Builds, runs down and destroys a playfield mode, a guest object that holds a scene group, a
 * board, six model slots and a list of effect models at fixed offsets. The game reaches its
 * operations through a class table filled from ClassEntries. Begin makes the capture target and
 * the sounds; Unload gives back what a match built and can be repeated; Destruct then takes the
 * lists and the objects held in globals. Two shaders and one item pool are shared by the modes
 * without a count: construction replaces the pool, and the first destruction releases all three.
 */
#include "port/game/render/components/playfield_mode.h"

#include <array>

#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"

// Fields are reached by adding constants to the mode's address, so nothing but these checks ties
// the constants to the real sizes. A BoardField that grew, for example, would overlap the board
// without a word if kBoard did not follow it.
static_assert(PlayfieldMode::kCamera == GameObject::kSize);
static_assert(PlayfieldMode::kSceneGroup % 16 == 0 && PlayfieldMode::kSceneGroup >= PlayfieldMode::kSceneCamera + 4);
static_assert(PlayfieldMode::kBoard == PlayfieldMode::kSceneGroup + sizeof(BoardField));
static_assert(PlayfieldMode::kPlayerLayer == PlayfieldMode::kBoard + Board::kSize);
static_assert(PlayfieldMode::kRenderTarget + 4 == PlayfieldMode::kSlots);
static_assert(PlayfieldMode::kSlotSize == sizeof(ModelSlot));
// Each of these pairs gives one table position two names, one used by the callers of child objects
// and one by the mode. If they drifted apart, a caller would reach a different operation.
static_assert(playfield_slot::kInitialise == child_slot::kAttached && playfield_slot::kLeave == child_slot::kDetached);
static_assert(playfield_slot::kIdleQuery == child_slot::kIdleQuery);
static_assert(playfield_slot::kIdentifier == child_slot::kIdentifier);
static_assert(playfield_slot::kApplyVector == child_slot::kUpdateWithVector &&
              playfield_slot::kApplyVector == GameObject::kChainSlot8);
static_assert(playfield_slot::kUpdate == child_slot::kUpdate && playfield_slot::kUpdate == GameObject::kChainSlot12);
static_assert(playfield_slot::kDraw == child_slot::kSceneDraw && playfield_slot::kDraw == GameObject::kChainSlot16);
static_assert(playfield_slot::kChain20 == GameObject::kChainSlot20);
static_assert(playfield_slot::kUnload == child_slot::kDetachNotice && playfield_slot::kCount == child_slot::kCount);

namespace {

void EmptyOperation(u32 /*mode*/) {}
u32 AnswerZero(u32 /*mode*/) { return 0; }
u32 GetTypeId(u32 /*mode*/) { return PlayfieldMode::kIdentifier; }

// The mode's overrides of the game-object base and its own operations, at
// the positions the game state calls and the port's elsewhere; the other
// operations have empty bodies.
std::array<GuestClassEntry, playfield_slot::kCount> ClassEntries() {
  namespace s = playfield_slot;
  std::array<GuestClassEntry, s::kCount> e;
  // The table is filled first so that no position is left without a function; the assignments
  // below then replace single entries. Offsets are in bytes with four to an entry, so an operation
  // at offset 16 lands in entry 4.
  e.fill(GUEST_CLASS_ENTRY(EmptyOperation));
  auto at = [&e](u32 offset, GuestClassEntry entry) { e[offset / 4] = entry; };
  at(s::kDeletingDestructor, GUEST_CLASS_ENTRY(PlayfieldMode::DeletingDestructor));
  at(s::kInitialise, GUEST_CLASS_ENTRY(PlayfieldMode::Initialise));
  at(s::kLeave, GUEST_CLASS_ENTRY(PlayfieldMode::Leave));
  at(s::kBegin, GUEST_CLASS_ENTRY(PlayfieldMode::Begin));
  at(s::kShowPlayfield, GUEST_CLASS_ENTRY(PlayfieldMode::ShowPlayfield));
  at(s::kStopSounds, GUEST_CLASS_ENTRY(PlayfieldMode::StopSounds));
  at(s::kStartMatch, GUEST_CLASS_ENTRY(PlayfieldMode::StartMatch));
  at(s::kAcquireResources, GUEST_CLASS_ENTRY(PlayfieldMode::AcquireResources));
  at(s::kReleaseResources, GUEST_CLASS_ENTRY(PlayfieldMode::ReleaseResources));
  at(s::kReleaseRenderTarget, GUEST_CLASS_ENTRY(PlayfieldMode::ReleaseRenderTarget));
  at(s::kBindStateMachine, GUEST_CLASS_ENTRY(PlayfieldMode::BindStateMachine));
  at(s::kDisablePieces, GUEST_CLASS_ENTRY(PlayfieldMode::DisablePieces));
  at(s::kApplyViewFloats, GUEST_CLASS_ENTRY(PlayfieldMode::ApplyViewFloats));
  at(s::kForwardToBoard, GUEST_CLASS_ENTRY(PlayfieldMode::ForwardToBoard));
  at(s::kFrameTick, GUEST_CLASS_ENTRY(PlayfieldMode::FrameTick));
  at(s::kIdleQuery, GUEST_CLASS_ENTRY(AnswerZero));
  at(s::kIdentifier, GUEST_CLASS_ENTRY(GetTypeId));
  at(s::kApplyVector, GUEST_CLASS_ENTRY(PlayfieldMode::ApplyVector));
  at(s::kUpdate, GUEST_CLASS_ENTRY(PlayfieldMode::Update));
  at(s::kDraw, GUEST_CLASS_ENTRY(PlayfieldMode::Draw));
  at(s::kChain20, GUEST_CLASS_ENTRY(GameObject::ChainComponentSlot20));
  at(s::kUnload, GUEST_CLASS_ENTRY(PlayfieldMode::Unload));
  return e;
}
const GuestClassTable<playfield_slot::kCount> g_class_table("PlayfieldMode class table", ClassEntries());

// The playfield resource, kept referenced while a mode exists.
constexpr u32 kResourceKind = 2;
// Nine letters and three zeros make twelve bytes, so the name is terminated inside the array.
const GuestGlobal<std::array<char, 12>> g_resource_name("PlayfieldResourceName",
                                                        {'p', 'l', 'a', 'y', 'f', 'i', 'e', 'l', 'd', 0, 0, 0});

// Stand-in microcode of the overlay's shaders, as the stand-in compiler
// makes it of two port texts: the runtime copies it and draws nothing with it.
constexpr auto kVertexCode =
    FixedShaderMicrocode("vs_3_0",
                         "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
                         "Out main(float4 position : POSITION, float4 colour : COLOR0) { Out o; o.position = position; "
                         "o.colour = colour; return o; }\n");
constexpr auto kPixelCode =
    FixedShaderMicrocode("ps_3_0", "float4 main(float4 colour : COLOR0) : COLOR0 { return colour; }\n");
using VertexMicrocode = decltype(kVertexCode);
using PixelMicrocode = decltype(kPixelCode);
GuestGlobal<VertexMicrocode> g_vertex_code("PlayfieldVertexCode", kVertexCode);
GuestGlobal<PixelMicrocode> g_pixel_code("PlayfieldPixelCode", kPixelCode);

// Shared by every playfield mode.
GuestGlobal<be<u32>> g_pixel_shader("PlayfieldPixelShader");
GuestGlobal<be<u32>> g_vertex_shader("PlayfieldVertexShader");
GuestGlobal<be<u32>> g_item_pool("PlayfieldItemPool");
GuestGlobal<std::array<be<u32>, 2>> g_scene_words("PlayfieldSceneWords");
// Set while a playfield runs.
GuestGlobal<u8> g_playfield_running("PlayfieldRunning");

// The render item pool object: its class table, then the pool.
struct ItemPoolObject {
  be<u32> classTable;
  RenderItemPool pool;
};
// The class table takes four bytes and the pool the other 24. Guest code sees this layout, and the
// pool is initialised at its offset within it.
static_assert(sizeof(ItemPoolObject) == 28);

u32 DeleteItemPool(u32 object, u32 flags) {
  ItemPoolObject& o = *Translate<ItemPoolObject>(object);
  // The items are a block of their own and must go before the object that holds their address. An
  // object without items skips this, and the flags decide in the last call what becomes of the
  // object's own block.
  if (o.pool.items != 0u) {
    FreeMemory(o.pool.items);
    o.pool.items = 0;
    o.pool.capacity = 0;
  }
  return FinishDeletingDestructor(object, flags);
}
const GuestClassTable<1> g_item_pool_table("PlayfieldItemPool class table",
                                           std::array<GuestClassEntry, 1>{GUEST_CLASS_ENTRY(DeleteItemPool)});

void AcquireResource() {
  // With no file system there is nothing to take a reference from, and the call is skipped.
  // Construct acquires once and Destruct releases once, so the two balance as long as the manager
  // is present at both.
  if (const u32 manager = FileSystemInstance(); manager != 0) {
    ResourceManager::Acquire(manager, g_resource_name.address(), kResourceKind, 0);
  }
}
void ReleaseResource() {
  if (const u32 manager = FileSystemInstance(); manager != 0) {
    ResourceManager::Release(manager, g_resource_name.address());
  }
}

ObjectLists* ListsAt(u32 address) { return Translate<ObjectLists>(address); }
ObjectLists* SlotLists(u32 mode, u32 slot) {
  return ListsAt(mode + PlayfieldMode::kSlots + slot * PlayfieldMode::kSlotSize);
}

void FreeRenderTarget(u32 mode) {
  be<u32>& target = *Translate<be<u32>>(mode + PlayfieldMode::kRenderTarget);
  if (target != 0u) {
    RenderTargetSet::ReleaseSurfaces(target);
    FreeMemory(target);
    // The zero makes the operation repeatable: Unload, a direct release and a new
    // CreateRenderTarget can follow each other in any order and free a set once. The surfaces go
    // first because their handles are kept in the block.
    target = 0;
  }
}

u32 ScreenSize(u32 slot) {
  const u32 system = SystemServicesInstance();
  // Without system services the size is 0, and the caller receives that as an ordinary width or
  // height.
  return system != 0 ? GuestVirtualCall<u32>(system, slot) : 0u;
}

}  // namespace

u32 PlayfieldMode::ClassTable() { return g_class_table.address(); }
be<u32>& PlayfieldMode::PixelShader() { return g_pixel_shader.get(); }
be<u32>& PlayfieldMode::VertexShader() { return g_vertex_shader.get(); }
u32 PlayfieldMode::ItemPool() { return g_item_pool.get(); }

void ModelSlot::Init(u32 slot) {
  ModelSlot& s = At(slot);
  ObjectLists::Init(&s.objects);
  s.model = 0;
  s.limit = 0;
  s.count = 0;
  s.value = 0.0f;
  s.flagA = 0;
  s.flagB = 0;
  s.locked = 1;
  s.pad = 0;
}

u32 PlayfieldMode::Construct(u32 memory) {
  // The factory's block is not cleared; every field starts from zero.
  tol::memory::Fill(memory, 0, kSize);
  GameObject::Construct(memory);
  // The class table is stored after the base constructor has run, so that calls through the
  // object's first word reach the mode's operations from here on.
  Store<u32>(memory, ClassTable());
  BoardField::Init(BoardField::At(memory + kSceneGroup));
  Board::Init(memory + kBoard);
  for (u32 slot = 0; slot < 6; ++slot) {
    ModelSlot::Init(memory + kSlots + slot * kSlotSize);
  }
  ObjectLists::Init(ListsAt(memory + kExtraModels));
  AcquireResource();
  const u32 device = DeviceInstance()->value();
  // A handle of 0 means that no shader exists yet. Later modes find the handle set and use the
  // same shader; after a destruction has zeroed it, the next construction creates it again.
  if (g_pixel_shader.get() == 0u) {
    g_pixel_shader.get() = GpuCreatePixelShader(device, g_pixel_code.address(), sizeof(PixelMicrocode));
  }
  if (g_vertex_shader.get() == 0u) {
    g_vertex_shader.get() = GpuCreateVertexShader(device, g_vertex_code.address(), sizeof(VertexMicrocode));
  }
  // Every mode replaces the shared pool; the game left the one before
  // allocated, and it is deleted here.
  if (const u32 previous = g_item_pool.get(); previous != 0) {
    GuestVirtualCall<void>(previous, 0, 1u);
  }
  const u32 pool = AllocateMemory(sizeof(ItemPoolObject));
  if (pool != 0) {
    Store<u32>(pool, g_item_pool_table.address());
    RenderItemPool::Init(pool + offsetof(ItemPoolObject, pool), kItemPoolCapacity);
  }
  // A failed allocation stores 0 here, which the next construction and the destruction both read
  // as no pool. The old address must be overwritten either way, as that pool has been deleted.
  g_item_pool.get() = pool;
  g_scene_words.get() = {};
  InitVibrationRecords(memory);
  return memory;
}
GUEST_FUNCTION(0x82481300, PlayfieldMode::Construct);

void PlayfieldMode::Destruct(u32 mode) {
  Store<u32>(mode, ClassTable());
  ReleaseResource();
  for (GuestGlobal<be<u32>>* shader : {&g_pixel_shader, &g_vertex_shader}) {
    if (shader->get() != 0u) {
      GpuResource::Release(shader->get());
      shader->get() = 0;
    }
  }
  if (const u32 pool = g_item_pool.get(); pool != 0) {
    GuestVirtualCall<void>(pool, 0, 1u);
    g_item_pool.get() = 0;
  }
  ObjectSounds::ReleaseVoices(mode);
  ObjectLists::DestroyAll(ListsAt(mode + kExtraModels));
  // The slots are taken from 5 down to 0, the reverse of their construction, and the check comes
  // before the decrement so the unsigned counter stops at 0.
  for (u32 slot = 6; slot-- > 0;) {
    ObjectLists::DestroyAll(SlotLists(mode, slot));
  }
  Board& board = Board::At(mode + kBoard);
  // Only the array's storage is freed here; the pieces it lists are not visited. The three zeros
  // leave an empty range for whatever looks at the board afterwards.
  if (board.piecesBegin != 0u) {
    FreeMemory(board.piecesBegin);
  }
  board.piecesBegin = 0;
  board.piecesEnd = 0;
  board.piecesCapacity = 0;
  ObjectLists::DestroyAll(&board.models);
  ObjectLists::DestroyAll(&BoardField::At(mode + kSceneGroup)->lists);
  // The base part goes last, since the steps above still use the object.
  GameObject::Destruct(mode);
}

u32 PlayfieldMode::DeletingDestructor(u32 mode, u32 flags) {
  Destruct(mode);
  return FinishDeletingDestructor(mode, flags);
}

void PlayfieldMode::CreateRenderTarget(u32 mode) {
  const u32 width = ScreenSize(system_slot::kGetScreenWidth);
  const u32 height = ScreenSize(system_slot::kGetScreenHeight);
  // The old set is freed before the new one is allocated, so two never exist together. If the
  // allocation fails, the field ends at 0 and the mode simply has no target.
  FreeRenderTarget(mode);
  const u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set != 0) {
    RenderTargetSet::Create(set, width, height, 0, 1, 1, 1, 1, 0, 0, 0, kTargetColourFormat, kTargetDepthFormat);
  }
  Store<u32>(mode + kRenderTarget, set);
}

void PlayfieldMode::ReleaseRenderTarget(u32 mode) { FreeRenderTarget(mode); }

void PlayfieldMode::Begin(u32 mode) {
  CreateRenderTarget(mode);
  ObjectSounds::Setup(mode);
  // The player count must already be in the mode when this runs: it is read here and decides
  // whether the two-player layout is activated.
  if (Load<u8>(mode + kTwoPlayers) != 0) {
    ActivateUiLayoutById(kTwoPlayerLayout, 0, 0);
  }
}

void PlayfieldMode::Unload(u32 mode) {
  // The view slots go back to their default before any camera is deleted below, so that no view is
  // left with the mode's camera once it has been freed.
  ResetViewSlotsToDefault();
  // The scene group forgets the models its lists owned as it destroys them.
  BoardField::Clear(BoardField::At(mode + kSceneGroup));
  Board::Clear(mode + kBoard);
  // The slots and the effect models forget the models their lists owned, so
  // that nothing reaches them freed before the next scene build.
  for (u32 slot : {0u, 2u, 1u, 3u, 5u, 4u}) {
    ObjectLists::DestroyAll(SlotLists(mode, slot));
    ModelSlot::At(mode + kSlots + slot * kSlotSize).model = 0;
  }
  ObjectLists::DestroyAll(ListsAt(mode + kExtraModels));
  for (u32 e = 0; e < 3; ++e) {
    Store<u32>(mode + kEffectObjects + 4 * e, 0);
  }
  // The scene camera belonged to the main model's instance.
  Store<u32>(mode + kSceneCamera, 0);
  // Cleared once deleted: a second unload or a later frame finds none.
  if (const u32 camera = Load<u32>(mode + kCamera); camera != 0) {
    GuestVirtualCall<void>(camera, 0, 1u);
    Store<u32>(mode + kCamera, 0);
  }
  // The running flag is cleared together with the target, so an Unload without a target leaves the
  // flag as it was. A repeated Unload therefore changes nothing here.
  if (Load<u32>(mode + kRenderTarget) != 0) {
    FreeRenderTarget(mode);
    g_playfield_running.get() = 0;
  }
  if (Load<u8>(mode + kTwoPlayers) != 0) {
    const be<u32> id(kTwoPlayerLayout);
    if (const u32 layout = FindUiLayoutById(&id); layout != 0) {
      UiLayout::PauseWidgets(layout);
    }
    // The layout is looked up again after its widgets were paused, not taken from the first
    // search, so a layout that is no longer found is not deactivated.
    if (const u32 layout = FindUiLayoutById(&id); layout != 0) {
      UiLayout::Deactivate(Translate<UiLayout>(layout));
    }
  }
}

void PlayfieldMode::ForwardToBoard(u32 mode) { Board::ForEachPieceCallSlot16(mode + kBoard); }

u8& PlayfieldMode::Running() { return g_playfield_running.get(); }
// The result points at two words shared by all modes, which each construction sets to zero.
be<u32>* PlayfieldMode::SceneWords() { return g_scene_words.get().data(); }

void PlayfieldMode::AcquireResources(u32 /*mode*/) { AcquireResource(); }
void PlayfieldMode::ReleaseResources(u32 /*mode*/) { ReleaseResource(); }

void PlayfieldMode::StopSounds(u32 mode) { ObjectSounds::StopAll(mode); }

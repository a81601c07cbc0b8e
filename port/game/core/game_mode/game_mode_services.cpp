#include "port/game/core/game_mode/game_mode_services.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"

namespace {

GuestGlobal<u8> g_node_family_switch("NodeFamilySwitchByte");
GuestGlobal<u8> g_render_layer_flag("RenderLayerFlagByte");
GuestGlobal<u8> g_material_flag("MaterialFlagByte");
GuestGlobal<u8> g_frame_render_flag("FrameRenderFlagByte");
GuestGlobal<FrameRenderSettings> g_frame_render_settings("FrameRendererSettings");

// A node set names at most this many members; the least reader refuses more.
constexpr u32 kMaxNodeSetMembers = 4096;
// Objects one least instance list may hold.
constexpr u32 kMaxInstanceListObjects = 4096;

}  // namespace

// ---------------------------------------------------------------------------

void MatchMode::SetUpPools(SceneObjectPart* scene) { scene->namedObjects = 1; }
void MatchMode::ReleasePools(SceneObjectPart* scene) { scene->namedObjects = 0; }
void MatchMode::SetUpStage(SceneObjectPart* scene) { scene->camera = 1; }

void MatchMode::TearDownStage(SceneObjectPart* scene) {
  scene->boundInstanceList = 0;
  scene->camera = 0;
}

void SideAimBlock::Reset(FloatStateBlock* block, u32 source, u32 selector, u32 node_set) {
  block->source = source;
  block->selector = selector;
  block->nodeSet = node_set;
}

void MatchMode::FitToViewport(SceneObjectPart* scene, const be<s32>* /*viewport*/, f32 x, f32 y, f32 width,
                              f32 height, f32 target_width, f32 target_height) {
  const f32 values[6] = {x, y, width, height, target_width, target_height};
  for (u32 i = 0; i < 6; ++i) {
    scene->view[i] = values[i];
  }
}

void MatchMode::DestroyModel(u32 /*object_block*/) {}

void MatchMode::ResetSides(SceneObjectPart* scene, u32 /*flag*/) {
  scene->floatTrackSteps = scene->floatTrackSteps + 1;
}

void PartBinder::Construct(u32 binder) { std::memset(Translate<u8>(binder), 0, kSize); }

// The model objects' key index comes with the scene objects; until then no
// key names a part.
u32 PartBinder::FindPart(u32 /*binder*/, u32 /*model*/, u32 /*key*/, u32 /*parameters*/, f32 /*value*/) {
  return 0;
}

// ---------------------------------------------------------------------------

void game_mode::NodeSetStandIn::Rebuild(u32 set) {
  game_mode::NodeSetStandIn& s = *Translate<game_mode::NodeSetStandIn>(set);
  if (s.members != 0u) {
    FreeMemory(s.members);
    s.members = 0;
  }
}

u8& NodeFamilySwitchByte() { return g_node_family_switch.get(); }

void game_mode::NodeSetReaderStandIn::Construct(game_mode::NodeSetReaderStandIn* reader) { reader->state = 1; }
void game_mode::NodeSetReaderStandIn::Destroy(game_mode::NodeSetReaderStandIn* reader) { reader->state = 0; }

u32 game_mode::NodeSetReaderStandIn::Read(game_mode::NodeSetReaderStandIn* /*reader*/, u32 /*model*/, u32 data,
                                          u32 parent, u32 one_player) {
  if (data == 0) {
    return 0;
  }
  const game_mode::NodeSetStandIn& source = *Translate<game_mode::NodeSetStandIn>(data);
  const u32 count = source.memberCount;
  if (count > kMaxNodeSetMembers) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Node set data {:08X}: {} members, at most {}", data, count,
                  kMaxNodeSetMembers);
    return 0;
  }
  const u32 set = AllocateMemory(sizeof(game_mode::NodeSetStandIn));
  if (set == 0) {
    return 0;
  }
  game_mode::NodeSetStandIn& s = *Translate<game_mode::NodeSetStandIn>(set);
  s = source;
  s.members = 0;
  s.parent = parent;
  s.onePlayer = static_cast<u8>(one_player);
  if (count != 0) {
    s.members = AllocateMemory(count * 4);
    if (s.members == 0u) {
      FreeMemory(set);
      return 0;
    }
    std::memset(Translate<u8>(s.members), 0, count * 4);
  }
  return set;
}

// ---------------------------------------------------------------------------

bool SavedValueArray::Push(SavedValueArray* array, u32 object, u32 value) {
  if (array->count == array->capacity) {
    const u32 capacity = array->capacity == 0u ? 8 : array->capacity * 2;
    if (capacity > 0x0FFFFFFFu) {
      return false;
    }
    const u32 items = AllocateMemory(capacity * 8);
    if (items == 0) {
      return false;
    }
    if (array->items != 0u) {
      std::memcpy(Translate<u8>(items), Translate<u8>(array->items), array->count * 8);
      FreeMemoryArray(array->items);
    }
    array->items = items;
    array->capacity = capacity;
  }
  const u32 pair = array->items + array->count * 8;
  Store<u32>(pair, object);
  Store<u32>(pair + 4, value);
  array->count = array->count + 1;
  return true;
}

void InstanceList::ApplyWalkA(u32 list, InstanceWalkerA* walker) {
  const u32 count = Load<u32>(list);
  if (!GuestCheck(count <= kMaxInstanceListObjects)) {
    return;
  }
  auto* saved = Translate<SavedValueArray>(walker->savedValues);
  for (u32 i = 0; i < count; ++i) {
    const u32 object = Load<u32>(list + 4 + i * 4);
    if (object == 0 || Load<u32>(object + 8) != walker->identifier) {
      continue;
    }
    // A word whose old value cannot be recorded is not replaced, so a reset
    // gives every replaced word back.
    if (SavedValueArray::Push(saved, object, Load<u32>(object + 4))) {
      Store<u32>(object + 4, walker->texture);
    }
  }
}

// The render instances' second walk comes with the render objects.
void InstanceList::ApplyWalkB(u32 /*list*/, InstanceWalkerB* /*walker*/) {}

// ---------------------------------------------------------------------------

void LayoutNodeItems(u32 /*unused*/) {}


// ---------------------------------------------------------------------------

u8& RenderLayerFlagByte() { return g_render_layer_flag.get(); }
u8& MaterialFlagByte() { return g_material_flag.get(); }
u8& FrameRenderFlagByte() { return g_frame_render_flag.get(); }
FrameRenderSettings& FrameRendererSettings() { return g_frame_render_settings.get(); }

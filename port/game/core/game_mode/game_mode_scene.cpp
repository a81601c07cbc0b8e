/*
 * Carries a scene object from construction through repeated games to destruction. Construct zeroes
 * the record, puts its listener at the head of the global list and acquires two fixed resources
 * that stay held between games. Begin chooses the players, reads the named scene file into a node
 * set and then builds the records, parts and targets that depend on it. ResetGameModeState undoes
 * a game, and Finish, Abandon, Destruct and a failed Begin go through it. Scenes and their parts
 * are passed as guest addresses, with 0 standing for absent.
 */
#include "port/game/core/game_mode/game_mode_scene.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/containers/static_maps.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/play/play_component.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/options_record.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/state/game_state_child.h"
#include "port/game/script/state/state_variable_tree.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/frame/game_app.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"

namespace {

GameModeScene& Scene(u32 scene) { return *Translate<GameModeScene>(scene); }

// The class's own reset hook belongs to the class's other code; the least
// one has nothing of its own to reset.
void ResetHook(u32 /*scene*/) {}

// Entered with the address of the embedded second part, so it steps back by that part's offset to
// reach the whole object: a part at scene + 12 yields the scene.
u32 SecondPartDeletingDestructor(u32 part, u32 flags) {
  return GameModeScene::DeletingDestructor(part - offsetof(GameModeScene, sceneObject), flags);
}

// As the game state's child its table reaches the controller interface: the
// identifier slot answers the class identifier, and the slots whose
// operations are not known yet only record their calls.
constexpr char kClassName[] = "GameModeScene";
// Slot order matters here: with 4-byte slots the fourth entry, ResetHook, lies at byte 12, which
// is the offset ResetGameModeState calls through.
const GuestClassTable<child_slot::kCount> g_class_table(
    "GameModeScene class table",
    game_state_child::Entries<kClassName>(
        std::array<GuestClassEntry, 4>{GUEST_CLASS_ENTRY(GameModeScene::DeletingDestructor),
                                       GUEST_CLASS_ENTRY(GameModeScene::Begin),
                                       GUEST_CLASS_ENTRY(GameModeScene::Finish), GUEST_CLASS_ENTRY(ResetHook)},
        GUEST_CLASS_ENTRY(GetFixedClassId)));
const GuestClassTable<1> g_second_table("GameModeScene scene-object table",
                                        {GUEST_CLASS_ENTRY(SecondPartDeletingDestructor)});
// The two base tables are installed late in Destruct, once the scene's own teardown has finished
// needing its class tables.
const GuestGlobal<std::array<be<u32>, 4>> g_base_table("GameModeScene base table");
const GuestGlobal<std::array<be<u32>, 4>> g_base_second_table("GameModeScene base scene-object table");
GuestGlobal<std::array<game_mode::ModelPartEntry, kModelPartCount>> g_model_parts("GameModeModelPartTable");

GuestGlobal<be<u32>> g_listener_list_head("GameListenerListHead");

// More listeners than this and the list is broken.
constexpr u32 kMaxListeners = 0x10000;

GuestGlobal<std::array<char, 64>> g_bound_resource_name("GameModeBoundResourceName");
GuestGlobal<std::array<char, 64>> g_kind_two_resource_name("GameModeKindTwoResourceName");

// The fixed resource names as guest texts.
u32 GuestText(GuestGlobal<std::array<char, 64>>& slot, const char* text) {
  // The text is copied on first use only; a first byte of zero marks the slot as not yet filled.
  // At most 63 characters are copied.
  auto& chars = slot.get();
  if (chars[0] == '\0') {
    std::strncpy(chars.data(), text, chars.size() - 1);
  }
  return slot.address();
}
u32 BoundResourceName() { return GuestText(g_bound_resource_name, game_mode::kBoundResourceName); }
u32 KindTwoResourceName() { return GuestText(g_kind_two_resource_name, game_mode::kKindTwoResourceName); }

u32 TextLength(u32 text) { return static_cast<u32>(std::strlen(Translate<char>(text))); }

// The file layer is the resource manager the scene's files come from. It
// exists before any scene does; without it, or without a name, there is
// nothing to ask.
void AcquireResource(u32 name, u32 kind) {
  // Acquire and Release are paired by name. Both skip the call under the same two conditions, so a
  // missing name touches no reference.
  if (const u32 layer = FileSystemInstance(); layer != 0 && name != 0) {
    ResourceManager::Acquire(layer, name, kind, 0);
  }
}

void ReleaseResource(u32 name) {
  if (const u32 layer = FileSystemInstance(); layer != 0 && name != 0) {
    ResourceManager::Release(layer, name);
  }
}

// The loaded object (first data word) of the named resource, or 0.
u32 LoadedObject(u32 name) {
  const u32 layer = FileSystemInstance();
  return layer != 0 && name != 0 ? ResourceManager::GetByName(0, layer, name) : 0u;
}

// Its second data word, under the name's identifier.
u32 LoadedData(u32 name) {
  const u32 layer = FileSystemInstance();
  // This lookup goes by hash where LoadedObject goes by name, so the hash has to be taken with the
  // same text and kNameSeed.
  return layer != 0 && name != 0
             ? ResourceManager::GetDataByHash(layer, HashNameLookup2(name, TextLength(name), kNameSeed))
             : 0u;
}

SystemServicesBase* SystemObject() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system) : nullptr;
}

InputManager* Input() {
  const SystemServicesBase* system = SystemObject();
  // Null covers both a missing system object and a system without an input manager; callers test
  // for it.
  return system != nullptr && system->inputManager != 0u ? Translate<InputManager>(system->inputManager) : nullptr;
}

s32 ActiveController() {
  const InputManager* input = Input();
  // Falls back to controller 0, not -1, so a game begun without an input manager still has a
  // player one index.
  return input != nullptr ? input->primaryController.value() : 0;
}

// The game kept a destroyed scene's listener in the list, which then led
// into freed memory; it leaves the list with its scene.
void LeaveListenerList(u32 listener) {
  // The walk keeps the address of the link word and not of the node, so unlinking the head and
  // unlinking a later node are the same store. With head -> B -> A, removing A writes A's
  // successor into B's nextListener. A listener that isn't in the list leaves it unchanged.
  u32 link = g_listener_list_head.address();
  for (u32 seen = 0; Load<u32>(link) != 0; ++seen) {
    if (!GuestCheck(seen < kMaxListeners)) {
      return;
    }
    const u32 current = Load<u32>(link);
    if (current == listener) {
      Store<u32>(link, Translate<SceneObjectPart>(listener)->nextListener);
      Translate<SceneObjectPart>(listener)->nextListener = 0;
      return;
    }
    link = current + static_cast<u32>(offsetof(SceneObjectPart, nextListener));
  }
}

const ScriptValue& StateVariable(u32 id) { return *Translate<ScriptValue>(StateVariableTree::Find(id)); }

// Puts a target's colour texture on the instances of the bound list. The first walk is given the
// scene's savedValues, from which ResetGameModeState later restores the replaced words. A target
// of 0 or a list of 0 binds nothing.
void BindTargetTexture(GameModeScene& s, u32 target, u32 identifier) {
  if (target == 0) {
    return;
  }
  const u32 texture = Translate<RenderTargetSet>(target)->colourTexture;
  const u32 list = s.sceneObject.boundInstanceList;
  if (list != 0) {
    // The walker lives in a guest stack frame because the walk takes it as guest-visible memory;
    // it is gone when this block ends.
    GuestStackFrame frame(sizeof(InstanceWalkerA));
    InstanceWalkerA& walker = *frame.as<InstanceWalkerA>();
    walker.identifier = identifier;
    walker.texture = texture;
    walker.savedValues = s.address() + static_cast<u32>(offsetof(GameModeScene, savedValues));
    InstanceList::ApplyWalkA(list, &walker);
  }
  // The second walk runs only while the switch byte is 0, and unlike the first it also needs a
  // nonzero texture.
  if (NodeFamilySwitchByte() == 0 && list != 0 && texture != 0) {
    GuestStackFrame frame(sizeof(InstanceWalkerB));
    InstanceWalkerB& walker = *frame.as<InstanceWalkerB>();
    walker.texture = texture;
    walker.mode = 6;
    InstanceList::ApplyWalkB(list, &walker);
  }
}

struct OptionLevel {
  bool feature1;
  bool feature2;
  bool feature3;
  s32 levelBase;
};

// Turns the option bits into cumulative features, the highest bit winning: bits 0x5 give n = 3,
// all three features and a level base of 2, because the base is capped at 2. As a side effect
// levels two and three overwrite modeFactors, so the caller must store the defaults first.
// Two-player games ignore the options and keep those defaults.
OptionLevel ReadOptionLevel(GameModeScene& s, bool two) {
  if (two) {
    return {true, true, false, 0};
  }
  const u32 bits = GetOptionBlock().featureBits;
  s32 n;
  if ((bits & 0x4) != 0) {
    n = 3;
    s.modeFactors[0] = game_mode::kLevelThreeFactors[0];
    s.modeFactors[1] = game_mode::kLevelThreeFactors[1];
  } else if ((bits & 0x2) != 0) {
    n = 2;
    s.modeFactors[0] = game_mode::kLevelTwoFactors[0];
    s.modeFactors[1] = game_mode::kLevelTwoFactors[1];
  } else {
    n = static_cast<s32>(bits & 0x1);
  }
  return {n >= 1, n >= 2, n >= 3, std::min(n, 2)};
}

// Adds feature bits only to entries that are already nonzero, and collects in the third entry what
// was really applied. With features 1 and 2 on, the mask is 0xC: entries {1, 0, 0} become {0xD, 0,
// 0xC}.
void ApplyFeatureBits(game_mode::NodeSetStandIn& set, const OptionLevel& level) {
  const u8 m = static_cast<u8>((level.feature1 ? 0x4 : 0) | (level.feature2 ? 0x8 : 0));
  if (m != 0) {
    u8 applied = 0;
    if (set.features[0] != 0) {
      set.features[0] |= m;
      applied = m;
    }
    if (set.features[1] != 0) {
      set.features[1] |= m;
      applied |= m;
    }
    set.features[2] |= applied;
  }
  // Runs after the mask so that the moved entry carries the new bits: {0xD, 0, 0xC} becomes {0,
  // 0xD, 0xC}.
  if (level.feature3) {
    set.features[1] |= set.features[0];
    set.features[0] = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

game_mode::ModelPartEntry* game_mode::ModelPartTable() { return g_model_parts.get().data(); }

be<u32>& GameListenerListHead() { return g_listener_list_head.get(); }

// The result is a view into the running game state, not a copy, so writes through it would change
// that state. It is null while there is no game object or no state.
PlayerSetup* CurrentPlayerSetup() {
  const u32 game = GameAppInstance();
  if (game == 0) {
    return nullptr;
  }
  const u32 state = Translate<GameApp>(game)->gameState;
  return state != 0 ? Translate<PlayerSetup>(state + kPlayerSetupOffset) : nullptr;
}

// The returned text is borrowed from the variable; the caller must not free it. A variable of a
// type other than String counts as no name.
u32 GetSceneNameVariable() {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue& copy = *frame.as<ScriptValue>();
  copy = StateVariable(NameId(game_mode::kSceneNameVariable));
  copy.AddRef();
  copy.Release();
  return copy.type == ScriptType::String ? copy.payload.value() : 0u;
}

// Expects raw memory for a whole GameModeScene. Fields whose idle value isn't zero, such as the
// controllers at -1, have to be set after the clearing.
void GameModeScene::Construct(u32 scene) {
  GameModeScene& s = Scene(scene);
  // Everything starts zero: flag bytes, pointers, the sound and effect
  // tables and the part table among them.
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  // The listener joins the global list at its head.
  s.sceneObject.classTable = g_second_table.address();
  // The old head must be read into nextListener before the next line replaces it, or the rest of
  // the list would be lost.
  s.sceneObject.nextListener = GameListenerListHead().value();
  GameListenerListHead() = scene + static_cast<u32>(offsetof(GameModeScene, sceneObject));
  s.setupWords[0] = 2;
  s.setupWords[1] = 2;
  s.classTable = g_class_table.address();
  s.playerOneController = -1;
  s.playerTwoController = -1;
  s.levelFloats[0] = game_mode::kNeutral;
  s.furtherWord = -1;
  Store<u32>(scene + offsetof(GameModeScene, stateMachineComponent), StateMachineComponent::BaseTable());
  StateMachineComponent::Link(scene + offsetof(GameModeScene, stateMachineComponent));
  // These two references belong to the object's lifetime and not to a game: ResetGameModeState
  // leaves them alone and Destruct releases them.
  AcquireResource(KindTwoResourceName(), 2);
  AcquireResource(BoundResourceName(), 5);
  StartRumbleEffects(scene);
}

void GameModeScene::RequestScene(u32 scene) { AcquireResource(GetSceneName(scene), 1); }

// Tries the cached copy, then the scene-name variable, then the setup's default name. Once a copy
// exists, changes to the variable go unnoticed until ResetGameModeState frees it. The result may
// be 0, and the caller never owns it.
u32 GameModeScene::GetSceneName(u32 scene) {
  GameModeScene& s = Scene(scene);
  if (s.sceneNameCopy != 0u) {
    return s.sceneNameCopy;
  }
  if (const u32 text = GetSceneNameVariable(); text != 0) {
    const u32 length = TextLength(text);
    // One extra byte holds the terminator, which the copy below includes: an 18-character name
    // takes 19 bytes.
    const u32 copy = AllocateMemoryAlt(length + 1);
    if (copy != 0) {
      std::memcpy(Translate<u8>(copy), Translate<u8>(text), length + 1);
      s.sceneNameCopy = copy;
      return copy;
    }
    // Without memory for the copy the variable's own text serves this once.
    return text;
  }
  const PlayerSetup* setup = CurrentPlayerSetup();
  return setup != nullptr ? setup->defaultSceneName.value() : 0u;
}

// Starts a game in dependency order: players decide the options, the node set feeds the slot and
// player records, and the render targets must exist before their textures are bound. If the scene
// file gives no node set, the reset path runs and the method returns with the object idle.
void GameModeScene::Begin(u32 scene) {
  GameModeScene& s = Scene(scene);
  s.startByte = 0;

  // Players.
  const PlayerSetup* setup = CurrentPlayerSetup();
  // The state variable takes precedence over the setup's two-player byte; with neither, the game
  // is for one player on the active controller.
  if (StateVariableTree::Contains(game_mode::kPlayerTwoControllerVariable) != 0) {
    s.playerTwoController = static_cast<s32>(StateVariable(game_mode::kPlayerTwoControllerVariable).payload.value());
    s.playerOneController = ActiveController();
  } else if (setup != nullptr && setup->twoPlayers != 0) {
    s.playerTwoController = setup->playerTwoController.value();
    s.playerOneController = setup->playerOneController.value();
  } else {
    s.playerTwoController = -1;
    s.playerOneController = ActiveController();
  }
  // Everything below follows the controller number and not its source, so a negative number from
  // the variable or the setup still means one player.
  const bool two = s.playerTwoController >= 0;
  s.modeFactors[0] = game_mode::kDefaultModeFactor;
  s.modeFactors[1] = game_mode::kDefaultModeFactor;
  s.twoPlayerFlags[0] = two ? 1 : 0;
  s.twoPlayerFlags[1] = two ? 1 : 0;
  const OptionLevel level = ReadOptionLevel(s, two);

  s.players[0].active = 1;
  s.players[1].active = 1;
  RenderLayerFlagByte() = 0;
  // BindTargetTexture reads this list, so the lookup has to come before the two binding calls at
  // the end.
  s.sceneObject.boundInstanceList = GlobalIdMap::FindValue(game_mode::kBoundInstanceListId);

  // The scene's node set.
  const u32 name = GetSceneName(scene);
  const u32 model = LoadedObject(name);
  const u32 data = LoadedData(name);
  // Beginning again without a reset would otherwise leak the earlier node set when the pointer is
  // overwritten.
  if (s.nodeSet != 0u) {
    game_mode::NodeSetStandIn::Rebuild(s.nodeSet);
    FreeMemory(s.nodeSet);
    s.nodeSet = 0;
  }
  GuestStackFrame reader_frame(sizeof(game_mode::NodeSetReaderStandIn));
  game_mode::NodeSetReaderStandIn* reader = reader_frame.as<game_mode::NodeSetReaderStandIn>();
  game_mode::NodeSetReaderStandIn::Construct(reader);
  s.nodeSet = game_mode::NodeSetReaderStandIn::Read(reader, model, data, scene + offsetof(GameModeScene, sceneObject),
                                                    s.playerTwoController < 0 ? 1 : 0);
  // The reference is dropped whether or not reading succeeded. It must go before the reset below,
  // which frees the copied name that this pointer may refer to.
  ReleaseResource(name);
  if (s.nodeSet == 0u) {
    if (SystemServicesBase* system = SystemObject()) {
      system->statusByte = 1;
    }
    ResetGameModeState(scene);
    game_mode::NodeSetReaderStandIn::Destroy(reader);
    return;
  }
  game_mode::NodeSetStandIn& set = *Translate<game_mode::NodeSetStandIn>(s.nodeSet);
  ApplyFeatureBits(set, level);
  // Built from the node set, so it follows the null check and the feature bits.
  SlotRecord::Build(&s.slotRecord, s.nodeSet);

  s.furtherFloat = game_mode::kNeutral;
  for (u32 i = 1; i < 4; ++i) {
    s.levelFloats[i] = game_mode::kNeutral;
  }
  s.furtherWord = -1;

  // Player records.
  const u8 switch_byte = StateVariableTree::Contains(game_mode::kSwitchVariable) != 0 &&
                                 StateVariable(game_mode::kSwitchVariable).payload != 0u
                             ? 1
                             : 0;
  s32 level_base = level.levelBase;
  // The scene's own floor counts only when the variable names the scene. For one player with an
  // option base of 1 and a floor of 2 the level becomes 2; without the variable it stays 1.
  if (GetSceneNameVariable() != 0) {
    const s32 floor = two ? 0 : set.levelFloor;
    level_base = std::max(level_base, floor);
  }
  GameModePlayer& a = s.players[0];
  a.base = two ? set.playerOneBase : 0;
  // Capped at 2: with two players the option base is 0, so a playerOneBase of 3 still gives level
  // 2.
  a.level = std::min(level_base + a.base, 2);
  a.reserved = 0;
  a.factor = two ? set.playerOneFactor.value() : game_mode::kNeutral;
  a.switchByte = switch_byte;
  a.secondPlayer = 0;
  a.spare = 0;
  GameModePlayer& b = s.players[1];
  b.base = set.playerTwoBase;
  // Player two takes no part in the option base or the floor; the scene's base, the scene's cap
  // and 2 limit the level, so base 2 with cap 1 gives 1.
  b.level = std::min({static_cast<s32>(set.playerTwoBase), static_cast<s32>(set.playerTwoCap), 2});
  b.reserved = 0;
  b.factor = two ? set.playerTwoFactor.value() : game_mode::kNeutral;
  b.switchByte = switch_byte;
  b.secondPlayer = two ? 1 : 0;
  b.spare = 0;

  s.reservedWords[0] = 0;
  s.reservedWords[1] = 0;
  SideAimBlock::Reset(&s.floatStates[0], set.floatStateSource, 0, s.nodeSet);
  SideAimBlock::Reset(&s.floatStates[1], set.floatStateSource, 1, s.nodeSet);

  BindModelParts(scene);
  // Creates the render targets whose colour textures the next two calls bind.
  SetupViewport(scene);
  BindTargetTexture(s, s.targetA, game_mode::kTargetATextureId);
  BindTargetTexture(s, s.targetB, game_mode::kTargetBTextureId);

  MatchMode::SetUpStage(&s.sceneObject);
  MatchMode::SetUpPools(&s.sceneObject);
  FrameRenderSettings& settings = FrameRendererSettings();
  for (auto& lane : settings.vector) {
    lane = 0.0f;
  }
  settings.modeFactor = game_mode::kDefaultModeFactor;
  game_mode::NodeSetReaderStandIn::Destroy(reader);
}

// Creates the binder on first use and reuses it until ReleasePartBinder. When no memory is
// available the handles aren't touched and a later call tries again. The return value is the parts
// model in both cases.
u32 GameModeScene::BindModelParts(u32 scene) {
  GameModeScene& s = Scene(scene);
  if (s.partBinder == 0u) {
    const u32 binder = AllocateMemory(PartBinder::kSize);
    if (binder != 0) {
      PartBinder::Construct(binder);
    }
    s.partBinder = binder;
  }
  const u32 model = LoadedObject(BoundResourceName());
  if (s.partBinder == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Game mode: no memory for the model part binder; parts left unbound");
    return model;
  }
  const u32 table = g_model_parts.address();
  for (u32 i = 0; i < kModelPartCount; ++i) {
    const u32 entry = table + i * sizeof(game_mode::ModelPartEntry);
    const auto& e = *Translate<game_mode::ModelPartEntry>(entry);
    // The block address skips the entry's key and value, 4 bytes each: for i = 2 the entry starts
    // at table + 32 and its block at table + 40.
    s.partHandles[i] = PartBinder::FindPart(s.partBinder, model, e.key, entry + 8, e.value);
  }
  return model;
}

void GameModeScene::SetupViewport(u32 scene) {
  GameModeScene& s = Scene(scene);
  s.viewport[0] = 0;
  s.viewport[1] = 0;
  s.viewport[2] = static_cast<s32>(game_mode::kTargetWidth);
  s.viewport[3] = static_cast<s32>(game_mode::kTargetHeight);
  // Must come before the size is read below, because targetA is the target this call makes.
  PlayComponent::CreateRenderTargets(scene, game_mode::kTargetWidth, game_mode::kTargetHeight);
  s.viewportNeutral[0] = game_mode::kNeutral;
  s.viewportNeutral[1] = game_mode::kNeutral;
  if (s.targetA == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Game mode: no off-screen target; the view keeps its size");
  } else {
    const auto& target = *Translate<RenderTargetSet>(s.targetA);
    // The size comes from the target itself and not from the requested constants, so the fit below
    // uses what was actually created.
    s.viewportSize[0] = static_cast<f32>(target.width.value());
    s.viewportSize[1] = static_cast<f32>(target.height.value());
  }
  const f32 left = static_cast<f32>(s.viewport[0].value());
  const f32 top = static_cast<f32>(s.viewport[1].value());
  // The viewport holds edges, while the fit wants an origin and extents: right 900 minus left 0
  // gives a width of 900, bottom 720 minus top 0 a height of 720.
  MatchMode::FitToViewport(&s.sceneObject, s.viewport, left, top, static_cast<f32>(s.viewport[2] - s.viewport[0]),
                           static_cast<f32>(s.viewport[3] - s.viewport[1]), s.viewportSize[0], s.viewportSize[1]);
}

void GameModeScene::ReleasePartBinder(u32 scene) {
  GameModeScene& s = Scene(scene);
  if (s.partBinder != 0u) {
    FreeMemory(s.partBinder);
    s.partBinder = 0;
  }
  // The handles came from the binder, so they are cleared along with it.
  for (auto& handle : s.partHandles) {
    handle = 0;
  }
}

// Returns the scene to its idle state. Pointers are zeroed after they are freed and the saved
// count is cleared, so a second reset, as when Destruct follows Finish, doesn't free or restore
// those twice.
void ResetGameModeState(u32 scene) {
  GameModeScene& s = Scene(scene);
  LayoutNodeItems(scene);

  // The texture bindings give back every word they replaced.
  SavedValueArray& saved = s.savedValues;
  // Each saved pair is an address and a value, and the value goes back 4 bytes past the address:
  // the pair {0x1000, 7} writes 7 at 0x1004. The array itself is kept for the next game.
  for (u32 i = 0; i < saved.count; ++i) {
    const u32 pair = saved.items + i * 8;
    Store<u32>(Load<u32>(pair) + 4, Load<u32>(pair + 4));
  }
  saved.count = 0;

  s.playerTwoController = -1;
  s.playerOneController = -1;
  s.levelFloats[0] = game_mode::kNeutral;
  MatchMode::ResetSides(&s.sceneObject, 1);
  // The slot record was built from the node set, so it is cleared before that set is freed.
  SlotRecord::Clear(&s.slotRecord);
  if (s.nodeSet != 0u) {
    game_mode::NodeSetStandIn::Rebuild(s.nodeSet);
    FreeMemory(s.nodeSet);
    s.nodeSet = 0;
  }
  if (s.sceneNameCopy != 0u) {
    FreeMemoryArray(s.sceneNameCopy);
    // Zeroing the copy makes the next GetSceneName consult the variable again, which lets the next
    // game use another scene.
    s.sceneNameCopy = 0;
  }
  MatchMode::ReleasePools(&s.sceneObject);
  MatchMode::TearDownStage(&s.sceneObject);
  GameModeScene::ReleasePartBinder(scene);

  // The layout lookup takes a pointer to a guest word, so the identifier needs a place on the
  // guest stack.
  GuestStackFrame id_frame(4);
  *id_frame.as<be<u32>>() = game_mode::kGameModeLayoutId;
  if (const u32 layout = FindUiLayoutById(id_frame.as<be<u32>>()); layout != 0) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
  // Dispatched through the object's class table, so the table must be valid here; Destruct
  // reinstalls it for that reason.
  GuestVirtualCall<void>(scene, kGameModeResetHookSlot);

  // Comes after the saved words are restored, so the instances no longer hold the target textures
  // when the targets go.
  PlayComponent::ReleaseRenderTargets(scene);
  s.flagBytes[0] = 0;
  s.flagBytes[1] = 0;
  s.stateWord = 0;
}

void GameModeScene::Finish(u32 scene) {
  ResetGameModeState(scene);
  // Set after the reset, which clears stateWord; the other order would lose the 1.
  Scene(scene).stateWord = 1;
  MaterialFlagByte() = 1;
  FrameRenderFlagByte() = 0;
}

// Sets the two global flag bytes the opposite way from Finish, and does so before the reset.
// stateWord stays 0, so the two endings can be told apart.
void GameModeScene::Abandon(u32 scene) {
  MaterialFlagByte() = 0;
  FrameRenderFlagByte() = 1;
  ResetGameModeState(scene);
}

// Tears down the contents but doesn't free the object's own memory; DeletingDestructor hands that
// step on together with its flags.
void GameModeScene::Destruct(u32 scene) {
  GameModeScene& s = Scene(scene);
  s.classTable = g_class_table.address();
  s.sceneObject.classTable = g_second_table.address();
  // The reset reads savedValues.items to restore words, so it has to run before that array is
  // freed below.
  ResetGameModeState(scene);
  ReleaseResource(KindTwoResourceName());
  ReleaseResource(BoundResourceName());
  MatchMode::DestroyModel(scene + offsetof(GameModeScene, secondBlockLists));
  ObjectLists::DestroyAll(&s.secondBlockLists);
  SlotRecord::Clear(&s.slotRecord);
  if (s.savedValues.items != 0u) {
    FreeMemoryArray(s.savedValues.items);
    s.savedValues.items = 0;
    s.savedValues.capacity = 0;
  }
  ObjectLists::DestroyAll(&s.objectLists);
  s.classTable = g_base_table.address();
  s.sceneObject.classTable = g_base_second_table.address();
  StateMachineComponent::Destroy(scene + offsetof(GameModeScene, stateMachineComponent));
  // Takes the embedded listener's address, the same one Construct put in the list, and needs
  // nextListener to be readable still, so it runs before the object's memory can be released.
  LeaveListenerList(scene + static_cast<u32>(offsetof(GameModeScene, sceneObject)));
}

u32 GameModeScene::DeletingDestructor(u32 scene, u32 flags) {
  Destruct(scene);
  return FinishDeletingDestructor(scene, flags);
}

// Starts both sources of each record with the same kind and factor. There are seven records but
// six factors, so indexes after the fifth shift down by one: record 6 uses factor 5, which is 0.4.
void GameModeScene::StartRumbleEffects(u32 scene) {
  for (u32 i = 0; i < kRumbleRecordCount; ++i) {
    // The sixth record reuses the fifth record's factor.
    const u32 level = i < 5 ? i : i - 1;
    const u32 record = scene + offsetof(GameModeScene, rumble) + i * sizeof(RumbleRecord);
    TransitionState::Step(record + offsetof(RumbleRecord, first), record + offsetof(RumbleRecord, second),
                          game_mode::kRumbleKinds[i], 0, 1, 1, game_mode::kRumbleStartLevels[level]);
  }
}

// Hands one record's two sources to the controllers in the player setup, not to the numbers stored
// in the scene. An index of 7 or more, a missing input manager or a missing setup makes it do
// nothing.
void SetPlayerVibration(u32 scene, u32 k) {
  if (!GuestCheck(k < kRumbleRecordCount)) {
    return;
  }
  InputManager* input = Input();
  const PlayerSetup* setup = CurrentPlayerSetup();
  if (input == nullptr || setup == nullptr) {
    return;
  }
  const u32 record = scene + offsetof(GameModeScene, rumble) + k * sizeof(RumbleRecord);
  const u32 first = record + offsetof(RumbleRecord, first);
  const u32 second = record + offsetof(RumbleRecord, second);
  input->SetVibrationPair(setup->playerOneController, static_cast<s32>(k), first, second);
  // Player two gets the same two sources as player one, so both pads follow one effect.
  if (setup->twoPlayers != 0) {
    input->SetVibrationPair(setup->playerTwoController, static_cast<s32>(k), first, second);
  }
}

/*
 * Starts a match on a loaded scene file and takes it down again. Begin settles the controllers,
 * builds the node set from the world file, applies the options, fills the player records and then
 * makes the sprites, targets, stage and pools. ResetGameModeState gives that back, and it also
 * serves as the end of a failed Begin and as the first part of Finish, Abandon and Destruct. The
 * shared state is the MatchMode record, reached by its guest address. A start needs a scene
 * request made beforehand, because Begin drops one reference to the scene file.
 */
#include "port/game/world/match/game_mode_scene.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/state/game_state_child.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/play_component.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/generated/default/port_addresses.h"

namespace {

MatchMode& Scene(u32 scene) { return MatchMode::At(scene); }

// The class's own reset hook belongs to the class's other code; the least
// one has nothing of its own to reset.
void ResetHook(u32 /*scene*/) {}

// The caller holds the address of the sink inside the record, so it is turned back into the
// owner's address first. Deleting through the sink therefore destroys the whole scene.
u32 SinkDeletingDestructor(u32 sink, u32 flags) {
  return MatchMode::DeletingDestructor(MatchMode::FromSink(sink), flags);
}
GUEST_FUNCTION(orv::addr::kMatchSinkDeletingDestructor, SinkDeletingDestructor);

// As the game state's child its table reaches the controller interface: the
// identifier slot answers the class identifier, attaching enters a match,
// the frame-start call moves it on, the view's scene draw draws its stage
// and heads-up models, the full frame's draw call renders it into its
// targets, and the slots whose operations are not known yet only record
// their calls.
constexpr char kClassName[] = "MatchMode";
// The slot constants are byte offsets into a table of 4-byte entries, hence the division: the slot
// at byte 112 is entry 28. The shared entries are filled in first and the mode's own calls then
// replace three of them, so the order matters.
std::array<GuestClassEntry, child_slot::kCount> ClassEntries() {
  auto entries = game_state_child::Entries<kClassName>(
      std::array<GuestClassEntry, 4>{GUEST_CLASS_ENTRY(MatchMode::DeletingDestructor),
                                     GUEST_CLASS_ENTRY(MatchMode::Enter), GUEST_CLASS_ENTRY(MatchMode::Finish),
                                     GUEST_CLASS_ENTRY(ResetHook)},
      GUEST_CLASS_ENTRY(GetFixedClassId));
  entries[child_slot::kUpdateWithVector / 4] = GUEST_CLASS_ENTRY(MatchMode::StepFrame);
  entries[child_slot::kSceneDraw / 4] = GUEST_CLASS_ENTRY(MatchMode::DrawStage);
  entries[child_slot::kFrameDraw / 4] = GUEST_CLASS_ENTRY(MatchMode::Render);
  return entries;
}
const GuestClassTable<child_slot::kCount> g_class_table("MatchMode class table", ClassEntries());
const GuestClassTable<2> g_sink_table(
    "MatchMode event sink table",
    {GUEST_CLASS_ADDRESS(orv::addr::kMatchSinkDeletingDestructor, "MatchMode::SinkDeletingDestructor"),
     GUEST_CLASS_ADDRESS(orv::addr::kMatchModeHandleEvent, "MatchMode::HandleEvent")});
const GuestGlobal<std::array<be<u32>, 4>> g_base_sink_table("MatchMode base event sink table");
const GuestGlobal<std::array<be<u32>, 4>> g_member_base_table("MatchMode stage member base table");
const GuestGlobal<std::array<be<u32>, 4>> g_member_table("MatchMode stage member table");
GuestGlobal<std::array<game_mode::ModelPartEntry, kSpriteCount>> g_model_parts(game_mode::kModelPartTableAddress);

// Head of a singly linked list of event sinks, joined through their nextListener words. A zero
// word ends it.
GuestGlobal<be<u32>> g_listener_list_head("GameListenerListHead");

// More listeners than this and the list is broken.
constexpr u32 kMaxListeners = 0x10000;

GuestGlobal<std::array<char, 64>> g_bound_resource_name("GameModeBoundResourceName");
GuestGlobal<std::array<char, 64>> g_kind_two_resource_name("GameModeKindTwoResourceName");

// The fixed resource names as guest texts.
u32 GuestText(GuestGlobal<std::array<char, 64>>& slot, const char* text) {
  // The copy is made on first use, while the slot still starts with a zero byte. At most 63 of the
  // 64 bytes are written, so the last one stays the terminator of a slot that began zeroed.
  auto& chars = slot.get();
  if (chars[0] == '\0') {
    std::strncpy(chars.data(), text, chars.size() - 1);
  }
  return slot.address();
}
u32 BoundResourceName() { return GuestText(g_bound_resource_name, game_mode::kBoundResourceName); }
u32 KindTwoResourceName() { return GuestText(g_kind_two_resource_name, game_mode::kKindTwoResourceName); }

u32 TextLength(u32 text) { return static_cast<u32>(std::strlen(Translate<char>(text))); }

void ReleaseResource(u32 name) {
  // Does nothing without a file layer or with a zero name, so Begin can pass on a scene name that
  // was never found.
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
  return layer != 0 && name != 0
             ? ResourceManager::GetDataByHash(layer, HashNameLookup2(name, TextLength(name), kNameSeed))
             : 0u;
}

// The stage scene: the kind-2 resource the construction acquired is a table
// of model files, which its loader registers in the global identifier map;
// the stage scene is the node list of the table's first entry. A file that
// is no registered table (too short, or its entry not the one the map holds)
// gives none.
u32 LoadedStageScene() {
  const u32 name = KindTwoResourceName();
  const u32 table = LoadedObject(name);
  const u32 size = LoadedData(name);
  constexpr u32 kFirstEntry = 4;
  // A leading word and one 16-byte entry make 20 bytes, so a file of 19 is turned away before its
  // entry is read.
  if (table == 0 || size < kFirstEntry + sizeof(RegistrationEntry) || Load<u32>(table) == 0) {
    return 0;
  }
  const u32 entry = table + kFirstEntry;
  const auto& e = *Translate<RegistrationEntry>(entry);
  // The map must hold the address of this very entry. Another table registered under the same
  // identifier gives 0, and so does a table that was never registered.
  return GlobalIdMap::Find(e.identifier) == entry ? e.object.value() : 0u;
}

SystemServicesBase* SystemObject() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system) : nullptr;
}

InputManager* Input() {
  const SystemServicesBase* system = SystemObject();
  return system != nullptr && system->inputManager != 0u ? Translate<InputManager>(system->inputManager) : nullptr;
}

s32 ActiveController() {
  // Without an input manager the answer is controller 0, so a one-player start still gets a valid
  // index.
  const InputManager* input = Input();
  return input != nullptr ? input->primaryController.value() : 0;
}

// The game kept a destroyed scene's listener in the list, which then led
// into freed memory; it leaves the list with its scene.
void LeaveListenerList(u32 listener) {
  // The walk keeps the address of the word that points at the current listener, not the listener
  // itself. Starting at the head word makes removing the first listener the same step as removing
  // a later one.
  u32 link = g_listener_list_head.address();
  for (u32 seen = 0; Load<u32>(link) != 0; ++seen) {
    // Ends the walk after 65536 listeners, so a list that loops back on itself cannot hang the
    // destructor.
    if (!GuestCheck(seen < kMaxListeners)) {
      return;
    }
    const u32 current = Load<u32>(link);
    if (current == listener) {
      Store<u32>(link, Translate<MatchEventSink>(listener)->nextListener);
      Translate<MatchEventSink>(listener)->nextListener = 0;
      return;
    }
    link = current + static_cast<u32>(offsetof(MatchEventSink, nextListener));
  }
}

const ScriptValue& StateVariable(u32 id) { return *Translate<ScriptValue>(StateVariableTree::Find(id)); }

u32 SavedValuesOf(MatchMode& s) { return s.address() + static_cast<u32>(offsetof(MatchMode, savedValues)); }

// The target set's third word is its colour texture, the swap's source.
void BindTargetTexture(MatchMode& s, u32 target, u32 identifier) {
  // A target that could not be made leaves the model's own texture in place.
  if (target == 0) {
    return;
  }
  const u32 list = s.boundInstanceList;
  // The swap notes each replaced texture in savedValues, which the reset needs to put them back.
  // It has to come before the blend mode call, which finds its materials by the target's texture.
  SwapTexturesByName(list, identifier, target, SavedValuesOf(s));
  if (NodeFamilySwitchByte() == 0) {
    SetBlendModeForTexture(list, Translate<RenderTargetSet>(target)->colourTexture);
  }
}

// The features are cumulative: level n switches on features 1 to n. levelBase is the starting
// level for player one and stops at 2.
struct OptionLevel {
  bool feature1;
  bool feature2;
  bool feature3;
  s32 levelBase;
};

// Besides returning the level, this writes the two rates into the scene for levels 2 and 3. Levels
// 0 and 1 leave them alone, so the caller must have set the defaults before.
OptionLevel ReadOptionLevel(MatchMode& s, bool two) {
  // Two players get the features of level 2 whatever the options say, with a level base of 0 and
  // the default rates.
  if (two) {
    return {true, true, false, 0};
  }
  // The highest bit wins: 0x5 has bits 0x4 and 0x1 set and gives level 3, not 1.
  const u32 bits = GetOptionBlock().featureBits;
  s32 n;
  if ((bits & 0x4) != 0) {
    n = 3;
    s.meterTimeRate = game_mode::kLevelThreeFactors[0];
    s.unitCostScale = game_mode::kLevelThreeFactors[1];
  } else if ((bits & 0x2) != 0) {
    n = 2;
    s.meterTimeRate = game_mode::kLevelTwoFactors[0];
    s.unitCostScale = game_mode::kLevelTwoFactors[1];
  } else {
    n = static_cast<s32>(bits & 0x1);
  }
  return {n >= 1, n >= 2, n >= 3, std::min(n, 2)};
}

// Works directly on the three feature bytes of the node set. With bytes 1, 2, 0 at level 3 the
// mask is 0xC: the first two become 0xD and 0xE and the third 0xC, then the first is merged into
// the second, which leaves 0, 0xF, 0xC.
void ApplyFeatureBits(u32 set, const OptionLevel& level) {
  u8& f0 = match_set::Feature(set, 0);
  u8& f1 = match_set::Feature(set, 1);
  u8& f2 = match_set::Feature(set, 2);
  const u8 m = static_cast<u8>((level.feature1 ? 0x4 : 0) | (level.feature2 ? 0x8 : 0));
  if (m != 0) {
    u8 applied = 0;
    // A zero byte stays zero; the mask goes into bytes that already have a bit set.
    if (f0 != 0) {
      f0 |= m;
      applied = m;
    }
    if (f1 != 0) {
      f1 |= m;
      applied |= m;
    }
    // The third byte gets the mask if at least one of the other two took it, so with both of them
    // zero it keeps its value.
    f2 |= applied;
  }
  if (level.feature3) {
    f1 |= f0;
    f0 = 0;
  }
}

// Gives back the node set and forgets it.
void FreeNodeSet(MatchMode& s) {
  // Zeroing the word makes a second call harmless; Begin and the reset both come through here.
  if (s.nodeSet != 0u) {
    // The loader allocates sets from the node family's memory, which the
    // deleting form gives them back to.
    TypeNodeSet::DeletingDestructor(s.nodeSet, 1);
    s.nodeSet = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

game_mode::ModelPartEntry* game_mode::ModelPartTable() { return g_model_parts.get().data(); }
u32 game_mode::BoundResourceText() { return BoundResourceName(); }
u32 game_mode::KindTwoResourceText() { return KindTwoResourceName(); }

u32 match_class::Table() { return g_class_table.address(); }
u32 match_class::SinkTable() { return g_sink_table.address(); }
u32 match_class::BaseSinkTable() { return g_base_sink_table.address(); }
u32 match_class::MemberBaseTable() { return g_member_base_table.address(); }
u32 match_class::MemberTable() { return g_member_table.address(); }

be<u32>& GameListenerListHead() { return g_listener_list_head.get(); }

// Gives null both without a game object and with one that has no state yet. The result points into
// the state object, so it must not be kept beyond that object's life.
PlayerSetup* CurrentPlayerSetup() {
  const u32 game = GameAppInstance();
  if (game == 0) {
    return nullptr;
  }
  const u32 state = Translate<GameApp>(game)->gameState;
  return state != 0 ? Translate<PlayerSetup>(state + kPlayerSetupOffset) : nullptr;
}

// The copy's reference is dropped again before the return, so the text is borrowed from the
// variable and lasts no longer than the variable holds it. A variable that is not a string counts
// as absent.
u32 GetSceneNameVariable() {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue& copy = *frame.as<ScriptValue>();
  copy = StateVariable(NameId(game_mode::kSceneNameVariable));
  copy.AddRef();
  copy.Release();
  return copy.type == ScriptType::String ? copy.payload.value() : 0u;
}

// Looks in three places in order: the copy kept from an earlier call, the state variable, then the
// setup's default name. Only the copy belongs to the scene, and the reset frees it; 0 means that
// no name was found.
u32 MatchMode::GetSceneName(u32 scene) {
  MatchMode& s = Scene(scene);
  if (s.sceneNameCopy != 0u) {
    return s.sceneNameCopy;
  }
  if (const u32 text = GetSceneNameVariable(); text != 0) {
    const u32 length = TextLength(text);
    // One byte more than the length, so that the copy below takes the terminator with it.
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

// Expects the scene file to have been requested already. On failure it leaves the scene reset
// rather than half built, so callers can tell by a zero nodeSet.
void MatchMode::Begin(u32 scene) {
  MatchMode& s = Scene(scene);
  s.startByte = 0;

  // Players.
  const PlayerSetup* setup = CurrentPlayerSetup();
  // The variable outranks the setup even when it asks for one player: a payload of 0xFFFFFFFF
  // reads as -1, which means no second controller.
  if (StateVariableTree::Contains(game_mode::kPlayerTwoControllerVariable) != 0) {
    s.secondSlot = static_cast<s32>(StateVariable(game_mode::kPlayerTwoControllerVariable).payload.value());
    s.firstSlot = ActiveController();
  } else if (setup != nullptr && setup->twoPlayers != 0) {
    s.secondSlot = setup->playerTwoController.value();
    s.firstSlot = setup->playerOneController.value();
  } else {
    s.secondSlot = -1;
    s.firstSlot = ActiveController();
  }
  const bool two = s.secondSlot >= 0;
  // The defaults must be in place before the option level is read, which replaces them at levels 2
  // and 3 alone.
  s.meterTimeRate = game_mode::kDefaultModeFactor;
  s.unitCostScale = game_mode::kDefaultModeFactor;
  s.twoPlayerFlags[0] = two ? 1 : 0;
  s.twoPlayerFlags[1] = two ? 1 : 0;
  const OptionLevel level = ReadOptionLevel(s, two);

  s.players[0].active = 1;
  s.players[1].active = 1;
  RenderLayerFlagByte() = 0;
  // The map holds the registration entry of the model table that binds the
  // list, as for every table it registers; the list is the entry's object.
  // (Walked as the list, the entry would give its identifier as the count.)
  const u32 bound = GlobalIdMap::FindValue(game_mode::kBoundInstanceListId);
  s.boundInstanceList = bound != 0 ? Translate<RegistrationEntry>(bound)->object.value() : 0u;

  // The scene's node set: the world file is the scene's first data word, its
  // exact size the second.
  const u32 name = GetSceneName(scene);
  const u32 data = LoadedObject(name);
  const u32 size = LoadedData(name);
  // A start on top of an earlier one would otherwise lose the old set when the word is
  // overwritten.
  FreeNodeSet(s);
  GuestStackFrame reader_frame(sizeof(NodeSetReader));
  const u32 reader = NodeSetReader::Construct(reader_frame.address());
  // The last argument is 1 for a one-player load and 0 for two players. Without data the reader is
  // not asked at all and the set stays 0.
  s.nodeSet = data != 0 ? NodeSetReader::Load(reader, data, size, s.eventSinkAddress(), two ? 0 : 1) : 0u;
  NodeSetReader::Destruct(reader);
  // Gives up the request's reference whether or not the load worked. This may be the last
  // reference and unload the file, so it has to follow the reading of its bytes.
  ReleaseResource(name);
  // Nothing after this point works without a node set. The status byte reports the failure and the
  // reset clears the controllers chosen above.
  if (s.nodeSet == 0u) {
    if (SystemServicesBase* system = SystemObject()) {
      system->statusByte = 1;
    }
    ResetGameModeState(scene);
    return;
  }
  const u32 set = s.nodeSet;
  ApplyFeatureBits(set, level);
  SlotRecord::Build(&s.slotRecord, set);

  const f32 neutral = MatchZero();
  s.furtherFloat = neutral;
  s.swayPhase = neutral;
  s.aimActivity = neutral;
  s.aimWeight = neutral;
  s.furtherWord = -1;

  // Player records.
  const u8 switch_byte = StateVariableTree::Contains(game_mode::kSwitchVariable) != 0 &&
                                 StateVariable(game_mode::kSwitchVariable).payload != 0u
                             ? 1
                             : 0;
  s32 level_base = level.levelBase;
  // The floor counts when the scene was chosen through the variable and one player is playing.
  // With options at level 0 and a floor of 2, the base becomes 2.
  if (GetSceneNameVariable() != 0) {
    const s32 floor = two ? 0 : match_set::LevelFloor(set);
    level_base = std::max(level_base, floor);
  }
  GameModePlayer& a = s.players[0];
  a.base = two ? match_set::PlayerOneBase(set) : 0;
  // A level base of 2 and a player base of 1 add up to 3, which is held at 2.
  a.level = std::min(level_base + a.base, 2);
  a.reserved = 0;
  a.factor = two ? match_set::PlayerOneFactor(set).value() : neutral;
  a.switchByte = switch_byte;
  a.secondPlayer = 0;
  a.spare = 0;
  GameModePlayer& b = s.players[1];
  const s32 two_base = match_set::PlayerTwoBase(set);
  b.base = two_base;
  // The smallest of base, cap and 2: base 2 under cap 1 gives 1, base 3 under cap 3 gives 2. It is
  // worked out in a one-player game too, and the option level plays no part in it.
  b.level = std::min({two_base, static_cast<s32>(match_set::PlayerTwoCap(set)), 2});
  b.reserved = 0;
  b.factor = two ? match_set::PlayerTwoFactor(set).value() : neutral;
  b.switchByte = switch_byte;
  b.secondPlayer = two ? 1 : 0;
  b.spare = 0;

  s.reservedWords[0] = 0;
  s.reservedWords[1] = 0;
  SideAimBlock::Reset(&s.firstAim, match_set::DesignRect(set), 0, set);
  SideAimBlock::Reset(&s.secondAim, match_set::DesignRect(set), 1, set);

  SetUpSprites(scene);
  // Makes the two targets, so it must run before their textures are bound below.
  SetupViewport(scene);
  BindTargetTexture(s, s.frameTarget, game_mode::kTargetATextureId);
  BindTargetTexture(s, s.backgroundTarget, game_mode::kTargetBTextureId);

  // Stored before the stage is set up, because the stage node is made from this word.
  s.stageScene = LoadedStageScene();
  SetUpStage(scene);
  SetUpPools(scene);
  FrameRenderSettings& settings = FrameRendererSettings();
  for (auto& lane : settings.vector) {
    lane = 0.0f;
  }
  settings.modeFactor = game_mode::kDefaultModeFactor;
}

// Makes the bank on demand and keeps one that is already there. The return value is the bound
// model, even when no bank could be made.
u32 MatchMode::SetUpSprites(u32 scene) {
  MatchMode& s = Scene(scene);
  if (s.spriteBank == 0u) {
    const u32 bank = AllocateMemory(SpriteBank::kSize);
    if (bank != 0) {
      SpriteBank::Construct(bank);
    }
    s.spriteBank = bank;
  }
  const u32 model = LoadedObject(BoundResourceName());
  if (s.spriteBank == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Match mode: no memory for the sprite bank; sprites left unmade");
    return model;
  }
  const u32 table = g_model_parts.address();
  for (u32 i = 0; i < kSpriteCount; ++i) {
    const u32 entry = table + i * sizeof(game_mode::ModelPartEntry);
    const auto& e = *Translate<game_mode::ModelPartEntry>(entry);
    // The last argument is the address of the entry's 8-byte block, which follows the 4-byte key
    // and the 4-byte value.
    s.sprites[i] = SpriteBank::CreateSprite(s.spriteBank, model, e.key, e.value, entry + 8);
  }
  return model;
}

void MatchMode::SetupViewport(u32 scene) {
  MatchMode& s = Scene(scene);
  // The four integers are left, top, right and bottom. The fit takes a width and a height, so it
  // is given 900 - 0 and 720 - 0.
  s.viewportInts[0] = 0;
  s.viewportInts[1] = 0;
  s.viewportInts[2] = static_cast<s32>(game_mode::kTargetWidth);
  s.viewportInts[3] = static_cast<s32>(game_mode::kTargetHeight);
  CreateRenderTargets(scene, game_mode::kTargetWidth, game_mode::kTargetHeight);
  s.viewportNeutral[0] = MatchZero();
  s.viewportNeutral[1] = MatchZero();
  if (s.frameTarget == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Match mode: no off-screen target; the view keeps its size");
  } else {
    const auto& target = *Translate<RenderTargetSet>(s.frameTarget);
    // The size is read back from the target that was made instead of being taken from the
    // constants.
    s.viewportSize[0] = static_cast<f32>(target.width.value());
    s.viewportSize[1] = static_cast<f32>(target.height.value());
  }
  // The fit reads the whole target's rectangle from screenRect.
  s.screenRect[0] = MatchZero();
  s.screenRect[1] = MatchZero();
  s.screenRect[2] = s.viewportSize[0];
  s.screenRect[3] = s.viewportSize[1];
  const f32 left = static_cast<f32>(s.viewportInts[0].value());
  const f32 top = static_cast<f32>(s.viewportInts[1].value());
  FitToViewport(scene, left, top, static_cast<f32>(s.viewportInts[2] - s.viewportInts[0]),
                static_cast<f32>(s.viewportInts[3] - s.viewportInts[1]));
}

// Destroy empties the bank and FreeMemory gives back its block. The sprite words are cleared as
// well, since the sprites they name went with the bank.
void MatchMode::ReleaseSprites(u32 scene) {
  MatchMode& s = Scene(scene);
  if (s.spriteBank != 0u) {
    SpriteBank::Destroy(s.spriteBank);
    FreeMemory(s.spriteBank);
    s.spriteBank = 0;
  }
  for (auto& sprite : s.sprites) {
    sprite = 0;
  }
}

// Can run twice in a row, or on a scene that never started, because what it frees is also zeroed.
// The replaced textures go back while the render targets still exist, so no model is left showing
// the texture of a freed target.
void ResetGameModeState(u32 scene) {
  MatchMode& s = Scene(scene);
  ResetViewSlotsToDefault();

  // The texture bindings give back every texture they replaced.
  TextureRestoreList::Restore(SavedValuesOf(s));

  s.secondSlot = -1;
  s.firstSlot = -1;
  s.shake = MatchZero();
  MatchMode::ResetSides(scene, 1);
  // The slot record uses the node set as its board, so it is cleared before the set is freed.
  SlotRecord::Clear(&s.slotRecord);
  FreeNodeSet(s);
  // Once this is gone, the next start looks the scene name up afresh.
  if (s.sceneNameCopy != 0u) {
    FreeMemoryArray(s.sceneNameCopy);
    s.sceneNameCopy = 0;
  }
  MatchMode::ReleasePools(scene);
  MatchMode::TearDownStage(scene);
  s.boundInstanceList = 0;
  // The bank's content goes with the bank.
  MatchMode::ResetForTeardown(scene);

  // The lookup takes the identifier by address, so it needs a word in guest memory.
  GuestStackFrame id_frame(4);
  *id_frame.as<be<u32>>() = game_mode::kGameModeLayoutId;
  if (const u32 layout = FindUiLayoutById(id_frame.as<be<u32>>()); layout != 0) {
    UiLayout::Deactivate(Translate<UiLayout>(layout));
  }
  GuestVirtualCall<void>(scene, kGameModeResetHookSlot);

  MatchMode::ReleaseRenderTargets(scene);
  s.flagBytes[0] = 0;
  s.flagBytes[1] = 0;
  s.stateWord = 0;
}

void MatchMode::Finish(u32 scene) {
  ResetGameModeState(scene);
  // Must follow the reset, which sets this word to 0.
  Scene(scene).stateWord = 1;
  MaterialFlagByte() = 1;
  FrameRenderFlagByte() = 0;
}

// Leaves the two flag bytes the opposite way round to Finish, and the state word at 0, so the game
// does not count as finished.
void MatchMode::Abandon(u32 scene) {
  MaterialFlagByte() = 0;
  FrameRenderFlagByte() = 1;
  ResetGameModeState(scene);
}

// Runs the reset while the record is still whole, then releases the fixed resources, the lists and
// last the base. The memory itself stays, which the deleting form relies on.
void MatchMode::Destruct(u32 scene) {
  MatchMode& s = Scene(scene);
  // The tables are set again first, so that virtual calls made during the reset land in this
  // class.
  s.classTable = match_class::Table();
  s.eventSink.classTable = match_class::SinkTable();
  ResetGameModeState(scene);
  ReleaseResource(KindTwoResourceName());
  ReleaseResource(BoundResourceName());
  DestroyModel(scene + offsetof(MatchMode, secondBlockLists));
  ObjectLists::DestroyAll(&s.secondBlockLists);
  SlotRecord::Clear(&s.slotRecord);
  TextureRestoreList::Destruct(SavedValuesOf(s));
  ObjectLists::DestroyAll(&s.stageNodes);
  s.eventSink.classTable = match_class::BaseSinkTable();
  GameObject::Destruct(scene);
  // The sink's address is worked out from the record and its link word is read here, so this must
  // happen before the memory is freed.
  LeaveListenerList(s.eventSinkAddress());
}

// Bit 0 of the flags decides whether the memory is freed as well. The scene's address comes back
// either way.
u32 MatchMode::DeletingDestructor(u32 scene, u32 flags) {
  Destruct(scene);
  return FinishDeletingDestructor(scene, flags);
}

void MatchMode::StartRumbleEffects(u32 scene) {
  for (u32 i = 0; i < kRumbleRecordCount; ++i) {
    // The sixth record reuses the fifth record's factor.
    const u32 level = i < 5 ? i : i - 1;
    const u32 record = scene + offsetof(MatchMode, rumble) + i * sizeof(RumbleRecord);
    TransitionState::Step(record + offsetof(RumbleRecord, first), record + offsetof(RumbleRecord, second),
                          game_mode::kRumbleKinds[i], 0, 1, 1, game_mode::kRumbleStartLevels[level]);
  }
}

// Hands the pads the addresses of the two sources in the scene's record, not copies, so the record
// must outlive the binding. The index k picks both the record and the pad's vibration slot.
void SetPlayerVibration(u32 scene, u32 k) {
  if (!GuestCheck(k < kRumbleRecordCount)) {
    return;
  }
  InputManager* input = Input();
  const PlayerSetup* setup = CurrentPlayerSetup();
  if (input == nullptr || setup == nullptr) {
    return;
  }
  const u32 record = scene + offsetof(MatchMode, rumble) + k * sizeof(RumbleRecord);
  const u32 first = record + offsetof(RumbleRecord, first);
  const u32 second = record + offsetof(RumbleRecord, second);
  input->SetVibrationPair(setup->playerOneController, static_cast<s32>(k), first, second);
  if (setup->twoPlayers != 0) {
    input->SetVibrationPair(setup->playerTwoController, static_cast<s32>(k), first, second);
  }
}

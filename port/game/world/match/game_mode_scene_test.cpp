/*
 * Runs the match mode's construction, start, reset and destruction against files that exist only
 * in a map. The fixture puts its own load and unload steps into the resource tables, builds the
 * system, input, game and state objects that the start reads, and constructs one scene. Tests
 * change the setup, the options, the state variables or the world fields, start through the
 * fixture's Begin so that the scene file is requested first, and then check the record, the
 * models, the heap or the order of unloads.
 */
#include "port/game/world/match/game_mode_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/resources/file_system.h"
#include "testing/definition_list_builder.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/material_model_builder.h"
#include "testing/world_file_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::WorldFileFields;

constexpr const char* kSceneName = "game:\\stage1.scn";
constexpr u32 kOtherTextureId = 0x01020304;
// An arbitrary word in place of a model. It is passed along and compared, so a test can see which
// resource an object came from.
constexpr u32 kPartsModel = 0x5678;

// The files the test's loads find: the two data words each one leaves in
// its entry. A name missing here fails to load.
struct LoadedWords {
  u32 object;
  u32 data;
};
// The map is a static that outlives a single test, so SetUp empties it.
std::map<std::string, LoadedWords>& Files() {
  static std::map<std::string, LoadedWords> files;
  return files;
}
// Names in the order in which the manager unloaded them; a name appears once for each unload.
std::vector<std::string>& Unloads() {
  static std::vector<std::string> unloads;
  return unloads;
}

std::string NameOf(u32 entry) { return Translate<char>(Translate<ResourceEntry>(entry)->name); }

// Plays the loader: a known name gets its two words and counts as loaded with 1, an unknown one
// fails with -1.
s32 FileStep(u32 /*manager*/, u32 entry) {
  const auto file = Files().find(NameOf(entry));
  if (file == Files().end()) {
    return -1;
  }
  Translate<ResourceEntry>(entry)->data = file->second.object;
  Translate<ResourceEntry>(entry)->size = file->second.data;
  return 1;
}
void FileUnload(u32 /*manager*/, u32 entry) { Unloads().push_back(NameOf(entry)); }

// One constructed but not yet started scene per test, with one player, no options, no state
// variables and no bound instance list unless the test adds them.
class MatchModeStartTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Files().clear();
    Unloads().clear();
    AssetChunkRegistry::Construct();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    // The kinds the game mode asks for load from the test's own files.
    const u32 step = ImageBuilder::Bind(GuestEntry<&FileStep>, "FileStep");
    const u32 unload = ImageBuilder::Bind(GuestEntry<&FileUnload>, "FileUnload");
    // Kind 1 is the scene file, kind 2 the table with the stage and kind 5 the sheet of parts.
    for (u32 kind : {1u, 2u, 5u}) {
      ResourceLoadStepTable().get()[kind] = step;
      ResourceUnloadTable().get()[kind] = unload;
    }

    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);

    input_ = image_.Reserve(sizeof(InputManager));
    // Controller 2 differs from the 0 and 1 that tests put into the setup, so a result of 2 can
    // have come from nowhere but the input manager.
    Translate<InputManager>(input_)->primaryController = 2;
    system_ = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system_)->inputManager = input_;
    SystemServicesInstance() = system_;

    // The game-state object as start-up leaves it.
    state_ = AllocateMemory(GameStateObject::kSize);
    GameStateObject::Construct(state_);
    GameStateObject::SetStartValues(state_);
    const u32 state = state_;
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;
    // Points into the state object made above, so tests that write through it change what the
    // start reads.
    setup_ = CurrentPlayerSetup();
    setup_->defaultSceneName = image_.Text(kSceneName);

    // The scene's world: player two's base 1 under a cap of 2, the player
    // factors 0.5 and 0.75.
    world_.settingBytes[5] = 1;
    world_.settingBytes[6] = 2;
    // The world file stores its factors as raw words, so the floats are passed by their bits.
    world_.settingWords[3] = std::bit_cast<u32>(0.5f);
    world_.settingWords[4] = std::bit_cast<u32>(0.75f);
    PlaceWorld(kSceneName);
    Files()[game_mode::kBoundResourceName] = {kPartsModel, 0};
    // The size of 0 is below the 20 bytes a table needs, so a start finds no stage scene until a
    // test places one.
    Files()[game_mode::kKindTwoResourceName] = {0x9ABC, 0};

    // The start looks up both the bound list and the stage table here, so the map must exist,
    // empty, before the first Begin.
    GlobalIdMap::Construct();
    GetOptionBlock().featureBits = 0;
    scene_ = AllocateMemory(sizeof(MatchMode));
    // Construction also requests the two fixed resources, which is why their files are in the map
    // by now.
    MatchMode::Construct(scene_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    GuestTest::TearDown();
  }

  // The scene request that precedes every start.
  void Begin(u32 scene) {
    // Begin drops one reference to the scene file, so each start needs a request of its own.
    MatchMode::AcquireSceneResource(scene);
    MatchMode::Begin(scene);
  }

  // The world file of the fields, loaded under the name: its bytes are the
  // entry's first data word and their count the second.
  void PlaceWorld(const std::string& name) {
    // Uses the fields as they stand at the call. A test that changes world_ afterwards must place
    // the file again.
    const std::vector<u8> bytes = orv::testing::WorldFile(world_);
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()), 4);
    std::copy(bytes.begin(), bytes.end(), Translate<u8>(data));
    Files()[name] = {data, static_cast<u32>(bytes.size())};
  }

  // The manager's entry for the name, or null.
  ResourceEntry* EntryOf(const char* name) {
    // A null answer shows that the last reference is gone, since the manager then no longer has an
    // entry.
    const u32 entry = ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text(name)));
    return entry != 0 ? Translate<ResourceEntry>(entry) : nullptr;
  }

  MatchMode& Scene() { return MatchMode::At(scene_); }
  // The stage scene file as the kind-2 loader leaves it: a table of one
  // model file whose entry names `stage`, registered in the global
  // identifier map unless `registered` is false; `size` is the loaded size.
  void PlaceStageTable(u32 stage, bool registered = true, u32 size = 20) {
    constexpr u32 kStageTableId = 0x5A6E0001;
    // The first word is the count and the entry starts at byte 4: identifier, a zero, the stage
    // scene as its object, and a zero. That makes 20 bytes, the default size.
    const u32 table = image_.Words({1, kStageTableId, 0, stage, 0});
    if (registered) {
      GuestStackFrame result(8);
      // The value is the address of the entry inside the table, which is what the start compares
      // with.
      GlobalIdMap::Insert(result.address(), image_.Words({kStageTableId, table + 4}));
    }
    // Whether or not the construction's request has loaded yet.
    Files()[game_mode::kKindTwoResourceName] = {table, size};
    // The file map serves a load still to come, and the entry is patched for one that has already
    // happened.
    ResourceEntry* e = EntryOf(game_mode::kKindTwoResourceName);
    ASSERT_NE(e, nullptr);
    e->data = table;
    e->size = size;
  }
  // A stage scene whose one item is the stage node's definition.
  u32 StageWithItsNode() {
    const u32 record = loaded_file_test::Zeroed(256);
    Store<u32>(record + NodeList::kRecordNameOffset, 0xBCFDF2D3);
    const u32 item = loaded_file_test::Zeroed(256);
    orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
    const u32 items = AllocateMemory(4);
    Store<u32>(items, item);
    // A node list of one item: the count, then the address of the item array.
    return image_.Words({1, items, 0, 0});
  }

  // A state variable with an integer or string payload.
  void SetVariable(u32 key, u32 payload, s32 type) {
    const u32 node = image_.Reserve(sizeof(StateVariableNode), 4);
    auto* v = Translate<StateVariableNode>(node);
    v->key = key;
    v->value.payload = payload;
    v->value.type = type;
    // A result of 1 means that the node was linked; a second node under the same key would fail
    // here.
    ASSERT_EQ(StateVariableTree::LinkNode(kStateVariableRootSlot, node), 1u);
  }

  // A model in the bound instance list: one material per identifier, each
  // with one stage whose texture is named by that identifier.
  u32 BindInstanceList(std::initializer_list<u32> identifiers) {
    orv::testing::MaterialModelBuilder model(image_);
    std::vector<u32> batches;
    // The vectors grow in step, so index i means the same texture, stage and material as the i-th
    // identifier.
    for (u32 id : identifiers) {
      textures_.push_back(model.Texture(orv::testing::NameWithId(id)));
      stages_.push_back(model.Stage(textures_.back()));
      materials_.push_back(model.Material({stages_.back()}, 1));
      batches.push_back(model.Batch(materials_.back()));
    }
    // Two resources, the second holding the last batch in a child node.
    const u32 last = batches.back();
    // Moving the last batch elsewhere means that a walk stopping at the first resource, or at a
    // resource's top node, would miss the last identifier.
    batches.pop_back();
    const u32 list = model.List(
        {model.Resource({model.MeshNode(batches)}), model.Resource({model.MeshNode({}), model.MeshNode({last})})});
    // Registered as a model table registers its entries: the map's value is
    // the entry, whose third word is the list.
    const u32 entry = image_.Words({game_mode::kBoundInstanceListId, 0, list, 0});
    GuestStackFrame result(8);
    GlobalIdMap::Insert(result.address(), image_.Words({game_mode::kBoundInstanceListId, entry, 0}));
    return list;
  }

  u32 TextureWord(u32 i) { return Translate<MaterialTextureStage>(stages_[i])->texture; }
  u32 BlendMode(u32 i) { return Load<u32>(materials_[i] + kMeshPartBlendModeOffset); }
  u32 ColourTexture(u32 target) { return Translate<RenderTargetSet>(target)->colourTexture; }

  ImageBuilder image_;
  u32 layer_ = 0;
  u32 input_ = 0;
  u32 system_ = 0;
  PlayerSetup* setup_ = nullptr;
  u32 state_ = 0;
  WorldFileFields world_;
  u32 scene_ = 0;
  std::vector<u32> textures_;
  std::vector<u32> stages_;
  std::vector<u32> materials_;
};

TEST_F(MatchModeStartTest, ResetOnAFreshSceneFreesNothingAndLeavesTheResetState) {
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  // Both values differ from what a reset leaves, so the checks below show that it really wrote the
  // sides.
  Scene().firstAction.target = 5;
  Scene().secondDecisionCount = 3;
  ResetGameModeState(scene_);
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  // An equal block count means that the reset neither freed nor allocated on a scene that owns
  // nothing yet.
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
  EXPECT_EQ(Scene().firstSlot, -1);
  EXPECT_EQ(Scene().secondSlot, -1);
  EXPECT_EQ(Scene().shake, MatchZero()) << "the first level float is the camera shake";
  EXPECT_EQ(Scene().flagBytes[0] | Scene().flagBytes[1], 0);
  EXPECT_EQ(Scene().stateWord, 0u);
  EXPECT_EQ(Scene().secondDecisionCount, 0) << "the sides are reset in full";
  EXPECT_EQ(Scene().firstAction.target, -1);
  EXPECT_EQ(Scene().firstAction.ready, 1);
}

TEST_F(MatchModeStartTest, ConstructionLinksTheListenerAtTheHeadAndClearsTheTables) {
  const u32 first_listener = scene_ + offsetof(MatchMode, eventSink);
  ASSERT_EQ(GameListenerListHead(), first_listener);
  EXPECT_EQ(Scene().eventSink.nextListener, 0u) << "the first listener ends the list";

  // Construction over dirty memory: every table starts empty.
  const u32 scene = AllocateMemory(sizeof(MatchMode));
  ASSERT_NE(scene, 0u);
  // Fills the memory with a non-zero pattern, so a field that construction forgets shows up as
  // other than 0.
  tol::memory::Fill(scene, 0xCD, sizeof(MatchMode));
  MatchMode::Construct(scene);
  const MatchMode& s = MatchMode::At(scene);
  const u32 second_listener = scene + offsetof(MatchMode, eventSink);
  EXPECT_EQ(GameListenerListHead(), second_listener) << "the newest listener is the head";
  EXPECT_EQ(s.eventSink.nextListener, first_listener);
  EXPECT_EQ(s.rootState, kGameObjectRestarted) << "the game-object base is built first";
  EXPECT_EQ(s.secondState, kGameObjectRestarted);
  EXPECT_EQ(s.parent, 0u);
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), scene + offsetof(MatchMode, stateMachineComponent));
  for (u32 i = 0; i < kSoundGroupCount; ++i) {
    // Combining the words with a bitwise or gives 0 only if each of them is 0, so one check covers
    // the whole group.
    EXPECT_EQ(s.soundVoices[i] | static_cast<u32>(s.soundCounts[i]) | static_cast<u32>(s.soundCursor[i]), 0u)
        << "sound group " << i;
  }
  for (u32 i = 0; i < kEffectKindCount; ++i) {
    EXPECT_EQ(s.effectArrays[i] | static_cast<u32>(s.effectCounts[i]) | s.effectModelIds[i], 0u) << "effect pool " << i;
  }
  for (u32 i = 0; i < kSpriteCount; ++i) {
    EXPECT_EQ(s.sprites[i], 0u) << "part " << i;
  }
  EXPECT_EQ(s.frameTarget | s.backgroundTarget, 0u);
  EXPECT_EQ(s.backgroundDirty, 0);
  EXPECT_EQ(s.eventSink.classTable, Scene().eventSink.classTable) << "the sink has the class's own table";
  // The word at byte 4 of the sink's table is its event handler; both scenes must reach the same
  // one.
  EXPECT_EQ(Load<u32>(s.eventSink.classTable + 4), Load<u32>(Scene().eventSink.classTable + 4));

  // A destroyed scene leaves the list; the others stay linked.
  MatchMode::DeletingDestructor(scene, 1);
  EXPECT_EQ(GameListenerListHead(), first_listener);
  // The list is now the third scene followed by the fixture's. Destroying the fixture's scene next
  // takes out a listener that is not the head.
  const u32 third = AllocateMemory(sizeof(MatchMode));
  MatchMode::Construct(third);
  // With flag 0 the memory stays allocated, so the test frees it itself further down.
  MatchMode::DeletingDestructor(scene_, 0);
  EXPECT_EQ(GameListenerListHead(), third + offsetof(MatchMode, eventSink));
  EXPECT_EQ(MatchMode::At(third).eventSink.nextListener, 0u) << "the older scene left from the middle";
  MatchMode::DeletingDestructor(third, 1);
  EXPECT_EQ(GameListenerListHead(), 0u);
  FreeMemory(scene_);
  scene_ = 0;
}

// The view's scene draw, through the mode's table, draws the stage: its
// nodes' list walk runs once the stage is shown with a camera. The update
// slot next to it is not the mode's own yet and records its call.
TEST_F(MatchModeStartTest, TheViewsSceneDrawReachesTheStageThroughTheTable) {
  // The stage is drawn when it is marked as shown and has a camera. The camera block is filled
  // with nothing, as its address is all this test needs.
  Scene().stageShown = 1;
  Scene().camera = AllocateMemory(16);
  {
    tol::system::ScopedCallLog log;
    GuestVirtualCall<void>(scene_, child_slot::kSceneDraw);
    // The filter names both the draw and the recording stub of that slot. Seeing the draw alone
    // proves that the table no longer leads to the stub.
    EXPECT_EQ(log.Only({"ObjectLists::DrawAll", "MatchMode +116"}), (std::vector<std::string>{"ObjectLists::DrawAll"}));
  }
  {
    tol::system::ScopedCallLog log;
    GuestVirtualCall<void>(scene_, child_slot::kUpdate);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"MatchMode +112"}));
  }
  FreeMemory(Scene().camera);
  Scene().camera = 0;
}

TEST_F(MatchModeStartTest, PlayerTwosLevelIsItsBaseUnderItsCapAndNeverAboveTwo) {
  struct Row {
    const char* what;
    u8 base;
    u8 cap;
    s32 level;
  };
  // The expected level is the smallest of base, cap and 2, so each row lets a different one of the
  // three decide or covers a zero cap.
  const Row rows[] = {
      {"a base under the cap", 1, 2, 1},
      {"the cap lowers the base", 2, 1, 1},
      {"a zero cap", 2, 0, 0},
      {"base and cap above two", 3, 3, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    world_.settingBytes[5] = row.base;
    world_.settingBytes[6] = row.cap;
    PlaceWorld(kSceneName);
    Begin(scene_);
    EXPECT_EQ(Scene().players[1].level, row.level);
    // The base is kept as the file gives it, even where the level is held lower.
    EXPECT_EQ(Scene().players[1].base, row.base);
    ResetGameModeState(scene_);
  }
}

TEST_F(MatchModeStartTest, BeginRecordsEveryReplacedWordAndResetGivesThemBackTwice) {
  // The first target's identifier comes at both ends, so its texture must be bound twice, the
  // second time in the nested node of the second resource.
  BindInstanceList(
      {game_mode::kTargetATextureId, kOtherTextureId, game_mode::kTargetBTextureId, game_mode::kTargetATextureId});
  const u32 stage = StageWithItsNode();
  PlaceStageTable(stage);
  // The second round starts from what the first reset left, including the array of pairs that is
  // kept for reuse.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Begin(scene_);
    MatchMode& s = Scene();
    ASSERT_NE(s.nodeSet, 0u);
    ASSERT_NE(s.frameTarget, 0u);
    ASSERT_NE(s.backgroundTarget, 0u);
    EXPECT_EQ(TextureWord(0), ColourTexture(s.frameTarget));
    EXPECT_EQ(TextureWord(1), textures_[1]) << "another identifier keeps its texture";
    EXPECT_EQ(TextureWord(2), ColourTexture(s.backgroundTarget));
    EXPECT_EQ(TextureWord(3), ColourTexture(s.frameTarget));
    // Four stages, of which one has an unrelated identifier, leave three replaced textures.
    EXPECT_EQ(s.savedValues.count, 3u);
    // The materials showing a target's texture take blend mode 6.
    EXPECT_EQ(BlendMode(0), 6u);
    EXPECT_EQ(BlendMode(1), 1u);
    EXPECT_EQ(BlendMode(2), 6u);
    EXPECT_EQ(BlendMode(3), 6u);
    EXPECT_NE(s.spriteBank, 0u);
    EXPECT_NE(s.stageNodes.models, 0u) << "the stage is set up from the stage scene";
    // The loaded world is the slot record's board, with room for each cell.
    EXPECT_EQ(s.slotRecord.board, s.nodeSet);
    EXPECT_NE(s.slotRecord.buffer, 0u);
    EXPECT_EQ(s.slotRecord.capacity, orv::testing::WorldCellCount(world_));
    EXPECT_EQ(NodeSet(s.nodeSet).eventSink, s.eventSinkAddress()) << "the world reports to the mode's sink";

    ResetGameModeState(scene_);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(TextureWord(i), textures_[i]) << "stage " << i << " gets the texture of the model back";
    }
    EXPECT_EQ(s.savedValues.count, 0u);
    EXPECT_NE(s.savedValues.pairs, 0u) << "the pairs' array stays for the next game";
    EXPECT_EQ(s.nodeSet, 0u);
    EXPECT_EQ(s.frameTarget | s.backgroundTarget, 0u);
    EXPECT_EQ(s.spriteBank, 0u);
    EXPECT_EQ(s.boundInstanceList, 0u);
    EXPECT_EQ(s.stageScene, 0u);
    EXPECT_EQ(s.stageNodes.models, 0u) << "the stage node is destroyed";
    EXPECT_EQ(s.slotRecord.buffer, 0u);
  }
  // A second reset in a row writes nothing.
  Translate<MaterialTextureStage>(stages_[0])->texture = 0x5555;
  // The list of saved textures is already empty, so the value written by hand must survive.
  ResetGameModeState(scene_);
  EXPECT_EQ(TextureWord(0), 0x5555u);
}

TEST_F(MatchModeStartTest, TheStageSceneIsTheFirstModelFileOfTheRegisteredKindTwoTable) {
  struct Row {
    const char* what;
    bool registered;
    u32 size;
    bool stage;
  };
  // The leading word and the 16-byte entry need 20 bytes; 19 is the largest size that must be
  // refused.
  const Row rows[] = {
      {"a registered table", true, 20, true},
      {"a table the map does not hold", false, 20, false},
      {"a file too short for one entry", true, 19, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The tables of all rows use one identifier, so each row begins with an empty map.
    GlobalIdMap::Construct();
    const u32 stage = StageWithItsNode();
    PlaceStageTable(stage, r.registered, r.size);
    Begin(scene_);
    EXPECT_EQ(Scene().stageScene, r.stage ? stage : 0u);
    EXPECT_EQ(Scene().stageNodes.models != 0u, r.stage) << "the stage node is made from the stored scene";
    ResetGameModeState(scene_);
    EXPECT_EQ(Scene().stageScene, 0u);
  }
}

TEST_F(MatchModeStartTest, AResetGivesBackTheBankWithItsContentOnceAndTheWorldToTheNodeMemory) {
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  Begin(scene_);
  ASSERT_NE(Scene().spriteBank, 0u);
  ASSERT_NE(Translate<SpriteBank>(Scene().spriteBank)->firstBlock, 0u) << "the bank holds its first record block";
  ASSERT_NE(Scene().nodeSet, 0u);
  // Capturing starts after Begin, so messages from the start do not count against the resets.
  orv::testing::ScopedLogCapture log;
  ResetGameModeState(scene_);
  // The second reset must find nothing left to free. A word left standing would show up as a
  // logged error or a lower block count.
  ResetGameModeState(scene_);
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  EXPECT_EQ(Scene().spriteBank, 0u);
  EXPECT_EQ(Scene().nodeSet, 0u);
  // The slot buffer, the bank and its pages, the targets, the pools and the
  // world are all back.
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
  EXPECT_TRUE(log.Messages().empty()) << "nothing was freed twice";
}

TEST_F(MatchModeStartTest, WithoutABoundInstanceListNoTextureIsBound) {
  // With no list registered the swap has nothing to walk, but the targets are made all the same.
  Begin(scene_);
  EXPECT_EQ(Scene().savedValues.count, 0u);
  EXPECT_NE(Scene().frameTarget, 0u);
  ResetGameModeState(scene_);
}

TEST_F(MatchModeStartTest, ANodeSetThatCannotBeBuiltLeavesTheSceneReset) {
  BindInstanceList({game_mode::kTargetATextureId});
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // The cases run in order on one scene and share world_ and the file map, so the later ones undo
  // what the earlier ones changed.
  const Case cases[] = {
      {"a scene file without world data",
       [&] {
         // The file loads, but its object word is 0, so the reader is never asked.
         Files()[kSceneName] = {0, 0};
       }},
      {"a scene file that fails to load", [&] { Files().erase(kSceneName); }},
      {"a world file cut short",
       [&] {
         world_.fileCut = 9;
         PlaceWorld(kSceneName);
       }},
      {"a size word shorter than the file",
       [&] {
         // Takes back the cut of the case before, so that the wrong size is the one fault left.
         world_.fileCut = 0;
         PlaceWorld(kSceneName);
         // The bytes are complete; only the size handed to the reader is 4 too small.
         Files()[kSceneName].data -= 4;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Cleared for each case, so a 1 left by the case before cannot pass for this one.
    Translate<SystemServicesBase>(system_)->statusByte = 0;
    Begin(scene_);
    EXPECT_EQ(Translate<SystemServicesBase>(system_)->statusByte, 1u);
    EXPECT_EQ(Scene().nodeSet, 0u);
    // The targets are made after the node set, so a failed load never gets that far.
    EXPECT_EQ(Scene().frameTarget, 0u);
    EXPECT_EQ(Scene().firstSlot, -1);
    EXPECT_EQ(TextureWord(0), textures_[0]) << "the model keeps its texture";
    EXPECT_EQ(EntryOf(kSceneName), nullptr) << "the request's reference is dropped on failure too";
  }
}

TEST_F(MatchModeStartTest, TheSceneAndTheFixedResourcesAreRequestedByTheirKinds) {
  MatchMode::AcquireSceneResource(scene_);
  struct Row {
    const char* name;
    u32 kind;
  };
  // Of the three, the scene file is requested by the call above and the other two by construction.
  // Each should hold exactly one reference.
  for (const Row& row :
       {Row{kSceneName, 1}, Row{game_mode::kKindTwoResourceName, 2}, Row{game_mode::kBoundResourceName, 5}}) {
    SCOPED_TRACE(row.name);
    const ResourceEntry* entry = EntryOf(row.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, row.kind);
    EXPECT_EQ(entry->refCount, 1u);
    EXPECT_EQ(entry->allocFlag, 0);
  }
  // The sprites can be made without a start, since the bank is created on demand; it is given back
  // straight after.
  EXPECT_EQ(MatchMode::SetUpSprites(scene_), kPartsModel) << "the sprites are looked up on the bound sheet";
  MatchMode::ReleaseSprites(scene_);
}

TEST_F(MatchModeStartTest, BeginDropsTheSceneRequestsReference) {
  MatchMode::AcquireSceneResource(scene_);
  // Two requests stand for a second user of the file, which must keep it after the start has
  // dropped its own reference.
  MatchMode::AcquireSceneResource(scene_);
  MatchMode::Begin(scene_);
  const ResourceEntry* entry = EntryOf(kSceneName);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->refCount, 1u) << "one of the two requests is dropped";
  EXPECT_EQ(entry->state, kResourceLoaded);
  EXPECT_TRUE(Unloads().empty());
  ResetGameModeState(scene_);
  // Drops the reference that was left, and that unloads the file for the first time.
  ResourceManager::Release(layer_, image_.Text(kSceneName));
  EXPECT_EQ(Unloads(), std::vector<std::string>{kSceneName});

  // With the one request the start's release is the last: the scene unloads.
  Begin(scene_);
  EXPECT_EQ(EntryOf(kSceneName), nullptr);
  // The list still holds the unload from above, so the second start adds a second entry.
  EXPECT_EQ(Unloads(), (std::vector<std::string>{kSceneName, kSceneName}));
  ResetGameModeState(scene_);
}

TEST_F(MatchModeStartTest, TheSetupLiesOnTheGameStateObjectsOwnWordsNotOnItsController) {
  // Start-up's values read as a one-player setup without a second pad.
  EXPECT_EQ(setup_->twoPlayers, 0);
  // The setup can name a second pad while the two-player byte is 0. The start goes by the byte, so
  // 99 never becomes a player's controller.
  EXPECT_EQ(setup_->playerTwoController.value(), 99);
  // The controller and the disabled byte are the object's own, apart from the setup.
  Store<u32>(state_ + GameStateObject::kController, 0x12345678);
  Store<u8>(state_ + GameStateObject::kDisabled, 1);
  EXPECT_EQ(setup_->twoPlayers, 0) << "the disabled byte is not the two-player byte";
  // No state variable is set, so the name comes from the setup's default.
  const u32 name = MatchMode::GetSceneName(scene_);
  ASSERT_NE(name, 0u);
  EXPECT_STREQ(Translate<char>(name), kSceneName) << "the default scene name is not the controller's address";
  Begin(scene_);
  // The second slot is -1 although the setup says 99.
  EXPECT_EQ(Scene().secondSlot, -1) << "one player";
  EXPECT_EQ(Scene().firstSlot, 2) << "on the active controller";
}

TEST_F(MatchModeStartTest, PlayersFollowTheStateVariableTheSetupOrTheActiveController) {
  setup_->twoPlayers = 1;
  setup_->playerOneController = 0;
  setup_->playerTwoController = 1;
  // Would be level 3 for one player, with a rate of 1.5. The checks below show that two players do
  // not get it.
  GetOptionBlock().featureBits = 0x4;
  world_.settingBytes[0] = 1;
  PlaceWorld(kSceneName);
  Begin(scene_);
  EXPECT_EQ(Scene().meterTimeRate, game_mode::kDefaultModeFactor) << "two players ignore the options";
  // The file's 1 combined with the mask 0x4 | 0x8 gives 0xD. At level 3 the byte would have been
  // merged away to 0.
  EXPECT_EQ(match_set::Feature(Scene().nodeSet, 0), 0xD) << "as level 2";
  EXPECT_EQ(Scene().firstSlot, 0);
  EXPECT_EQ(Scene().secondSlot, 1);
  EXPECT_EQ(Scene().twoPlayerFlags[0], 1);
  EXPECT_EQ(Scene().players[1].secondPlayer, 1);
  EXPECT_EQ(Scene().players[0].factor, 0.5f);
  ResetGameModeState(scene_);

  // The variable says -1: one player on the active controller, whatever the
  // setup says.
  SetVariable(game_mode::kPlayerTwoControllerVariable, 0xFFFFFFFF, ScriptType::Int);
  // The setup still asks for two players here, so a one-player start proves that the variable goes
  // first.
  Begin(scene_);
  EXPECT_EQ(Scene().firstSlot, 2);
  EXPECT_EQ(Scene().secondSlot, -1);
  EXPECT_EQ(Scene().twoPlayerFlags[0], 0);
  // The file gives 0.5, but the factor is taken up in two-player games alone.
  EXPECT_EQ(Scene().players[0].factor, MatchZero());
  EXPECT_EQ(NodeSet(Scene().nodeSet).loadFlag, 1) << "loaded for one player";
  ResetGameModeState(scene_);
}

// features holds the bytes as the world file has them, expected the same bytes after the start.
// levelA and modeFactor are player one's level and the meter rate.
struct LevelRow {
  const char* name;
  u32 bitsA;
  u8 features[3];
  u8 expected[3];
  s32 levelA;
  f32 modeFactor;
};

class MatchModeLevelTest : public MatchModeStartTest, public ::testing::WithParamInterface<LevelRow> {};

TEST_P(MatchModeLevelTest, TheOptionLevelSetsTheNodeSetsFeatureBitsAndTheLevel) {
  const LevelRow& row = GetParam();
  GetOptionBlock().featureBits = row.bitsA;
  // The first three setting bytes of the file become the node set's three feature bytes.
  for (u32 i = 0; i < 3; ++i) world_.settingBytes[i] = row.features[i];
  PlaceWorld(kSceneName);
  Begin(scene_);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(match_set::Feature(Scene().nodeSet, i), row.expected[i]) << "feature byte F" << i;
  }
  EXPECT_EQ(Scene().players[0].level, row.levelA);
  EXPECT_EQ(Scene().meterTimeRate, row.modeFactor);
  // The same for each row: the fixture's base of 1 lies under the cap of 2, and options do not
  // raise player two.
  EXPECT_EQ(Scene().players[1].level, 1) << "player two: its base, under its cap and 2";
  ResetGameModeState(scene_);
}

// One row per option level, one with two bits set, where the higher wins, and one whose first two
// bytes are zero. Level 3 still expects a player level of 2, the most a player can have.
INSTANTIATE_TEST_SUITE_P(
    Options, MatchModeLevelTest,
    ::testing::Values(
        // Level 0: no feature bits.
        LevelRow{"level0", 0x0, {1, 2, 0x10}, {1, 2, 0x10}, 0, game_mode::kDefaultModeFactor},
        // Level 1: bit 0x4 into the non-zero bytes, and into F2.
        LevelRow{"level1", 0x1, {1, 0, 0}, {5, 0, 4}, 1, game_mode::kDefaultModeFactor},
        // Level 2: 0x4 | 0x8.
        LevelRow{"level2", 0x2, {1, 2, 0}, {0xD, 0xE, 0xC}, 2, game_mode::kLevelTwoFactors[0]},
        // 0x5: level 3 wins; F0's bits move into F1.
        LevelRow{"level3", 0x5, {1, 2, 0}, {0, 0xF, 0xC}, 2, game_mode::kLevelThreeFactors[0]},
        // F0 and F1 zero: F2 unchanged.
        LevelRow{"level3NoBytes", 0x4, {0, 0, 0x20}, {0, 0, 0x20}, 2, game_mode::kLevelThreeFactors[0]}),
    [](const ::testing::TestParamInfo<LevelRow>& info) { return std::string(info.param.name); });

TEST_F(MatchModeStartTest, TheSceneNameVariableGivesACopyAndRaisesTheLevelToTheFloor) {
  const char* chosen = "game:\\stage9.scn";
  // The block begins before its text. The variable's payload is the address of the text, as the
  // scene name lookup reads it.
  const u32 block = ScriptString::CreateFromHostText(chosen);
  ScriptString::AddRefBlock(block);  // the variable's own reference
  SetVariable(NameId(game_mode::kSceneNameVariable), block + ScriptString::kTextOffset, ScriptType::String);
  // The fourth setting byte is the level floor. The options are at level 0, so the 2 checked below
  // can come from the floor alone.
  world_.settingBytes[3] = 2;
  // The world is placed under the chosen name. The default name still has the file from SetUp,
  // whose floor was not raised.
  PlaceWorld(chosen);
  Begin(scene_);
  ASSERT_NE(Scene().sceneNameCopy, 0u);
  EXPECT_STREQ(Translate<char>(Scene().sceneNameCopy), chosen);
  EXPECT_EQ(Scene().players[0].level, 2);
  ResetGameModeState(scene_);
  EXPECT_EQ(Scene().sceneNameCopy, 0u);
}

TEST_F(MatchModeStartTest, FinishResetsAndMarksTheGameFinished) {
  Begin(scene_);
  MatchMode::Finish(scene_);
  EXPECT_EQ(Scene().stateWord, 1u);
  EXPECT_EQ(MaterialFlagByte(), 1);
  EXPECT_EQ(FrameRenderFlagByte(), 0);
  EXPECT_EQ(Scene().nodeSet, 0u);
  // Abandoning after a finish must clear the finished mark and turn both flag bytes round, on a
  // scene that is already reset.
  MatchMode::Abandon(scene_);
  EXPECT_EQ(Scene().stateWord, 0u);
  EXPECT_EQ(MaterialFlagByte(), 0);
  EXPECT_EQ(FrameRenderFlagByte(), 1);
}

TEST_F(MatchModeStartTest, TheDeletingDestructorResetsReleasesAndFreesOnlyWithBitZero) {
  for (u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    // A second scene next to the fixture's, so the fixed resources have two holders and must
    // survive this one's end.
    const u32 scene = AllocateMemory(sizeof(MatchMode));
    MatchMode::Construct(scene);
    const u32 component = scene + offsetof(MatchMode, stateMachineComponent);
    ASSERT_EQ(Load<u32>(StateMachineComponent::kListHead), component);
    Begin(scene);
    // Taken after the start, so the drop in used blocks comes from the destructor.
    HeapStatistics before{};
    AllocatorA().heap.GetStatistics(&before);
    EXPECT_EQ(MatchMode::DeletingDestructor(scene, flags), scene);
    HeapStatistics after{};
    AllocatorA().heap.GetStatistics(&after);
    EXPECT_NE(Load<u32>(StateMachineComponent::kListHead), component) << "the component left the list";
    ASSERT_NE(EntryOf(game_mode::kBoundResourceName), nullptr);
    EXPECT_EQ(EntryOf(game_mode::kBoundResourceName)->refCount, 1u) << "the fixture's scene still holds its reference";
    EXPECT_EQ(EntryOf(game_mode::kKindTwoResourceName)->refCount, 1u);
    // Node set and its members, slot buffer, binder, two targets with their
    // textures and texels, the pairs buffer: all gone; the object too with
    // bit 0.
    EXPECT_LT(after.usedBlocks, before.usedBlocks);
    // With flag 0 the record can still be read, which shows that the reset ran, and the test has
    // to free it.
    if (flags == 0) {
      EXPECT_EQ(Load<u32>(scene + offsetof(MatchMode, nodeSet)), 0u);
      FreeMemory(scene);
    }
  }
  // Forgets the scene file's unloads from the loop, so that the list below shows the fixed
  // resources alone.
  Unloads().clear();
  MatchMode::DeletingDestructor(scene_, 1);
  EXPECT_EQ(EntryOf(game_mode::kBoundResourceName), nullptr) << "the last scene released the fixed resources";
  EXPECT_EQ(EntryOf(game_mode::kKindTwoResourceName), nullptr);
  EXPECT_EQ(Unloads(), (std::vector<std::string>{game_mode::kKindTwoResourceName, game_mode::kBoundResourceName}))
      << "the kind-2 resource first";
  // The destructor freed this memory, so the address must not be used again.
  scene_ = 0;
}

TEST_F(MatchModeStartTest, RumbleEffectsTakeTheirModesAndSixFactorsTheSixthRecordRepeatingTheFifth) {
  // Seven records through the game state's transition step: records 0 to 4
  // take the first five factors in order, record 5 takes record 4's again
  // and record 6 the sixth. Each factor scales the game's rate setting into
  // the hold of both sources; the modes 0, 1, 1, 2, 2, 0, 2 give the start
  // states; each source repeats once and releases over the setting.
  Store<u32>(TransitionState::kRateSetting, 60);
  MatchMode::StartRumbleEffects(scene_);
  const MatchMode& s = Scene();
  // Each hold is the record's factor times the rate of 60: 0.25 gives 15, 0.6 gives 36 for records
  // 4 and 5, and 0.4 gives 24 for record 6.
  const u32 holds[kRumbleRecordCount] = {15, 30, 45, 60, 36, 36, 24};
  // Mode 0 starts in state 0; modes 1 and 2 both start in state 2.
  const u32 states[kRumbleRecordCount] = {0, 2, 2, 2, 2, 0, 2};
  for (u32 i = 0; i < kRumbleRecordCount; ++i) {
    SCOPED_TRACE(i);
    // Both sources of a record get the same values, so they share one set of checks.
    for (const RumbleSource* source : {&s.rumble[i].first, &s.rumble[i].second}) {
      EXPECT_EQ(source->holdFrames, holds[i]);
      EXPECT_EQ(source->attackFrames, states[i]);
      EXPECT_EQ(source->repeatCount, 1);
      EXPECT_EQ(source->releaseFrames, 60u);
    }
  }
}

TEST_F(MatchModeStartTest, VibrationBindsTheRumbleRecordToPlayerOneAndInATwoPlayerSetupToPlayerTwo) {
  auto& input = *Translate<InputManager>(input_);
  const u32 pads[2] = {image_.Reserve(sizeof(InputController)), image_.Reserve(sizeof(InputController))};
  input.controllers[0] = pads[0];
  input.controllers[1] = pads[1];
  setup_->playerOneController = 0;
  setup_->playerTwoController = 1;
  // Record 3 lies three record sizes into the array, and its first source sits at its start.
  const u32 first = scene_ + offsetof(MatchMode, rumble) + 3 * sizeof(RumbleRecord);
  SetPlayerVibration(scene_, 3);
  // These are references, so the second call's effect is seen through the same names.
  const auto& one = Translate<InputController>(pads[0])->vibration[3];
  const auto& two = Translate<InputController>(pads[1])->vibration[3];
  EXPECT_EQ(one.motors[0].envelope, first);
  // The second source follows the first directly, one source size further on.
  EXPECT_EQ(one.motors[1].envelope, first + sizeof(RumbleSource));
  EXPECT_EQ(two.motors[0].envelope, 0u) << "one player: player two's pad is left alone";
  setup_->twoPlayers = 1;
  // The same call again; only the two-player byte has changed, so the second pad's binding is due
  // to that byte.
  SetPlayerVibration(scene_, 3);
  EXPECT_EQ(two.motors[0].envelope, first);
  EXPECT_EQ(two.motors[1].envelope, first + sizeof(RumbleSource));
}

}  // namespace

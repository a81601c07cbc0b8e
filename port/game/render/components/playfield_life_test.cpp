// The playfield mode's construction and destruction with the objects all
// modes share, and its capture target.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/components/pad_rig_test_support.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/ui/ui_layout.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using P = PlayfieldMode;
using tol::system::ScopedCallLog;

// DeleteRecorded is a plain function reached through a guest class table, so it has no fixture to
// write to and uses this pointer instead. SetUp aims it at the fixture's own vector, and as gtest
// builds a new fixture for each test, the list starts empty.
std::vector<u32>* g_deleted = nullptr;
// This sits in slot 0 of a recorded object's table, the slot through which the mode deletes what
// it owns. It notes the address before it frees, so the vector holds the order of the calls. Bit 0
// of the flags asks for the memory back: the callers pass 1 to delete and free in one step.
u32 DeleteRecorded(u32 object, u32 flags) {
  g_deleted->push_back(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}

// The models a vector reached, with the vector's first lane.
std::vector<std::pair<u32, f32>>* g_broadcast = nullptr;
// The vector arrives as a guest address, not as four values, so the first lane is loaded while the
// call runs. Keeping it beside the model shows both who was reached and that the right vector came
// through.
void Broadcast(u32 model, u32 /*options*/, u32 vector) { g_broadcast->push_back({model, Load<f32>(vector)}); }
// Writing to the call log, rather than to a vector of its own, puts the parent's pass in one
// sequence with the list draws, so a test can check which came first.
void ParentFrame(u32 /*parent*/) { tol::system::CallLog::Record("parent +112"); }

// Width and height differ, so a target created with the two swapped fails the size checks.
u32 ScreenWidth(u32) { return 320; }
u32 ScreenHeight(u32) { return 192; }
void Nothing(u32) {}

// Each test runs against its own guest image, a small system services object and a recording GPU.
// Blocks come from two places, and the difference matters: AllocateMemory blocks count in
// UsedBlocks and are handed to the mode to free, while blocks reserved in image_ belong to the
// builder and have to be taken out of the mode's lists before it destroys them.
class PlayfieldLifeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_deleted = &deleted_;
    GpuRecorder::Get().SetRecording(true);
    // Slot constants are byte offsets and a table entry takes four bytes, hence the division by 4.
    // The table ends at the height slot, and each slot not named below does nothing when called.
    std::vector<u32> slots(system_slot::kGetScreenHeight / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&ScreenWidth>);
    slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&ScreenHeight>);
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  }
  void TearDown() override {
    // The services object lives in this test's image, so the global pointer to it is cleared
    // before the base class tears the fixture down.
    SystemServicesInstance() = 0;
    GpuRecorder::Get().SetRecording(false);
    GuestTest::TearDown();
  }
  // This counts blocks, not bytes. A test takes the count before and after a step: a leaked block
  // leaves it higher.
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().heap.GetStatistics(&s);
    return s.usedBlocks;
  }
  static u32 Made(const char* name) { return static_cast<u32>(GpuRecorder::Get().CallsNamed(name).size()); }

  // An object from the heap whose deletion is recorded, linked at the head
  // of the lists when given.
  u32 Recorded(u32 size, ObjectLists* lists = nullptr) {
    // The table is built on first use and shared by the test's later objects. Slots 1 to 3 do
    // nothing, so of its operations only the deletion leaves a trace.
    if (table_ == 0) {
      std::vector<u32> slots(4, ImageBuilder::Bind(GuestEntry<&Nothing>));
      slots[0] = ImageBuilder::Bind(GuestEntry<&DeleteRecorded>);
      table_ = image_.DispatchTable(slots);
    }
    const u32 object = AllocateMemory(size);
    tol::memory::Fill(object, 0, size);
    Store<u32>(object, table_);
    if (lists != nullptr) {
      // The word at +40 is the link to the next model. It takes the old head before the object
      // becomes the head; the other way round the object would link to itself and the rest of the
      // list would be lost.
      Store<u32>(object + 40, lists->models);
      lists->models = object;
    }
    return object;
  }

  // The two-player layout in the layout tree.
  UiLayout& Layout() {
    const u32 at = image_.Reserve(sizeof(UiLayout), 4);
    UiLayout& l = *Translate<UiLayout>(at);
    l.identifier = P::kTwoPlayerLayout;
    // The root is a global and this layout is the whole tree, so a lookup by the two-player
    // identifier has one candidate. The test that calls this sets the root back to 0 when a pass
    // ends.
    UiLayoutTreeRoot() = at;
    return l;
  }
  // A model of the heap owned by the lists, hidden.
  static u32 ModelIn(ObjectLists* lists) {
    const u32 model = AllocateMemory(sizeof(ModelObject));
    tol::memory::Fill(model, 0, sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    // Starting hidden matters to the tests that show the playfield: a shown flag seen later must
    // have been set by the mode. The list owns the model, so the mode's own cleanup frees it and
    // the caller must not.
    ModelObject::Hide(model);
    ObjectChain::PushFront(lists->modelsHead(), model);
    return model;
  }
  // The six slots lie one after another, kSlotSize bytes apart, so slot 2 starts at kSlots + 2 *
  // kSlotSize.
  static ModelSlot& SlotOf(u32 mode, u32 slot) { return ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize); }
  static u32 FlagsOf(u32 model) { return ModelObject::At(model).flags; }
  // Pieces of the kinds on the board (zeroed beam-piece blocks), their
  // draw bytes set to `drawn`.
  std::vector<u32> Pieces(u32 mode, const std::vector<u32>& kinds, u8 drawn) {
    Board& board = Board::At(mode + P::kBoard);
    const u32 array = image_.Reserve(4 * static_cast<u32>(kinds.size()), 4);
    std::vector<u32> pieces;
    for (u32 i = 0; i < kinds.size(); ++i) {
      const u32 piece = image_.Reserve(sizeof(BeamPiece), 16);
      BoardPiece::At(piece).kind = kinds[i];
      BeamPiece::At(piece).drawEnabled = drawn;
      Store<u32>(array + 4 * i, piece);
      pieces.push_back(piece);
    }
    board.piecesBegin = array;
    // The end points one past the last entry. For five kinds the array takes 20 bytes and the end
    // is the begin plus 20, with one four-byte guest address per piece.
    board.piecesEnd = array + 4 * static_cast<u32>(kinds.size());
    return pieces;
  }
  // Takes the board's borrowed pieces back before the mode destroys them.
  static void ForgetPieces(u32 mode) {
    Board& board = Board::At(mode + P::kBoard);
    // Destruct frees the array at piecesBegin when it is not 0, and this array was reserved in the
    // image instead of the heap. Two zeros also make an empty range, so no loop over the pieces
    // visits them.
    board.piecesBegin = 0;
    board.piecesEnd = 0;
  }

  ImageBuilder image_;
  std::vector<u32> deleted_;
  u32 table_ = 0;
};

TEST_F(PlayfieldLifeTest, ModesShareTheShadersAndEachReplacesThePool) {
  const u32 start = UsedBlocks();
  const u32 first = AllocateMemory(P::kSize);
  P::Construct(first);
  const u32 pixel = P::PixelShader();
  const u32 vertex = P::VertexShader();
  const u32 first_pool = P::ItemPool();
  ASSERT_NE(pixel, 0u);
  ASSERT_NE(vertex, 0u);
  ASSERT_NE(first_pool, 0u);
  // The pool object starts with its four-byte class table, so the pool itself is found at +4.
  const RenderItemPool& pool = *Translate<RenderItemPool>(first_pool + 4);
  EXPECT_EQ(pool.capacity, P::kItemPoolCapacity);
  const u32 with_one = UsedBlocks();

  const u32 second = AllocateMemory(P::kSize);
  P::Construct(second);
  EXPECT_EQ(P::PixelShader(), pixel);
  EXPECT_EQ(P::VertexShader(), vertex);
  EXPECT_EQ(Made("GpuCreatePixelShader"), 1u);
  EXPECT_EQ(Made("GpuCreateVertexShader"), 1u);
  EXPECT_NE(P::ItemPool(), 0u);
  // Constructing the second mode deletes the old pool and allocates an equal one, which cancels
  // out, and creates no shader. What is left is the block allocated for the mode itself, hence
  // plus one.
  EXPECT_EQ(UsedBlocks(), with_one + 1) << "only the second mode's block is new: the first pool went";

  // Slot 0 with flag 1 destroys the mode and frees its block. The shared handles carry no count of
  // modes: the second mode's destruction zeroes them while the first still exists, and the first
  // then finds nothing left to release.
  GuestVirtualCall<void>(second, 0, 1u);
  EXPECT_EQ(P::PixelShader(), 0u);
  EXPECT_EQ(P::VertexShader(), 0u);
  EXPECT_EQ(P::ItemPool(), 0u);
  EXPECT_EQ(Made("GpuResource::Release"), 2u);
  GuestVirtualCall<void>(first, 0, 1u);
  EXPECT_EQ(Made("GpuResource::Release"), 2u) << "nothing is released twice";
  EXPECT_EQ(UsedBlocks(), start);
}

TEST_F(PlayfieldLifeTest, AConstructedModeStartsEmptyWithChargingSlots) {
  const u32 mode = AllocateMemory(P::kSize);
  // The block is filled with a nonzero pattern so that a zero read below must have been written by
  // Construct and cannot be what the heap happened to hold.
  tol::memory::Fill(mode, 0xA5, P::kSize);
  P::Construct(mode);
  EXPECT_EQ(Load<u32>(mode), P::ClassTable());
  const GameObject& o = GameObject::At(mode);
  EXPECT_EQ(o.state, kGameObjectRestarted);
  EXPECT_EQ(o.parent, 0u);
  for (u32 slot = 0; slot < 6; ++slot) {
    const ModelSlot& s = ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize);
    // The lock is the one field that ModelSlot::Init sets to something other than zero, so it is
    // checked apart from the empty ones.
    EXPECT_EQ(s.locked, 1) << slot;
    EXPECT_EQ(s.count, 0u) << slot;
    EXPECT_EQ(s.model, 0u) << slot;
  }
  for (u32 offset : {P::kCamera, P::kRenderTarget, P::kTwoPlayers, P::kActivePlayer, P::kEffectObjects}) {
    EXPECT_EQ(Load<u32>(mode + offset), 0u) << offset;
  }
  EXPECT_EQ(ObjectSounds::Enabled(mode), 0);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, TheCaptureTargetHasTheScreensSizeAndIsMadeAnew) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  // The count is taken after construction, so the mode's block, the pool and the like are already
  // in it and the comparisons below see the render target alone.
  const u32 start = UsedBlocks();
  P::CreateRenderTarget(mode);
  const u32 target = Load<u32>(mode + P::kRenderTarget);
  ASSERT_NE(target, 0u);
  const RenderTargetSet& set = *Translate<RenderTargetSet>(target);
  EXPECT_EQ(set.width, 320u);
  EXPECT_EQ(set.height, 192u);
  EXPECT_EQ(set.colourFormat, P::kTargetColourFormat);
  EXPECT_EQ(set.depthFormat, P::kTargetDepthFormat);
  const u32 with_one = UsedBlocks();
  P::CreateRenderTarget(mode);
  EXPECT_NE(Load<u32>(mode + P::kRenderTarget), 0u);
  EXPECT_EQ(UsedBlocks(), with_one) << "the first set is freed before the second is made";
  P::ReleaseRenderTarget(mode);
  EXPECT_EQ(Load<u32>(mode + P::kRenderTarget), 0u);
  // The first release zeroed the field, so this one finds no set and does nothing. The block count
  // that follows would show a set freed badly or not at all.
  P::ReleaseRenderTarget(mode);
  EXPECT_EQ(UsedBlocks(), start);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, UnloadingDeletesTheCameraTheModelsAndTheTargetOnce) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  const u32 start = UsedBlocks();
  // Any heap object with a table will do as the camera here, as Unload just calls its slot 0. It
  // is deleted directly through the mode's field, not through a list.
  const u32 camera = Recorded(64);
  Store<u32>(mode + P::kCamera, camera);
  P::CreateRenderTarget(mode);
  // Begin is not called, so the running flag is set by hand. Unload clears it only on the path
  // where a render target exists, which is why the target is made first.
  P::Running() = 1;
  u32 models[6];
  for (u32 slot = 0; slot < 6; ++slot) {
    ModelSlot& s = ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize);
    models[slot] = Recorded(64, &s.objects);
    s.model = models[slot];
  }
  const u32 effect = Recorded(64, Translate<ObjectLists>(mode + P::kExtraModels));
  // The effect model is owned by the list; this word, the second of three, merely refers to it.
  // Unload zeroes the words and deletes through the list, so the model must appear once in the
  // record.
  Store<u32>(mode + P::kEffectObjects + 4, effect);
  BoardField& field = *BoardField::At(mode + P::kSceneGroup);
  const u32 main_model = Recorded(64, &field.lists);
  // Two fields of the scene group refer to one model that its list owns. The record below must
  // hold it once, and both fields must end up at 0.
  field.modelA = main_model;
  field.markerModel[0] = main_model;

  P::Unload(mode);
  // The scene group goes first, then the slots in the order 0, 2, 1, 3, 5, 4, then the effect and
  // last the camera. The array is indexed by slot, so models[2] stands before models[1]. The board
  // adds nothing, having been given no model.
  EXPECT_EQ(deleted_, (std::vector<u32>{main_model, models[0], models[2], models[1], models[3], models[5], models[4],
                                        effect, camera}));
  EXPECT_EQ(field.modelA, 0u) << "the scene group keeps no model it destroyed";
  EXPECT_EQ(field.markerModel[0], 0u);
  EXPECT_EQ(Load<u32>(mode + P::kCamera), 0u);
  EXPECT_EQ(Load<u32>(mode + P::kRenderTarget), 0u);
  EXPECT_EQ(P::Running(), 0);
  for (u32 slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(ModelSlot::At(mode + P::kSlots + slot * P::kSlotSize).model, 0u) << slot;
  }
  EXPECT_EQ(Load<u32>(mode + P::kEffectObjects + 4), 0u);
  EXPECT_EQ(UsedBlocks(), start);

  deleted_.clear();
  P::Unload(mode);
  EXPECT_TRUE(deleted_.empty()) << "a second unload deletes nothing";
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, BeginningAMatchMakesTheTargetAndSetsUpTheSoundBank) {
  // No layout is put in the tree here, so the two-player pass checks that the target and the
  // sounds are set up whether or not the layout is there to activate.
  for (u8 two_players : {u8{0}, u8{1}}) {
    SCOPED_TRACE(int{two_players});
    const u32 mode = AllocateMemory(P::kSize);
    P::Construct(mode);
    Store<u8>(mode + P::kTwoPlayers, two_players);
    P::Begin(mode);
    EXPECT_NE(Load<u32>(mode + P::kRenderTarget), 0u);
    EXPECT_EQ(ObjectSounds::Enabled(mode), 1);
    EXPECT_NE(ObjectSounds::Channels(mode).voices[0], 0u);
    // The render target is given back by Unload; Destruct does not touch it. A mode that has begun
    // therefore needs both calls, in this order, or its target stays allocated.
    P::Unload(mode);
    GuestVirtualCall<void>(mode, 0, 1u);
  }
}

TEST_F(PlayfieldLifeTest, DestructionGivesBackTheListsFromTheEffectModelsToTheSceneGroup) {
  const u32 start = UsedBlocks();
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  std::vector<u32> expected;
  expected.push_back(Recorded(64, Translate<ObjectLists>(mode + P::kExtraModels)));
  // The test and the decrement are one step, so the body sees 5 down to 0 and the unsigned counter
  // is never compared after wrapping.
  for (u32 slot = 6; slot-- > 0;) {
    expected.push_back(Recorded(64, &SlotOf(mode, slot).objects));
  }
  expected.push_back(Recorded(64, &Board::At(mode + P::kBoard).models));
  expected.push_back(Recorded(64, &BoardField::At(mode + P::kSceneGroup)->lists));
  // This array comes from the heap because Destruct really frees it. The end stays at 0, as no
  // pieces are stored: destruction gives back the array's storage and does not walk its entries.
  Board::At(mode + P::kBoard).piecesBegin = AllocateMemory(16);
  GuestVirtualCall<void>(mode, 0, 1u);
  EXPECT_EQ(deleted_, expected) << "the effect models, slots 5 to 0, the board, the scene group";
  EXPECT_EQ(UsedBlocks(), start) << "the piece array's storage is freed too";
}

TEST_F(PlayfieldLifeTest, ActivationTakesThePlayersBeginsAndDeactivationEndsTheMatch) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two);
    const u32 start = UsedBlocks();
    UiLayout& layout = Layout();
    const u32 mode = AllocateMemory(P::kSize);
    P::Construct(mode);
    pad_rig_test::PadRig rig(image_, mode, two);
    rig.setup().playerOneController = 2;
    rig.setup().playerTwoController = 3;
    // Both bytes start at the opposite of what activation leaves, so the checks below can tell a
    // write from a value that was right already.
    Store<u8>(mode + P::kSlotRecordsAttached, 0);
    Store<u8>(mode + P::kHiddenFlag, 1);

    // The attached slot is the mode's Initialise: playfield_mode.cpp asserts that the two offsets
    // are equal. Going through the table also tests the entry placed there.
    GuestVirtualCall<void>(mode, child_slot::kAttached);
    const u32 camera = Load<u32>(mode + P::kCamera);
    ASSERT_NE(camera, 0u);
    EXPECT_EQ(Load<u32>(camera), GameCamera::ClassTable()) << "the mode camera is a game camera";
    EXPECT_EQ(Load<u8>(mode + P::kSlotRecordsAttached), 1);
    EXPECT_EQ(Load<u8>(mode + P::kTwoPlayers), two ? 1 : 0);
    EXPECT_EQ(Load<u8>(mode + P::kPlayerLayer), 2);
    EXPECT_EQ(Load<u8>(mode + P::kPlayerLayer + 1), two ? 3 : 0) << "the second layer only with two players";
    EXPECT_EQ(Load<u8>(mode + P::kHiddenFlag), 0);
    EXPECT_EQ(P::Running(), 1);
    EXPECT_NE(Load<u32>(mode + P::kRenderTarget), 0u) << "Begin ran through the class table";
    EXPECT_EQ(ObjectSounds::Enabled(mode), 1);
    EXPECT_EQ(layout.active, two ? 1 : 0) << "the two-player layout only with two players";

    // The game state's detach with its notice: the unload, then the leave.
    const u32 scene_camera = AllocateMemory(kGameCameraSize);
    GameCamera::Construct(scene_camera);
    Store<u32>(mode + P::kSceneCamera, scene_camera);
    GuestVirtualCall<void>(mode, child_slot::kDetachNotice);
    EXPECT_EQ(Load<u32>(mode + P::kSceneCamera), 0u) << "the scene camera went with the scene's models";
    // Unload zeroes the mode's reference to the scene camera without deleting it, since something
    // else owns that camera. The test is the owner here, so it frees the block itself, and the
    // block count at the end of the pass depends on it.
    FreeMemory(scene_camera);
    GuestVirtualCall<void>(mode, child_slot::kDetached);
    EXPECT_EQ(Load<u32>(mode + P::kCamera), 0u) << "the camera is deleted";
    EXPECT_EQ(Load<u32>(mode + P::kRenderTarget), 0u);
    EXPECT_EQ(P::Running(), 0);
    EXPECT_EQ(Load<u8>(mode + P::kSlotRecordsAttached), 0);
    EXPECT_EQ(Load<u8>(mode + P::kTurnSoundMuted), two ? 1 : 0);
    EXPECT_EQ(layout.active, 0);
    EXPECT_EQ(GetActiveCamera(), ViewSlots::kDefaultCamera) << "no freed scene camera: the default one draws";
    GuestVirtualCall<void>(mode, 0, 1u);
    EXPECT_EQ(UsedBlocks(), start) << "the camera, the target, the sound bank and the pool went";
    UiLayoutTreeRoot() = 0;
  }
}

TEST_F(PlayfieldLifeTest, ShowingAndHidingThePlayfieldSwitchesTheSlotsPiecesCameraAndEffects) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two);
    const u32 mode = AllocateMemory(P::kSize);
    P::Construct(mode);
    pad_rig_test::PadRig rig(image_, mode, two);
    GuestVirtualCall<void>(mode, child_slot::kAttached);
    u32 models[6];
    for (u32 slot = 0; slot < 6; ++slot) {
      models[slot] = ModelIn(&SlotOf(mode, slot).objects);
      SlotOf(mode, slot).model = models[slot];
    }
    const u32 effect = ModelIn(Translate<ObjectLists>(mode + P::kExtraModels));
    Store<u32>(mode + P::kEffectObjects + 8, effect);
    // The three kinds that are to be drawn come first, so the checks can split the pieces at index
    // 3. The draw bytes start at 0, which makes a 1 the work of showing the playfield.
    const std::vector<u32> pieces = Pieces(mode, {0, 1, 12, 2, 7}, 0);
    P::TimeLimit() = 42.5f;
    Store<u8>(mode + P::kHiddenSuppress, 1);
    Store<u8>(mode + P::kExtraModelsHidden, 1);
    const u32 camera = Load<u32>(mode + P::kCamera);

    GuestVirtualCall<void>(mode, playfield_slot::kShowPlayfield);
    for (u32 slot = 0; slot < 6; ++slot) {
      // Slots 0 to 2 are shown in both passes and slots 3 to 5 only with two players. Slot 4, for
      // example, stays hidden in the first pass and is shown in the second.
      const bool shown = slot < 3 || two;
      EXPECT_EQ(FlagsOf(models[slot]) & model_flag::kShown, shown ? model_flag::kShown : 0u) << slot;
    }
    EXPECT_EQ(FlagsOf(effect) & model_flag::kShown, model_flag::kShown);
    EXPECT_EQ(Load<u8>(mode + P::kExtraModelsHidden), 0);
    EXPECT_EQ(Load<u8>(mode + P::kHiddenSuppress), 0);
    EXPECT_EQ(Load<f32>(mode + P::kShowClock), 42.5f);
    EXPECT_EQ(Load<u8>(mode + P::kTurnSoundOn), two ? 1 : 0) << "the turn is reset with two players";
    for (u32 i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(BeamPiece::At(pieces[i]).drawEnabled, i < 3 ? 1 : 0) << "kinds 0, 1 and 12 only: " << i;
    }
    EXPECT_EQ(GetActiveCamera(), camera) << "the mode camera draws";
    const GameCamera& g = GameCamera::At(camera);
    EXPECT_EQ(f32{g.base.nearPlane}, playfield::kShowNear) << "it took the view it replaced";
    EXPECT_EQ(f32{g.base.farPlane}, playfield::kShowFar);

    GuestVirtualCall<void>(mode, playfield_slot::kDisablePieces);
    EXPECT_EQ(Load<u8>(mode + P::kHiddenSuppress), 1);
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(BeamPiece::At(pieces[i]).drawEnabled, 0) << i;
    }

    P::HidePlayfield(mode);
    for (u32 slot = 0; slot < 6; ++slot) {
      // Masking both flags and comparing with one of them checks two things at once: the shown
      // flag has gone and the snap flag has been set.
      EXPECT_EQ(FlagsOf(models[slot]) & (model_flag::kShown | model_flag::kSnapPending), model_flag::kSnapPending)
          << slot;
    }
    EXPECT_EQ(g.panHold, 1);
    EXPECT_EQ(Load<u8>(mode + P::kSlotRecordsAttached), 0);
    EXPECT_EQ(Load<u8>(mode + P::kExtraModelsHidden), 1);

    ForgetPieces(mode);
    // No detach notice comes before this, unlike in the activation test, so the slots are emptied
    // by the leave operation itself.
    GuestVirtualCall<void>(mode, child_slot::kDetached);
    for (u32 slot = 0; slot < 6; ++slot) {
      EXPECT_EQ(SlotOf(mode, slot).model, 0u) << slot;
    }
    GuestVirtualCall<void>(mode, 0, 1u);
  }
}

TEST_F(PlayfieldLifeTest, WithoutACameraTheViewFloatsAndHidingWriteOnlyTheMode) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  // The two sources are globals and hold different values, so a mix-up of the first and second
  // float would show.
  P::ViewFloatSource(0) = 0.25f;
  P::ViewFloatSource(1) = 0.5f;
  P::ApplyViewFloats(mode);
  EXPECT_EQ(Load<f32>(mode + P::kViewFloatA), 0.25f);
  EXPECT_EQ(Load<f32>(mode + P::kViewFloatB), 0.5f);
  EXPECT_EQ(Load<f32>(mode + P::kViewFloatC), playfield::kViewConstant);
  P::HidePlayfield(mode);
  EXPECT_EQ(Load<u8>(mode + P::kExtraModelsHidden), 1);

  // The camera must be a heap block, because Unload deletes it through slot 0 with the flag that
  // frees the memory. Destruct does not look at the field, so Unload is called before it below.
  const u32 camera = AllocateMemory(kGameCameraSize);
  GameCamera::Construct(camera);
  Store<u32>(mode + P::kCamera, camera);
  P::ApplyViewFloats(mode);
  const GameCamera& g = GameCamera::At(camera);
  EXPECT_EQ(f32{g.viewFloats[0]}, 0.25f);
  EXPECT_EQ(f32{g.viewFloats[1]}, 0.5f);
  EXPECT_EQ(f32{g.viewFloats[2]}, playfield::kViewConstant);
  P::Unload(mode);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, StartingAMatchClearsTheRootAndTheTurnState) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  GameObject& o = GameObject::At(mode);
  o.state = kGameObjectRestarted;
  o.rootFlag = 1;
  for (u32 offset :
       {P::kMatchBytes, P::kMatchBytes + 1, P::kMatchByte, P::kTurnLocked, P::kTurnSoundOn, P::kTurnSoundMuted}) {
    // Each field is first given a nonzero value, here and in the stores below, because
    // construction already leaves the mode zeroed and a start that cleared nothing would otherwise
    // pass.
    Store<u8>(mode + offset, 1);
  }
  Store<u32>(mode + P::kActivePlayer, 1);
  Store<u32>(mode + P::kMatchWord, 77);
  Store<f32>(mode + P::kTurnClock, 3.0f);
  Store<f32>(mode + P::kMatchFloat, 4.0f);
  GuestVirtualCall<void>(mode, playfield_slot::kStartMatch);
  EXPECT_EQ(o.state, kGameObjectCleared);
  EXPECT_EQ(o.rootFlag, 0);
  for (u32 offset :
       {P::kMatchBytes, P::kMatchBytes + 1, P::kMatchByte, P::kTurnLocked, P::kTurnSoundOn, P::kTurnSoundMuted}) {
    EXPECT_EQ(Load<u8>(mode + offset), 0) << offset;
  }
  EXPECT_EQ(Load<u32>(mode + P::kActivePlayer), 0u);
  EXPECT_EQ(Load<u32>(mode + P::kMatchWord), 0u);
  EXPECT_EQ(Load<f32>(mode + P::kTurnClock), 0.0f);
  EXPECT_EQ(Load<f32>(mode + P::kMatchFloat), 0.0f);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, BindingTheStateMachineTakesTheGameDataTableOnlyWhenItIsThere) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  // Without a table the call answers 0 and leaves both record fields at 0, yet it still gives the
  // component its owner and its name.
  EXPECT_EQ(GuestVirtualCall<u32>(mode, playfield_slot::kBindStateMachine), 0u) << "no table: no record";
  const GameObject& o = GameObject::At(mode);
  EXPECT_EQ(o.recordTable, 0u);
  EXPECT_EQ(o.currentRecord, 0u);
  EXPECT_EQ(o.component.owner, mode);
  EXPECT_STREQ(o.component.name, "Playfield");

  // The record is placed at index 3, behind records of another kind, so that binding has to find
  // it by kind and cannot simply take the first.
  P::StateRecords()[3].kind = static_cast<u32>(P::kFirstStateRecord);
  P::StateRecordTableWord() = 1;
  const u32 state = GuestVirtualCall<u32>(mode, playfield_slot::kBindStateMachine);
  EXPECT_NE(state, 0u) << "the state of record 17 is made";
  EXPECT_EQ(o.currentRecord, tol::memory::HostToGuest(&P::StateRecords()[3]));
  // With this kind back at 0, the search in the next part can no longer stop at record 3.
  P::StateRecords()[3].kind = 0;

  // The least table the title's image carries: the word, and the root
  // record first. The machine is bound to its state, and a state that
  // returns to the root record finds that record again.
  P::StateRecords()[0].kind = static_cast<u32>(P::kFirstStateRecord);
  // The record names its own kind as the next one. Returning to the record therefore searches for
  // kind 17 and arrives at record 0 again, which is what the last checks look for.
  P::StateRecords()[0].nextKind = static_cast<u32>(P::kFirstStateRecord);
  const u32 root = GuestVirtualCall<u32>(mode, playfield_slot::kBindStateMachine);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(Load<u32>(root + 4), 17u) << "a state of the root record's kind";
  EXPECT_EQ(o.recordTable, P::kStateRecordTable);
  EXPECT_EQ(o.currentRecord, P::kStateRecordTable + kStateRecordTableHeader);
  // Binding leaves the new state waiting; the machine takes it as its top state when the flags are
  // processed, so this has to run before the top is checked.
  StateMachineComponent::ProcessFlags(GameObject::ComponentOf(mode));
  EXPECT_EQ(o.component.top, root) << "and it is the machine's state";
  PlayfieldState::ReturnToRecord(root);
  ASSERT_NE(o.component.pending, 0u) << "the root record's state replaces the current one";
  EXPECT_EQ(Load<u32>(o.component.pending + 4), 17u);
  EXPECT_EQ(o.currentRecord, P::kStateRecordTable + kStateRecordTableHeader);
  // The word and the records are globals, so they are emptied for whoever binds a machine next.
  P::StateRecordTableWord() = 0;
  P::StateRecords()[0] = StateRecord{};
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, TheDrawStepCapturesIntoItsTargetOnlyWhenItHasOne) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  // One model in the first slot's list gives the log a DrawNodeChildren entry right after the
  // first list's draw, which marks where a pass over the scene begins.
  ModelIn(&SlotOf(mode, 0).objects);
  P::OverlayView() = image_.Reserve(16);
  P::OverlayDrawByte() = 1;
  // The overlay pass turns alpha testing off and on again around its items.
  const std::vector<std::string> names = {"ObjectLists::DrawAll", "GpuSetAlphaTestEnable", "DrawTextureFullScreen 0",
                                          "DrawNodeChildren"};
  // The slots' six lists (one model in the first), the board's and the
  // scene group's.
  std::vector<std::string> scene = {"ObjectLists::DrawAll", "DrawNodeChildren"};
  // Seven more lists follow the one with the model: five slots, the board and the scene group. A
  // pass over the scene therefore logs eight list draws.
  for (u32 i = 0; i < 7; ++i) {
    scene.push_back("ObjectLists::DrawAll");
  }
  {
    ScopedCallLog log;
    GpuRecorder::Get().ClearCalls();
    P::Draw(mode);
    std::vector<std::string> expected = scene;
    expected.push_back("ObjectLists::DrawAll");  // the effect models
    EXPECT_EQ(log.Only(names), expected);
    EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetColorWriteMask").empty()) << "no capture without a target";
  }
  EXPECT_EQ(P::OverlayDrawByte(), 1) << "the overlay-draw byte is restored";

  P::CreateRenderTarget(mode);
  const u32 target = Load<u32>(mode + P::kRenderTarget);
  const u32 former = AllocateMemory(kRenderTargetSetSize);
  // The former set has another size and its own surfaces, so the surface list below can tell it
  // from the capture target and show that the capture puts it back.
  RenderTargetSet::Create(former, 64, 32, 0, 1, 1, 1, 1, 0, 0, 0, P::kTargetColourFormat, P::kTargetDepthFormat);
  CurrentRenderTargetSet() = former;
  // The captured picture shown in view 0: a layout over the whole screen and
  // a capture target to take it from.
  const u32 layout = AllocateMemory(16);
  for (u32 k = 0; k < 4; ++k) Store<f32>(layout + 4 * k, k < 2 ? 0.0f : 1.0f);
  ViewRect(0) = layout;
  FrameRenderer::CaptureTarget() = former;
  {
    ScopedCallLog log;
    GpuRecorder::Get().ClearCalls();
    P::Draw(mode);
    std::vector<std::string> expected = scene;
    expected.push_back("GpuSetAlphaTestEnable");
    expected.push_back("GpuSetAlphaTestEnable");
    // The full-screen draw turns alpha testing off as well.
    expected.push_back("DrawTextureFullScreen 0");
    expected.push_back("GpuSetAlphaTestEnable");
    expected.push_back("GpuSetAlphaTestEnable");
    // The scene appears twice: the first pass goes into the capture target, the second into the
    // former set. The effect models are drawn once, after the second pass.
    expected.insert(expected.end(), scene.begin(), scene.end());
    expected.push_back("ObjectLists::DrawAll");
    EXPECT_EQ(log.Only(names), expected);
    const auto targets = GpuRecorder::Get().CallsNamed("GpuSetRenderTarget");
    const RenderTargetSet& t = *Translate<RenderTargetSet>(target);
    const RenderTargetSet& f = *Translate<RenderTargetSet>(former);
    // Argument 2 of each call is the surface being bound, and a 0 marks a set being ended, so four
    // entries describe the whole switch to the target and back.
    std::vector<u64> surfaces;
    for (const GpuCall& call : targets) {
      surfaces.push_back(call.args[2]);
    }
    EXPECT_EQ(surfaces, (std::vector<u64>{0, t.colourSurface, 0, f.colourSurface}))
        << "the former set ends, the capture target is drawn into and ends, the former set begins again";
    const auto masks = GpuRecorder::Get().CallsNamed("GpuSetColorWriteMask");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].args[1], 15u);
    const auto textures = GpuRecorder::Get().CallsNamed("GpuSetTexture");
    ASSERT_EQ(textures.size(), 4u)
        << "the full-screen draw's sampler 0 bound and unbound, then the target's two textures on stages 0 and 1";
    EXPECT_EQ(textures[0].args[1], 0u);
    EXPECT_EQ(textures[1].args[1], 0u);
    EXPECT_EQ(textures[1].args[2], 0u);
    EXPECT_EQ(textures[2].args[1], 0u);
    EXPECT_EQ(textures[3].args[1], 1u);
  }
  EXPECT_EQ(CurrentRenderTargetSet(), former) << "the former set is pending again";
  EXPECT_EQ(P::CaptureByte(), 0);
  // The former set is the test's own. The global lets go of it first, then its surfaces are
  // released, and the block that holds their handles is freed last.
  CurrentRenderTargetSet() = 0;
  RenderTargetSet::ReleaseSurfaces(former);
  FreeMemory(former);
  P::OverlayView() = 0;
  P::Unload(mode);
  GuestVirtualCall<void>(mode, 0, 1u);
}

TEST_F(PlayfieldLifeTest, TheFramesVectorReachesEveryListInOrderAndTheShadowPassDrawsSimply) {
  const u32 mode = AllocateMemory(P::kSize);
  P::Construct(mode);
  std::vector<std::pair<u32, f32>> reached;
  g_broadcast = &reached;
  const u32 table = image_.DispatchTable(
      {ImageBuilder::Bind(GuestEntry<&DeleteRecorded>), ImageBuilder::Bind(GuestEntry<&Broadcast>)});
  auto model_in = [&](ObjectLists* lists) {
    // These models are image objects, not heap blocks, so the mode may call them but must not
    // delete them; the lists are emptied at the end of the test for that reason.
    const u32 model = image_.Object(table, sizeof(ModelObject));
    ObjectChain::PushFront(lists->modelsHead(), model);
    return model;
  };
  BoardField& field = *BoardField::At(mode + P::kSceneGroup);
  std::vector<u32> expected;
  expected.push_back(model_in(Translate<ObjectLists>(mode + P::kExtraModels)));
  // The vector visits the slots in the same order in which Unload destroys them. The names of the
  // slots' positions do not follow it, so the order is spelled out.
  for (const u32 slot : {0u, 2u, 1u, 3u, 5u, 4u}) {
    expected.push_back(model_in(&SlotOf(mode, slot).objects));
  }
  expected.push_back(model_in(&field.lists));
  expected.push_back(model_in(&Board::At(mode + P::kBoard).models));
  // The clock is read before the call because the check is for one step of advance, not for a
  // fixed value.
  const f32 clock = field.clock;
  const u32 vector = image_.Floats({0.75f, 0.5f, 0.25f, 1.0f});

  GuestVirtualCall<void>(mode, child_slot::kUpdateWithVector, vector);
  std::vector<u32> order;
  for (const auto& [model, lane] : reached) {
    order.push_back(model);
    EXPECT_EQ(lane, 0.75f);
  }
  EXPECT_EQ(order, expected) << "effects, slots 0, 2, 1, 3, 5, 4, the scene group, then the board";
  EXPECT_EQ(f32{field.clock}, clock + f32{FieldImage().clockStep}) << "one step of the scene group's clock";

  // The shadow casters' pass: the component's tick, the parent's pass, the
  // board, the scene group and the effect models drawn the simple way.
  const u32 parent_slots = child_slot::kUpdate / 4 + 1;
  std::vector<u32> slots(parent_slots, ImageBuilder::Bind(GuestEntry<&Nothing>));
  slots[child_slot::kUpdate / 4] = ImageBuilder::Bind(GuestEntry<&ParentFrame>);
  GameObject::At(mode).parent = image_.Object(image_.DispatchTable(slots), 16);
  {
    ScopedCallLog log;
    GuestVirtualCall<void>(mode, child_slot::kUpdate);
    // Plain DrawAll is among the names kept although none is expected: a list drawn the full way
    // would then appear in the result and fail the comparison.
    EXPECT_EQ(log.Only({"parent +112", "ObjectLists::DrawAllSimple", "ObjectLists::DrawAll"}),
              (std::vector<std::string>{"parent +112", "ObjectLists::DrawAllSimple", "ObjectLists::DrawAllSimple",
                                        "ObjectLists::DrawAllSimple"}));
  }
  GameObject::At(mode).parent = 0;
  // The vector it points to is local to this test, so the pointer is cleared before that vector
  // goes.
  g_broadcast = nullptr;
  for (const u32 slot : {0u, 1u, 2u, 3u, 4u, 5u}) {
    SlotOf(mode, slot).objects = {};
  }
  field.lists = {};
  Board::At(mode + P::kBoard).models = {};
  *Translate<ObjectLists>(mode + P::kExtraModels) = {};
  GuestVirtualCall<void>(mode, 0, 1u);
}

}  // namespace

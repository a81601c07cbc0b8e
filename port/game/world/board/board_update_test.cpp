/*
 * Runs the board's frame pass and transform pass over pieces whose class slots are recorded, then
 * checks which slots ran, on which pieces and in what order. The array decides which pieces the
 * passes visit, the grid which ones an activation reaches, and the fixture can fill either or
 * both. Effects that leave no slot call are read from counters in the game object, with the limit
 * at +16 and the count at +20. A recorded slot does no work unless a test hooks it, so flags such
 * as the press are set by hand; the last test uses a real latch switch instead.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "port/game/world/board/board_assembly_test_support.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardAssemblyTest;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

// Pieces whose every class slot is recorded; a gate completes when its
// request byte is set (it has no model to wait for).
class BoardUpdateTest : public BoardAssemblyTest {
 protected:
  void SetUp() override {
    BoardAssemblyTest::SetUp();
    recording_ = std::make_unique<RecordingClass>(image_);
    Board::At(board_).gameObject = owner_;
  }
  void TearDown() override {
    recording_.reset();
    BoardAssemblyTest::TearDown();
  }
  // The block has room for a latch switch whatever the kind, since the latch's source is written
  // for all of them. A tallySource of -1 means no beam, so a piece of kind 15 is not tallied until
  // a test sets one.
  u32 Piece(u32 kind, u32 column = 0, u32 row = 0, bool in_array = true) {
    const u32 piece = image_.Object(recording_->table(), LatchSwitchPiece::kSize);
    BoardPiece& p = BoardPiece::At(piece);
    p.kind = kind;
    p.column = static_cast<u8>(column);
    p.row = static_cast<u8>(row);
    p.owner = 0;
    LatchSwitchPiece::At(piece).tallySource = -1;
    if (in_array) {
      PushPiece(piece);
    }
    return piece;
  }
  u32 CompletingGate(u32 column, u32 row) {
    const u32 gate = Piece(PieceKind::kGate, column, row);
    GatePiece::At(gate).requested = 1;
    // The centre of the area is activated through the grid, so the gate must stand there as well
    // as in the array.
    Board::At(board_).cell(column, row) = gate;
    return gate;
  }
  // Every other cell holds a turning piece of player 0 that only the grid
  // knows: each activation of its cell raises the player's count by one.
  void FillWithTallies() {
    for (u32 c = 0; c < kBoardColumns; ++c) {
      for (u32 r = 0; r < kBoardRows; ++r) {
        // Cells already taken are skipped, so a gate placed before this call keeps its cell.
        if (Board::At(board_).cell(c, r) == 0) {
          Board::At(board_).cell(c, r) = Piece(PieceKind::kTurning, c, r, false);
        }
      }
    }
    Store<s32>(TurningCounter() + 16, 1000);
    Store<s32>(TurningCounter() + 20, 0);
  }
  u32 TurningCounter() const { return owner_ + 2932 + 64; }
  s32 Activations() const { return Load<s32>(TurningCounter() + 20); }
  std::vector<std::pair<u32, u32>> SlotCalls(std::initializer_list<u32> slots) const {
    std::vector<std::pair<u32, u32>> calls;
    for (const RecordedCall& c : recording_->calls()) {
      if (std::find(slots.begin(), slots.end(), c.slot) != slots.end()) {
        calls.emplace_back(c.slot, c.object);
      }
    }
    return calls;
  }

  std::unique_ptr<RecordingClass> recording_;
};

TEST_F(BoardUpdateTest, PiecesRunInKindOrder) {
  // The kinds are interleaved so that array order and kind order differ; a pass that ignored the
  // kind would give another sequence.
  const u32 gate_a = Piece(9);
  const u32 ctrl_a = Piece(7);
  const u32 side_a = Piece(8);
  const u32 prop = Piece(3);
  const u32 turn = Piece(2);
  const u32 ctrl_b = Piece(7);
  const u32 side_b = Piece(8);
  const u32 latch = Piece(15);
  const u32 sw = Piece(5);
  const u32 gate_b = Piece(9);
  Board::Update(board_);
  using Calls = std::vector<std::pair<u32, u32>>;
  const u32 pre = piece_slot::kPreUpdate;
  const u32 up = piece_slot::kUpdate;
  const u32 second = piece_slot::kSecondStep;
  EXPECT_EQ(SlotCalls({pre}),
            (Calls{{pre, latch}, {pre, sw}, {pre, gate_a}, {pre, ctrl_a}, {pre, turn}, {pre, ctrl_b}, {pre, gate_b}}))
      << "the switch group first, then the blocking group";
  EXPECT_EQ(SlotCalls({up}), (Calls{{up, prop},
                                    {up, turn},
                                    {up, latch},
                                    {up, sw},
                                    {up, side_a},
                                    {up, side_b},
                                    {up, ctrl_a},
                                    {up, ctrl_b},
                                    {up, gate_a},
                                    {up, gate_b}}));
  EXPECT_EQ(SlotCalls({second}),
            (Calls{{second, ctrl_a}, {second, turn}, {second, ctrl_b}, {second, latch}, {second, sw}}));
  EXPECT_EQ(Only({"ObjectChain::UpdateEnabled"}).size(), 1u);
}

TEST_F(BoardUpdateTest, AGateCompletingAtTheCornerActivatesNineCells) {
  const u32 gate = CompletingGate(0, 0);
  FillWithTallies();
  Board::Update(board_);
  EXPECT_EQ(SlotCalls({piece_slot::kActivate}), (std::vector<std::pair<u32, u32>>{{piece_slot::kActivate, gate}}))
      << "the centre, in the second mode";
  // From column 0, row 0 the near ring keeps (1,0), (1,1) and (0,1), and the far ring (2,0),
  // (2,1), (2,2), (0,2) and (1,2). The other offsets wrap to 254 or 255 and are refused.
  EXPECT_EQ(Activations(), 8) << "3 cells of the near ring and 5 of the far one";
}

TEST_F(BoardUpdateTest, TwoGatesActivateOverlappingCellsTwice) {
  const u32 first = CompletingGate(5, 5);
  const u32 second = CompletingGate(7, 5);
  FillWithTallies();
  Board::Update(board_);
  // Each gate lies in the other's far ring, yet its activate slot runs just once, as the centre of
  // its own area.
  EXPECT_EQ(SlotCalls({piece_slot::kActivate}),
            (std::vector<std::pair<u32, u32>>{{piece_slot::kActivate, first}, {piece_slot::kActivate, second}}));
  // 24 cells around each gate, one of them the other gate.
  EXPECT_EQ(Activations(), 46);
}

TEST_F(BoardUpdateTest, ALatchIsTalliedOnceWhileHeldAndUpToTheLimit) {
  const u32 latch = Piece(15);
  LatchSwitchPiece& l = LatchSwitchPiece::At(latch);
  const u32 counter = owner_ + 3028;  // player 1's first counter
  Store<s32>(counter + 16, 2);
  Store<s32>(counter + 20, 0);
  l.base.fullyPressed = 1;
  l.tallySource = 0x201;  // the low byte is the player
  struct Step {
    const char* name;
    bool release;  // the switch's own update clears the flag when released
    s32 count;
  };
  const Step steps[] = {
      {"pressed", false, 1}, {"held", false, 1}, {"pressed again", true, 2}, {"at the limit", true, 2}};
  for (const Step& step : steps) {
    // The recorded slots do not clear the latch flag, so clearing it here stands in for a release;
    // fullyPressed stays set throughout.
    if (step.release) {
      l.latch = 0;
    }
    Board::Update(board_);
    EXPECT_EQ(l.latch, 1) << step.name;
    EXPECT_EQ(Load<s32>(counter + 20), step.count) << step.name;
  }
  struct Row {
    const char* name;
    s32 source;
    u8 pressed;
    bool game_object;
    u8 latch;
  };
  // The last row shows that the claim comes before the game object check: the latch is set though
  // nothing is counted.
  const Row rows[] = {
      {"no beam source", -1, 1, true, 0}, {"not fully pressed", 1, 0, true, 0}, {"no game object", 1, 1, false, 1}};
  // Starting from 0 keeps the count below its limit of 2, so a wrong tally would show.
  Store<s32>(counter + 20, 0);
  for (const Row& row : rows) {
    l.latch = 0;
    l.tallySource = row.source;
    l.base.fullyPressed = row.pressed;
    Board::At(board_).gameObject = row.game_object ? owner_ : 0;
    Board::Update(board_);
    EXPECT_EQ(l.latch, row.latch) << row.name;
    EXPECT_EQ(Load<s32>(counter + 20), 0) << row.name;
  }
}

TEST_F(BoardUpdateTest, ABoardWithoutACompletingGateAllocatesNothing) {
  Board::Update(board_);
  EXPECT_TRUE(recording_->calls().empty());
  Piece(9);  // no request
  Piece(2);
  Piece(15);
  // Taken after the pieces are pushed, so growth of the piece array is not counted.
  const u32 before = UsedBlocks();
  Board::Update(board_);
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(BoardUpdateTest, TheBlendVectorReachesEveryPieceThenTheBoardsModels) {
  const u32 a = Piece(3);
  const u32 b = Piece(9);
  const u32 model = image_.Object(recording_->table(), sizeof(ModelObject));
  // The recorded model is hung straight into the board's chain, so its slot call lands in the same
  // record as those of the pieces and the order can be compared.
  Board::At(board_).models.models = model;
  const u32 vector = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  Board::ApplyTransforms(board_, vector);
  const std::vector<RecordedCall>& calls = recording_->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].object, a);
  EXPECT_EQ(calls[0].r[0], vector);
  EXPECT_EQ(calls[1].object, b);
  EXPECT_EQ(calls[2].object, model);
  EXPECT_EQ(calls[2].r[0], 0u) << "a model's slot takes a flag before the vector";
  EXPECT_EQ(calls[2].r[1], vector);
  for (const RecordedCall& c : calls) {
    EXPECT_EQ(c.slot, piece_slot::kTransform);
  }
  Board::At(board_).models.models = 0;
}

// A real latch switch with a beam that presses it in its own update, as the
// trace does: the pre-update clears the press before the beams, the cycle
// runs after them, and the board tallies the latch right after the cycle.
TEST_F(BoardUpdateTest, ALatchHeldByABeamOverManyFramesIsTalliedOncePerPress) {
  const u32 latch = AllocateMemory(LatchSwitchPiece::kSize);
  LatchSwitchPiece::Construct(latch, board_, definitions_, 15);
  LatchSwitchPiece::At(latch).tallySource = 0;
  const u32 beam = Piece(PieceKind::kBeam);
  PushPiece(latch);
  bool beam_on = true;
  // The beam has the recorded class, the latch its real one. The call is already recorded when
  // this runs, so back() is the piece being updated.
  recording_->OnCall(piece_slot::kUpdate, [&](tol::PPCContext&) {
    if (recording_->calls().back().object == beam && beam_on) {
      SwitchPiece::At(latch).pressed = 1;
    }
  });
  const u32 counter = owner_ + 2932;  // player 0's first counter
  Store<s32>(counter + 16, 100);
  Store<s32>(counter + 20, 0);
  struct Frame {
    const char* name;
    bool beam;
    s32 count;
    u8 fully_pressed;
  };
  // In the fourth frame the pre-update clears the press and no beam sets it again, so the latch is
  // released; that is what lets the fifth frame count 2.
  const Frame frames[] = {
      {"the beam presses: activated at once without a model, tallied", true, 1, 1},
      {"held", true, 1, 1},
      {"still held", true, 1, 1},
      {"the beam leaves: released", false, 1, 0},
      {"pressed again", true, 2, 1},
  };
  for (const Frame& frame : frames) {
    beam_on = frame.beam;
    Board::Update(board_);
    EXPECT_EQ(Load<s32>(counter + 20), frame.count) << frame.name;
    EXPECT_EQ(SwitchPiece::At(latch).fullyPressed, frame.fully_pressed) << frame.name;
  }
  GuestVirtualCall<u32>(latch, piece_slot::kDestroy, 1u);
}

}  // namespace

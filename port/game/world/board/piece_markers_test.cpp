/*
 * Runs the marker logic of the controller and turning pieces through one shared table, so both
 * classes face the same cases, then checks the switch's debug line. Pieces are blocks of guest
 * memory whose marker fields are set and read by raw byte offset, which pins the layout as well as
 * the behaviour. A scripted animator logs the plays and reports busy or idle as told, so a test
 * chooses when an animation ends. Time passes by calling the update, one count per call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"

namespace {

// The expected animation ids are spelled out here rather than taken from board_animation, so a
// changed id there fails these tests.
constexpr u32 kAppear = 0x54840A5A;
constexpr u32 kIdle = 0xF7050A5B;

// The marker fields of the two classes that carry one.
struct MarkerClass {
  const char* name;
  u32 size;
  u32 hold;       // offset of the hold byte; shown and hiding follow it
  u32 countdown;  // offset of the countdown word
  // Each function takes the guest address of the piece.
  void (*show)(u32);
  void (*retract)(u32);
  void (*update)(u32);
};
// The offsets are literals, so moving a field in either class breaks the tests. For the
// controller, hold, shown and hiding sit at 174, 175 and 176; for the turning piece at 284, 285
// and 286.
const MarkerClass kClasses[] = {
    {"controller", ControllerPiece::kSize, 174, 180, ControllerPiece::ShowMarker, ControllerPiece::RetractMarker,
     ControllerPiece::UpdateMarker},
    {"turning", TurningPiece::kSize, 284, 288, TurningPiece::ShowMarker, TurningPiece::RetractMarker,
     TurningPiece::UpdateMarker},
};

class PieceMarkerTest : public board_test::BoardTest {
 protected:
  // A piece of the class with a fresh marker (hidden, countdown 60).
  u32 Piece(const MarkerClass& c, bool with_marker = true, bool with_track = true) {
    const u32 piece = Block(c.size);
    // Zero bytes mean not held, not shown and not hiding. The class table word at offset 0 is zero
    // too, so a test must store a table before it makes a virtual call. The loop writes whole
    // words and so relies on a size divisible by 4.
    for (u32 b = 0; b < c.size; b += 4) Store<u32>(piece + b, 0);
    Store<u32>(piece + 128, with_marker ? Model({}, with_track) : 0u);
    Store<s32>(piece + c.countdown, 60);
    return piece;
  }
  static u8 Hold(const MarkerClass& c, u32 piece) { return Load<u8>(piece + c.hold); }
  static u8 Shown(const MarkerClass& c, u32 piece) { return Load<u8>(piece + c.hold + 1); }
  static u8 Hiding(const MarkerClass& c, u32 piece) { return Load<u8>(piece + c.hold + 2); }
  static s32 Countdown(const MarkerClass& c, u32 piece) { return Load<s32>(piece + c.countdown); }
  static u32 Marker(u32 piece) { return Load<u32>(piece + 128); }
};

TEST_F(PieceMarkerTest, WithoutAHoldTheMarkerComesUpOnThe61stUpdate) {
  for (const MarkerClass& c : kClasses) {
    // The animator's log outlives one pass of the loop; uncleared, the turning pass would also
    // count the controller's plays.
    animator_->ClearPlays();
    const u32 piece = Piece(c);
    // Sixty updates take 60 down to 0, and the update shows the marker just for a count below
    // zero. The next call stores -1 and gets through.
    for (u32 i = 0; i < 60; ++i) c.update(piece);
    EXPECT_EQ(Countdown(c, piece), 0) << c.name;
    EXPECT_EQ(Shown(c, piece), 0) << c.name << ": a countdown of 0 does not bring it up from the update";
    EXPECT_TRUE(animator_->plays().empty()) << c.name;
    c.update(piece);
    EXPECT_EQ(Countdown(c, piece), -1) << c.name;
    EXPECT_EQ(Shown(c, piece), 1) << c.name;
    EXPECT_NE(ModelObject::At(Marker(piece)).flags & model_flag::kShown, 0u) << c.name;
    // The appear animation, then at once the idle loop, since the scripted
    // animator reports idle.
    ASSERT_EQ(animator_->plays().size(), 2u) << c.name;
    EXPECT_EQ(animator_->plays()[0].animation, kAppear) << c.name;
    EXPECT_EQ(animator_->plays()[0].repeat, 0) << c.name;
    EXPECT_EQ(animator_->plays()[0].rate, 1.0f) << c.name;
    // The idle loop is started by any update that finds the marker shown and the animator idle, so
    // the count of two plays holds right after the first showing update; another update would log
    // a third.
    EXPECT_EQ(animator_->plays()[1].animation, kIdle) << c.name;
    EXPECT_EQ(animator_->plays()[1].repeat, 0x7FFFFFFF) << c.name;
  }
}

TEST_F(PieceMarkerTest, AHoldPinsTheCountdownAt30AndKeepsTheMarkerDown) {
  for (const MarkerClass& c : kClasses) {
    animator_->ClearPlays();
    const u32 piece = Piece(c);
    Store<u8>(piece + c.hold, 1);
    // A held update writes 30 instead of subtracting, so the first call already drops 60 to 30,
    // and the count can't get below zero.
    for (u32 i = 0; i < 100; ++i) {
      c.update(piece);
      ASSERT_EQ(Countdown(c, piece), 30) << c.name << " after update " << i;
    }
    EXPECT_EQ(Shown(c, piece), 0) << c.name;
    EXPECT_TRUE(animator_->plays().empty()) << c.name;
    // Released, the countdown runs down from 30 and the marker comes up 31
    // updates later.
    Store<u8>(piece + c.hold, 0);
    for (u32 i = 0; i < 30; ++i) c.update(piece);
    EXPECT_EQ(Shown(c, piece), 0) << c.name;
    c.update(piece);
    EXPECT_EQ(Shown(c, piece), 1) << c.name;
  }
}

TEST_F(PieceMarkerTest, ARetractPlaysTheWayDownAndTheUpdateHidesOnceItEnds) {
  // The retract hands this value to the animator as the play's rate, which is how the check below
  // recognises it.
  BeamImage().retractStart = -2.5f;
  for (const MarkerClass& c : kClasses) {
    const u32 piece = Piece(c);
    Store<s32>(piece + c.countdown, 0);
    c.show(piece);
    ASSERT_EQ(Shown(c, piece), 1) << c.name << ": Show takes a countdown of exactly 0";
    animator_->ClearPlays();
    ClearCalls();

    // As the beam reactions do: the hold first, then the retract.
    Store<u8>(piece + c.hold, 1);
    // The countdown is still 0 here, because the hold reaches it at the next update. With an
    // update between the two steps it would be 30, and the retract would return without doing
    // anything.
    c.retract(piece);
    EXPECT_EQ(Hiding(c, piece), 1) << c.name;
    EXPECT_EQ(Shown(c, piece), 0) << c.name;
    ASSERT_EQ(animator_->plays().size(), 1u) << c.name;
    EXPECT_EQ(animator_->plays()[0].animation, kAppear) << c.name;
    EXPECT_EQ(animator_->plays()[0].rate, -2.5f) << c.name;

    animator_->SetBusy(true);
    c.update(piece);
    EXPECT_NE(ModelObject::At(Marker(piece)).flags & model_flag::kShown, 0u)
        << c.name << ": still shown while the way down plays";
    animator_->SetBusy(false);
    c.update(piece);
    const u32 flags = ModelObject::At(Marker(piece)).flags;
    EXPECT_EQ(flags & model_flag::kShown, 0u) << c.name;
    EXPECT_NE(flags & model_flag::kSnapPending, 0u) << c.name;
    // The hiding byte stays set after the marker is hidden, until the next show clears it, so each
    // idle update hides again. One call is expected because just one update has run with the
    // animator idle.
    EXPECT_EQ(Only({"RenderInstance::Hide"}).size(), 1u) << c.name;
    EXPECT_EQ(Countdown(c, piece), 30) << c.name;

    // A second retract while the hiding byte is set does nothing.
    animator_->ClearPlays();
    c.retract(piece);
    EXPECT_TRUE(animator_->plays().empty()) << c.name;
  }
}

TEST_F(PieceMarkerTest, ShowAndRetractWaitForTheCountdown) {
  for (const MarkerClass& c : kClasses) {
    animator_->ClearPlays();
    const u32 piece = Piece(c);
    // At 60 both calls return before they touch a byte or the animator.
    c.show(piece);
    c.retract(piece);
    EXPECT_EQ(Shown(c, piece), 0) << c.name;
    EXPECT_EQ(Hiding(c, piece), 0) << c.name;
    EXPECT_TRUE(animator_->plays().empty()) << c.name;
  }
}

TEST_F(PieceMarkerTest, AMarkerWithoutATrackComesUpAtOnceAndHidesOnTheNextUpdate) {
  for (const MarkerClass& c : kClasses) {
    animator_->ClearPlays();
    const u32 piece = Piece(c, true, false);
    Store<s32>(piece + c.countdown, 0);
    c.update(piece);
    EXPECT_EQ(Shown(c, piece), 1) << c.name;
    EXPECT_NE(ModelObject::At(Marker(piece)).flags & model_flag::kShown, 0u) << c.name;
    // The hold matters for the update below. Without it the count would go from 0 to -1, and that
    // update would show the marker again and clear the hiding byte before the hiding step ran.
    Store<u8>(piece + c.hold, 1);
    Store<s32>(piece + c.countdown, 0);
    c.retract(piece);
    c.update(piece);
    EXPECT_EQ(ModelObject::At(Marker(piece)).flags & model_flag::kShown, 0u) << c.name;
    EXPECT_TRUE(animator_->plays().empty()) << c.name;
  }
}

TEST_F(PieceMarkerTest, APieceWithoutAMarkerOnlyCountsDown) {
  for (const MarkerClass& c : kClasses) {
    const u32 piece = Piece(c, false);
    // The count has no floor: 60 less 70 gives -10. Every show attempt below zero ends at the
    // missing model.
    for (u32 i = 0; i < 70; ++i) c.update(piece);
    EXPECT_EQ(Countdown(c, piece), -10) << c.name;
    EXPECT_EQ(Shown(c, piece), 0) << c.name;
    Store<u8>(piece + c.hold, 1);
    c.update(piece);
    c.retract(piece);
    EXPECT_EQ(Countdown(c, piece), 30) << c.name;
    EXPECT_EQ(Hiding(c, piece), 0) << c.name;
  }
}

// The pre-update releases the hold the beams set; the marker watch runs in
// the second step, after the frame's beams.
TEST_F(PieceMarkerTest, TheClassTablesRunTheMarkerInTheSecondStep) {
  const u32 controller = Piece(kClasses[0]);
  const u32 turning = Piece(kClasses[1]);
  Store<u32>(controller, piece_class::Controller());
  Store<u32>(turning, piece_class::Turning());
  GuestVirtualCall<void>(controller, piece_slot::kSecondStep);
  GuestVirtualCall<void>(turning, piece_slot::kSecondStep);
  EXPECT_EQ(Countdown(kClasses[0], controller), 59);
  EXPECT_EQ(Countdown(kClasses[1], turning), 59);
  // A hold a beam set is released by the pre-update, so the next second
  // step counts down again.
  Store<u8>(controller + kClasses[0].hold, 1);
  Store<u8>(turning + kClasses[1].hold, 1);
  GuestVirtualCall<void>(controller, piece_slot::kSecondStep);
  GuestVirtualCall<void>(turning, piece_slot::kSecondStep);
  EXPECT_EQ(Countdown(kClasses[0], controller), 30);
  EXPECT_EQ(Countdown(kClasses[1], turning), 30);
  // The hold byte stays set until this step clears it. Were it still set, the second step would
  // write 30 again instead of 29.
  GuestVirtualCall<void>(controller, piece_slot::kPreUpdate);
  GuestVirtualCall<void>(turning, piece_slot::kPreUpdate);
  GuestVirtualCall<void>(controller, piece_slot::kSecondStep);
  GuestVirtualCall<void>(turning, piece_slot::kSecondStep);
  EXPECT_EQ(Countdown(kClasses[0], controller), 29);
  EXPECT_EQ(Countdown(kClasses[1], turning), 29);
}

class SwitchDebugMarkerTest : public board_test::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // Added to the node's height of 5, this gives the 5.5 at the line's upper end. Both values are
    // exact in f32, so the text compares cleanly.
    BeamImage().markerLength = 0.5f;
    piece_ = MakePiece();
  }
  // A switch shown pressed whose model's node 2 stands at (4, 5, 6).
  u32 MakePiece() {
    const u32 piece = Block(SwitchPiece::kSize);
    SwitchPiece& s = SwitchPiece::At(piece);
    s.base.board = board_;
    s.base.model = Model({});
    s.shownPressed = 1;
    s.nodeIndex = 2;
    // Three matrices of 64 bytes, enough for node indices 0 to 2. The position row starts 48 bytes
    // into a matrix, so node 2 has x at 176, y at 180 and z at 184.
    const u32 matrices = AllocateMemory(3 * 64);
    for (u32 b = 0; b < 3 * 64; b += 4) Store<f32>(matrices + b, 0.0f);
    Store<f32>(matrices + 2 * 64 + 48, 4.0f);
    Store<f32>(matrices + 2 * 64 + 52, 5.0f);
    Store<f32>(matrices + 2 * 64 + 56, 6.0f);
    RenderInstance::At(ModelObject::At(s.base.model).firstInstance).worldMatrices = matrices;
    return piece;
  }
  std::vector<std::string> OverlayDraws() { return TakeOverlayLines(); }
  u32 piece_ = 0;
};

TEST_F(SwitchDebugMarkerTest, TheColourIndexPicksTheLineColour) {
  struct Row {
    u32 index;
    const char* colour;
  };
  // Index 3 is the last in the colour table and 4 the first past it; 4 and 77 both get the
  // fallback colour.
  for (const Row r : {Row{0, "FF00FF00"}, Row{1, "FFFF0000"}, Row{2, "FFFFFF00"}, Row{3, "FF2C00C1"},
                      Row{4, "FF0000FF"}, Row{77, "FF0000FF"}}) {
    ClearCalls();
    Overlay().Mark();
    SwitchPiece::At(piece_).variant = r.index;
    SwitchPiece::DrawDebugMarker(piece_);
    const std::vector<std::string> lines = OverlayDraws();
    ASSERT_EQ(lines.size(), 1u) << "index " << r.index;
    EXPECT_EQ(lines[0], std::string("ObjectOverlay::Draw ") + r.colour + " (4 5 6) (4 5.5 6)") << "index " << r.index;
  }
}

TEST_F(SwitchDebugMarkerTest, NothingIsDrawnWithoutEveryPart) {
  struct Row {
    const char* name;
    void (*spoil)(u32 piece, u32 board);
  };
  const Row rows[] = {
      {"not shown pressed", [](u32 p, u32) { SwitchPiece::At(p).shownPressed = 0; }},
      {"no switch node", [](u32 p, u32) { SwitchPiece::At(p).nodeIndex = -1; }},
      {"no model", [](u32 p, u32) { SwitchPiece::At(p).base.model = 0; }},
      {"no render instance", [](u32 p, u32) { ModelObject::At(SwitchPiece::At(p).base.model).firstInstance = 0; }},
      {"no board", [](u32 p, u32) { SwitchPiece::At(p).base.board = 0; }},
      {"a board without a game object", [](u32, u32 b) { Board::At(b).gameObject = 0; }},
  };
  for (const Row& r : rows) {
    // The board is shared by all rows and the last one clears its game object. Restoring it here,
    // along with a new piece per row, leaves one part spoiled at a time whatever the row order.
    Board::At(board_).gameObject = game_object_;
    const u32 piece = MakePiece();
    r.spoil(piece, board_);
    ClearCalls();
    Overlay().Mark();
    SwitchPiece::DrawDebugMarker(piece);
    EXPECT_TRUE(OverlayDraws().empty()) << r.name;
  }
}

TEST_F(SwitchDebugMarkerTest, TheSwitchClassesDrawItAsTheirDebugDraw) {
  for (const u32 table : {piece_class::Switch(), piece_class::LatchSwitch()}) {
    ClearCalls();
    Overlay().Mark();
    // One piece serves both tables, since drawing changes none of its fields.
    SwitchPiece::At(piece_).base.classTable = table;
    GuestVirtualCall<void>(piece_, piece_slot::kDebugDraw);
    EXPECT_EQ(OverlayDraws().size(), 1u);
  }
}

}  // namespace

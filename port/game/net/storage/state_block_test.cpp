/*
 * Tests the state block on its own by replacing its dispatch table with recorders. The fixture
 * constructs the block and then installs the table; a test sets fields, calls one of the block's
 * functions and compares the recorded positions and the fields left behind. g_answers decides what
 * a recorded operation returns, and g_leave_state lets the leave pair change the state as it runs.
 * Both are reset before each test, while loops that compare positions also clear g_calls for each
 * case.
 */
#include "port/game/net/storage/state_block.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/classes/deleting_destructor_test_support.h"
#include "port/game/net/storage/state_block_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using S = StateBlockState;

// What the class's operations were called with, in order: {position, argument}.
std::vector<std::pair<u32, u32>> g_calls;
// Positions count from 1 to 36, so entry 0 stays unused and a position indexes the array directly.
std::array<u32, 37> g_answers{};
// State the leave pair moves the block to, none when unset.
std::optional<S> g_leave_state;

// A call through the table does not say which slot it used, so every position gets a function of
// its own with the number built in.
template <u32 Position>
u32 Operation(u32 block, u32 argument) {
  g_calls.emplace_back(Position, argument);
  // Positions 9 and 11 are the leave pair; they alone may move the state.
  if ((Position == 9 || Position == 11) && g_leave_state) {
    Translate<StateBlock>(block)->state = *g_leave_state;
  }
  return g_answers[Position];
}

template <u32... P>
std::vector<u32> RecordingSlots(std::integer_sequence<u32, P...>) {
  // P runs from 0 to 35, so table slot 0 records position 1 and slot 35 records position 36.
  return {ImageBuilder::Bind(::GuestEntry<&Operation<P + 1>>, "StateBlock test operation")...};
}

std::vector<u32> Positions() {
  std::vector<u32> positions;
  for (const auto& call : g_calls) {
    positions.push_back(call.first);
  }
  return positions;
}

class StateBlockTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    g_answers.fill(0);
    g_leave_state.reset();
    StateBlock::Construct(kStateBlockAddress);
    // Installed after construction, so the recorders are the table in force when the test body
    // starts.
    block().classTable = image_.DispatchTable(RecordingSlots(std::make_integer_sequence<u32, 36>()));
  }

  StateBlock& block() { return GetStateBlock(); }
  u32 address() { return kStateBlockAddress; }

  ImageBuilder image_;
};

TEST_F(StateBlockTest, ConstructionSetsTheFlagsAndAllocatesAZeroedRecord) {
  StateBlock& b = block();
  EXPECT_EQ(b.holdFlag, 1u);
  EXPECT_EQ(b.byte6, 1u);
  EXPECT_EQ(b.activeFlag, 1u);
  EXPECT_EQ(b.permittedFlag, 1u);
  EXPECT_EQ(b.startedFlag, 1u);
  EXPECT_EQ(b.messageSlot, -1);
  EXPECT_EQ(b.state, S::kIdle);
  ASSERT_NE(b.saveBuffer, 0u);
  for (u32 i = 0; i < 28; i += 4) {
    EXPECT_EQ(Load<u32>(b.saveBuffer + i), 0u) << "word " << i / 4;
  }
  // Word 2 of the record, its stored size, is what GetSubRecordValue answers.
  Store<u32>(b.saveBuffer + 8, 0x800);
  EXPECT_EQ(StateBlock::GetSubRecordValue(address()), 0x800u);
  b.saveBuffer = 0;
  EXPECT_EQ(StateBlock::GetSubRecordValue(address()), 0u) << "no record, nothing read";
}

TEST_F(StateBlockTest, ShowingAMessageEntersTheMessageStateAndClearsTheMessageFlagOnlyForTwoIdentifiers) {
  struct Case {
    u32 message;
    u8 flag_after;
  };
  // The third identifier is the counterexample: its message is shown in the same way but the flag
  // stays 1.
  for (const Case& c : {Case{0x93D2A880, 0}, Case{0x09EAA31C, 0}, Case{0x21BEDA9C, 1}}) {
    // Set again for each case, because showing a message leaves the state at kMessage and the
    // other fields already changed.
    block().state = S::kStepB;
    block().messageFlag = 1;
    block().byte12 = 1;
    block().messageSlot = 3;
    StateBlock::ShowMessage(address(), c.message, 0);
    EXPECT_EQ(block().messageFlag, c.flag_after) << std::hex << c.message;
    EXPECT_EQ(block().messageId, c.message);
    EXPECT_EQ(block().state, S::kMessage);
    EXPECT_EQ(block().previousState, S::kStepB);
    EXPECT_EQ(block().messagePending, 1u);
    EXPECT_EQ(block().byte12, 0u);
    EXPECT_EQ(block().messageCountdown, 180);
    EXPECT_EQ(block().messageSlot, -1);
  }
  EXPECT_TRUE(g_calls.empty()) << "without its flag no leave pair runs";
}

TEST_F(StateBlockTest, TheLeavePairRunsFirstAndItsStateBecomesThePreviousState) {
  block().state = S::kStepB;
  // The recorders move the block during the leave pair. If the previous state were read before the
  // pair ran, it would be kStepB and not kEnsuringDevice.
  g_leave_state = S::kEnsuringDevice;
  StateBlock::ShowMessage(address(), 0x742CDB85, 1);
  EXPECT_EQ(Positions(), (std::vector<u32>{9, 11}));
  EXPECT_EQ(block().previousState, S::kEnsuringDevice);
  EXPECT_EQ(block().state, S::kMessage);
}

TEST_F(StateBlockTest, UpdateCallsTheOperationsOfEachState) {
  struct Case {
    S state;
    std::vector<u32> positions;
    u32 argument;  // of the last call
    s32 outcome;
  };
  // The states that open, read, write or save, and kStepB, call position 23 before their own
  // operation. Idle alone answers 0; the others here answer 1, including numbers past the last
  // state.
  const Case cases[] = {
      {S::kIdle, {24}, 0, 0},
      {S::kOpenContent, {23, 14}, 0, 1},
      {S::kReadSave, {23, 16}, 0, 1},
      {S::kWriteSave, {23, 15}, 0, 1},
      {S::kStepB, {23, 17}, 0, 1},
      {S::kSelectingDevice, {19}, 1, 1},
      {S::kEnsuringDevice, {19}, 0, 1},
      {S::kHold, {}, 0, 1},
      {S::kCheckSaveTime, {21}, 0, 1},
      {S::kSpare, {22}, 0, 1},
      {S::kInactiveStep, {}, 0, 1},
      {S::kRequested, {18}, 0, 1},
      {S::kSave, {23, 25}, 0, 1},
      {S{15}, {}, 0, 1},  // past the states: left alone
      {S{40}, {}, 0, 1},
  };
  for (const Case& c : cases) {
    const s32 number = static_cast<s32>(c.state);
    g_calls.clear();
    block().state = c.state;
    EXPECT_EQ(StateBlock::Update(address()), c.outcome) << "state " << number;
    EXPECT_EQ(Positions(), c.positions) << "state " << number;
    // Both device states call position 19, so only the argument tells them apart: 1 for selecting,
    // 0 for ensuring.
    if (c.state == S::kSelectingDevice || c.state == S::kEnsuringDevice) {
      EXPECT_EQ(g_calls.back().second, c.argument) << "state " << number;
    }
    // An outcome of 1 gives status 1 and an outcome of 0 gives status 2.
    EXPECT_EQ(block().status, c.outcome == 1 ? 1 : 2) << "state " << number;
    // The recorders change nothing here, so a different state could only come from Update itself.
    EXPECT_EQ(block().state, c.state) << "the operations decide the state changes";
  }
}

TEST_F(StateBlockTest, TheSignInUiStateAnswersWhatItsOperationAnswers) {
  block().state = S::kSignInUi;
  // The three answers cover the three statuses: 1 gives 1, -1 gives 240, and 5 stands for the rest
  // and gives 2.
  for (u32 answer : {1u, 0xFFFFFFFFu, 5u}) {
    g_answers[20] = answer;
    EXPECT_EQ(StateBlock::Update(address()), static_cast<s32>(answer));
    EXPECT_EQ(block().status, answer == 1 ? 1 : answer == 0xFFFFFFFF ? 240 : 2);
  }
}

TEST_F(StateBlockTest, MessageStateHoldsWhileTheMessageIsPending) {
  // Construction leaves the hold flag at 1, which would keep Update from touching the idle flag
  // this test reads.
  block().holdFlag = 0;
  StateBlock::ShowMessage(address(), 0x21BEDA9C, 0);
  // Replaced after the message is shown so that a state change during Update would show: it would
  // store kMessage here.
  block().previousState = S::kReadSave;
  EXPECT_EQ(StateBlock::Update(address()), -1);
  EXPECT_EQ(Positions(), (std::vector<u32>{24}));
  EXPECT_EQ(block().state, S::kMessage);
  EXPECT_EQ(block().previousState, S::kReadSave);
  EXPECT_EQ(block().idleFlag, 1u);
  EXPECT_EQ(block().status, 240);

  StateBlock::ClearMessagePending();
  // With the pending flag gone, this one update moves the block to idle, yet it still answers -1;
  // idle's own answer of 0 can come from the next update at the earliest.
  EXPECT_EQ(StateBlock::Update(address()), -1);
  EXPECT_EQ(block().state, S::kIdle);
  EXPECT_EQ(block().previousState, S::kMessage);
  EXPECT_EQ(block().idleFlag, 1u);
}

TEST_F(StateBlockTest, IdleFlagFollowsTheStateOnlyWhenNotHeld) {
  block().holdFlag = 0;
  block().idleFlag = 1;
  block().state = S::kWriteSave;
  StateBlock::Update(address());
  // kWriteSave is not an idle state, so the flag drops from 1 to 0 when the block is not held.
  EXPECT_EQ(block().idleFlag, 0u);
  block().holdFlag = 1;
  block().state = S::kIdle;
  // The block is idle now, and an unheld update would raise the flag; it stays 0 because of the
  // hold.
  StateBlock::Update(address());
  EXPECT_EQ(block().idleFlag, 0u) << "held: left alone";
}

TEST_F(StateBlockTest, AnInactiveBlockRunsOnlyTheSignInUiAndInactiveStates) {
  block().activeFlag = 0;
  block().holdFlag = 0;
  block().idleFlag = 1;
  struct Case {
    S state;
    std::vector<u32> positions;
  };
  // kInactiveStep reaches position 13 here but calls nothing in an active block, and kWriteSave
  // and kIdle do the reverse.
  for (const Case& c :
       {Case{S::kWriteSave, {}}, Case{S::kSignInUi, {20}}, Case{S::kInactiveStep, {13}}, Case{S::kIdle, {}}}) {
    const s32 number = static_cast<s32>(c.state);
    g_calls.clear();
    block().state = c.state;
    // The sign-in operation returns 0 here, but an inactive block answers -1 regardless.
    EXPECT_EQ(StateBlock::Update(address()), -1) << "state " << number;
    EXPECT_EQ(Positions(), c.positions) << "state " << number;
    EXPECT_EQ(block().status, 240);
    // The hold flag is off, so it is inactivity that keeps the idle flag at 1 even in kWriteSave.
    EXPECT_EQ(block().idleFlag, 1u) << "inactive: left alone";
  }
}

TEST_F(StateBlockTest, UpdateMarksTheBlockStarted) {
  block().startedFlag = 0;
  // kHold calls no operation, so the flag must be set by Update itself.
  block().state = S::kHold;
  StateBlock::Update(address());
  EXPECT_EQ(block().startedFlag, 1u);
}

TEST_F(StateBlockTest, QueriedActionStartsTheOpenStateWithoutAMessageWhenTheQueryIsValid) {
  block().state = S::kSelectingDevice;
  // Position 7 is the query, and this answer is the one that means valid; any other is treated as
  // a message to show.
  g_answers[7] = 0x5421CAC8;
  StateBlock::RequestQueriedAction(address());
  // The query comes first, and its answer decides whether 8 and 4 are called at all.
  EXPECT_EQ(Positions(), (std::vector<u32>{7, 8, 4}));
  EXPECT_EQ(g_calls[1].second, 0u);
  EXPECT_EQ(block().state, S::kOpenContent);
  EXPECT_EQ(block().previousState, S::kSelectingDevice);
  EXPECT_EQ(block().parameterA, static_cast<s32>(S::kWriteSave)) << "the write after the open";
  EXPECT_EQ(block().parameterB, 0);
  EXPECT_EQ(block().messagePending, 0u);
}

TEST_F(StateBlockTest, QueriedActionShowsTheAnsweredMessageWithTheLeavePair) {
  // The answer itself becomes the message identifier, after the leave pair has run.
  g_answers[7] = 0xCBB1EA4E;
  StateBlock::RequestQueriedAction(address());
  EXPECT_EQ(Positions(), (std::vector<u32>{7, 9, 11}));
  EXPECT_EQ(block().messageId, 0xCBB1EA4Eu);
  EXPECT_EQ(block().state, S::kMessage);
}

TEST_F(StateBlockTest, RequestsRefuseWithTheLeavePairWhenNotPermitted) {
  using Request = void (*)();
  // The lambdas give the three requests one signature, since RequestState14 takes no address and
  // works on the fixed state block.
  const std::pair<const char*, Request> requests[] = {
      {"queried", [] { StateBlock::RequestQueriedAction(kStateBlockAddress); }},
      {"13", [] { StateBlock::RequestState13(kStateBlockAddress); }},
      {"14", [] { StateBlock::RequestState14(); }},
  };
  for (const auto& [name, request] : requests) {
    g_calls.clear();
    block().permittedFlag = 0;
    // The refusal before it left the block in kMessage, so the state is put back for the
    // previous-state check.
    block().state = S::kReadSave;
    request();
    EXPECT_EQ(Positions(), (std::vector<u32>{9, 11})) << name;
    EXPECT_EQ(block().messageId, 0xFBAE730Fu) << name;
    EXPECT_EQ(block().state, S::kMessage) << name;
    EXPECT_EQ(block().previousState, S::kReadSave) << name;
  }
}

TEST_F(StateBlockTest, PermittedRequestsEnterTheirStatesWithZeroParameters) {
  // Nonzero beforehand, so the zeros below must have been written by the request.
  block().parameterA = 7;
  block().parameterB = 7;
  block().state = S::kReadSave;
  StateBlock::RequestState13(address());
  EXPECT_EQ(block().state, S::kRequested);
  EXPECT_EQ(block().previousState, S::kReadSave);
  EXPECT_EQ(block().parameterA, 0);
  EXPECT_EQ(block().parameterB, 0);
  // Issued straight from kRequested, which shows that a request replaces the state of an earlier
  // one and records it as previous.
  StateBlock::RequestState14();
  EXPECT_EQ(block().state, S::kSave);
  EXPECT_EQ(block().previousState, S::kRequested);
  // The leave pair belongs to refusals; a permitted request calls no operation.
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(StateBlockTest, VerificationClearsTheStateOrShowsItsMessage) {
  block().state = S::kWriteSave;
  // As a whole word 0x100 is nonzero, but its low byte is 0, so the verification counts as failed.
  g_answers[10] = 0x100;  // only the low byte counts
  StateBlock::VerifyOrShowMessage(address());
  EXPECT_EQ(block().state, S::kMessage);
  EXPECT_EQ(block().messageId, 0x9AE49228u);
  EXPECT_EQ(block().previousState, S::kWriteSave);
  // The failed verification moved the block to kMessage, so the state is set again for the passing
  // one.
  block().state = S::kWriteSave;
  g_answers[10] = 1;
  StateBlock::VerifyOrShowMessage(address());
  EXPECT_EQ(block().state, S::kIdle);
  EXPECT_EQ(block().previousState, S::kWriteSave);
}

TEST_F(StateBlockTest, ResetClearsTheFlowFieldsAndKeepsThePreviousState) {
  block().state = S::kEnsuringDevice;
  block().previousState = S::kStepB;
  block().byte6 = 0;
  block().byte8 = 1;
  block().messageFlag = 1;
  block().words[0] = 1;
  block().words[1] = 2;
  // Reset clears the first two words only, and this third one must come through unchanged.
  block().words[2] = 3;
  block().messageSlot = 5;
  StateBlock::Reset(address());
  EXPECT_EQ(block().state, S::kIdle);
  // Reset goes to idle without recording the state it leaves; ClearState, tested at the end, does
  // record it.
  EXPECT_EQ(block().previousState, S::kStepB);
  EXPECT_EQ(block().byte6, 1u);
  EXPECT_EQ(block().byte8, 0u);
  EXPECT_EQ(block().messageFlag, 0u);
  EXPECT_EQ(block().words[0], 0u);
  EXPECT_EQ(block().words[1], 0u);
  EXPECT_EQ(block().words[2], 3u);
  EXPECT_EQ(block().messageSlot, -1);
  StateBlock::SetState(address(), S::kSpare);
  StateBlock::ClearState(address());
  EXPECT_EQ(block().state, S::kIdle);
  EXPECT_EQ(block().previousState, S::kSpare);
}

using StateBlockDestructorTest = DeletingDestructorTest;

TEST_F(StateBlockDestructorTest, TheStateBlockFollowsTheConvention) {
  // The empty callback adds no check of the class's own to the shared destructor test.
  RunWithFlags(StateBlock::DeletingDestructor, [](u32) {});
}

}  // namespace

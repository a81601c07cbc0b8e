/*
 * Runs the state block against a class table whose 36 operations record their position and
 * argument, so a test can compare which slots ran and in what order. Tests steer the block through
 * g_answers, the value each position returns, and g_leave_state, the state the leave pair writes.
 * SetUp resets these for each test. Expected states, positions and message identifiers are plain
 * numbers instead of the header's constants, so a constant changed by mistake makes a test fail.
 */
#include "port/game/core/state/state_block.h"

#include <array>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// What the class's operations were called with, in order: {position, argument}.
std::vector<std::pair<u32, u32>> g_calls;
// Indexed by position, which counts from 1 to 36, so entry 0 is unused.
std::array<u32, 37> g_answers{};
// State the leave pair moves the block to, -1 for none.
s32 g_leave_state = -1;

// The position is a template argument, so each table slot gets its own function and can tell which
// slot was called. Tests compare the recorded argument only for positions 8 and 19.
template <u32 Position>
u32 Operation(u32 block, u32 argument) {
  g_calls.emplace_back(Position, argument);
  // Positions 9 and 11 are the leave pair. Moving the state here lets a test see whether the block
  // saved its previous state before or after the pair.
  if ((Position == 9 || Position == 11) && g_leave_state >= 0) {
    Translate<StateBlock>(block)->state = g_leave_state;
  }
  return g_answers[Position];
}

// The sequence counts from 0 and positions from 1, so P = 0 binds Operation<1> at byte offset 0,
// where Position(1) points.
template <u32... P>
std::vector<u32> RecordingSlots(std::integer_sequence<u32, P...>) {
  return {ImageBuilder::Bind(::GuestEntry<&Operation<P + 1>>, "StateBlock test operation")...};
}

// Drops the arguments, leaving the call order to compare.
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
    g_leave_state = -1;
    StateBlock::Construct(kStateBlockAddress);
    // Has to follow Construct, which installs the base class's own table and would overwrite the
    // recording one.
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
  EXPECT_EQ(b.state, 0);
  ASSERT_NE(b.saveBuffer, 0u);
  for (u32 i = 0; i < 28; i += 4) {
    EXPECT_EQ(Load<u32>(b.saveBuffer + i), 0u) << "word " << i / 4;
  }
  // Offset 8 is the third of the seven words, the one GetSubRecordValue reads.
  Store<u32>(b.saveBuffer + 8, 0x800);
  EXPECT_EQ(StateBlock::GetSubRecordValue(address()), 0x800u);
  // Stands for a failed allocation.
  b.saveBuffer = 0;
  EXPECT_EQ(StateBlock::GetSubRecordValue(address()), 0u) << "no record, nothing read";
}

TEST_F(StateBlockTest, ShowingAMessageEntersState9AndClearsTheMessageFlagOnlyForTwoIdentifiers) {
  struct Case {
    u32 message;
    u8 flag_after;
  };
  for (const Case& c : {Case{0x93D2A880, 0}, Case{0x09EAA31C, 0}, Case{0x21BEDA9C, 1}}) {
    // The starting values differ from those a message writes, so a skipped write would show. The
    // message flag starts at 1, which lets the third identifier prove that it is left alone.
    block().state = 4;
    block().messageFlag = 1;
    block().byte12 = 1;
    block().messageSlot = 3;
    StateBlock::ShowMessage(address(), c.message, 0);
    EXPECT_EQ(block().messageFlag, c.flag_after) << std::hex << c.message;
    EXPECT_EQ(block().messageId, c.message);
    EXPECT_EQ(block().state, 9);
    EXPECT_EQ(block().previousState, 4);
    EXPECT_EQ(block().messagePending, 1u);
    EXPECT_EQ(block().byte12, 0u);
    EXPECT_EQ(block().messageCountdown, 180);
    EXPECT_EQ(block().messageSlot, -1);
  }
  EXPECT_TRUE(g_calls.empty()) << "without its flag no leave pair runs";
}

TEST_F(StateBlockTest, TheLeavePairRunsFirstAndItsStateBecomesThePreviousState) {
  block().state = 4;
  // The state goes from 4 to 6 in the pair and then to 9; a previous state of 6 proves the pair
  // ran before the save.
  g_leave_state = 6;
  StateBlock::ShowMessage(address(), 0x742CDB85, 1);
  EXPECT_EQ(Positions(), (std::vector<u32>{9, 11}));
  EXPECT_EQ(block().previousState, 6);
  EXPECT_EQ(block().state, 9);
}

TEST_F(StateBlockTest, UpdateCallsTheOperationsOfEachState) {
  struct Case {
    s32 state;
    std::vector<u32> positions;
    u32 argument;  // of the last call
    s32 outcome;
  };
  // Read and write cross over: state 2 uses position 16 and state 3 position 15. States 7 and 9
  // have tests of their own, and 15 and 40 lie past the last state, so they call nothing and still
  // answer 1.
  const Case cases[] = {
      {0, {24}, 0, 0}, {1, {23, 14}, 0, 1}, {2, {23, 16}, 0, 1},  {3, {23, 15}, 0, 1}, {4, {23, 17}, 0, 1},
      {5, {19}, 1, 1}, {6, {19}, 0, 1},     {8, {}, 0, 1},        {10, {21}, 0, 1},    {11, {22}, 0, 1},
      {12, {}, 0, 1},  {13, {18}, 0, 1},    {14, {23, 25}, 0, 1}, {15, {}, 0, 1},      {40, {}, 0, 1},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    block().state = c.state;
    EXPECT_EQ(StateBlock::Update(address()), c.outcome) << "state " << c.state;
    EXPECT_EQ(Positions(), c.positions) << "state " << c.state;
    if (c.state == 5 || c.state == 6) {
      EXPECT_EQ(g_calls.back().second, c.argument) << "state " << c.state;
    }
    // The outcomes in this table are 1 and 0, so only statuses 1 and 2 can occur here.
    EXPECT_EQ(block().status, c.outcome == 1 ? 1 : 2) << "state " << c.state;
    EXPECT_EQ(block().state, c.state) << "the operations decide the state changes";
  }
}

TEST_F(StateBlockTest, State7AnswersWhatItsOperationAnswers) {
  block().state = 7;
  // 0xFFFFFFFF is -1 as a signed answer and gives status 240; 5 comes back unchanged but gives
  // status 2.
  for (u32 answer : {1u, 0xFFFFFFFFu, 5u}) {
    g_answers[20] = answer;
    EXPECT_EQ(StateBlock::Update(address()), static_cast<s32>(answer));
    EXPECT_EQ(block().status, answer == 1 ? 1 : answer == 0xFFFFFFFF ? 240 : 2);
  }
}

TEST_F(StateBlockTest, MessageStateHoldsWhileTheMessageIsPending) {
  // Construction sets the hold flag, and while it is set Update would not write the idle flag
  // checked below.
  block().holdFlag = 0;
  StateBlock::ShowMessage(address(), 0x21BEDA9C, 0);
  // ShowMessage stored 0 here. The 2 shows that an update which keeps the message up does not
  // touch the previous state.
  block().previousState = 2;
  EXPECT_EQ(StateBlock::Update(address()), -1);
  EXPECT_EQ(Positions(), (std::vector<u32>{24}));
  EXPECT_EQ(block().state, 9);
  EXPECT_EQ(block().previousState, 2);
  EXPECT_EQ(block().idleFlag, 1u);
  EXPECT_EQ(block().status, 240);

  StateBlock::ClearMessagePending();
  // The update that leaves the message state still answers -1, although the state is already 0
  // when it returns.
  EXPECT_EQ(StateBlock::Update(address()), -1);
  EXPECT_EQ(block().state, 0);
  EXPECT_EQ(block().previousState, 9);
  EXPECT_EQ(block().idleFlag, 1u);
}

TEST_F(StateBlockTest, IdleFlagFollowsTheStateOnlyWhenNotHeld) {
  block().holdFlag = 0;
  block().idleFlag = 1;
  block().state = 3;
  StateBlock::Update(address());
  EXPECT_EQ(block().idleFlag, 0u);
  block().holdFlag = 1;
  // Idle would set the flag to 1 if it were not held, so the 0 below can only be the old value.
  block().state = 0;
  StateBlock::Update(address());
  EXPECT_EQ(block().idleFlag, 0u) << "held: left alone";
}

TEST_F(StateBlockTest, AnInactiveBlockRunsOnlyStates7And12) {
  block().activeFlag = 0;
  block().holdFlag = 0;
  // States 3, 7 and 12 would make this 0 on an active block, so a remaining 1 shows that it was
  // not recomputed.
  block().idleFlag = 1;
  struct Case {
    s32 state;
    std::vector<u32> positions;
  };
  for (const Case& c : {Case{3, {}}, Case{7, {20}}, Case{12, {13}}, Case{0, {}}}) {
    g_calls.clear();
    block().state = c.state;
    EXPECT_EQ(StateBlock::Update(address()), -1) << "state " << c.state;
    EXPECT_EQ(Positions(), c.positions) << "state " << c.state;
    EXPECT_EQ(block().status, 240);
    EXPECT_EQ(block().idleFlag, 1u) << "inactive: left alone";
  }
}

TEST_F(StateBlockTest, UpdateMarksTheBlockStarted) {
  // Construct already set the flag, so it is lowered by hand. State 8 calls no operation, which
  // leaves Update itself as the one to raise it.
  block().startedFlag = 0;
  block().state = 8;
  StateBlock::Update(address());
  EXPECT_EQ(block().startedFlag, 1u);
}

TEST_F(StateBlockTest, QueriedActionStartsState1WithoutAMessageWhenTheQueryIsValid) {
  block().state = 5;
  // The one answer that lets the request go on; any other is shown as a message.
  g_answers[7] = 0x5421CAC8;
  StateBlock::RequestQueriedAction(address());
  // Query, prepare, start: the order in which the request must call them.
  EXPECT_EQ(Positions(), (std::vector<u32>{7, 8, 4}));
  EXPECT_EQ(g_calls[1].second, 0u);
  EXPECT_EQ(block().state, 1);
  EXPECT_EQ(block().previousState, 5);
  // The state to enter after the open, 3, which writes the save.
  EXPECT_EQ(block().parameterA, 3);
  EXPECT_EQ(block().parameterB, 0);
  EXPECT_EQ(block().messagePending, 0u);
}

TEST_F(StateBlockTest, QueriedActionShowsTheAnsweredMessageWithTheLeavePair) {
  g_answers[7] = 0xCBB1EA4E;
  StateBlock::RequestQueriedAction(address());
  // Positions 8 and 4 are missing: nothing is prepared or started once the query answers with a
  // message.
  EXPECT_EQ(Positions(), (std::vector<u32>{7, 9, 11}));
  EXPECT_EQ(block().messageId, 0xCBB1EA4Eu);
  EXPECT_EQ(block().state, 9);
}

TEST_F(StateBlockTest, RequestsRefuseWithTheLeavePairWhenNotPermitted) {
  using Request = void (*)();
  // Lambdas without captures convert to plain function pointers, so requests with different
  // parameters fit one table.
  const std::pair<const char*, Request> requests[] = {
      {"queried", [] { StateBlock::RequestQueriedAction(kStateBlockAddress); }},
      {"13", [] { StateBlock::RequestState13(kStateBlockAddress); }},
      {"14", [] { StateBlock::RequestState14(); }},
  };
  for (const auto& [name, request] : requests) {
    g_calls.clear();
    block().permittedFlag = 0;
    // Each request ends in state 9, so the state is put back for the next round.
    block().state = 2;
    request();
    // Position 7 is missing for the queried request too, because permission is tested before the
    // query.
    EXPECT_EQ(Positions(), (std::vector<u32>{9, 11})) << name;
    EXPECT_EQ(block().messageId, 0xFBAE730Fu) << name;
    EXPECT_EQ(block().state, 9) << name;
    EXPECT_EQ(block().previousState, 2) << name;
  }
}

TEST_F(StateBlockTest, PermittedRequestsEnterTheirStatesWithZeroParameters) {
  // Nonzero, so that the zeros written by the request can be seen.
  block().parameterA = 7;
  block().parameterB = 7;
  block().state = 2;
  StateBlock::RequestState13(address());
  EXPECT_EQ(block().state, 13);
  EXPECT_EQ(block().previousState, 2);
  EXPECT_EQ(block().parameterA, 0);
  EXPECT_EQ(block().parameterB, 0);
  StateBlock::RequestState14();
  EXPECT_EQ(block().state, 14);
  // The second request starts straight from state 13: a request looks at the permission, not at
  // the current state.
  EXPECT_EQ(block().previousState, 13);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(StateBlockTest, VerificationClearsTheStateOrShowsItsMessage) {
  block().state = 3;
  g_answers[10] = 0x100;  // only the low byte counts
  StateBlock::VerifyOrShowMessage(address());
  EXPECT_EQ(block().state, 9);
  EXPECT_EQ(block().messageId, 0x9AE49228u);
  // Still 3, although the failing path saves the previous state twice.
  EXPECT_EQ(block().previousState, 3);
  block().state = 3;
  g_answers[10] = 1;
  StateBlock::VerifyOrShowMessage(address());
  EXPECT_EQ(block().state, 0);
  EXPECT_EQ(block().previousState, 3);
}

TEST_F(StateBlockTest, ResetClearsTheFlowFieldsAndKeepsThePreviousState) {
  block().state = 6;
  block().previousState = 4;
  block().byte6 = 0;
  block().byte8 = 1;
  block().messageFlag = 1;
  block().words[0] = 1;
  block().words[1] = 2;
  block().words[2] = 3;
  block().messageSlot = 5;
  StateBlock::Reset(address());
  EXPECT_EQ(block().state, 0);
  EXPECT_EQ(block().previousState, 4);
  EXPECT_EQ(block().byte6, 1u);
  EXPECT_EQ(block().byte8, 0u);
  EXPECT_EQ(block().messageFlag, 0u);
  EXPECT_EQ(block().words[0], 0u);
  EXPECT_EQ(block().words[1], 0u);
  // The third word is outside what Reset clears.
  EXPECT_EQ(block().words[2], 3u);
  EXPECT_EQ(block().messageSlot, -1);
  // ClearState goes through SetState and so records 11 as the previous state, where Reset kept the
  // old 4.
  StateBlock::SetState(address(), 11);
  StateBlock::ClearState(address());
  EXPECT_EQ(block().state, 0);
  EXPECT_EQ(block().previousState, 11);
}

}  // namespace

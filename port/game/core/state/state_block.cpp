/*
 * Drives one state machine that lives in guest memory. Requests write a state and its parameters
 * into the block, and Update turns the stored state into calls through the block's class table.
 * Refusals, failed checks and shown messages all enter the message state through one helper, so
 * its fields change together. The operations behind the table may change the block themselves, so
 * state is read again after they return. Construct has to run before the rest, because it installs
 * the table and sets the flags that Update and the requests test.
 */
#include "port/game/core/state/state_block.h"

#include <array>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

using S = StateBlockState;

// The reference aliases guest memory, so a reference taken before a virtual call still sees what
// the operation wrote.
StateBlock& B(u32 block) { return *Translate<StateBlock>(block); }

// The slot is a byte offset into the class table, not an index: position 24 is (24 - 1) * 4 = 92.
// The answer is dropped.
void Call(u32 block, u32 slot) { GuestVirtualCall<u32>(block, slot); }

// Step 2 of showing a message, which the request operations also write out
// with fixed identifiers.
void EnterMessageState(StateBlock& b, u32 message) {
  // Read before the state is overwritten. Showing a message while another is up therefore leaves
  // kMessage as the previous state too.
  const S state = b.state;
  b.messageId = message;
  b.byte12 = 0;
  b.messagePending = 1;
  b.messageCountdown = StateBlock::kMessageFrames;
  b.messageSlot = -1;
  b.previousState = state;
  b.state = S::kMessage;
}

// Both parameters are replaced on entry, so nothing carries over from the flow that ran before.
void EnterState(StateBlock& b, S state, s32 a, s32 parameter_b) {
  b.parameterA = a;
  b.parameterB = parameter_b;
  b.previousState = b.state.value();
  b.state = state;
}

// The refusal: the leave pair, then the fixed refusal message.
void Refuse(u32 block) {
  // The leave operations may change the state, so they run first and the message records what they
  // left as the previous state.
  StateBlock::RunLeavePair(block);
  EnterMessageState(B(block), state_message::kNotPermitted);
}

// Zero has a meaning to the callers: as the verification answer it counts as failed, as the query
// answer it differs from kSaveRecordValid and is shown as message 0, and from the sign-in
// operation it gives status 2.
u32 AnswerNothing(u32 /*block*/) { return 0; }

std::array<GuestClassEntry, state_slot::kCount> PortTableEntries() {
  std::array<GuestClassEntry, state_slot::kCount> entries{};
  // Every position is filled, so no slot offset the block calls meets an empty entry.
  entries.fill(GUEST_CLASS_ENTRY(AnswerNothing));
  return entries;
}

const GuestClassTable<state_slot::kCount> g_port_class_table("StateBlock class table", PortTableEntries());

}  // namespace

StateBlock& GetStateBlock() { return B(kStateBlockAddress); }

u32 StateBlockClassTable() { return g_port_class_table.address(); }

// Writes only the word at offset 0; the other fields keep their values, which lets construction
// and destruction share it.
void StateBlock::InitDispatchTable(u32 object) { Store<u32>(object, StateBlockClassTable()); }

// Leaves idleFlag, byte8, previousState, the parameters, the message identifier and the countdown
// as memory held them.
void StateBlock::Construct(u32 block) {
  StateBlock& b = B(block);
  InitDispatchTable(block);
  b.holdFlag = 1;
  b.byte6 = 1;
  b.activeFlag = 1;
  b.permittedFlag = 1;
  b.messageFlag = 0;
  b.messagePending = 0;
  b.byte12 = 0;
  b.startedFlag = 0;
  for (auto& word : b.words) {
    word = 0;
  }
  b.status = 0;
  b.messageSlot = -1;
  b.state = S::kIdle;
  b.saveBuffer = 0;
  const u32 record = AllocatorA().Allocate(kSaveBufferSize, 0);
  // The allocation may answer 0; the block then goes on without a record and saveBuffer stays 0,
  // which GetSubRecordValue tests for.
  if (record != 0) {
    for (u32 i = 0; i < kSaveBufferSize; i += 4) {
      Store<u32>(record + i, 0);
    }
  }
  b.saveBuffer = record;
  b.byte14 = 0;
  b.startedFlag = 1;
}

// A partial reset: words[2], the previous state, the parameters, the pending flag and the record
// all survive it.
void StateBlock::Reset(u32 block) {
  StateBlock& b = B(block);
  b.byte8 = 0;
  b.messageFlag = 0;
  b.words[0] = 0;
  b.words[1] = 0;
  b.byte6 = 1;
  b.messageSlot = -1;
  b.state = S::kIdle;
}

// Unlike EnterState this keeps the parameters. Setting the current state again makes the previous
// state equal to it.
void StateBlock::SetState(u32 block, StateBlockState state) {
  StateBlock& b = B(block);
  b.previousState = b.state.value();
  b.state = state;
}

void StateBlock::ClearState(u32 block) { SetState(block, S::kIdle); }

// Only lowers the flag; the change from the message state to idle is made by the next active
// Update.
void StateBlock::ClearMessagePending() { GetStateBlock().messagePending = 0; }

u32 StateBlock::GetSubRecordValue(u32 block) {
  // Without a record (its allocation failed) there is nothing to read.
  const u32 record = B(block).saveBuffer;
  return record != 0 ? Load<u32>(record + 8) : 0;
}

void StateBlock::RunLeavePair(u32 block) {
  Call(block, state_slot::kLeaveFirst);
  Call(block, state_slot::kLeaveSecond);
}

void StateBlock::ShowMessage(u32 block, u32 message, u8 run_leave_pair) {
  if (run_leave_pair != 0) {
    RunLeavePair(block);
  }
  StateBlock& b = B(block);
  EnterMessageState(b, message);
  if (message == state_message::kClearsMessageFlagA || message == state_message::kClearsMessageFlagB) {
    b.messageFlag = 0;
  }
}

void StateBlock::VerifyOrShowMessage(u32 block) {
  // Only the low byte is the answer, so 0x100 counts as a failure.
  const u32 passed = GuestVirtualCall<u32>(block, state_slot::kVerify, 0u) & 0xFF;
  StateBlock& b = B(block);
  // On failure EnterMessageState saves the previous state again, with the same value, since the
  // state has not changed in between.
  b.previousState = b.state.value();
  if (passed != 0) {
    b.state = S::kIdle;
  } else {
    EnterMessageState(b, state_message::kVerifyFailed);
  }
}

void StateBlock::RequestQueriedAction(u32 block) {
  if (B(block).permittedFlag == 0) {
    Refuse(block);
    return;
  }
  // The answer doubles as the message to show: any identifier other than kSaveRecordValid stops
  // the request and is displayed.
  const u32 message = GuestVirtualCall<u32>(block, state_slot::kQueryMessage);
  if (message != state_message::kSaveRecordValid) {
    ShowMessage(block, message, 1);
    return;
  }
  GuestVirtualCall<u32>(block, state_slot::kQueriedPrepare, 0u);
  Call(block, state_slot::kQueriedStart);
  // Entered after both operations, so a state they set becomes the previous one. Parameter A is 3,
  // kWriteSave: the package is opened first and written next.
  EnterState(B(block), S::kOpenContent, static_cast<s32>(S::kWriteSave), 0);
}

void StateBlock::RequestState13(u32 block) {
  if (B(block).permittedFlag == 0) {
    Refuse(block);
    return;
  }
  EnterState(B(block), S::kRequested, 0, 0);
}

void StateBlock::RequestState14() {
  if (GetStateBlock().permittedFlag == 0) {
    Refuse(kStateBlockAddress);
    return;
  }
  EnterState(GetStateBlock(), S::kSave, 0, 0);
}

s32 StateBlock::Update(u32 block) {
  StateBlock& b = B(block);
  if (b.startedFlag == 0) {
    b.startedFlag = 1;
  }
  s32 outcome = 1;
  // A copy, so this update serves the state it began with even if the common operation changes the
  // stored one before the second call.
  const S state = b.state;
  if (b.activeFlag != 0) {
    // States from 15 up, like negative ones, run nothing and keep outcome 1, hence status 1.
    if (static_cast<s32>(state) < kStateCount) {
      switch (state) {
        case S::kIdle:
          Call(block, state_slot::kIdle);
          outcome = 0;
          break;
        case S::kOpenContent:
        case S::kReadSave:
        case S::kWriteSave:
        case S::kStepB: {
          // Ordered by state number, not by slot: state 2 gives index 1, which is the read slot at
          // position 16, while state 3 gives the write slot at position 15.
          static constexpr u32 kFlowSlots[4] = {state_slot::kOpenContent, state_slot::kReadSave, state_slot::kWriteSave,
                                                state_slot::kStepB};
          Call(block, state_slot::kFlowCommon);
          Call(block, kFlowSlots[static_cast<s32>(state) - static_cast<s32>(S::kOpenContent)]);
          break;
        }
        case S::kSelectingDevice:
        case S::kEnsuringDevice:
          GuestVirtualCall<u32>(block, state_slot::kSelectingDevice, state == S::kSelectingDevice ? 1u : 0u);
          break;
        case S::kSignInUi:
          // The operation's answer is returned unchanged; a 5 is returned as 5 but stored as
          // status 2.
          outcome = GuestVirtualCall<s32>(block, state_slot::kSignInUi);
          break;
        case S::kMessage:
          Call(block, state_slot::kIdle);
          // Tested after the idle operation, so clearing the flag there ends the message in this
          // same update. The outcome is -1 even then.
          if (b.messagePending == 0) {
            b.previousState = b.state.value();
            b.state = S::kIdle;
          }
          outcome = -1;
          break;
        case S::kCheckSaveTime:
          Call(block, state_slot::kCheckSaveTime);
          break;
        case S::kSpare:
          Call(block, state_slot::kSpare);
          break;
        case S::kRequested:
          Call(block, state_slot::kRequested);
          break;
        case S::kSave:
          Call(block, state_slot::kFlowCommon);
          Call(block, state_slot::kSave);
          break;
        case S::kHold:
        case S::kInactiveStep:
          break;
      }
    }
  } else {
    // While inactive the operations' answers are ignored: the outcome is -1 and the status 240.
    if (state == S::kSignInUi) {
      Call(block, state_slot::kSignInUi);
    } else if (state == S::kInactiveStep) {
      Call(block, state_slot::kInactiveStep);
    }
    outcome = -1;
  }
  if (b.holdFlag == 0 && b.activeFlag != 0) {
    // Reads the state again, so the flag describes where the update ended, not where it began.
    const S now = b.state;
    b.idleFlag = (now == S::kIdle || now == S::kMessage) ? 1 : 0;
  }
  b.status = outcome == 1 ? 1 : outcome == -1 ? 240 : 2;
  return outcome;
}

void StateBlock::EmptyOperation(u32 /*block*/) {}

u32 StateBlock::DeletingDestructor(u32 block, u32 flags) {
  InitDispatchTable(block);
  return FinishDeletingDestructor(block, flags);
}

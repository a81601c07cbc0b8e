#include "port/game/core/state/state_block.h"

#include <array>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

StateBlock& B(u32 block) { return *Translate<StateBlock>(block); }

void Call(u32 block, u32 slot) { GuestVirtualCall<u32>(block, slot); }

// Step 2 of showing a message, which the request operations also write out
// with fixed identifiers.
void EnterMessageState(StateBlock& b, u32 message) {
  const s32 state = b.state;
  b.messageId = message;
  b.byte12 = 0;
  b.messagePending = 1;
  b.messageCountdown = StateBlock::kMessageFrames;
  b.messageSlot = -1;
  b.previousState = state;
  b.state = StateBlock::kMessageState;
}

void EnterState(StateBlock& b, s32 state, s32 a, s32 parameter_b) {
  b.parameterA = a;
  b.parameterB = parameter_b;
  b.previousState = b.state.value();
  b.state = state;
}

// The refusal: the leave pair, then the fixed refusal message.
void Refuse(u32 block) {
  StateBlock::RunLeavePair(block);
  EnterMessageState(B(block), state_message::kNotPermitted);
}

u32 AnswerNothing(u32 /*block*/) { return 0; }

std::array<GuestClassEntry, state_slot::kCount> PortTableEntries() {
  std::array<GuestClassEntry, state_slot::kCount> entries{};
  entries.fill(GUEST_CLASS_ENTRY(AnswerNothing));
  return entries;
}

const GuestClassTable<state_slot::kCount> g_port_class_table("StateBlock class table", PortTableEntries());

}  // namespace

StateBlock& GetStateBlock() { return B(kStateBlockAddress); }

u32 StateBlockClassTable() { return g_port_class_table.address(); }

void StateBlock::InitDispatchTable(u32 object) { Store<u32>(object, StateBlockClassTable()); }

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
  b.state = 0;
  b.saveBuffer = 0;
  const u32 record = AllocatorA().Allocate(kSaveBufferSize, 0);
  if (record != 0) {
    for (u32 i = 0; i < kSaveBufferSize; i += 4) {
      Store<u32>(record + i, 0);
    }
  }
  b.saveBuffer = record;
  b.byte14 = 0;
  b.startedFlag = 1;
}

void StateBlock::Reset(u32 block) {
  StateBlock& b = B(block);
  b.byte8 = 0;
  b.messageFlag = 0;
  b.words[0] = 0;
  b.words[1] = 0;
  b.byte6 = 1;
  b.messageSlot = -1;
  b.state = 0;
}

void StateBlock::SetState(u32 block, s32 state) {
  StateBlock& b = B(block);
  b.previousState = b.state.value();
  b.state = state;
}

void StateBlock::ClearState(u32 block) { SetState(block, 0); }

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
  const u32 passed = GuestVirtualCall<u32>(block, state_slot::kVerify, 0u) & 0xFF;
  StateBlock& b = B(block);
  b.previousState = b.state.value();
  if (passed != 0) {
    b.state = 0;
  } else {
    EnterMessageState(b, state_message::kVerifyFailed);
  }
}

void StateBlock::RequestQueriedAction(u32 block) {
  if (B(block).permittedFlag == 0) {
    Refuse(block);
    return;
  }
  const u32 message = GuestVirtualCall<u32>(block, state_slot::kQueryMessage);
  if (message != state_message::kSaveRecordValid) {
    ShowMessage(block, message, 1);
    return;
  }
  GuestVirtualCall<u32>(block, state_slot::kQueriedPrepare, 0u);
  Call(block, state_slot::kQueriedStart);
  EnterState(B(block), 1, 3, 0);
}

void StateBlock::RequestState13(u32 block) {
  if (B(block).permittedFlag == 0) {
    Refuse(block);
    return;
  }
  EnterState(B(block), 13, 0, 0);
}

void StateBlock::RequestState14() {
  if (GetStateBlock().permittedFlag == 0) {
    Refuse(kStateBlockAddress);
    return;
  }
  EnterState(GetStateBlock(), 14, 0, 0);
}

s32 StateBlock::Update(u32 block) {
  StateBlock& b = B(block);
  if (b.startedFlag == 0) {
    b.startedFlag = 1;
  }
  s32 outcome = 1;
  const s32 state = b.state;
  if (b.activeFlag != 0) {
    if (state < kStateCount) {
      switch (state) {
        case 0:
          Call(block, state_slot::kIdle);
          outcome = 0;
          break;
        case 1:
        case 2:
        case 3:
        case 4: {
          static constexpr u32 kFlowSlots[4] = {state_slot::kState1, state_slot::kState2, state_slot::kState3,
                                                state_slot::kState4};
          Call(block, state_slot::kFlowCommon);
          Call(block, kFlowSlots[state - 1]);
          break;
        }
        case 5:
        case 6:
          GuestVirtualCall<u32>(block, state_slot::kStates5And6, state == 5 ? 1u : 0u);
          break;
        case 7:
          outcome = GuestVirtualCall<s32>(block, state_slot::kState7);
          break;
        case kMessageState:
          Call(block, state_slot::kIdle);
          if (b.messagePending == 0) {
            b.previousState = b.state.value();
            b.state = 0;
          }
          outcome = -1;
          break;
        case 10:
          Call(block, state_slot::kState10);
          break;
        case 11:
          Call(block, state_slot::kState11);
          break;
        case 13:
          Call(block, state_slot::kState13);
          break;
        case 14:
          Call(block, state_slot::kFlowCommon);
          Call(block, state_slot::kState14);
          break;
        default:  // 8 and 12 wait for the flow's own code
          break;
      }
    }
  } else {
    if (state == 7) {
      Call(block, state_slot::kState7);
    } else if (state == 12) {
      Call(block, state_slot::kInactiveState12);
    }
    outcome = -1;
  }
  if (b.holdFlag == 0 && b.activeFlag != 0) {
    const s32 now = b.state;
    b.idleFlag = (now == 0 || now == kMessageState) ? 1 : 0;
  }
  b.status = outcome == 1 ? 1 : outcome == -1 ? 240 : 2;
  return outcome;
}

void StateBlock::EmptyOperation(u32 /*block*/) {}

u32 StateBlock::DeletingDestructor(u32 block, u32 flags) {
  InitDispatchTable(block);
  return FinishDeletingDestructor(block, flags);
}

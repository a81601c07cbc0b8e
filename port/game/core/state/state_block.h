#pragma once

// The state block: one static state machine for the system-level flows
// (sign-in, storage and similar prompts). It only sequences: the work of
// each state is a virtual operation of the block's class, chosen by the
// state in StateBlock::Update, which the sign-in monitor calls once per
// frame. Messages are shown by 32-bit identifier; state 9 holds while one is
// pending. The sign-in monitor and the storage manager are this object.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Message identifiers: constants compared for equality, never computed.
namespace state_message {
// Also the answers of the save-record check.
inline constexpr u32 kSaveRecordValid = 0x5421CAC8;
inline constexpr u32 kSaveChecksumMismatch = 0xCBB1EA4E;
inline constexpr u32 kSaveWrongVersion = 0xA3A93174;
inline constexpr u32 kSaveHeaderMismatch = 0xDE2FC0B3;
// Shown when a flow step is asked for while the block does not permit it.
inline constexpr u32 kNotPermitted = 0xFBAE730F;
// Shown when the verification operation fails.
inline constexpr u32 kVerifyFailed = 0x9AE49228;
// Showing either clears the message flag.
inline constexpr u32 kClearsMessageFlagA = 0x09EAA31C;
inline constexpr u32 kClearsMessageFlagB = 0x93D2A880;
}  // namespace state_message

struct StateBlock {
  be<u32> classTable;        // +0
  u8 holdFlag;               // +4: while set, Update leaves the idle flag alone
  u8 idleFlag;               // +5: 1 when the state after an update is 0 or 9
  u8 byte6;                  // +6: set by construction and Reset
  u8 activeFlag;             // +7: the per-state operations run only while set
  u8 byte8;                  // +8: cleared by Reset
  u8 messageFlag;            // +9
  u8 permittedFlag;          // +10: direct state change or the refusal message
  u8 messagePending;         // +11: state 9 lasts until it is 0
  u8 byte12;                 // +12: cleared whenever a message is shown
  u8 startedFlag;            // +13
  u8 byte14;                 // +14
  u8 padding15;              // +15
  be<u32> words[3];          // +16: the first two cleared by Reset
  be<s32> messageSlot;       // +28
  be<s32> status;            // +32: 1, 2 or 240 after an update
  be<s32> state;             // +36: 0 to 14; 15 and above are left alone
  be<s32> previousState;     // +40
  be<s32> parameterA;        // +44
  be<s32> parameterB;        // +48
  be<u32> messageId;         // +52
  be<s32> messageCountdown;  // +56: 180 when a message is shown
  be<u32> saveBuffer;        // +60: 28-byte record of seven words, 0 when none

  static constexpr s32 kMessageState = 9;
  static constexpr s32 kStateCount = 15;
  static constexpr s32 kMessageFrames = 180;
  static constexpr u32 kSaveBufferSize = 28;

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 block);
  static void InitDispatchTable(u32 object);
  static void Reset(u32 block);
  static void SetState(u32 block, s32 state);
  static void ClearState(u32 block);
  static void ClearMessagePending();
  static u32 GetSubRecordValue(u32 block);
  static void ShowMessage(u32 block, u32 message, u8 run_leave_pair);
  static void RunLeavePair(u32 block);
  static void VerifyOrShowMessage(u32 block);
  static void RequestQueriedAction(u32 block);
  static void RequestState13(u32 block);
  static void RequestState14();
  static s32 Update(u32 block);
  // Nothing to release: the class's table, then the convention.
  static u32 DeletingDestructor(u32 block, u32 flags);
  // The three empty operations of the set.
  static void EmptyOperation(u32 block);
};
static_assert(offsetof(StateBlock, holdFlag) == 4 && offsetof(StateBlock, activeFlag) == 7);
static_assert(offsetof(StateBlock, permittedFlag) == 10 && offsetof(StateBlock, messagePending) == 11);
static_assert(offsetof(StateBlock, byte14) == 14 && offsetof(StateBlock, words) == 16);
static_assert(offsetof(StateBlock, messageSlot) == 28 && offsetof(StateBlock, state) == 36);
static_assert(offsetof(StateBlock, messageId) == 52 && offsetof(StateBlock, saveBuffer) == 60);
static_assert(sizeof(StateBlock) == 64);
static_assert(std::is_trivially_copyable_v<StateBlock>);

// Byte offsets of the class-table slots the block calls, by their position
// in the table counted from 1.
namespace state_slot {
inline constexpr u32 Position(u32 p) { return (p - 1) * 4; }
inline constexpr u32 kQueriedStart = Position(4);
inline constexpr u32 kQueryMessage = Position(7);
inline constexpr u32 kQueriedPrepare = Position(8);
inline constexpr u32 kLeaveFirst = Position(9);
inline constexpr u32 kVerify = Position(10);
inline constexpr u32 kLeaveSecond = Position(11);
inline constexpr u32 kInactiveState12 = Position(13);
inline constexpr u32 kState1 = Position(14);
inline constexpr u32 kState3 = Position(15);
inline constexpr u32 kState2 = Position(16);
inline constexpr u32 kState4 = Position(17);
inline constexpr u32 kState13 = Position(18);
inline constexpr u32 kStates5And6 = Position(19);
inline constexpr u32 kState7 = Position(20);
inline constexpr u32 kState10 = Position(21);
inline constexpr u32 kState11 = Position(22);
inline constexpr u32 kFlowCommon = Position(23);
inline constexpr u32 kIdle = Position(24);
inline constexpr u32 kState14 = Position(25);
inline constexpr u32 kCount = 36;
}  // namespace state_slot

// guest 0x83081600: the one block.
inline constexpr u32 kStateBlockAddress = 0x83081600;
StateBlock& GetStateBlock();

// The base class's own table: every position answers 0 and does nothing
// else. The storage manager installs its table over it when it is built
// and puts this one back when it is destroyed.
u32 StateBlockClassTable();

#pragma once

// The state block: one static state machine for the system-level flows
// (sign-in, storage and similar prompts). It only sequences: the work of
// each state is a virtual operation of the block's class, chosen by the
// state in StateBlock::Update, which the sign-in monitor calls once per
// frame. Messages are shown by 32-bit identifier; the message state holds
// while one is pending. The sign-in monitor and the storage manager are this
// object.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The block's states. The storage flow, the one class of the block, gives
// most of them their meaning; the others are named by what the block does
// in them. The numbers are stored in the block and are the game's.
enum class StateBlockState : s32 {
  kIdle = 0,
  kOpenContent = 1,      // create or open the content package, then the state after open
  kReadSave = 2,         // read the save and check it
  kWriteSave = 3,        // write the save and finish it
  kStepB = 4,            // entered by SignInMonitor::BeginStepB; the class gives it no work
  kSelectingDevice = 5,  // the device selector that StorageManager::SelectDevice showed
  kEnsuringDevice = 6,   // the device selector that StorageManager::EnsureDevice showed
  kSignInUi = 7,         // the platform's sign-in UI is shown; served while inactive too
  kHold = 8,             // nothing runs: the flow's own code moves it on
  kMessage = 9,          // a message is shown until it is no longer pending
  kCheckSaveTime = 10,   // the package was opened to read the save's time
  kSpare = 11,           // no flow enters it; the class gives it no work
  kInactiveStep = 12,    // nothing runs while active; served while inactive
  kRequested = 13,       // entered by StateBlock::RequestState13; the class gives it no work
  kSave = 14,            // build the image, check the space and start the save
};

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
  be<u32> classTable;                 // +0
  u8 holdFlag;                        // +4: while set, Update leaves the idle flag alone
  u8 idleFlag;                        // +5: 1 when the state after an update is idle or the message
  u8 byte6;                           // +6: set by construction and Reset
  u8 activeFlag;                      // +7: the per-state operations run only while set
  u8 byte8;                           // +8: cleared by Reset
  u8 messageFlag;                     // +9
  u8 permittedFlag;                   // +10: direct state change or the refusal message
  u8 messagePending;                  // +11: the message state lasts until it is 0
  u8 byte12;                          // +12: cleared whenever a message is shown
  u8 startedFlag;                     // +13
  u8 byte14;                          // +14
  u8 padding15;                       // +15
  be<u32> words[3];                   // +16: the first two cleared by Reset
  be<s32> messageSlot;                // +28
  be<s32> status;                     // +32: 1, 2 or 240 after an update
  be<StateBlockState> state;          // +36: 15 and above are left alone
  be<StateBlockState> previousState;  // +40
  be<s32> parameterA;                 // +44: with the open state, the state after open
  be<s32> parameterB;                 // +48
  be<u32> messageId;                  // +52
  be<s32> messageCountdown;           // +56: 180 when a message is shown
  be<u32> saveBuffer;                 // +60: 28-byte record of seven words, 0 when none

  static constexpr s32 kStateCount = 15;
  static constexpr s32 kMessageFrames = 180;
  static constexpr u32 kSaveBufferSize = 28;

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 block);
  static void InitDispatchTable(u32 object);
  static void Reset(u32 block);
  static void SetState(u32 block, StateBlockState state);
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
// The operation of each state, named as the state is.
inline constexpr u32 kInactiveStep = Position(13);
inline constexpr u32 kOpenContent = Position(14);
inline constexpr u32 kWriteSave = Position(15);
inline constexpr u32 kReadSave = Position(16);
inline constexpr u32 kStepB = Position(17);
inline constexpr u32 kRequested = Position(18);
inline constexpr u32 kSelectingDevice = Position(19);  // with 1; kEnsuringDevice with 0
inline constexpr u32 kSignInUi = Position(20);
inline constexpr u32 kCheckSaveTime = Position(21);
inline constexpr u32 kSpare = Position(22);
inline constexpr u32 kFlowCommon = Position(23);  // first, in the open, read, write, B and save states
inline constexpr u32 kIdle = Position(24);        // the idle and the message states
inline constexpr u32 kSave = Position(25);
inline constexpr u32 kCount = 36;
}  // namespace state_slot

// guest 0x83081600: the one block.
inline constexpr u32 kStateBlockAddress = 0x83081600;
StateBlock& GetStateBlock();

// The base class's own table: every position answers 0 and does nothing
// else. The storage manager installs its table over it when it is built
// and puts this one back when it is destroyed.
u32 StateBlockClassTable();

#pragma once

// The sign-in monitor: the state block at 0x83081600 in its role of running
// the sign-in and storage flow. Scripts ask for flow steps by message
// identifier; a step asked for while the monitor is not ready shows a
// message instead. It also keeps the options save image.
//
// The monitor's fields are the state block's: ready = permitted flag,
// message showing = message-pending flag, message sub-flag = the byte
// cleared when a message is shown, script-start flag = the byte at +14,
// request result = status, state parameter and counter = parameters A and
// B, message time = countdown, save buffer = the 28-byte record.

#include "port/game/core/state/state_block.h"
#include "port/generated/default/orvendrake_pch.h"

namespace monitor_message {
// Flow requests of HandleStateBlockMessage.
inline constexpr u32 kRequestA = 0x5E216227;
inline constexpr u32 kRequestB = 0x718D764E;
inline constexpr u32 kRequestC = 0x27471F0C;
inline constexpr u32 kRequestD = 0x4DCF8C97;
inline constexpr u32 kRequestE = 0x8BE46CC2;
inline constexpr u32 kRequestF = 0x2835F172;
inline constexpr u32 kRequestG = 0x0B6D395D;
inline constexpr u32 kRequestH = 0x2D3C67E9;
inline constexpr u32 kRequestI = 0xD803FEB3;
inline constexpr u32 kRequestJ = 0x975B6370;
inline constexpr u32 kRequestK = 0x940A8FDF;
inline constexpr u32 kRequestL = 0x56A37D1E;
// The open state with the save-time check after it, whatever the ready flag.
inline constexpr u32 kCheckSaveTime = 0x32603D69;
// The save state when ready.
inline constexpr u32 kSave = 0xC9FE1F8D;
inline constexpr u32 kCheckAndReport = 0xED71BD66;
inline constexpr u32 kStopWithMessage = 0x57A36CB2;
// Messages the monitor shows.
inline constexpr u32 kLoadNotReady = 0x55FB17AC;
inline constexpr u32 kStopped = 0xFF8D5D96;
}  // namespace monitor_message

// Byte offsets of the monitor's class-table slots (positions from 1).
namespace monitor_slot {
inline constexpr u32 kRequestA = state_slot::Position(6);
inline constexpr u32 kCheckRequest = state_slot::Position(7);
inline constexpr u32 kPrepare = state_slot::Position(8);
inline constexpr u32 kStopActivity = state_slot::Position(9);
inline constexpr u32 kResetActivity = state_slot::Position(11);
// RequestB to RequestL in consecutive slots.
inline constexpr u32 kRequestB = state_slot::Position(26);
inline constexpr u32 Request(u32 index_from_b) { return kRequestB + index_from_b * 4; }
}  // namespace monitor_slot

inline constexpr u32 kRequestResultBusy = 1;
inline constexpr u32 kRequestResultDone = 2;
inline constexpr u32 kRequestResultMessage = 0xF0;

// The two 11-character module names of the options scripts (image data).
inline constexpr u32 kOptionsSaveScriptName = 0x820E668C;
inline constexpr u32 kOptionsLoadScriptName = 0x820E6680;
inline constexpr u32 kOptionsScriptNameLength = 11;
// The script-instance pool's spawn entry: (module identifier, parameter, flag).
inline constexpr u32 kScriptInstancePoolSpawn = 0x824A0088;
inline constexpr u32 kOptionsScriptParameter = 20;

// guest 0x8249C798
void HandleStateBlockMessage(u32 message);

struct SignInMonitor {
  static void SetStateWithParameter(u32 monitor, StateBlockState state, u32 parameter);
  static void ClearStateUnlessMessage(u32 monitor);
  // The load and the direct save are the storage manager's (BeginLoad and
  // BeginSaveDirect); this step enters the state of its own.
  static void BeginStepB(u32 monitor);
  // guest 0x8249C728
  static void CheckAndReport();
  static void SetMode(u32 monitor, u32 flag);
  // guest 0x8249CEF8
  static void AllocateSaveBuffer();
  static void FreeSaveBuffer();
  // guest 0x8249CF90: the script that saves the options.
  static u32 StartOptionsScriptA(u32 record);
  // guest 0x8249D000: the script that loads them.
  static u32 StartOptionsScriptB(u32 record);
  static u32 VerifySaveImage(u32 monitor, u32 bytes_read);
  static void FinishSaveImage(u32 monitor);
  // guest 0x8249E1A0
  // Takes the system-UI notification, keeps the active user's eligibility
  // and name, and on a change asks the game for a state change and forgets
  // the storage device.
  static void Poll(u32 monitor);
  // guest 0x8249E3C0
  // The poll and the state block's step once the save names are set (0
  // before), then the active user's difficulty is acknowledged.
  static u32 Update(u32 monitor);

  // The mode word (2 or 3); a word the state block leaves to its class.
  static constexpr u32 kModeWordOffset = 24;
};

// The state block's check of a loaded save image: the same checks as
// SignInMonitor::VerifySaveImage with the block's own code for a wrong
// version; V is compared with the stored size.
u32 CheckSaveRecord(u32 block, u32 value);

#pragma once

// The storage manager: the state block at 0x83081600 as the class that
// chooses the storage device, opens the saved-game content, writes and
// reads the one save file and reports every outcome as a notice. The state
// block's step calls its operations by state; the scripts reach the rest
// through the block's commands. The same object is the sign-in monitor
// (sign_in_monitor.h).
//
// The base bytes the storage work names, on the state block's fields:
// user-present = +6, active-user-eligible = the active flag (+7),
// operation-in-flight = +8 (cleared by the block's reset), device-removed =
// the message flag (+9, cleared by the two device notices), saving-enabled
// = the permitted flag, notice-pending = the message-pending flag,
// transfer-finished = +12 (cleared whenever a notice is posted); bytes
// written and read and the content open flags are the three words at +16,
// the last checksum is the message slot (-1 whenever a notice is posted),
// the state after open is parameter A.

#include <type_traits>

#include "port/game/net/storage/state_block.h"
#include "port/generated/default/orvendrake_pch.h"

namespace storage_notice {
inline constexpr u32 kSuccess = 0x5421CAC8;
inline constexpr u32 kNotEnoughSpace = 0x748A4B4E;
inline constexpr u32 kNoDevice = 0x09EAA31C;
inline constexpr u32 kNoDeviceForRead = 0x93D2A880;
inline constexpr u32 kNoSave = 0xF03C5C6C;
inline constexpr u32 kContentFailed = 0x1CCA8CE5;
inline constexpr u32 kContentCorrupt = 0x5A9DEA69;
inline constexpr u32 kFileOpenFailed = 0x742CDB85;
inline constexpr u32 kWriteNotStarted = 0x171A74EA;
inline constexpr u32 kShortWrite = 0xAAB4BE24;
inline constexpr u32 kWriteFailed = 0x21BEDA9C;
inline constexpr u32 kReadNotStarted = 0xEB8396F9;
inline constexpr u32 kDeleted = 0x03B8C4E8;
inline constexpr u32 kDeleteFailed = 0x85B8D8B8;
inline constexpr u32 kSelectedNoDevice = 0x920E95D2;
inline constexpr u32 kEnsuredNoDevice = 0x71B25EBC;
inline constexpr u32 kSaveChanged = 0x9AE49228;
}  // namespace storage_notice

// The state block's commands that start a save or a load.
namespace storage_command {
inline constexpr u32 kCheckTime = 0x32603D69;  // open, read the save's time, check it
inline constexpr u32 kSave = 0xC9FE1F8D;       // free-space check, then the save
inline constexpr u32 kFindSave = 0x5E216227;
inline constexpr u32 kDeletePrevious = 0x718D764E;
inline constexpr u32 kSelectDevice = 0x27471F0C;
inline constexpr u32 kEnsureDevice = 0x4DCF8C97;
inline constexpr u32 kRequireSignIn = 0x8BE46CC2;
inline constexpr u32 kCheckSignIn = 0x2835F172;
inline constexpr u32 kClearFileTimes = 0x0B6D395D;
inline constexpr u32 kRememberFileTime = 0x2D3C67E9;
inline constexpr u32 kCheckUnchanged = 0xD803FEB3;
inline constexpr u32 kLoad = 0x975B6370;
inline constexpr u32 kSaveDirect = 0x940A8FDF;
}  // namespace storage_command

// Positions of the storage manager's class table, counted from 1. The
// state block's own positions come first; the further operations take the
// positions of the block's command requests and its unnamed slots.
namespace storage_slot {
using state_slot::Position;
inline constexpr u32 kDestructor = Position(1);
inline constexpr u32 kHasDevice = Position(2);
inline constexpr u32 kPollSelectorResult = Position(3);
inline constexpr u32 kClose = Position(4);
inline constexpr u32 kIsActiveUserSignedIn = Position(5);
inline constexpr u32 kFindSave = Position(6);
inline constexpr u32 kCheckFreeSpace = Position(7);
inline constexpr u32 kSetContentMode = Position(8);
inline constexpr u32 kCloseFileAndContent = Position(9);
inline constexpr u32 kCheckFileTime = Position(10);
inline constexpr u32 kForgetDevice = Position(11);
inline constexpr u32 kOpenContent = Position(14);
inline constexpr u32 kWriteSave = Position(15);
inline constexpr u32 kReadSave = Position(16);
inline constexpr u32 kPollDeviceSelector = Position(19);
inline constexpr u32 kPollSystemUiClosed = Position(20);
inline constexpr u32 kCheckTimeAfterOpen = Position(21);
inline constexpr u32 kPrepareStep = Position(23);
inline constexpr u32 kSaveStep = Position(25);
inline constexpr u32 kDeleteSaveOnPreviousDevice = Position(26);
inline constexpr u32 kSelectDevice = Position(27);
inline constexpr u32 kEnsureDevice = Position(28);
inline constexpr u32 kRequireSignIn = Position(29);
inline constexpr u32 kCheckSignIn = Position(30);
inline constexpr u32 kClearFileTimes = Position(31);
inline constexpr u32 kRememberFileTime = Position(32);
inline constexpr u32 kCheckSaveUnchanged = Position(33);
inline constexpr u32 kBeginLoad = Position(34);
inline constexpr u32 kBeginSaveDirect = Position(35);
}  // namespace storage_slot

// The platform's file request block: status (259 while pending), count,
// offset low and high, event.
struct StorageFileRequest {
  be<u32> status;
  be<u32> count;
  be<u32> offsetLow;
  be<u32> offsetHigh;
  be<u32> event;
};
static_assert(sizeof(StorageFileRequest) == 20);

struct StorageRequest {
  be<u32> words[7];
};
static_assert(sizeof(StorageRequest) == 28);

inline constexpr u32 kActiveUserNameSize = 16;

struct StorageManager {
  StateBlock base;                 // +0
  be<u32> deviceId;                // +64: 0 = none
  be<u32> previousDeviceId;        // +68
  u8 deviceChosen;                 // +72
  u8 selectorMustShow;             // +73
  u8 padding74[2];                 // +74
  StorageFileRequest fileRequest;  // +76
  StorageRequest selectorRequest;  // +96
  StorageRequest contentRequest;   // +124
  // The sign-in monitor's fields.
  be<u32> lastSystemUiValue;                 // +152: non-zero while the system UI is shown
  be<u32> notificationId;                    // +156
  be<u32> notificationParameter;             // +160
  u8 notificationReceived;                   // +164
  u8 signedIn;                               // +165
  char activeUserName[kActiveUserNameSize];  // +166
  u8 writeCompleted;                         // +182
  u8 padding183;                             // +183
  be<u64> rememberedFileTime;                // +184
  be<u64> fileTime;                          // +192
  be<u32> fileHandle;                        // +200: -1 after a failed open, 0 closed
  be<u32> listener;                          // +204
  be<u32> event;                             // +208

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The base bytes by their storage meaning.
  u8& userPresent() { return base.byte6; }
  u8& activeUserEligible() { return base.activeFlag; }
  u8& operationInFlight() { return base.byte8; }
  u8& deviceRemoved() { return base.messageFlag; }
  u8& savingEnabled() { return base.permittedFlag; }
  u8& noticePending() { return base.messagePending; }
  u8& transferFinished() { return base.byte12; }
  be<u32>& bytesWritten() { return base.words[0]; }
  be<u32>& bytesRead() { return base.words[1]; }
  be<u32>& contentOpenFlags() { return base.words[2]; }
  be<s32>& lastChecksum() { return base.messageSlot; }
  be<s32>& stateAfterOpen() { return base.parameterA; }
  StateBlockState StateAfterOpen() const { return StateBlockState{base.parameterA.value()}; }
  // A load or the time check: the notices name a read's missing device.
  bool ReadsAfterOpen() const {
    return StateAfterOpen() == StateBlockState::kReadSave || StateAfterOpen() == StateBlockState::kCheckSaveTime;
  }

  // guest 0x8249E798
  static void Construct();
  static void Destruct(u32 manager);
  static void Reset(u32 manager);

  static u32 HasDevice(u32 manager);
  static void ForgetDevice(u32 manager);
  static u32 PollSelectorResult(u32 manager);
  static u32 CheckFileTime(u32 manager, u32 remember);
  static void RememberFileTime(u32 manager, u32 ignored);
  static void ClearFileTimes(u32 manager);
  static void ReadFileTime(u32 manager);
  static u32 CloseFileAndContent(u32 manager);
  static u32 Close(u32 manager);
  static void SetContentMode(u32 manager, u32 open_existing);
  static void CheckDeviceState(u32 manager);
  static u32 CheckFreeSpace(u32 manager);
  // The selector state, the idle state when a device is set and no UI was
  // asked for, or the message state when no selector could be shown.
  static StateBlockState BeginDeviceSelector(u32 manager, u32 show);
  static u32 SelectDevice(u32 manager, u32 show);
  static u32 EnsureDevice(u32 manager, u32 show);
  static void PollDeviceSelector(u32 manager, u32 flag);
  static u32 FindSave(u32 manager);
  static void DeleteSaveOnPreviousDevice(u32 manager);
  static u32 OpenContent(u32 manager);
  static u32 WriteSave(u32 manager);
  static u32 PollWrite(u32 manager);
  static u32 ReadSave(u32 manager);
  static u32 PollRead(u32 manager);
  // The load: the package opened as it exists, then the read. The direct
  // save: the package created, then the write. Each starts only while saving
  // is enabled; otherwise the reset pair runs and a message is shown.
  static void BeginLoad(u32 manager);
  static void BeginSaveDirect(u32 manager);
  // Takes whatever request runs (cancelled, or waited for), closes the
  // file and the content and posts the missing-device notice.
  static void AbandonTransfer(u32 manager);

  // The sign-in operations of the same object.
  static void RequireSignIn(u32 manager);
  static void CheckSignIn(u32 manager);
  static u32 IsActiveUserSignedIn(u32 manager);
  static u32 PollSystemUiClosed(u32 manager);
};
static_assert(offsetof(StorageManager, deviceId) == 64 && offsetof(StorageManager, fileRequest) == 76);
static_assert(offsetof(StorageManager, selectorRequest) == 96 && offsetof(StorageManager, contentRequest) == 124);
static_assert(offsetof(StorageManager, activeUserName) == 166 && offsetof(StorageManager, rememberedFileTime) == 184);
static_assert(offsetof(StorageManager, fileHandle) == 200 && offsetof(StorageManager, event) == 208);
static_assert(std::is_trivially_copyable_v<StorageManager>);
// The next global of the image lies 240 bytes after the object.
static_assert(sizeof(StorageManager) <= 0xF0);

StorageManager& GetStorageManager();
u32 StorageManagerClassTable();

// The image's byte that lets the first selector request of a run go without
// forcing the platform's UI.
u8& SelectorOneShotFlag();

// The names the save is stored under. The display name and the file name
// are words of the image that point at their texts (0 until set).
inline constexpr u32 kSaveDisplayNameWord = 0x8267CE18;
inline constexpr u32 kSaveFileNameWord = 0x8267CD54;
// The file name's text of the image.
inline constexpr u32 kSaveFileNameText = 0x820E63FC;
inline constexpr char kSaveFileName[] = "orvendrake.sav";
inline constexpr u32 kSaveDisplayNameCount = 11;
inline constexpr u32 kDisplayNameUnits = 127;  // and the terminator
inline constexpr u32 kFileNameBytes = 41;      // and the terminator

// The texts of the save the image carries: the eleven display names by
// locale, the content root name, the save file's path inside it and the
// storage event's name.
struct SaveTexts {
  be<u32> displayNames[kSaveDisplayNameCount];
  char contentRoot[8];
  char savePath[24];
  char eventName[16];
  be<u16> defaultName[16];
  be<u16> localNames[4][24];
};
u32 SaveTextsTable();
u32 SaveContentRoot();
u32 SaveFilePath();

// Display name from the argument, file name the image's text.
void SetSaveNames(u32 display_name);

// One typed character of the keyboard (any user), or 0.
u32 ReadKeyboardCharacter();

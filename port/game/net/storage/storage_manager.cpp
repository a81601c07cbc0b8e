/*
 * Saves, loads, finds and deletes one save file as steps of a state machine whose object lies at a
 * fixed guest address. The steps are reached through a guest class table; a step starts a platform
 * request or polls a running one, then changes the state or posts a notice. A transfer needs a
 * chosen device, then an open content package and file, and ends by closing both. The
 * operationInFlight field tells a step whether to start or to poll, so it must be cleared before
 * the next step takes over. The save names and a save buffer allocated for its data size must be
 * in place before a transfer.
 */
#include "port/game/net/storage/storage_manager.h"

#include <array>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "kit/system/keystroke.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "platform/os/last_error.h"
#include "platform/os/platform_sync.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"

namespace {

namespace notice = storage_notice;
using Manager = StorageManager;
using S = StateBlockState;

Manager& M(u32 manager) { return *Translate<Manager>(manager); }

// The operation is looked up in the object's class table at the time of the call, so an object
// with another table runs its own version.
u32 Slot(u32 manager, u32 slot) { return GuestVirtualCall<u32>(manager, slot); }
u32 Slot(u32 manager, u32 slot, u32 argument) { return GuestVirtualCall<u32>(manager, slot, argument); }

constexpr u32 kContentTypeSavedGame = 1;
constexpr u32 kEnumerateFlags = 4096;
constexpr u32 kEnumerateCount = 10;
constexpr u32 kEnumerationBytes = kEnumerateCount * content_record::kSize;
constexpr u32 kSelectorForceUi = 0x200;
constexpr u32 kReadWriteAccess = 0xC0000000;
constexpr u32 kSignInPanes = 1;
constexpr u32 kSignInFlags = 0x01000000;
constexpr u32 kAnyUser = 255;
constexpr u32 kFileRequestPending = kStatusPending;

// The content descriptions of create and delete and the enumeration
// buffer: static, so no storage operation allocates.
GuestGlobal<std::array<u8, content_record::kSize>> g_create_description("StorageCreateDescription");
GuestGlobal<std::array<u8, content_record::kSize>> g_delete_description("StorageDeleteDescription");
GuestGlobal<std::array<u8, kEnumerationBytes>> g_enumeration("StorageEnumeration");
// Starts at 1, so the first device selector is asked for without the force flag; that request
// clears it.
GuestGlobal<u8> g_selector_one_shot("StorageSelectorOneShot", u8{1});

SaveTexts MakeSaveTexts() {
  SaveTexts t{};
  // The terminator is not copied: the zero-filled structure supplies it, which holds as long as a
  // text is shorter than its field.
  auto put = [](char* out, const char* text) {
    for (u32 i = 0; text[i] != '\0'; ++i) {
      out[i] = text[i];
    }
  };
  auto put16 = [](be<u16>* out, const char16_t* text) {
    for (u32 i = 0; text[i] != u'\0'; ++i) {
      out[i] = static_cast<u16>(text[i]);
    }
  };
  put(t.contentRoot, "save");
  put(t.savePath, "save:\\savedata");
  put(t.eventName, "StorageEvent");
  put16(t.defaultName, u"Orvendrake");
  put16(t.localNames[0], u"Orvendrake Spielstand");
  put16(t.localNames[1], u"Orvendrake Partie");
  put16(t.localNames[2], u"Orvendrake Partita");
  put16(t.localNames[3], u"Orvendrake Partida");
  return t;
}
// The texts of the save, with the display-name table pointing into them,
// and the file name's text at its place in the image; both start so in
// every address space (an image that brings its own texts replaces them).
GuestGlobal<SaveTexts> g_save_texts("SaveTexts");

// The display-name table holds guest addresses, so it can be filled only once the address of
// g_save_texts is known. The one instance must therefore stay below g_save_texts in this file, as
// globals of a file are constructed in order.
struct SaveTextsInitialiser {
  SaveTextsInitialiser() {
    SaveTexts t = MakeSaveTexts();
    const u32 base = g_save_texts.address();
    for (u32 i = 0; i < kSaveDisplayNameCount; ++i) {
      t.displayNames[i] = base + static_cast<u32>(offsetof(SaveTexts, defaultName));
    }
    // These table entries get a text of their own while the others keep the default name: k = 2
    // sends entry 6 to localNames[2], "Orvendrake Partita".
    constexpr u32 kOwnTexts[] = {4, 5, 6, 10};
    for (u32 k = 0; k < 4; ++k) {
      t.displayNames[kOwnTexts[k]] =
          base + static_cast<u32>(offsetof(SaveTexts, localNames) + k * sizeof(t.localNames[0]));
    }
    tol::memory::RegisterGlobalInitializer(base, &t, sizeof(t));
    tol::memory::RegisterGlobalInitializer(kSaveFileNameText, kSaveFileName, sizeof(kSaveFileName));
  }
};
const SaveTextsInitialiser g_save_texts_initialiser;

// The active controller's index word, passed unchanged to the platform;
// without an input manager there is no user pad.
u32 ActiveUser() {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  // The fallback is one past the last slot, so the `pad < kUserSlotCount` tests in the sign-in
  // operations treat it as nobody signed in.
  return input != nullptr ? static_cast<u32>(input->primaryController.value()) : kUserSlotCount;
}

OptionsSaveBuffer* Buffer(Manager& m) {
  const u32 record = m.base.saveBuffer;
  return record != 0 ? Translate<OptionsSaveBuffer>(record) : nullptr;
}

// The buffer the transfers move: allocated for its own sizes.
bool HasImage(Manager& m) {
  const OptionsSaveBuffer* b = Buffer(m);
  // The stored size is worked out again from the current data size. If dataSize was changed after
  // the allocation the two differ, and the transfer is refused instead of moving an image of the
  // wrong length.
  return b != nullptr && b->image != 0 && b->storedSize != 0 && b->storedSize == SaveImageStoredSize(b->dataSize);
}

// Keeps the state being left in previousState; code that assigns base.state directly, as Reset
// does, leaves that record as it was.
void SetState(Manager& m, S state) {
  m.base.previousState = m.base.state.value();
  m.base.state = state;
}

// A notice is the state block's message; with `reset` the reset pair runs first.
void PostStorageNotice(u32 manager, u32 id, u32 reset) { StateBlock::ShowMessage(manager, id, static_cast<u8>(reset)); }

// Turns a host pointer to a field into the guest address the platform calls expect: the object's
// address plus the field's byte offset. The field must lie inside m.
u32 F(Manager& m, const void* field) {
  return m.address() + static_cast<u32>(static_cast<const u8*>(field) - reinterpret_cast<const u8*>(&m));
}

// A request block that may still be running is cancelled before it is
// reused or the object reset.
void CancelIfRunning(Manager& m, StorageRequest& request) {
  if (request.words[0] == kOnlineRequestPending) {
    PlatformCancelOverlapped(F(m, &request));
  }
}

// A transfer still moving bytes into or out of the save buffer is finished
// before its file is closed.
void FinishFileTransfer(Manager& m) {
  if (m.fileRequest.status == kFileRequestPending) {
    PlatformCancelFileRequest(F(m, &m.fileRequest));
  }
}

// The content description: device, type 1, the display name (at most 127
// UTF-16 units) and the file name (at most 41 bytes), each terminated.
void FillDescription(u32 description, u32 device) {
  // Clearing first supplies both terminators, since the loops below stop without storing the zero.
  // It also removes the tail of a longer name from an earlier use of the same static record.
  tol::memory::Fill(description, 0, content_record::kSize);
  Store<u32>(description + content_record::kDeviceId, device);
  Store<u32>(description + content_record::kContentType, kContentTypeSavedGame);
  if (const u32 display = Load<u32>(kSaveDisplayNameWord); display != 0) {
    for (u32 i = 0; i < kDisplayNameUnits; ++i) {
      const u16 unit = Load<u16>(display + i * 2);
      if (unit == 0) {
        break;
      }
      Store<u16>(description + content_record::kDisplayName + i * 2, unit);
    }
  }
  if (const u32 file = Load<u32>(kSaveFileNameWord); file != 0) {
    for (u32 i = 0; i < kFileNameBytes; ++i) {
      const u8 c = Load<u8>(file + i);
      if (c == 0) {
        break;
      }
      Store<u8>(description + content_record::kFileName + i, c);
    }
  }
}

// The enumerated record names the save: type 1 and the same file name
// within the record's 42 bytes.
bool IsTheSave(u32 record) {
  if (Load<u32>(record + content_record::kContentType) != kContentTypeSavedGame) {
    return false;
  }
  const u32 file = Load<u32>(kSaveFileNameWord);
  if (file == 0) {
    return false;
  }
  for (u32 i = 0; i < content_record::kFileNameBytes; ++i) {
    // Past the 41 bytes that FillDescription can store, the wanted byte counts as 0, so a name of
    // full length must still be terminated in the record's last byte. What follows a matching
    // terminator is ignored.
    const u8 wanted = i < kFileNameBytes ? Load<u8>(file + i) : 0;
    const u8 found = Load<u8>(record + content_record::kFileName + i);
    if (wanted != found) {
      return false;
    }
    if (wanted == 0) {
      return true;
    }
  }
  return false;
}

// A missing device has one notice for flows that read after the open and another for the rest;
// ReadsAfterOpen picks between them.
void PostForMissingDevice(u32 manager) {
  PostStorageNotice(manager, M(manager).ReadsAfterOpen() ? notice::kNoDeviceForRead : notice::kNoDevice, 1);
}

const char* CheckName(u32 verdict) {
  switch (verdict) {
    case state_message::kSaveHeaderMismatch:
      return "byte count or payload size";
    case state_message::kSaveWrongVersion:
      return "format version";
    case state_message::kSaveChecksumMismatch:
      return "checksum";
    default:
      return "read";
  }
}

// A damaged save is never silent and never written over: its notice, a
// line naming the file, the check it failed and where it is kept, and the
// file moved aside, so that the next save starts a new one beside it. An
// empty file holds nothing to keep: it is said so and left for the next
// save to fill.
void KeepDamagedSave(u32 manager, u32 verdict) {
  Manager& m = M(manager);
  const std::string file = reinterpret_cast<const char*>(Translate<u8>(SaveFilePath()));
  bool empty = false;
  if (m.fileHandle != 0u && m.fileHandle != kInvalidHandleValue) {
    FinishFileTransfer(m);
    tol::cpu::GuestStackFrame high(4);
    // The call returns the low half of the size and stores the high half, and both must be 0. A
    // file of exactly 4 GiB has a low half of 0 and a high half of 1, and is not empty.
    empty = PlatformGetFileSize(m.fileHandle, high.address()) == 0 && Load<u32>(high.address()) == 0;
    PlatformCloseHandle(m.fileHandle);
  }
  // The callers run Close next, which would otherwise close the same handle a second time.
  m.fileHandle = 0;
  if (empty) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Save file {} refused: it is empty (0 bytes), so there is nothing to keep aside",
                 file);
    return;
  }
  if (const std::optional<std::string> aside = PlatformKeepDamagedFile(file)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Save file {} refused: its {} check failed ({:08X}, {} bytes read); kept as {}",
                 file, CheckName(verdict), verdict, m.bytesRead().value(), *aside);
  } else {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Save file {} refused: its {} check failed ({:08X}, {} bytes read); it could not be moved aside", file,
                 CheckName(verdict), verdict, m.bytesRead().value());
  }
}

u32 CheckLoadedImage(u32 manager) { return CheckSaveRecord(manager, M(manager).bytesRead()); }

// The package opened as the transfer needs it, then the transfer; refused
// with the reset pair and `refusal` while saving is disabled.
void BeginTransfer(u32 manager, u32 refusal, u32 open_existing, S transfer) {
  if (M(manager).savingEnabled() == 0) {
    PostStorageNotice(manager, refusal, 1);
    return;
  }
  // The mode is set before the open state is entered because OpenContent hands the stored flags to
  // the platform when it starts.
  Slot(manager, storage_slot::kSetContentMode, open_existing);
  SignInMonitor::SetStateWithParameter(manager, S::kOpenContent, static_cast<u32>(transfer));
}

// The state block's operations this class fills with nothing to do.
u32 NoOperation(u32 /*manager*/) { return 0; }

// The open state of the time check opens an existing package only.
void PrepareStep(u32 manager) {
  Manager& m = M(manager);
  // Acts only before the open has started. A mode left by an earlier save could still be
  // create-always, and a mere check of the time would then replace the package.
  if (m.base.state == S::kOpenContent && m.operationInFlight() == 0 && m.StateAfterOpen() == S::kCheckSaveTime) {
    Slot(manager, storage_slot::kSetContentMode, 1);
  }
}

// The package was opened to read the save's time; close it and check that
// the time is the one remembered.
void CheckTimeAfterOpen(u32 manager) {
  // Closing loses nothing the check needs: OpenContent has already put the save's time into
  // fileTime, which closing leaves alone.
  Manager::CloseFileAndContent(manager);
  StateBlock::VerifyOrShowMessage(manager);
}

// The save command builds the image, then checks space and starts.
void SaveStep(u32 manager) {
  Manager& m = M(manager);
  // The image is a snapshot of the source at this moment, so later changes to the game data do not
  // reach the write. With no usable image or no source the building is skipped and the request
  // still goes on; WriteSave tests the image again itself.
  if (HasImage(m) && Buffer(m)->source != 0) {
    OptionsSaveBuffer::WriteImage(m.base.saveBuffer);
  }
  StateBlock::RequestQueriedAction(manager);
}

u32 DeletingDestructor(u32 manager, u32 flags) {
  Manager::Destruct(manager);
  return FinishDeletingDestructor(manager, flags);
}

std::array<GuestClassEntry, state_slot::kCount> ClassEntries() {
  std::array<GuestClassEntry, state_slot::kCount> e{};
  // Slots not named below stay callable and answer 0.
  e.fill(GUEST_CLASS_ENTRY(NoOperation));
  // Slot constants are byte offsets into a table of 4-byte entries, so slot 8 fills index 2.
  auto at = [&e](u32 slot, GuestClassEntry entry) { e[slot / 4] = entry; };
  namespace s = storage_slot;
  at(s::kDestructor, GUEST_CLASS_ENTRY(DeletingDestructor));
  at(s::kHasDevice, GUEST_CLASS_ENTRY(Manager::HasDevice));
  at(s::kPollSelectorResult, GUEST_CLASS_ENTRY(Manager::PollSelectorResult));
  at(s::kClose, GUEST_CLASS_ENTRY(Manager::Close));
  at(s::kIsActiveUserSignedIn, GUEST_CLASS_ENTRY(Manager::IsActiveUserSignedIn));
  at(s::kFindSave, GUEST_CLASS_ENTRY(Manager::FindSave));
  at(s::kCheckFreeSpace, GUEST_CLASS_ENTRY(Manager::CheckFreeSpace));
  at(s::kSetContentMode, GUEST_CLASS_ENTRY(Manager::SetContentMode));
  at(s::kCloseFileAndContent, GUEST_CLASS_ENTRY(Manager::CloseFileAndContent));
  at(s::kCheckFileTime, GUEST_CLASS_ENTRY(Manager::CheckFileTime));
  at(s::kForgetDevice, GUEST_CLASS_ENTRY(Manager::ForgetDevice));
  at(s::kOpenContent, GUEST_CLASS_ENTRY(Manager::OpenContent));
  at(s::kWriteSave, GUEST_CLASS_ENTRY(Manager::WriteSave));
  at(s::kReadSave, GUEST_CLASS_ENTRY(Manager::ReadSave));
  at(s::kPollDeviceSelector, GUEST_CLASS_ENTRY(Manager::PollDeviceSelector));
  at(s::kPollSystemUiClosed, GUEST_CLASS_ENTRY(Manager::PollSystemUiClosed));
  at(s::kCheckTimeAfterOpen, GUEST_CLASS_ENTRY(CheckTimeAfterOpen));
  at(s::kPrepareStep, GUEST_CLASS_ENTRY(PrepareStep));
  at(s::kSaveStep, GUEST_CLASS_ENTRY(SaveStep));
  at(s::kDeleteSaveOnPreviousDevice, GUEST_CLASS_ENTRY(Manager::DeleteSaveOnPreviousDevice));
  at(s::kSelectDevice, GUEST_CLASS_ENTRY(Manager::SelectDevice));
  at(s::kEnsureDevice, GUEST_CLASS_ENTRY(Manager::EnsureDevice));
  at(s::kRequireSignIn, GUEST_CLASS_ENTRY(Manager::RequireSignIn));
  at(s::kCheckSignIn, GUEST_CLASS_ENTRY(Manager::CheckSignIn));
  at(s::kClearFileTimes, GUEST_CLASS_ENTRY(Manager::ClearFileTimes));
  at(s::kRememberFileTime, GUEST_CLASS_ENTRY(Manager::RememberFileTime));
  at(s::kCheckSaveUnchanged, GUEST_CLASS_ENTRY(StateBlock::VerifyOrShowMessage));
  at(s::kBeginLoad, GUEST_CLASS_ENTRY(Manager::BeginLoad));
  at(s::kBeginSaveDirect, GUEST_CLASS_ENTRY(Manager::BeginSaveDirect));
  return e;
}

const GuestClassTable<state_slot::kCount> g_class_table("StorageManager class table", ClassEntries());

}  // namespace

StorageManager& GetStorageManager() { return M(kStateBlockAddress); }
u32 StorageManagerClassTable() { return g_class_table.address(); }
u8& SelectorOneShotFlag() { return g_selector_one_shot.get(); }

u32 SaveTextsTable() { return g_save_texts.address(); }
u32 SaveContentRoot() { return g_save_texts.address() + offsetof(SaveTexts, contentRoot); }
u32 SaveFilePath() { return g_save_texts.address() + offsetof(SaveTexts, savePath); }

// Takes the guest address of a UTF-16 text. Until this has run with the words still 0,
// FillDescription leaves both names empty and IsTheSave matches no record, so it belongs before
// the first storage operation.
void SetSaveNames(u32 display_name) {
  Store<u32>(kSaveDisplayNameWord, display_name);
  Store<u32>(kSaveFileNameWord, kSaveFileNameText);
}

void StorageManager::Construct() {
  const u32 manager = kStateBlockAddress;
  StateBlock::Construct(manager);
  Manager& m = M(manager);
  // Set after the base construction so that slot calls reach this class's operations.
  m.base.classTable = StorageManagerClassTable();
  m.previousDeviceId = 0;
  m.deviceId = 0;
  m.selectorMustShow = 1;
  m.signedIn = 1;
  m.lastSystemUiValue = 0;
  m.notificationReceived = 0;
  m.fileHandle = 0;
  m.rememberedFileTime = 0;
  m.fileTime = 0;
  std::memset(m.activeUserName, 0, sizeof(m.activeUserName));
  m.listener = PlatformCreateNotificationListener(1);
  m.event = PlatformCreateEvent(0, 1, 0, g_save_texts.address() + offsetof(SaveTexts, eventName));
  SetState(m, S::kIdle);
  m.stateAfterOpen() = 0;
  m.base.parameterB = 0;
}
GUEST_FUNCTION(0x8249E798, StorageManager::Construct);

void StorageManager::Destruct(u32 manager) { StateBlock::InitDispatchTable(manager); }

// Works from the outside in: requests are stopped, the file and the package closed, and then the
// fields cleared.
void StorageManager::Reset(u32 manager) {
  Manager& m = M(manager);
  // A request still running would write into fields about to be cleared.
  CancelIfRunning(m, m.selectorRequest);
  CancelIfRunning(m, m.contentRequest);
  FinishFileTransfer(m);
  CloseFileAndContent(manager);
  std::memset(m.activeUserName, 0, sizeof(m.activeUserName));
  m.notificationReceived = 0;
  m.deviceChosen = 0;
  m.operationInFlight() = 0;
  m.deviceRemoved() = 0;
  m.rememberedFileTime = 0;
  m.fileTime = 0;
  m.bytesRead() = 0;
  m.bytesWritten() = 0;
  m.selectorMustShow = 1;
  m.signedIn = 1;
  m.userPresent() = 1;
  m.lastChecksum() = -1;
  // The device id is handed on before it is cleared, because DeleteSaveOnPreviousDevice works from
  // it. A second Reset without a new device hands on 0, which leaves nothing to delete.
  m.previousDeviceId = m.deviceId.value();
  m.deviceId = 0;
  m.base.state = S::kIdle;
}

// Both tests are needed: ForgetDevice clears the id but leaves deviceChosen set, while the
// selector may store an id before its result has been polled.
u32 StorageManager::HasDevice(u32 manager) { return M(manager).deviceChosen != 0 && M(manager).deviceId != 0u; }

// Does not stop a content request that is still running. Clearing operationInFlight makes the next
// OpenContent start afresh, and that is where the old request is cancelled.
void StorageManager::ForgetDevice(u32 manager) {
  Manager& m = M(manager);
  m.previousDeviceId = m.deviceId.value();
  m.deviceId = 0;
  m.operationInFlight() = 0;
  m.selectorMustShow = 1;
}

// Returns 0 while the selector is open and 1 once it has ended, with or without a device. Unlike
// PollDeviceSelector it neither changes the state nor posts a notice.
u32 StorageManager::PollSelectorResult(u32 manager) {
  Manager& m = M(manager);
  if (m.selectorRequest.words[0] == kOnlineRequestPending) {
    return 0;
  }
  m.deviceChosen = m.deviceId != 0u ? 1 : 0;
  m.selectorMustShow = 1;
  return 1;
}

// Looks at the low byte of remember: nonzero stores the current time, zero compares. A remembered
// 0 means that no time is known and matches nothing, so the comparison fails right after
// ClearFileTimes although both times are 0.
u32 StorageManager::CheckFileTime(u32 manager, u32 remember) {
  Manager& m = M(manager);
  if ((remember & 0xFF) != 0) {
    m.rememberedFileTime = m.fileTime.value();
    return 1;
  }
  return m.rememberedFileTime != 0u && m.rememberedFileTime == m.fileTime ? 1 : 0;
}

void StorageManager::RememberFileTime(u32 manager, u32) { CheckFileTime(manager, 1); }

void StorageManager::ClearFileTimes(u32 manager) {
  M(manager).rememberedFileTime = 0;
  M(manager).fileTime = 0;
}

void StorageManager::ReadFileTime(u32 manager) {
  Manager& m = M(manager);
  // Opens with no access rights, just to query, and creates nothing. The path lies under the
  // content root, so the package must be open. If the open or the query fails, fileTime keeps its
  // earlier value.
  const u32 handle = PlatformCreateFile(SaveFilePath(), 0, kFileShareRead, 0, kOpenExisting, kFileAttributeNormal, 0);
  if (handle == kInvalidHandleValue) {
    return;
  }
  tol::cpu::GuestStackFrame time(8);
  if (PlatformQueryFileInformation(handle, 0, 0, time.address()) != 0) {
    m.fileTime = Load<u64>(time.address());
  }
  PlatformCloseHandle(handle);
}

// Finishes the transfer, then closes the file, then the package that contains it. Returns 0 on
// success; an error from closing the file takes precedence over one from the package. WriteSave
// and PollWrite rely on this result to detect a failed save.
u32 StorageManager::CloseFileAndContent(u32 manager) {
  Manager& m = M(manager);
  u32 error = 0;
  if (m.fileHandle != 0u) {
    FinishFileTransfer(m);
    if (PlatformCloseHandle(m.fileHandle) == 0) {
      // Fetched at once, before closing the package can set another last error.
      error = PlatformGetLastError();
    }
  }
  m.fileHandle = 0;
  const u32 closed = PlatformContentClose(SaveContentRoot(), 0);
  m.operationInFlight() = 0;
  m.transferFinished() = 0;
  return error != 0 ? error : closed;
}

u32 StorageManager::Close(u32 manager) { return CloseFileAndContent(manager); }

void StorageManager::SetContentMode(u32 manager, u32 open_existing) {
  // Only the low byte counts, and only the value 1 opens an existing package: 0, 2 and 0x100 all
  // select create-always.
  M(manager).contentOpenFlags() = (open_existing & 0xFF) == 1 ? kContentOpenExisting : kContentCreateAlways;
}

void StorageManager::CheckDeviceState(u32 manager) {
  Manager& m = M(manager);
  const u32 state = PlatformGetContentDeviceState(m.deviceId, 0);
  // Two answers change anything: 0 clears the removed mark, and not-connected closes everything
  // and sets it. With other errors the mark stays as it was, so callers read deviceRemoved
  // afterwards rather than a return value.
  if (state == 0) {
    m.deviceRemoved() = 0;
  } else if (state == kContentErrorNotConnected) {
    Slot(manager, storage_slot::kCloseFileAndContent);
    m.deviceRemoved() = 1;
  }
}

u32 StorageManager::CheckFreeSpace(u32 manager) {
  Manager& m = M(manager);
  // Success here means that no shortage of space was found, not that a device is present. The
  // branch for failed device data returns the same value because its own notice has already been
  // posted.
  if (m.deviceId == 0u) {
    return notice::kSuccess;
  }
  tol::cpu::GuestStackFrame record(24);
  if (PlatformContentGetDeviceData(m.deviceId, record.address()) != 0) {
    PostForMissingDevice(manager);
    return notice::kSuccess;
  }
  const u64 free_bytes = Load<u64>(record.address() + 16);
  const OptionsSaveBuffer* b = Buffer(m);
  const u64 needed = PlatformContentCalculateSize(b != nullptr ? b->storedSize.value() : 0, 1);
  // Exactly enough is enough: free space equal to the needed size passes.
  return free_bytes < needed ? notice::kNotEnoughSpace : notice::kSuccess;
}

// Reports the outcome as a state without entering it: kIdle when a device is already held and show
// is 0, kSelectingDevice when the selector is running, kMessage when it could not be asked.
// SelectDevice and EnsureDevice enter the state or post their own notice.
StateBlockState StorageManager::BeginDeviceSelector(u32 manager, u32 show) {
  Manager& m = M(manager);
  if (m.activeUserEligible() == 0) {
    return S::kMessage;
  }
  const OptionsSaveBuffer* b = Buffer(m);
  const u64 needed = PlatformContentCalculateSize(b != nullptr ? b->storedSize.value() : 0, 1);
  if ((show & 0xFF) == 0 && m.deviceId != 0u) {
    return S::kIdle;
  }
  // The remembered time belongs to the save on the device held so far and would say nothing about
  // one on a newly chosen device.
  m.rememberedFileTime = 0;
  m.fileTime = 0;
  // Cancelled before the block is wiped, as a running request could still write its result into
  // it.
  CancelIfRunning(m, m.selectorRequest);
  m.selectorRequest = {};
  // The first request finds the one-shot flag at 1 and passes 0. Later ones find it cleared and
  // pass the force flag, provided selectorMustShow is 1.
  const u32 flags = SelectorOneShotFlag() == 0 && m.selectorMustShow == 1 ? kSelectorForceUi : 0;
  SelectorOneShotFlag() = 0;
  // The platform receives the address of deviceId and fills it in when the user has chosen, so the
  // id counts as an answer only once selectorRequest is no longer pending.
  const u32 answer = PlatformShowDeviceSelectorUI(ActiveUser(), kContentTypeSavedGame, flags, needed, F(m, &m.deviceId),
                                                  F(m, &m.selectorRequest));
  return answer == kOnlineRequestPending ? S::kSelectingDevice : S::kMessage;
}

u32 StorageManager::SelectDevice(u32 manager, u32 show) {
  const S next = BeginDeviceSelector(manager, show);
  if (next == S::kMessage) {
    PostStorageNotice(manager, notice::kSelectedNoDevice, 1);
  } else {
    SetState(M(manager), next);
  }
  return 1;
}

u32 StorageManager::EnsureDevice(u32 manager, u32 show) {
  const S next = BeginDeviceSelector(manager, show);
  if (next == S::kMessage) {
    PostStorageNotice(manager, notice::kEnsuredNoDevice, 1);
  } else {
    // A separate waiting state keeps this flow apart from SelectDevice, whose failure has another
    // notice. A device that is already held goes straight to idle.
    SetState(M(manager), next == S::kSelectingDevice ? S::kEnsuringDevice : next);
  }
  return 1;
}

void StorageManager::PollDeviceSelector(u32 manager, u32 flag) {
  Manager& m = M(manager);
  if (m.selectorRequest.words[0] == kOnlineRequestPending) {
    return;
  }
  m.selectorMustShow = 1;
  m.deviceChosen = m.deviceId != 0u ? 1 : 0;
  if (m.deviceId != 0u) {
    SetState(m, S::kIdle);
  } else {
    // The low byte of flag says which of the two flows was waiting: 1 stands for SelectDevice,
    // anything else for EnsureDevice.
    PostStorageNotice(manager, (flag & 0xFF) == 1 ? notice::kSelectedNoDevice : notice::kEnsuredNoDevice, 1);
  }
}

u32 StorageManager::FindSave(u32 manager) {
  Manager& m = M(manager);
  if (m.deviceChosen == 0) {
    StateBlock::RunLeavePair(manager);
    PostStorageNotice(manager, state_message::kNotPermitted, 0);
    return 0;
  }
  tol::cpu::GuestStackFrame words(12);
  // One guest frame holds three out-values of 4 bytes: the buffer size at +0, the enumerator
  // handle at +4 and the record count at +8.
  const u32 size = words.address();
  const u32 handle = size + 4;
  const u32 count = size + 8;
  Store<u32>(count, 0);
  bool found = false;
  if (PlatformContentCreateEnumerator(ActiveUser(), m.deviceId, kContentTypeSavedGame, kEnumerateFlags, kEnumerateCount,
                                      size, handle) == 0) {
    if (PlatformEnumerate(Load<u32>(handle), g_enumeration.address(), kEnumerationBytes, count, 0) == 0) {
      // Never past the records the buffer holds, whatever the count says.
      const u32 records = std::min(Load<u32>(count), kEnumerateCount);
      for (u32 i = 0; i < records && !found; ++i) {
        found = IsTheSave(g_enumeration.address() + i * content_record::kSize);
      }
    }
    PlatformCloseHandle(Load<u32>(handle));
  }
  if (!found) {
    if (m.deviceId != 0u) {
      // The device is asked before the notice is chosen, so that a device pulled out is not
      // reported as a device without a save.
      CheckDeviceState(manager);
    }
    PostStorageNotice(manager, m.deviceRemoved() != 0 ? notice::kNoDeviceForRead : notice::kNoSave, 0);
  }
  return found ? 1 : 0;
}

void StorageManager::DeleteSaveOnPreviousDevice(u32 manager) {
  Manager& m = M(manager);
  // The id is there only after Reset or ForgetDevice has let go of a device. With none, nothing is
  // deleted and no notice appears; otherwise each outcome posts one.
  if (m.previousDeviceId == 0u) {
    return;
  }
  FillDescription(g_delete_description.address(), m.previousDeviceId);
  const u32 answer = PlatformContentDelete(ActiveUser(), g_delete_description.address(), 0);
  PostStorageNotice(manager,
                    answer == 0                           ? notice::kDeleted
                    : answer == kContentErrorNotConnected ? notice::kNoDevice
                                                          : notice::kDeleteFailed,
                    1);
}

// Runs once per frame in two phases. With nothing in flight it starts the package request; later
// calls wait for it, then open the save file and go on to StateAfterOpen. WriteSave also calls it
// through its slot to open the package again after writing. The result is 0 throughout, so callers
// look at the state and operationInFlight instead.
u32 StorageManager::OpenContent(u32 manager) {
  Manager& m = M(manager);
  if (m.operationInFlight() == 0) {
    if (m.deviceId == 0u) {
      PostForMissingDevice(manager);
      return 0;
    }
    FillDescription(g_create_description.address(), m.deviceId);
    // The block may still run a create that a forgotten device left.
    CancelIfRunning(m, m.contentRequest);
    const u32 answer = PlatformContentCreate(ActiveUser(), SaveContentRoot(), g_create_description.address(),
                                             m.contentOpenFlags(), 0, 0, F(m, &m.contentRequest));
    // The request is asynchronous, so pending is the one answer that counts as started.
    if (answer == kOnlineRequestPending) {
      m.operationInFlight() = 1;
    } else if (answer == kContentErrorCorrupt) {
      PostStorageNotice(manager, notice::kContentCorrupt, 1);
    } else {
      if (m.deviceId != 0u) {
        CheckDeviceState(manager);
      }
      PostStorageNotice(
          manager, m.ReadsAfterOpen() && m.deviceRemoved() != 0 ? notice::kNoDeviceForRead : notice::kContentFailed, 1);
    }
    return 0;
  }
  if (m.contentRequest.words[0] == kOnlineRequestPending) {
    return 0;
  }
  const u32 result = PlatformGetAsyncRequestResult(F(m, &m.contentRequest), 0, 0);
  if (result != 0) {
    if (m.deviceRemoved() != 0) {
      PostForMissingDevice(manager);
    } else {
      PostStorageNotice(manager, result == kContentErrorCorrupt ? notice::kContentCorrupt : notice::kContentFailed, 1);
    }
    return 0;
  }
  // The time is read before the open below, which creates the file if it is missing and would give
  // an absent save a time.
  ReadFileTime(manager);
  m.fileHandle =
      PlatformCreateFile(SaveFilePath(), kReadWriteAccess, kFileShareRead, 0, kOpenAlways, kFileFlagOverlapped, 0);
  if (m.fileHandle != kInvalidHandleValue) {
    // Cleared before the state changes, or the transfer step would begin by polling a transfer it
    // had not started.
    m.operationInFlight() = 0;
    SetState(m, m.StateAfterOpen());
  } else {
    PostStorageNotice(manager, notice::kFileOpenFailed, 1);
  }
  return 0;
}

// A save takes several frames: start the write, poll it, open the package once more as an existing
// one, and close it. Only when that second open and close succeed does the state return to idle.
// The result is 1 just in the frame that starts the write.
u32 StorageManager::WriteSave(u32 manager) {
  Manager& m = M(manager);
  if (m.operationInFlight() == 0) {
    bool started = false;
    if (m.deviceId == 0u || m.deviceRemoved() != 0) {
      PostStorageNotice(manager, notice::kNoDevice, 1);
    } else if (m.fileHandle == kInvalidHandleValue || !HasImage(m)) {
      m.transferFinished() = 1;
      PostStorageNotice(manager, notice::kWriteNotStarted, 1);
    } else {
      const OptionsSaveBuffer& b = *Buffer(m);
      // The offset is set back to 0 so that the image is written from the start of the file.
      m.fileRequest.offsetLow = 0;
      m.fileRequest.offsetHigh = 0;
      m.fileRequest.event = 0;
      m.lastChecksum() = static_cast<s32>(OptionsSaveBuffer::Checksum(m.base.saveBuffer));
      m.transferFinished() = 0;
      const u32 size = b.storedSize;
      // A write that completes at once still counts as in flight, so that PollWrite collects its
      // result next frame just as for a pending one.
      if (PlatformWriteFile(m.fileHandle, b.image, size, F(m, &m.bytesWritten()), F(m, &m.fileRequest)) != 0) {
        m.transferFinished() = 1;
        if (m.bytesWritten() == size) {
          started = true;
        } else {
          PostStorageNotice(manager, notice::kShortWrite, 1);
        }
      } else if (PlatformGetLastError() == kErrorIoPending) {
        started = true;
      } else {
        m.transferFinished() = 1;
        PostStorageNotice(manager, notice::kWriteNotStarted, 1);
      }
    }
    // Cleared at each start, or the completion of an earlier save would be taken for this one and
    // the polling skipped.
    m.writeCompleted = 0;
    if (started) {
      m.operationInFlight() = 1;
      return 1;
    }
    return 0;
  }
  // PollWrite has closed the file and cleared operationInFlight when it returns 1, so the
  // OpenContent call below starts a new request in the same frame. While the write is pending,
  // this step ends at the next test.
  if (m.writeCompleted == 0 && PollWrite(manager) == 1) {
    m.writeCompleted = 1;
    Slot(manager, storage_slot::kSetContentMode, 1);
  }
  if (m.writeCompleted != 1) {
    return 0;
  }
  Slot(manager, storage_slot::kOpenContent);
  // OpenContent posts a notice when it fails, which takes the state away from kWriteSave. When it
  // succeeds it sets StateAfterOpen, which is kWriteSave again here, and the step carries on.
  if (m.base.state != S::kWriteSave) {
    m.operationInFlight() = 0;
    return 0;
  }
  // Still set while the second open is pending; OpenContent clears it once the file is open.
  if (m.operationInFlight() != 0) {
    return 0;
  }
  const u32 closed = CloseFileAndContent(manager);
  m.operationInFlight() = 0;
  m.transferFinished() = 0;
  if (closed != 0) {
    PostStorageNotice(manager, notice::kWriteFailed, 1);
  } else if (m.deviceId != 0u && m.deviceRemoved() == 0) {
    SetState(m, S::kIdle);
  } else {
    PostStorageNotice(manager, notice::kNoDevice, 1);
  }
  return 0;
}

u32 StorageManager::PollWrite(u32 manager) {
  Manager& m = M(manager);
  // The completion is taken whenever a write is in flight: the monitor may
  // have forgotten the device while the platform still writes the buffer.
  if (m.operationInFlight() == 0 || m.fileRequest.status == kFileRequestPending) {
    return 0;
  }
  const bool written = PlatformGetOverlappedResult(m.fileHandle, F(m, &m.fileRequest), F(m, &m.bytesWritten()), 0) != 0;
  // The new time is read and remembered before the close, because the save path can be reached
  // only while the package is open.
  ReadFileTime(manager);
  CheckFileTime(manager, 1);
  const u32 closed = CloseFileAndContent(manager);
  m.operationInFlight() = 0;
  m.transferFinished() = 0;
  // A failed close counts as a failed write even if the transfer itself reported success.
  if (!written || closed != 0) {
    PostStorageNotice(manager, notice::kWriteFailed, 1);
    return 0;
  }
  if (m.deviceId != 0u && m.deviceRemoved() == 0) {
    return 1;
  }
  PostStorageNotice(manager, notice::kNoDevice, 1);
  return 0;
}

// The first call starts the read and later calls go to PollRead. Refusals before the start leave
// operationInFlight at 0; failures after it run Close, which clears it again, so a failed read is
// not polled.
u32 StorageManager::ReadSave(u32 manager) {
  Manager& m = M(manager);
  if (m.operationInFlight() != 0) {
    PollRead(manager);
    return 0;
  }
  if (m.deviceId == 0u || m.deviceRemoved() != 0) {
    PostStorageNotice(manager, notice::kNoDeviceForRead, 1);
    return 0;
  }
  if (m.fileHandle == kInvalidHandleValue || !HasImage(m)) {
    PostStorageNotice(manager, notice::kReadNotStarted, 1);
    return 0;
  }
  const OptionsSaveBuffer& b = *Buffer(m);
  m.fileRequest = {};
  m.operationInFlight() = 1;
  m.transferFinished() = 0;
  if (PlatformReadFile(m.fileHandle, b.image, b.storedSize, F(m, &m.bytesRead()), F(m, &m.fileRequest)) != 0) {
    const u32 verdict = CheckLoadedImage(manager);
    if (verdict == notice::kSuccess) {
      // The state is left alone even though the image is already valid: PollRead finishes the load
      // on the next call, so both ways of reading end in one place.
      m.transferFinished() = 1;
    } else {
      // The file is moved aside before Close shuts the package, since its path leads through the
      // package's root.
      KeepDamagedSave(manager, verdict);
      Close(manager);
      PostStorageNotice(manager, verdict, 1);
    }
  } else if (PlatformGetLastError() != kErrorIoPending) {
    PostStorageNotice(manager, notice::kReadNotStarted, 1);
    Close(manager);
  }
  return 0;
}

// Returns 0 while the read is running and 1 once it has ended, whatever the outcome. Success goes
// to idle; otherwise the result is itself the notice to post.
u32 StorageManager::PollRead(u32 manager) {
  Manager& m = M(manager);
  if (m.operationInFlight() == 0 || m.fileRequest.status == kFileRequestPending) {
    return 0;
  }
  m.transferFinished() = 1;
  u32 result;
  // Checked before the image: data read from a device that has since gone is not accepted, even if
  // it arrived whole.
  if (m.deviceId == 0u || m.deviceRemoved() != 0) {
    result = notice::kNoDevice;
  } else if (m.fileHandle == kInvalidHandleValue) {
    result = notice::kReadNotStarted;
    Close(manager);
  } else if (PlatformGetOverlappedResult(m.fileHandle, F(m, &m.fileRequest), F(m, &m.bytesRead()), 1) == 0 &&
             PlatformGetLastError() != kErrorHandleEof) {
    // A failed read leaves the count of an earlier one: never checked as if
    // it had read. A read that met the file's end at once read 0 bytes: the
    // image check refuses that as a save of the wrong size.
    result = notice::kReadNotStarted;
    Close(manager);
  } else {
    result = CheckLoadedImage(manager);
    if (result != notice::kSuccess) {
      KeepDamagedSave(manager, result);
      Close(manager);
    }
  }
  if (result == notice::kSuccess) {
    // Remembers the time that OpenContent read. It is read and remembered again below, while the
    // package of a successful load is still open.
    CheckFileTime(manager, 1);
    SetState(m, S::kIdle);
  } else {
    PostStorageNotice(manager, result, 1);
  }
  ReadFileTime(manager);
  CheckFileTime(manager, 1);
  Slot(manager, storage_slot::kCloseFileAndContent);
  return 1;
}

// Stops the running requests and chooses the notice by what was to follow the open. It does not
// close the file or the package; that is left to CloseFileAndContent.
void StorageManager::AbandonTransfer(u32 manager) {
  Manager& m = M(manager);
  CancelIfRunning(m, m.contentRequest);
  FinishFileTransfer(m);
  PostForMissingDevice(manager);
}

void StorageManager::BeginLoad(u32 manager) { BeginTransfer(manager, monitor_message::kLoadNotReady, 1, S::kReadSave); }

void StorageManager::BeginSaveDirect(u32 manager) {
  // The 0 asks for create-always, so a first save needs no existing package; BeginLoad passes 1
  // because it has nothing to read without one.
  BeginTransfer(manager, state_message::kNotPermitted, 0, S::kWriteSave);
}

void StorageManager::RequireSignIn(u32 manager) {
  Manager& m = M(manager);
  const u32 users = UserManager::CountSignedInUsers();
  Close(manager);
  const u32 pad = ActiveUser();
  // The range test comes before the platform is asked, because without an input manager the pad is
  // kUserSlotCount. A signed-in user leaves the state as it is.
  if (users != 0 && pad < kUserSlotCount && PlatformGetUserSigninState(pad) != 0) {
    m.signedIn = 1;
    m.userPresent() = 1;
    return;
  }
  const u32 answer = PlatformShowSigninUI(kSignInPanes, kSignInFlags);
  // An answer of 0 means the sign-in panel was opened and the flow waits in kSignInUi. If it could
  // not be opened, the flow goes idle and signedIn keeps its value.
  if (answer == 0) {
    m.signedIn = 0;
    SetState(m, S::kSignInUi);
  } else {
    SetState(m, S::kIdle);
  }
}

// Makes the same test as RequireSignIn but opens no panel and leaves the state alone. Failure
// clears signedIn and not userPresent. The file and the package are closed in both cases.
void StorageManager::CheckSignIn(u32 manager) {
  Manager& m = M(manager);
  const u32 users = UserManager::CountSignedInUsers();
  Close(manager);
  const u32 pad = ActiveUser();
  if (users != 0 && pad < kUserSlotCount && PlatformGetUserSigninState(pad) != 0) {
    m.userPresent() = 1;
    m.signedIn = 1;
  } else {
    m.signedIn = 0;
  }
}

u32 StorageManager::IsActiveUserSignedIn(u32) { return PlatformGetUserSigninState(ActiveUser()) != 0 ? 1 : 0; }

u32 StorageManager::PollSystemUiClosed(u32 manager) {
  Manager& m = M(manager);
  // Returns 1, to keep waiting, until a notification has arrived whose parameter is 0; then the
  // state goes idle and the result is 0. The notification fields are not cleared here.
  if (m.notificationReceived == 0 || m.notificationParameter != 0u) {
    return 1;
  }
  SetState(m, S::kIdle);
  return 0;
}

// Takes at most one keystroke per call, from the keyboard of whichever user typed it. The result
// is 0 when none is waiting and also for a key that has no character, so 0 does not prove that no
// key was pressed.
u32 ReadKeyboardCharacter() {
  tol::kernel::X_INPUT_KEYSTROKE keystroke{};
  if (tol::kernel::PlatformGetKeystroke(kAnyUser, tol::kernel::kKeystrokeFromKeyboard, &keystroke) != 0) {
    return 0;
  }
  return keystroke.unicode;
}

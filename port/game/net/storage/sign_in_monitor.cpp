/*
 * Turns messages into state changes of the state block, manages the save buffer, and watches the
 * active pad's user for changes. Update is the periodic entry: it polls notifications and the
 * sign-in first, then runs the state block's step, then brings the acknowledged difficulty up to
 * date. HandleStateBlockMessage is the command entry and leaves its outcome in the block's status.
 * Both work on the same state block, whose buffer record is filled by a script start, given an
 * image by AllocateSaveBuffer and written by FinishSaveImage. Starting a transfer and resizing or
 * freeing the buffer are refused while a storage operation is in flight.
 */
#include "port/game/net/storage/sign_in_monitor.h"

#include <cstring>

#include "platform/online/platform_online_layers.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/storage_manager.h"

namespace {

using S = StateBlockState;

StateBlock& M(u32 monitor) { return *Translate<StateBlock>(monitor); }

void Call(u32 monitor, u32 slot) { GuestVirtualCall<u32>(monitor, slot); }

// Stop and reset (the leave pair), then show the message.
void StopAndShow(u32 monitor, u32 message) { StateBlock::ShowMessage(monitor, message, 1); }

// Steps that start only while the monitor is ready.
template <typename Step>
void WhenReady(u32 monitor, u32 refusal, Step step) {
  if (M(monitor).permittedFlag != 0) {
    step();
  } else {
    StopAndShow(monitor, refusal);
  }
}

// Null when the state block holds no buffer record; callers must test for it.
OptionsSaveBuffer* SaveBuffer() {
  const u32 record = GetStateBlock().saveBuffer;
  return record == 0 ? nullptr : Translate<OptionsSaveBuffer>(record);
}

u32 StartOptionsScript(u32 record, u32 name) {
  // The record and size are noted before the spawn, because a spawn with flag 0 runs the script's
  // body at once and the body may need them.
  if (OptionsSaveBuffer* buffer = SaveBuffer()) {
    buffer->source = record;
    buffer->dataSize = kOptionsSaveDataSize;
  }
  const u32 module = HashNameLookup2(name, kOptionsScriptNameLength, kNameSeed);
  GuestCall<u32>(kScriptInstancePoolSpawn, module, kOptionsScriptParameter, 0u);
  return 1;
}

// While a transfer runs the platform uses the save buffer: the commands
// that would resize or free it wait until it has finished.
bool TransferRunning() { return GetStorageManager().operationInFlight() != 0; }

bool StartsATransfer(u32 message) {
  return message == monitor_message::kCheckSaveTime || message == monitor_message::kSave ||
         message == storage_command::kLoad || message == storage_command::kSaveDirect;
}

// Answers kUserSlotCount, which is one past the last pad, when the system services or the input
// manager are absent.
u32 ActivePad() {
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return input != nullptr ? static_cast<u32>(input->primaryController.value()) : kUserSlotCount;
}

// The pad's user is signed in; what the eligibility and the name read.
bool PadSignedIn(u32 pad) {
  // The range test must come before signinState is indexed, as ActivePad can answer a pad past the
  // end.
  if (UserManager::CountSignedInUsers() == 0 || pad >= kUserSlotCount) {
    return false;
  }
  const u32 users = UserManagerInstance().get();
  return users != 0 && Translate<UserManager>(users)->signinState[pad] != 0u;
}

constexpr u32 kSignedInUserChanged = 0x0571AB9A;
constexpr u32 kEligibilityChanged = 0x4847527F;

// The wrong version shares the header mismatch code here; the record check below reports it under
// its own code.
constexpr SaveImageCodes kVerifyCodes{state_message::kSaveHeaderMismatch, state_message::kSaveHeaderMismatch,
                                      state_message::kSaveChecksumMismatch, state_message::kSaveRecordValid};
constexpr SaveImageCodes kCheckRecordCodes{state_message::kSaveHeaderMismatch, state_message::kSaveWrongVersion,
                                           state_message::kSaveChecksumMismatch, state_message::kSaveRecordValid};

}  // namespace

void HandleStateBlockMessage(u32 message) {
  const u32 monitor = kStateBlockAddress;
  StateBlock& m = M(monitor);
  using namespace monitor_message;
  // Tested before anything is written, so a refused command changes only the status and leaves a
  // pending message and the running state as they were.
  if (StartsATransfer(message) && TransferRunning()) {
    m.status = static_cast<s32>(kRequestResultMessage);
    return;
  }
  // Both are set before the dispatch because the handlers may overwrite them: CheckAndReport
  // stores its own status, and showing a message makes it pending again.
  m.status = kRequestResultBusy;
  m.messagePending = 0;
  switch (message) {
    case kRequestA:
      Call(monitor, monitor_slot::kRequestA);
      break;
    case kRequestB:
      Call(monitor, monitor_slot::Request(0));
      break;
    case kRequestC:
      GuestVirtualCall<u32>(monitor, monitor_slot::Request(1), 1u);
      break;
    case kRequestD:
      GuestVirtualCall<u32>(monitor, monitor_slot::Request(2), 0u);
      break;
    case kRequestE:
    case kRequestF:
    case kRequestG:
    case kRequestH:
    case kRequestI:
    case kRequestJ:
    case kRequestK:
    case kRequestL: {
      constexpr u32 kLater[] = {kRequestE, kRequestF, kRequestG, kRequestH, kRequestI, kRequestJ, kRequestK, kRequestL};
      // The place in kLater selects the request slot: kRequestE is at 0 and calls Request(3),
      // kRequestL is at 7 and calls Request(10).
      for (u32 i = 0; i < std::size(kLater); ++i) {
        if (kLater[i] == message) {
          Call(monitor, monitor_slot::Request(3 + i));
        }
      }
      break;
    }
    case kCheckSaveTime:
      // The parameter carries the state that is to follow once the content is open.
      SignInMonitor::SetStateWithParameter(monitor, S::kOpenContent, static_cast<u32>(S::kCheckSaveTime));
      break;
    case kSave:
      StateBlock::RequestState14();
      break;
    case kCheckAndReport:
      SignInMonitor::CheckAndReport();
      break;
    case kStopWithMessage:
      StopAndShow(monitor, kStopped);
      break;
    default:
      break;
  }
}

void SignInMonitor::SetStateWithParameter(u32 monitor, StateBlockState state, u32 parameter) {
  StateBlock& m = M(monitor);
  // Must be read before the new state is stored, or the state being left is lost.
  m.previousState = m.state.value();
  m.state = state;
  m.parameterA = static_cast<s32>(parameter);
  m.parameterB = 0;
}

// A pending message keeps the block in its present state, so a step that ends cannot wipe a
// message it has just raised.
void SignInMonitor::ClearStateUnlessMessage(u32 monitor) {
  StateBlock& m = M(monitor);
  if (m.messagePending == 0) {
    m.previousState = m.state.value();
    m.state = S::kIdle;
  }
}

void SignInMonitor::BeginStepB(u32 monitor) {
  WhenReady(monitor, state_message::kNotPermitted, [&] { SetStateWithParameter(monitor, S::kStepB, 0); });
}

void SignInMonitor::CheckAndReport() {
  const u32 monitor = kStateBlockAddress;
  const u32 answer = GuestVirtualCall<u32>(monitor, monitor_slot::kCheckRequest);
  if (answer == state_message::kSaveRecordValid) {
    M(monitor).status = kRequestResultDone;
  } else {
    StopAndShow(monitor, answer);
    // Written after the message is shown, so this status stands whatever the leave pair did to it.
    M(monitor).status = kRequestResultMessage;
  }
}

void SignInMonitor::SetMode(u32 monitor, u32 flag) { Store<u32>(monitor + kModeWordOffset, flag != 0 ? 3 : 2); }

// Sizes the image from the data size already in the buffer record, so a script start or another
// writer must have set that first. Any earlier image is freed, and its contents are gone even if
// the new allocation fails.
void SignInMonitor::AllocateSaveBuffer() {
  OptionsSaveBuffer* buffer = SaveBuffer();
  if (buffer == nullptr || TransferRunning()) {
    return;
  }
  if (buffer->allocation != 0) {
    FreeMemoryArray(buffer->allocation);
  }
  buffer->imageSize = buffer->dataSize + kSaveImageHeaderSize;
  buffer->storedSize = SaveImageStoredSize(buffer->dataSize);
  // A data size whose stored size would wrap gets no image, never a short one.
  const u32 block = buffer->storedSize != 0 ? AllocatorA().Allocate(buffer->storedSize, 0) : 0;
  if (block != 0) {
    // WriteImage touches only the header and the data, so the padding up to the stored size is
    // zero because of this fill.
    std::memset(Translate<u8>(block), 0, buffer->storedSize);
  }
  // A failed allocation stores 0 here, which makes WriteImage and both checks refuse the buffer.
  // It also overwrites the address freed above, so that block is not freed again.
  buffer->image = block;
  buffer->allocation = block;
  buffer->data = block != 0 ? block + kSaveImageHeaderSize : 0;
}

void SignInMonitor::FreeSaveBuffer() {
  OptionsSaveBuffer* buffer = SaveBuffer();
  if (buffer == nullptr || TransferRunning()) {
    return;
  }
  if (buffer->allocation != 0) {
    FreeMemoryArray(buffer->allocation);
  }
  // The size fields keep their values; the zero image alone makes the record unusable. The zero
  // allocation lets a second call pass without freeing anything.
  buffer->image = 0;
  buffer->data = 0;
  buffer->source = 0;
  buffer->allocation = 0;
}

u32 SignInMonitor::StartOptionsScriptA(u32 record) {
  StartOptionsScript(record, kOptionsSaveScriptName);
  GetStateBlock().byte14 = 0;
  return 1;
}

u32 SignInMonitor::StartOptionsScriptB(u32 record) { return StartOptionsScript(record, kOptionsLoadScriptName); }

u32 SignInMonitor::VerifySaveImage(u32 monitor, u32 bytes_read) {
  return CheckSaveImage(M(monitor).saveBuffer, bytes_read, kVerifyCodes);
}

void SignInMonitor::FinishSaveImage(u32 monitor) {
  const u32 buffer = M(monitor).saveBuffer;
  if (buffer != 0) {
    OptionsSaveBuffer::WriteImage(buffer);
  }
}

// Works in stages, each of which may end the poll: take one notification, judge the user's
// eligibility, compare the name and eligibility with those last seen, then report a change and ask
// for a new device. The address is that of a StorageManager, whose base part is the state block.
void SignInMonitor::Poll(u32 monitor) {
  StorageManager& m = *Translate<StorageManager>(monitor);
  tol::cpu::GuestStackFrame words(8);
  // The first word receives the notification's id and the second its parameter. At most one is
  // taken per poll, and notificationReceived tells about this poll alone, while lastSystemUiValue
  // lasts until the next one arrives.
  if (XNotifyGetNext(m.listener, kNotifySystemUi, words.address(), words.address() + 4) != 0) {
    m.notificationId = Load<u32>(words.address());
    m.notificationParameter = Load<u32>(words.address() + 4);
    m.notificationReceived = 1;
    m.lastSystemUiValue = m.notificationParameter.value();
  } else {
    m.notificationReceived = 0;
  }
  // While the block is in its sign-in state, notifications are still taken but the user is not
  // judged.
  if (m.base.state == S::kSignInUi) {
    return;
  }
  const u32 pad = ActivePad();
  const bool signed_in = PadSignedIn(pad);
  const u8 eligible = signed_in && UserManager::IsOnlineGuest(static_cast<u8>(pad)) != 1 ? 1 : 0;
  m.activeUserEligible() = eligible;
  // A nonzero value puts the comparison off. signedIn and the stored name are not yet updated, so
  // a change made meanwhile is found by the first poll that gets past this line.
  if (m.lastSystemUiValue != 0u) {
    return;
  }
  bool name_changed = false;
  // Signing out leaves the old name stored, so the same user coming back changes the eligibility
  // but not the name.
  if (signed_in) {
    const u32 record = UserManager::GetUserRecord(pad);
    const char* name = record != 0 ? Translate<char>(record) : "";
    // Names are compared and copied within their 16 bytes.
    if (std::strncmp(m.activeUserName, name, kActiveUserNameSize) != 0) {
      std::memset(m.activeUserName, 0, kActiveUserNameSize);
      // A name of 16 or more characters fills the field without a terminating zero, so its readers
      // have to stay within kActiveUserNameSize.
      std::strncpy(m.activeUserName, name, kActiveUserNameSize);
      name_changed = true;
    }
  }
  if (eligible == m.signedIn && !name_changed) {
    return;
  }
  // From here the change counts as seen, even if there is no game or no sign-in watch to receive
  // it.
  m.signedIn = eligible;
  const u32 game_address = GameAppInstance();
  if (game_address == 0) {
    return;
  }
  GameApp& game = *Translate<GameApp>(game_address);
  if (game.signInWatch == 0) {
    return;
  }
  // A request already under way is kept, but the device fields below are reset in either case.
  // When both the name and the eligibility changed, the name decides the identifier.
  if (game.requestState == 0u) {
    game.requestId = name_changed ? kSignedInUserChanged : kEligibilityChanged;
    game.requestCounter = 0;
    game.requestState = 1;
  }
  // A new user chooses a device again.
  m.userPresent() = 1;
  m.selectorMustShow = 1;
  m.deviceChosen = 0;
  // The old device is remembered before the current one is cleared; in the other order both would
  // be 0.
  m.previousDeviceId = m.deviceId.value();
  m.deviceId = 0;
  // A user who is no longer eligible stops the state block's steps, which
  // would leave a running transfer and its open file waiting for ever.
  if (eligible == 0 && m.operationInFlight() != 0) {
    StorageManager::AbandonTransfer(monitor);
  }
}

u32 SignInMonitor::Update(u32 monitor) {
  // Until the save file name word is set, neither the poll nor the state block runs.
  if (Load<u32>(kSaveFileNameWord) == 0) {
    return 0;
  }
  // Runs before the state block's step, so that step already sees this poll's eligibility and
  // device fields.
  Poll(monitor);
  const s32 result = StateBlock::Update(monitor);
  const u32 pad = ActivePad();
  const u32 users = UserManagerInstance().get();
  if (UserManager::CountSignedInUsers() != 0 && users != 0 && pad < kUserSlotCount) {
    UserManager& u = *Translate<UserManager>(users);
    // The difficulty is acknowledged only when no read is pending, and only for the active pad.
    if (u.readPending == 0 && u.acknowledgedDifficulty[pad] != u.difficulty[pad]) {
      u.acknowledgedDifficulty[pad] = u.difficulty[pad];
    }
  }
  return static_cast<u32>(result);
}

// Makes the same checks in the same order as VerifySaveImage; an image of version 18 answers
// kSaveWrongVersion here and kSaveHeaderMismatch there.
u32 CheckSaveRecord(u32 block, u32 value) { return CheckSaveImage(M(block).saveBuffer, value, kCheckRecordCodes); }

GUEST_FUNCTION(0x8249C798, HandleStateBlockMessage);
GUEST_FUNCTION(0x8249C728, SignInMonitor::CheckAndReport);
GUEST_FUNCTION(0x8249CEF8, SignInMonitor::AllocateSaveBuffer);
GUEST_FUNCTION(0x8249CF90, SignInMonitor::StartOptionsScriptA);
GUEST_FUNCTION(0x8249D000, SignInMonitor::StartOptionsScriptB);
GUEST_FUNCTION(0x8249E1A0, SignInMonitor::Poll);
GUEST_FUNCTION(0x8249E3C0, SignInMonitor::Update);

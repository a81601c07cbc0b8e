/*
 * Carries out sign-in and storage requests on the one state block at a fixed guest address.
 * HandleStateBlockMessage marks a request as busy, then turns its identifier into a virtual call
 * on the monitor's class table, a direct state change, or a check whose outcome is reported. Steps
 * gated by the permitted flag either enter their state or stop with a message. The save-image
 * functions share a record reached through the state block: starting an options script sets its
 * source and data size, and AllocateSaveBuffer works from that size, so it has to be set first.
 */
#include "port/game/core/signin/sign_in_monitor.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/signin/options_save_buffer.h"
#include "port/game/core/util/name_hash.h"

namespace {

StateBlock& M(u32 monitor) { return *Translate<StateBlock>(monitor); }

// Passes nothing but the monitor and drops the answer; operations that take an argument are called
// through GuestVirtualCall directly.
void Call(u32 monitor, u32 slot) { GuestVirtualCall<u32>(monitor, slot); }

// Stop and reset (the leave pair), then show the message.
void StopAndShow(u32 monitor, u32 message) { StateBlock::ShowMessage(monitor, message, 1); }

// Steps that start only while the monitor is ready.
template <typename Step>
void WhenReady(u32 monitor, u32 refusal, Step step) {
  // A refusal shows only as the message: the caller gets no result saying that the step did not
  // start.
  if (M(monitor).permittedFlag != 0) {
    step();
  } else {
    StopAndShow(monitor, refusal);
  }
}

OptionsSaveBuffer* SaveBuffer() {
  const u32 record = GetStateBlock().saveBuffer;
  return record == 0 ? nullptr : Translate<OptionsSaveBuffer>(record);
}

// Without a save record the script is still spawned, just with no source or size noted. The answer
// is 1 in every case and says nothing about whether the spawn worked.
u32 StartOptionsScript(u32 record, u32 name) {
  if (OptionsSaveBuffer* buffer = SaveBuffer()) {
    buffer->source = record;
    buffer->dataSize = kOptionsSaveDataSize;
  }
  const u32 module = HashNameLookup2(name, kOptionsScriptNameLength, kNameSeed);
  GuestCall<u32>(kScriptInstancePoolSpawn, module, kOptionsScriptParameter, 0u);
  return 1;
}

// The two tables differ only in the second entry: VerifySaveImage reports that failure as a header
// mismatch, CheckSaveRecord as a wrong version.
constexpr SaveImageCodes kVerifyCodes{state_message::kSaveHeaderMismatch, state_message::kSaveHeaderMismatch,
                                      state_message::kSaveChecksumMismatch, state_message::kSaveRecordValid};
constexpr SaveImageCodes kCheckRecordCodes{state_message::kSaveHeaderMismatch, state_message::kSaveWrongVersion,
                                           state_message::kSaveChecksumMismatch, state_message::kSaveRecordValid};

}  // namespace

void HandleStateBlockMessage(u32 message) {
  const u32 monitor = kStateBlockAddress;
  StateBlock& m = M(monitor);
  // Both fields are written before the dispatch so that a handler can replace them: CheckAndReport
  // overwrites the busy status with its result. An unknown identifier leaves the request busy.
  m.status = kRequestResultBusy;
  m.messagePending = 0;
  using namespace monitor_message;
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
      // The order must follow the class table, because the index selects the slot. B, C and D take
      // offsets 0 to 2, so E (i = 0) is position 26 + 3 = 29 and L (i = 7) is position 36.
      constexpr u32 kLater[] = {kRequestE, kRequestF, kRequestG, kRequestH, kRequestI, kRequestJ, kRequestK, kRequestL};
      for (u32 i = 0; i < std::size(kLater); ++i) {
        if (kLater[i] == message) {
          Call(monitor, monitor_slot::Request(3 + i));
        }
      }
      break;
    }
    case kEnterState1:
      SignInMonitor::SetStateWithParameter(monitor, 1, 10);
      break;
    case kEnterState14:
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

void SignInMonitor::SetStateWithParameter(u32 monitor, u32 state, u32 parameter) {
  StateBlock& m = M(monitor);
  // The old state has to be saved before it is overwritten. Entering the current state again makes
  // both fields equal, and the earlier previous state is lost.
  m.previousState = m.state.value();
  m.state = static_cast<s32>(state);
  m.parameterA = static_cast<s32>(parameter);
  m.parameterB = 0;
}

void SignInMonitor::ClearStateUnlessMessage(u32 monitor) {
  StateBlock& m = M(monitor);
  // While a message is pending the state is left as it is. Unlike SetStateWithParameter, this does
  // not touch the parameters.
  if (m.messagePending == 0) {
    m.previousState = m.state.value();
    m.state = 0;
  }
}

// BeginStepC has the same form with 0 and 3 in place of 1 and 2. The prepare operation is called
// before the state changes, so it still sees the old state.
void SignInMonitor::BeginStepA(u32 monitor) {
  WhenReady(monitor, monitor_message::kStepANotReady, [&] {
    GuestVirtualCall<u32>(monitor, monitor_slot::kPrepare, 1u);
    SetStateWithParameter(monitor, 1, 2);
  });
}

void SignInMonitor::BeginStepB(u32 monitor) {
  WhenReady(monitor, state_message::kNotPermitted, [&] { SetStateWithParameter(monitor, 4, 0); });
}

void SignInMonitor::BeginStepC(u32 monitor) {
  WhenReady(monitor, state_message::kNotPermitted, [&] {
    GuestVirtualCall<u32>(monitor, monitor_slot::kPrepare, 0u);
    SetStateWithParameter(monitor, 1, 3);
  });
}

void SignInMonitor::CheckAndReport() {
  const u32 monitor = kStateBlockAddress;
  const u32 answer = GuestVirtualCall<u32>(monitor, monitor_slot::kCheckRequest);
  if (answer == state_message::kSaveRecordValid) {
    M(monitor).status = kRequestResultDone;
  } else {
    // Any answer other than the valid code doubles as the identifier of the message to show. The
    // status is written afterwards, so it stands whatever the stop and reset operations did to it.
    StopAndShow(monitor, answer);
    M(monitor).status = kRequestResultMessage;
  }
}

void SignInMonitor::SetMode(u32 monitor, u32 flag) { Store<u32>(monitor + kModeWordOffset, flag != 0 ? 3 : 2); }

void SignInMonitor::AllocateSaveBuffer() {
  OptionsSaveBuffer* buffer = SaveBuffer();
  if (buffer == nullptr) {
    return;
  }
  // A block left from an earlier call is released first; otherwise its only reference would be
  // overwritten below.
  if (buffer->allocation != 0) {
    FreeMemoryArray(buffer->allocation);
  }
  buffer->imageSize = buffer->dataSize + kSaveImageHeaderSize;
  buffer->storedSize = SaveImageStoredSize(buffer->dataSize);
  // A data size whose stored size would wrap gets no image, never a short one.
  const u32 block = buffer->storedSize != 0 ? AllocatorA().Allocate(buffer->storedSize, 0) : 0;
  if (block != 0) {
    std::memset(Translate<u8>(block), 0, buffer->storedSize);
  }
  // When there is no block, all three addresses become 0, so none keeps pointing at the freed one.
  // The sizes stay set even then, so the image address, not a size, tells whether there is a
  // buffer.
  buffer->image = block;
  buffer->allocation = block;
  buffer->data = block != 0 ? block + kSaveImageHeaderSize : 0;
}

void SignInMonitor::FreeSaveBuffer() {
  OptionsSaveBuffer* buffer = SaveBuffer();
  if (buffer == nullptr) {
    return;
  }
  if (buffer->allocation != 0) {
    FreeMemoryArray(buffer->allocation);
  }
  // Clearing the allocation makes a second call harmless. The data size is kept, so
  // AllocateSaveBuffer can run again without a new script start.
  buffer->image = 0;
  buffer->data = 0;
  buffer->source = 0;
  buffer->allocation = 0;
}

u32 SignInMonitor::StartOptionsScriptA(u32 record) {
  StartOptionsScript(record, kOptionsSaveScriptName);
  // The byte is cleared after the spawn, so it ends at 0 even if the spawn changes it.
  // StartOptionsScriptB leaves it alone.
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

void SignInMonitor::Poll(u32) { tol::system::CallLog::Record("SignInMonitor::Poll"); }

void SignInMonitor::Update(u32 monitor) {
  tol::system::CallLog::Record("SignInMonitor::Update");
  Poll(monitor);
}

u32 CheckSaveRecord(u32 block, u32 value) { return CheckSaveImage(M(block).saveBuffer, value, kCheckRecordCodes); }

GUEST_FUNCTION(0x8249C798, HandleStateBlockMessage);
GUEST_FUNCTION(0x8249C728, SignInMonitor::CheckAndReport);
GUEST_FUNCTION(0x8249CEF8, SignInMonitor::AllocateSaveBuffer);
GUEST_FUNCTION(0x8249CF90, SignInMonitor::StartOptionsScriptA);
GUEST_FUNCTION(0x8249D000, SignInMonitor::StartOptionsScriptB);
GUEST_FUNCTION(0x8249E1A0, SignInMonitor::Poll);
GUEST_FUNCTION(0x8249E3C0, SignInMonitor::Update);

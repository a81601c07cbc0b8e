/*
 * Connects script instances through the event queue and through mailboxes. A native first finds
 * the instance that owns the running machine wherever it needs a sender or reader. Natives that
 * cannot finish call NativeWait and are entered again later, so their code must tell a first entry
 * from a repeated one or be fit to repeat.
 */
#include "port/game/script/natives/messaging_natives.h"

#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/native_values.h"

namespace {

constexpr u32 kEventWord = 0;
constexpr u32 kRequestWord = 1;

}  // namespace

// guest 0x8243EFD8
void NativePostEvent(ScriptVm* vm, NativeCallRecord* record) {
  const ScriptInstanceSlot* own = ScriptInstancePool::OwnerSlot(vm->address());
  if (own == nullptr) {
    return;
  }
  NativeArgumentCopy value(record, 2);
  const u32 posted = ScriptEventQueue::Post(own->key, record->ArgumentPayload(0), record->ArgumentPayload(1),
                                            value.value(), kEventWord);
  // The queue's answer is turned round: its 0, a refusal, becomes 1 for the script.
  record->SetResultInt(posted == 0 ? 1 : 0);
}
GUEST_FUNCTION(0x8243EFD8, NativePostEvent);

// guest 0x8243F148
void NativeRequestAndWait(ScriptVm* vm, NativeCallRecord* record) {
  ScriptInstanceSlot* own = ScriptInstancePool::OwnerSlot(vm->address());
  if (own == nullptr) {
    return;
  }
  // Posting is tied to the first entry; otherwise each re-entry during the wait would send the
  // request again.
  if (record->firstCall != 0) {
    // A refused request still waits: only a mailbox delivery ends the wait.
    NativeArgumentCopy value(record, 2);
    ScriptEventQueue::Post(own->key, record->ArgumentPayload(0), record->ArgumentPayload(1), value.value(),
                           kRequestWord);
    NativeWait(vm);
    return;
  }
  if (own->mailboxFull != 0) {
    // Emptying the mailbox lets the next reply in, since a reply waits while the mailbox is full.
    own->mailboxFull = 0;
    record->SetResultCopy(&own->mailbox);
    return;
  }
  NativeWait(vm);
}
GUEST_FUNCTION(0x8243F148, NativeRequestAndWait);

// guest 0x8243F0C8
void NativeSendReply(ScriptVm* vm, NativeCallRecord* record) {
  NativeArgumentCopy value(record, 1);
  // No first-entry check is needed: 0 means nothing was delivered, so the next entry simply tries
  // the same post again.
  if (ScriptInstancePool::PostToMailbox(record->ArgumentPayload(0), value.value()) == 0) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x8243F0C8, NativeSendReply);

// guest 0x8243F2B8
void NativeReadEvents(ScriptVm* vm, NativeCallRecord* record) {
  const ScriptInstanceSlot* own = ScriptInstancePool::OwnerSlot(vm->address());
  if (own == nullptr) {
    return;
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* events = frame.as<ScriptValue>();
  *events = ScriptValue{};
  if (ScriptEventQueue::ReadForInstance(own->key, events) != 0) {
    record->SetResultCopy(events);
  } else if (record->argumentCount > 0 && record->ArgumentPayload(0) == 1) {
    record->SetResultInt(0);
    NativeWait(vm);
  } else {
    record->SetResultCopy(&NilScriptValue());
  }
  events->Release();
}
GUEST_FUNCTION(0x8243F2B8, NativeReadEvents);

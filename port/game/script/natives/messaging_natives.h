#pragma once

// Natives through which script instances talk: events posted to the event
// queue and read as arrays once delivered, and requests whose answer comes
// back in the sender's mailbox. The calling instance is the owner of the
// running code's context record; without one (a run the pool did not
// start) the natives that need it answer nil and post nothing.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8243EFD8
// (target, event word, value): integer 1 when the queue refused the event,
// 0 when it was posted.
void NativePostEvent(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F148
// (target, event word, value): posts a request, then waits for the value
// that arrives in the own mailbox.
void NativeRequestAndWait(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F0C8
// (receiver key, value): waits while no instance of the key has an empty
// mailbox.
void NativeSendReply(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243F2B8
// ([wait]): the events delivered to the caller, five elements each; nil
// when there are none, or a wait for one when the argument is 1.
void NativeReadEvents(ScriptVm* vm, NativeCallRecord* record);

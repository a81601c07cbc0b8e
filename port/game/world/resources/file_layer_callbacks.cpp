/*
 * Gives four guest addresses a host function: three share one helper that makes a virtual call on
 * the object, passing the word at record + 4 and a 0, and the fourth does nothing.
 */
#include "port/game/world/resources/file_layer_callbacks.h"

namespace {

u32 Forward(u32 object, u32 record) {
  return GuestVirtualCall<u32>(object, kForwardedOperation, Load<u32>(record + 4), 0u);
}

}  // namespace

// guest 0x824A2CA8
u32 ForwardToSlot48A(u32 object, u32 record) { return Forward(object, record); }
GUEST_FUNCTION(0x824A2CA8, ForwardToSlot48A);

// guest 0x824A2CC0
u32 ForwardToSlot48B(u32 object, u32 record) { return Forward(object, record); }
GUEST_FUNCTION(0x824A2CC0, ForwardToSlot48B);

// guest 0x824A2CD8
u32 ForwardToSlot48C(u32 object, u32 record) { return Forward(object, record); }
GUEST_FUNCTION(0x824A2CD8, ForwardToSlot48C);

// guest 0x824A2CA0: returns at once.
void EmptyCallback() {}
GUEST_FUNCTION(0x824A2CA0, EmptyCallback);

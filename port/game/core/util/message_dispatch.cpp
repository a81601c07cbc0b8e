/*
 * Takes a record address, ignores it and changes no state.
 */
#include "port/game/core/util/message_dispatch.h"

void InitMessageDispatch(u32) {}

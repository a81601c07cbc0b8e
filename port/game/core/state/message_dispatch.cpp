/*
 * Defines the record call with an empty body that ignores its argument.
 */
#include "port/game/core/state/message_dispatch.h"

void InitMessageDispatch(u32) {}

#include "port/game/core/util/message_dispatch.h"

// The dispatch records and their handlers come with the hashed-message
// dispatch; until then a record has nothing to rebuild.
void InitMessageDispatch(u32) {}

#include "port/game/net/online/net_session.h"

u32 NetSession::IsActive() { return 0; }

/*
 * Holds the guest word with the manager's address for other code.
 */
#include "port/game/script/bridge/handle_object_manager.h"

namespace {
GuestGlobal<be<u32>> g_manager("HandleObjectManager");
}  // namespace

GuestGlobal<be<u32>>& HandleObjectManagerInstance() { return g_manager; }

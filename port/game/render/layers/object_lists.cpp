#include "port/game/render/layers/object_lists.h"

#include "kit/system/call_log.h"

namespace {
GuestGlobal<ObjectLists> g_global_object_lists("GlobalObjectLists");
}  // namespace

void ObjectLists::DestroyAll(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DestroyAll"); }
void ObjectLists::DrawAll(ObjectLists*) { tol::system::CallLog::Record("ObjectLists::DrawAll"); }
void ObjectChain::UpdateEnabled(ObjectLists*) { tol::system::CallLog::Record("ObjectChain::UpdateEnabled"); }

ObjectLists& GlobalObjectLists() { return g_global_object_lists.get(); }

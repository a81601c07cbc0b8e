/*
 * Holds one big-endian guest word; reads go through the same reference that writers receive.
 */
#include "port/game/net/online/online_auto_request.h"

namespace {
GuestGlobal<be<u32>> g_online_auto_request_pointer("OnlineAutoRequestPointer");
}  // namespace

u32 OnlineAutoRequestWord() { return OnlineAutoRequestPointer(); }
be<u32>& OnlineAutoRequestPointer() { return g_online_auto_request_pointer.get(); }

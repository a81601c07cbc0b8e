/*
 * Forwards socket calls to the platform's network exports, with guest addresses and lengths handed
 * on unchanged and no state kept here. Results come back exactly as the export gave them, so a
 * caller that sees a failure asks OnlineGetLastError for the reason.
 */
#include "platform/online/online_sockets.h"

#include "kit/system/net_socket.h"

namespace {
constexpr tol::u32 kTitleCaller = 1;
}  // namespace

namespace k = tol::kernel;

tol::u32 OnlineSocket(tol::u32 family, tol::u32 type, tol::u32 protocol) {
  return k::NetDll_socket(kTitleCaller, family, type, protocol);
}
tol::s32 OnlineBind(tol::u32 socket, tol::u32 name, tol::s32 name_length) {
  return k::NetDll_bind(kTitleCaller, socket, name, name_length);
}
tol::s32 OnlineIoctlSocket(tol::u32 socket, tol::u32 command, tol::u32 argument) {
  return k::NetDll_ioctlsocket(kTitleCaller, socket, command, argument);
}
tol::s32 OnlineRecvFrom(tol::u32 socket, tol::u32 buffer, tol::s32 length, tol::s32 flags, tol::u32 from,
                        tol::u32 from_length) {
  return k::NetDll_recvfrom(kTitleCaller, socket, buffer, length, flags, from, from_length);
}
tol::s32 OnlineSendTo(tol::u32 socket, tol::u32 buffer, tol::s32 length, tol::s32 flags, tol::u32 to,
                      tol::s32 to_length) {
  return k::NetDll_sendto(kTitleCaller, socket, buffer, length, flags, to, to_length);
}
tol::s32 OnlineCloseSocket(tol::u32 socket) { return k::NetDll_closesocket(kTitleCaller, socket); }
// The one export here that takes no caller identifier.
tol::s32 OnlineGetLastError() { return k::NetDll_WSAGetLastError(); }
// The two address conversions order their arguments differently: this one takes the plain address
// first, its inverse takes it last. All three are plain guest words, so the compiler accepts a
// swapped call.
tol::s32 OnlineInAddrToXnAddr(tol::u32 address, tol::u32 title_address, tol::u32 key_id) {
  return k::NetDll_XNetInAddrToXnAddr(kTitleCaller, address, title_address, key_id);
}
tol::s32 OnlineXnAddrToInAddr(tol::u32 title_address, tol::u32 key_id, tol::u32 address) {
  return k::NetDll_XNetXnAddrToInAddr(kTitleCaller, title_address, key_id, address);
}
tol::u32 OnlineGetTitleNetAddress(tol::u32 title_address) {
  return k::NetDll_XNetGetTitleXnAddr(kTitleCaller, title_address);
}

#pragma once

// The game's online stubs over the platform's secure-network sockets: each
// passes the title's caller identifier (1) to the platform export of the
// same name. Addresses are guest addresses.

#include "kit/core/types.h"

tol::u32 OnlineSocket(tol::u32 family, tol::u32 type, tol::u32 protocol);
tol::s32 OnlineBind(tol::u32 socket, tol::u32 name, tol::s32 name_length);
tol::s32 OnlineIoctlSocket(tol::u32 socket, tol::u32 command, tol::u32 argument);
tol::s32 OnlineRecvFrom(tol::u32 socket, tol::u32 buffer, tol::s32 length, tol::s32 flags, tol::u32 from,
                        tol::u32 from_length);
tol::s32 OnlineSendTo(tol::u32 socket, tol::u32 buffer, tol::s32 length, tol::s32 flags, tol::u32 to,
                      tol::s32 to_length);
tol::s32 OnlineCloseSocket(tol::u32 socket);
tol::s32 OnlineGetLastError();
// 0 on success.
tol::s32 OnlineInAddrToXnAddr(tol::u32 address, tol::u32 title_address, tol::u32 key_id);
tol::s32 OnlineXnAddrToInAddr(tol::u32 title_address, tol::u32 key_id, tol::u32 address);
// This machine's 36-byte title address; nonzero once it is known.
tol::u32 OnlineGetTitleNetAddress(tol::u32 title_address);

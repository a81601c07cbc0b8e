/*
 * Exchanges datagrams with peers over a non-blocking socket that is opened on first use.
 * ReceiveFrom and SendTo need a key record on the socket, then call Open and give up if the handle
 * is still closed, so a failed open is tried again by the next call. Both add what went through to
 * the traffic meters, with a fixed overhead per datagram.
 */
#include "port/game/net/transport/datagram_socket.h"

#include "platform/online/online_sockets.h"
#include "port/game/net/transport/traffic_meter.h"

namespace {

constexpr u32 kFamily = 2;
constexpr u32 kDatagramType = 2;
constexpr u32 kVoiceAndDataProtocol = 254;
constexpr u32 kSwitchNonBlocking = 0x8004667E;
constexpr s32 kError = -1;

// The socket address the platform takes: family, port, network address,
// eight zero bytes.
struct SocketAddress {
  be<u16> family;
  be<u16> port;
  be<u32> address;
  u8 zero[8];
};
static_assert(sizeof(SocketAddress) == 16);

// Writes to the start of the frame, which must hold at least 16 bytes and outlive each use of the
// returned address.
u32 NewSocketAddress(GuestStackFrame& frame, u16 port, u32 address) {
  SocketAddress& a = *Translate<SocketAddress>(frame.address());
  a = SocketAddress{};
  a.family = static_cast<u16>(kFamily);
  a.port = port;
  a.address = address;
  return frame.address();
}

}  // namespace

void DatagramSocket::Open(u32 socket) {
  DatagramSocket& s = At(socket);
  if (s.handle != kClosed) {
    return;
  }
  const u32 handle = OnlineSocket(kFamily, kDatagramType, kVoiceAndDataProtocol);
  s.handle = handle;
  if (handle == kClosed) {
    return;
  }
  GuestStackFrame frame(sizeof(SocketAddress) + 4);
  const u32 name = NewSocketAddress(frame, s.port, 0);
  // A failure here or in the mode switch closes the handle and stores kClosed; otherwise the next
  // Open would return early on a half-prepared socket.
  if (OnlineBind(handle, name, sizeof(SocketAddress)) == kError) {
    OnlineCloseSocket(handle);
    s.handle = kClosed;
    return;
  }
  // The four extra bytes of the frame hold the nonzero value that switches non-blocking mode on.
  const u32 on = frame.address() + sizeof(SocketAddress);
  Store<u32>(on, 1);
  if (OnlineIoctlSocket(handle, kSwitchNonBlocking, on) == kError) {
    OnlineCloseSocket(handle);
    s.handle = kClosed;
  }
}

bool DatagramSocket::ReceiveFrom(u32 socket, u32 buffer, u32 out_length, u32 out_record) {
  if (At(socket).keyRecord == 0u) {
    return false;
  }
  Open(socket);
  if (At(socket).handle == kClosed) {
    return false;
  }
  // Laid out as the 16-byte sender address, its 4-byte length, then the translated title address.
  GuestStackFrame frame(sizeof(SocketAddress) + 4 + peer_address::kAddressBytes);
  const u32 from = frame.address();
  const u32 from_length = from + sizeof(SocketAddress);
  const u32 title_address = from_length + 4;
  Store<u32>(from_length, sizeof(SocketAddress));
  const s32 n = OnlineRecvFrom(At(socket).handle, buffer, kMaxDatagram, 0, from, from_length);
  // Stored for failures too: an error of -1 reaches the caller as 0xFFFFFFFF, so the length counts
  // only when the result is true.
  Store<u32>(out_length, static_cast<u32>(n));
  if (n > 0) {
    // The record changes only when the translation succeeds; the datagram counts as received
    // either way.
    if (OnlineInAddrToXnAddr(Translate<SocketAddress>(from)->address, title_address, 0) == 0) {
      Store<u8>(out_record + peer_address::kFlags,
                static_cast<u8>(Load<u8>(out_record + peer_address::kFlags) | peer_address::kValid));
      for (u32 i = 0; i < peer_address::kAddressBytes; ++i) {
        Store<u8>(out_record + peer_address::kAddress + i, Load<u8>(title_address + i));
      }
    }
    TrafficMeter::Add(TrafficMeter::ReceiveMeter(), static_cast<u32>(n) + kLinkOverheadBytes);
    return true;
  }
  if (n == kError) {
    OnlineGetLastError();
  }
  return false;
}

bool DatagramSocket::SendTo(u32 socket, u32 bytes, u32 length, u32 record) {
  const u32 key_record = At(socket).keyRecord;
  if (key_record == 0) {
    return false;
  }
  Open(socket);
  if (At(socket).handle == kClosed) {
    return false;
  }
  GuestStackFrame frame(sizeof(SocketAddress) + 4);
  const u32 address = frame.address() + sizeof(SocketAddress);
  if (!ResolveAddress(key_record, record + peer_address::kAddress, address)) {
    return false;
  }
  // The destination port is the same number this socket is bound to.
  const u32 to = NewSocketAddress(frame, At(socket).port, Load<u32>(address));
  const s32 sent = OnlineSendTo(At(socket).handle, bytes, static_cast<s32>(length), 0, to, sizeof(SocketAddress));
  if (sent == kError) {
    return false;
  }
  TrafficMeter::Add(TrafficMeter::SendMeter(), static_cast<u32>(sent) + kLinkOverheadBytes);
  // A datagram sent only in part is metered but answered with false.
  return static_cast<u32>(sent) == length;
}

bool DatagramSocket::ResolveAddress(u32 key_record, u32 title_address, u32 out_address) {
  // A key record marked unusable is refused before the platform is asked; the platform answers 0
  // for success.
  if ((Load<u8>(key_record + session_key_record::kFlags) & session_key_record::kUnusable) != 0) {
    return false;
  }
  return OnlineXnAddrToInAddr(title_address, key_record + session_key_record::kKeyId, out_address) == 0;
}

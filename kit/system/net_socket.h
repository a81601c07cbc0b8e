#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The platform's secure-network datagram sockets, over the host's UDP or an
// in-memory network for tests. A title network address (36 bytes) is the
// kit's encoding of an IPv4 address and port; a network address (u32) is a
// handle the kit gives out for one title address under one session key.
//
// The platform lets only members of a session reach a title's port. Here
// every datagram carries a kit header ahead of the title's bytes: a magic
// word, the session key identifier it was sent under and a keyed hash of
// the whole with that session's key. A datagram without a header, under a
// key this kit has not registered or with a wrong hash is dropped and
// counted; so is one longer than the platform's 1264 bytes or cut short by
// the host. Sends to unspecified, broadcast or multicast addresses are
// refused. The title's own bytes are passed on unchanged.
namespace tol::kernel {

inline constexpr u32 kNetFamilyInet = 2;
inline constexpr u32 kNetTypeDatagram = 2;
inline constexpr u32 kNetProtocolUdp = 17;
inline constexpr u32 kNetProtocolVdp = 254;  // the platform's voice-and-data protocol
inline constexpr u32 kNetSwitchNonBlocking = 0x8004667E;
inline constexpr u32 kNetInvalidSocket = 0xFFFFFFFF;
inline constexpr s32 kNetSocketError = -1;
// The title's one port.
inline constexpr u16 kNetTitlePort = 1000;

// The platform's error codes as the last error reads them.
inline constexpr s32 kNetErrorAccess = 10013;
inline constexpr s32 kNetErrorFault = 10014;
inline constexpr s32 kNetErrorInvalid = 10022;
inline constexpr s32 kNetErrorWouldBlock = 10035;
inline constexpr s32 kNetErrorNotSocket = 10038;
inline constexpr s32 kNetErrorMessageSize = 10040;
inline constexpr s32 kNetErrorNotSupported = 10045;
inline constexpr s32 kNetErrorFamily = 10047;
inline constexpr s32 kNetErrorAddressInUse = 10048;
inline constexpr s32 kNetErrorAddressUnavailable = 10049;
inline constexpr s32 kNetErrorNetworkDown = 10050;
inline constexpr s32 kNetErrorUnreachable = 10065;
inline constexpr s32 kNetErrorNoBuffers = 10055;

inline constexpr u32 kTitleAddressBytes = 36;
inline constexpr u32 kSessionKeyIdBytes = 8;
inline constexpr u32 kSessionKeyBytes = 16;
// The most title bytes one datagram carries.
inline constexpr u32 kNetMaxDatagram = 1264;
// The kit header ahead of them: magic, key identifier, keyed hash.
inline constexpr u32 kNetHeaderBytes = 4 + kSessionKeyIdBytes + 8;

using TitleAddress = std::array<u8, kTitleAddressBytes>;
using SessionKeyId = std::array<u8, kSessionKeyIdBytes>;
using SessionKey = std::array<u8, kSessionKeyBytes>;

// A socket address as the title passes it, big-endian.
struct NetSocketAddress {
  be<u16> family;   // +0: 2
  be<u16> port;     // +2
  be<u32> address;  // +4: a network address handle, 0 for any
  u8 zero[8];       // +8
};
static_assert(sizeof(NetSocketAddress) == 16);

// A host endpoint: IPv4 address and port, both in host order.
struct NetEndpoint {
  u32 ipv4 = 0;
  u16 port = 0;
  bool operator==(const NetEndpoint&) const = default;
};

// The title address of an endpoint, and back; nothing for bytes that are
// not the kit's encoding.
TitleAddress EncodeTitleAddress(const NetEndpoint& endpoint);
std::optional<NetEndpoint> DecodeTitleAddress(std::span<const u8, kTitleAddressBytes> address);
// A single host that datagrams may go to: not 0.0.0.0, not a broadcast or
// multicast address, and a port other than 0.
bool IsUnicastEndpoint(const NetEndpoint& endpoint);
// "a.b.c.d" in host order; nothing for any other text.
std::optional<u32> ParseIpv4(std::string_view text);

// What the kit dropped or refused, since the last reset.
struct NetSocketCounters {
  u64 unkeyed = 0;        // no header, an unknown key or a wrong hash
  u64 oversized = 0;      // longer than 1264 title bytes (the host cut them short)
  u64 refused_sends = 0;  // to an address that is no single host
};
NetSocketCounters GetNetSocketCounters();

// Where datagrams travel: the host's UDP sockets or an in-memory network.
// Each bound endpoint has an identifier; datagrams carry the kit header.
class NetBackend {
 public:
  virtual ~NetBackend() = default;
  // 0 and the identifier, or the platform's error.
  virtual s32 Bind(const NetEndpoint& local, u32& id) = 0;
  virtual void Close(u32 id) = 0;
  // 0 or the platform's error.
  virtual s32 Send(u32 id, const NetEndpoint& to, std::span<const u8> bytes) = 0;
  // The next datagram: its length (which may exceed the buffer when the host
  // cut it short: only the buffer's bytes were kept), or -1 with the
  // platform's error in `error` (would-block when none waits).
  virtual s64 Receive(u32 id, NetEndpoint& from, std::span<u8> buffer, s32& error) = 0;
};

// The host's UDP sockets (non-blocking, on the bind address only).
std::unique_ptr<NetBackend> CreateHostNetwork();

// The host's UDP. A title port P is bound on the host as P + port_offset
// (0: the title's own port), so that hosts that keep low ports for their
// administrator can still run it.
struct HostNetworkOptions {
  s32 port_offset = 0;
};

// A network in memory: datagrams go from one bound endpoint to another,
// seeded losses, duplicates, reorderings and delays included.
struct MemoryNetworkOptions {
  u32 seed = 1;
  double loss = 0;       // chance a datagram is lost
  double duplicate = 0;  // chance it arrives twice
  double reorder = 0;    // chance it overtakes the one before it
  u32 max_delay_ms = 0;  // each datagram waits 0 to this many ms of the network's clock
};

class MemoryNetwork : public NetBackend {
 public:
  explicit MemoryNetwork(const MemoryNetworkOptions& options);
  ~MemoryNetwork() override;

  s32 Bind(const NetEndpoint& local, u32& id) override;
  void Close(u32 id) override;
  s32 Send(u32 id, const NetEndpoint& to, std::span<const u8> bytes) override;
  s64 Receive(u32 id, NetEndpoint& from, std::span<u8> buffer, s32& error) override;

  // The network's clock: delayed datagrams wait for it.
  void Advance(u32 ms);
  // Datagrams sent, lost on the way, and sent to an endpoint nobody bound.
  u64 sent() const;
  u64 lost() const;
  u64 undeliverable() const;
  // Sends raw bytes from `from` to `to` as if a host had: no kit header
  // unless the bytes bring one.
  void Inject(const NetEndpoint& from, const NetEndpoint& to, std::span<const u8> bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Chooses the backend for sockets opened from now on (the host's UDP until
// a test chooses otherwise); the kit's reset returns to the host's UDP.
void UseHostNetwork(const HostNetworkOptions& options = {});
MemoryNetwork& UseMemoryNetwork(const MemoryNetworkOptions& options = {});

// The platform's exports. `caller` is the title's caller identifier (1).
// Guest records: addresses are guest addresses.
u32 NetDll_socket(u32 caller, u32 family, u32 type, u32 protocol);
s32 NetDll_bind(u32 caller, u32 socket, u32 name, s32 name_length);
s32 NetDll_ioctlsocket(u32 caller, u32 socket, u32 command, u32 argument);
s32 NetDll_recvfrom(u32 caller, u32 socket, u32 buffer, s32 length, s32 flags, u32 from, u32 from_length);
s32 NetDll_sendto(u32 caller, u32 socket, u32 buffer, s32 length, s32 flags, u32 to, s32 to_length);
s32 NetDll_closesocket(u32 caller, u32 socket);
// The calling thread's last error.
s32 NetDll_WSAGetLastError();
// The title address behind a network address handle; 0 or an error.
s32 NetDll_XNetInAddrToXnAddr(u32 caller, u32 address, u32 title_address, u32 key_id);
// A network address handle for a title address under a registered session
// key; 0 or an error.
s32 NetDll_XNetXnAddrToInAddr(u32 caller, u32 title_address, u32 key_id, u32 address);
// This title's own address (the bind address flag, the title's port);
// nonzero once known, which is at once.
u32 NetDll_XNetGetTitleXnAddr(u32 caller, u32 title_address);
// This title's own address as the address query gives it, for the kit's
// own callers (a session service naming its host).
TitleAddress OwnTitleAddress();
// For tests: the next `count` address queries answer 0, as while the
// address is still being acquired.
void SetTitleAddressPendingQueries(u32 count);
// Session keys: datagrams are sent and taken only under a registered one.
// The platform registers a session's key when the session is created or
// joined.
s32 NetDll_XNetRegisterKey(u32 caller, u32 key_id, u32 key);
s32 NetDll_XNetUnregisterKey(u32 caller, u32 key_id);

// Host-side forms of the key registration, for the kit's own callers.
void RegisterSessionKey(const SessionKeyId& id, const SessionKey& key);
void UnregisterSessionKey(const SessionKeyId& id);

// The kit header and the title's bytes, as a datagram sent under the key.
std::vector<u8> SealDatagram(const SessionKeyId& id, const SessionKey& key, std::span<const u8> bytes);

}  // namespace tol::kernel

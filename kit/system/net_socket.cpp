/*
 * Gives the title datagram sockets whose traffic is sealed under session keys and carried by a
 * replaceable backend. A key is registered first, then a title address is turned into a handle
 * under that key; NetDll_sendto finds the endpoint and key behind the handle, seals the bytes and
 * passes them on. NetDll_recvfrom goes the other way: it checks the header and tag, strips them
 * and gives the sender a handle that can be answered. Both need a bound socket. Sockets, keys,
 * handles and counters live in one Layer behind one mutex, while the last error is kept per
 * thread.
 */
#include "kit/system/net_socket.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/system/sip_hash.h"

namespace tol::kernel {

namespace {

cvar::Flag<std::string> g_bind_address(
    "net_bind_address", "127.0.0.1",
    "IPv4 address the game's network sockets bind to, which is also the game's own network address; "
    "nodes sharing one host each take their own (for example 127.0.0.2 and 127.0.0.3)",
    "Network");

constexpr u32 kDefaultBindAddress = 0x7F000001;  // 127.0.0.1
constexpr u32 kMaxSockets = 64;
constexpr u32 kMaxAssociations = 256;
// Handles run 0x100, 0x104, 0x108 and so on. Closing a socket does not give its number back; only
// Reset restarts the count.
constexpr u32 kSocketHandleBase = 0x100;
constexpr u32 kSocketHandleStep = 4;
// Network address handles: opaque to the title, never 0.
constexpr u32 kAssociationBase = 0x00C00000;
// A receive drops at most this many bad datagrams before answering that
// nothing waits, so that a flood cannot hold the caller.
constexpr u32 kMaxDropsPerReceive = 64;
constexpr u32 kWireBytes = kNetHeaderBytes + kNetMaxDatagram;

constexpr std::array<u8, 4> kHeaderMagic = {'T', 'O', 'L', 'N'};
constexpr std::array<u8, 4> kAddressMark = {'T', 'O', 'L', 'A'};

// backend_id has meaning only while bound is true; before that it is 0 and must not be passed to
// the backend.
struct Socket {
  bool bound = false;
  u32 backend_id = 0;
  NetEndpoint local;
};

struct Association {
  NetEndpoint endpoint;
  SessionKeyId key_id;
};

// State shared by the exported calls. The methods take no lock themselves: callers must hold
// `lock`, and since the mutex is not recursive a method must not lock it again.
struct Layer {
  std::mutex lock;
  std::unique_ptr<NetBackend> backend;
  s32 port_offset = 0;
  std::map<u32, Socket> sockets;
  u32 next_handle = kSocketHandleBase;
  std::map<SessionKeyId, SessionKey> keys;
  std::vector<Association> associations;
  NetSocketCounters counters;
  bool warned_bind_address = false;
  bool warned_blocking = false;
  u32 address_pending_queries = 0;

  NetBackend& Backend() {
    if (backend == nullptr) backend = CreateHostNetwork();
    return *backend;
  }
  // Must run before the backend is replaced or destroyed, since the stored identifiers mean
  // something only to the backend that gave them. Unbound sockets are dropped too, so the title's
  // old handles then answer not-a-socket.
  void CloseAll() {
    if (backend != nullptr) {
      for (auto& [handle, socket] : sockets) {
        if (socket.bound) backend->Close(socket.backend_id);
      }
    }
    sockets.clear();
  }
  // The two warned flags are left alone, so their messages appear once per process rather than
  // once per reset.
  void Reset() {
    CloseAll();
    backend.reset();
    port_offset = 0;
    next_handle = kSocketHandleBase;
    keys.clear();
    associations.clear();
    address_pending_queries = 0;
    counters = {};
  }
  // The handle of the endpoint under the key, made when new; 0 when the
  // table is full.
  u32 Associate(const NetEndpoint& endpoint, const SessionKeyId& key_id) {
    // Entries are only appended, so index plus one makes a handle that stays good until Reset: the
    // first is 0x00C00001, the 256th 0x00C00100. The search precedes the limit check so that a
    // known pair keeps its handle even when the table is full.
    for (size_t i = 0; i < associations.size(); ++i) {
      if (associations[i].endpoint == endpoint && associations[i].key_id == key_id) {
        return kAssociationBase + static_cast<u32>(i) + 1;
      }
    }
    if (associations.size() >= kMaxAssociations) return 0;
    associations.push_back({endpoint, key_id});
    return kAssociationBase + static_cast<u32>(associations.size());
  }
  const Association* FindAssociation(u32 handle) const {
    // With two entries, 0x00C00001 and 0x00C00002 pass, while the base itself and 0x00C00003 do
    // not. The first test also keeps the subtraction from wrapping. The returned pointer can go
    // bad when Associate grows the vector, so it is for use under the same lock.
    if (handle <= kAssociationBase || handle - kAssociationBase > associations.size()) return nullptr;
    return &associations[handle - kAssociationBase - 1];
  }
  // The bind address flag; an address that is not IPv4 text is reported
  // once and 127.0.0.1 taken instead.
  u32 BindAddress() {
    const std::string text = g_bind_address.value();
    // Port 1 is a filler: the check refuses port 0, and only the address matters here.
    if (const auto ip = ParseIpv4(text); ip && IsUnicastEndpoint({*ip, 1})) return *ip;
    if (!warned_bind_address) {
      warned_bind_address = true;
      TOL_LOG_ERROR(GetKitLogCategory(),
                    "--net_bind_address '{}' is not the IPv4 address of one host; 127.0.0.1 is used", text);
    }
    return kDefaultBindAddress;
  }
};

Layer& TheLayer() {
  static Layer layer;
  return layer;
}

const StateResetRegistrar kReset("network sockets", [] {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  l.Reset();
});

// A successful call leaves the old value in place, so it is meaningful only after a call has
// reported failure.
thread_local s32 t_last_error = 0;

// Lets the socket calls record and return a failure in one step. The XNet calls return their error
// code directly and leave the last error untouched.
s32 Fail(s32 error) {
  t_last_error = error;
  return kNetSocketError;
}

template <size_t N>
std::array<u8, N> ReadGuest(u32 address) {
  std::array<u8, N> bytes;
  memory::Read(bytes.data(), address, N);
  return bytes;
}

// Hashes head and bytes as one message. The head is the first 12 header bytes, magic and key
// identifier, so changing either also changes what is hashed; the tag's own 8 bytes stay out.
// Sealing and receiving must pass the same ranges or no tag will match.
u64 Tag(const SessionKey& key, std::span<const u8> head, std::span<const u8> bytes) {
  std::vector<u8> message(head.size() + bytes.size());
  std::copy(head.begin(), head.end(), message.begin());
  std::copy(bytes.begin(), bytes.end(), message.begin() + static_cast<long>(head.size()));
  return SipHash24(key, message);
}

}  // namespace

TitleAddress EncodeTitleAddress(const NetEndpoint& endpoint) {
  TitleAddress a{};
  for (u32 i = 0; i < 4; ++i) a[i] = static_cast<u8>(endpoint.ipv4 >> (24 - 8 * i));
  a[4] = static_cast<u8>(endpoint.port >> 8);
  a[5] = static_cast<u8>(endpoint.port);
  std::copy(kAddressMark.begin(), kAddressMark.end(), a.begin() + 6);
  return a;
}

std::optional<NetEndpoint> DecodeTitleAddress(std::span<const u8, kTitleAddressBytes> address) {
  if (!std::equal(kAddressMark.begin(), kAddressMark.end(), address.begin() + 6)) return std::nullopt;
  // The unused tail must be zero, so that an endpoint has exactly one accepted encoding.
  if (!std::all_of(address.begin() + 10, address.end(), [](u8 b) { return b == 0; })) return std::nullopt;
  NetEndpoint e;
  for (u32 i = 0; i < 4; ++i) e.ipv4 = (e.ipv4 << 8) | address[i];
  e.port = static_cast<u16>((address[4] << 8) | address[5]);
  return e;
}

bool IsUnicastEndpoint(const NetEndpoint& endpoint) {
  const bool multicast = (endpoint.ipv4 >> 28) == 0xE;
  return endpoint.ipv4 != 0 && endpoint.ipv4 != 0xFFFFFFFF && !multicast && endpoint.port != 0;
}

std::optional<u32> ParseIpv4(std::string_view text) {
  u32 ip = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    u32 v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    // from_chars takes as many digits as there are, so the length test is what refuses 0001, whose
    // value alone would pass. 256 fails on its value, and 001 is read as decimal 1.
    if (ec != std::errc() || v > 255 || next - p > 3) return std::nullopt;
    p = next;
    ip = (ip << 8) | v;
  }
  if (p != end) return std::nullopt;
  return ip;
}

NetSocketCounters GetNetSocketCounters() {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  return l.counters;
}

void UseHostNetwork(const HostNetworkOptions& options) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  // Open sockets do not move to the new backend; the title has to open and bind again. Registered
  // keys and address handles stay.
  l.CloseAll();
  l.backend = CreateHostNetwork();
  l.port_offset = options.port_offset;
}

MemoryNetwork& UseMemoryNetwork(const MemoryNetworkOptions& options) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  l.CloseAll();
  auto network = std::make_unique<MemoryNetwork>(options);
  // The Layer owns the network, so this reference is valid only until the next backend change or
  // reset.
  MemoryNetwork& result = *network;
  l.backend = std::move(network);
  l.port_offset = 0;
  return result;
}

std::vector<u8> SealDatagram(const SessionKeyId& id, const SessionKey& key, std::span<const u8> bytes) {
  std::vector<u8> sealed(kNetHeaderBytes + bytes.size());
  std::copy(kHeaderMagic.begin(), kHeaderMagic.end(), sealed.begin());
  std::copy(id.begin(), id.end(), sealed.begin() + 4);
  std::copy(bytes.begin(), bytes.end(), sealed.begin() + kNetHeaderBytes);
  // The tag comes last because it covers the first 12 bytes, which must already be in place. It is
  // stored most significant byte first at offsets 12 to 19, the order NetDll_recvfrom reads.
  const u64 tag = Tag(key, std::span<const u8>(sealed).first(4 + kSessionKeyIdBytes), bytes);
  for (u32 i = 0; i < 8; ++i) sealed[4 + kSessionKeyIdBytes + i] = static_cast<u8>(tag >> (56 - 8 * i));
  return sealed;
}

void RegisterSessionKey(const SessionKeyId& id, const SessionKey& key) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  // Registering an identifier again replaces its key. Handles made under it then use the new key,
  // because they store the identifier and not the key.
  l.keys[id] = key;
}

void UnregisterSessionKey(const SessionKeyId& id) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  // Handles under the identifier remain in the table; sends through them fail with an access error
  // until it is registered again.
  l.keys.erase(id);
}

u32 NetDll_socket(u32, u32 family, u32 type, u32 protocol) {
  if (family != kNetFamilyInet) {
    Fail(kNetErrorFamily);
    return kNetInvalidSocket;
  }
  if (type != kNetTypeDatagram || (protocol != kNetProtocolVdp && protocol != kNetProtocolUdp && protocol != 0)) {
    Fail(kNetErrorNotSupported);
    return kNetInvalidSocket;
  }
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  if (l.sockets.size() >= kMaxSockets) {
    Fail(kNetErrorNoBuffers);
    return kNetInvalidSocket;
  }
  const u32 handle = l.next_handle;
  l.next_handle += kSocketHandleStep;
  l.sockets[handle] = Socket{};
  return handle;
}

s32 NetDll_bind(u32, u32 socket, u32 name, s32 name_length) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const auto it = l.sockets.find(socket);
  if (it == l.sockets.end()) return Fail(kNetErrorNotSocket);
  if (it->second.bound) return Fail(kNetErrorInvalid);
  if (name == 0 || name_length < static_cast<s32>(sizeof(NetSocketAddress))) return Fail(kNetErrorFault);
  const NetSocketAddress& a = *memory::Translate<NetSocketAddress>(name);
  if (a.family != kNetFamilyInet) return Fail(kNetErrorFamily);
  // The title binds the any address; it is bound here on the one address
  // the flag names, so that nothing reaches it elsewhere.
  if (a.address != 0u) return Fail(kNetErrorAddressUnavailable);
  // Port 0 gets no offset, so that the backend still picks a free port. Otherwise title port 1000
  // with an offset of 10000 becomes 11000, and the sum is range-checked as s32 before the cast
  // could wrap it.
  const s32 port = static_cast<s32>(a.port) + (a.port != 0 ? l.port_offset : 0);
  if (port < 0 || port > 0xFFFF) return Fail(kNetErrorInvalid);
  const NetEndpoint local{l.BindAddress(), static_cast<u16>(port)};
  u32 id = 0;
  if (const s32 error = l.Backend().Bind(local, id); error != 0) return Fail(error);
  // Recorded only after the backend agreed, so a failed bind leaves the socket unbound and it can
  // be tried again.
  it->second = Socket{true, id, local};
  return 0;
}

s32 NetDll_ioctlsocket(u32, u32 socket, u32 command, u32 argument) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  if (!l.sockets.contains(socket)) return Fail(kNetErrorNotSocket);
  if (command != kNetSwitchNonBlocking) return Fail(kNetErrorInvalid);
  if (argument == 0) return Fail(kNetErrorFault);
  if (memory::Load<u32>(argument) == 0) {
    // The kit's sockets never wait; a title that asks for waiting ones is
    // told so rather than left to spin.
    if (!l.warned_blocking) {
      l.warned_blocking = true;
      TOL_LOG_WARN(GetKitLogCategory(), "A socket was asked to block; the kit's sockets never wait");
    }
    return Fail(kNetErrorNotSupported);
  }
  return 0;
}

s32 NetDll_recvfrom(u32, u32 socket, u32 buffer, s32 length, s32, u32 from, u32 from_length) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const auto it = l.sockets.find(socket);
  if (it == l.sockets.end()) return Fail(kNetErrorNotSocket);
  if (!it->second.bound) return Fail(kNetErrorInvalid);
  if (length < 0 || (length > 0 && buffer == 0)) return Fail(kNetErrorFault);
  std::array<u8, kWireBytes> wire;
  for (u32 drops = 0; drops < kMaxDropsPerReceive; ++drops) {
    NetEndpoint sender;
    s32 error = 0;
    const s64 n = l.Backend().Receive(it->second.backend_id, sender, wire, error);
    if (n < 0) return Fail(error);
    // n is the datagram's real length and may exceed the 1284 bytes kept in `wire`. This test must
    // precede the span, which would otherwise run past the array.
    if (n > static_cast<s64>(kWireBytes)) {
      ++l.counters.oversized;
      continue;
    }
    const std::span<const u8> got(wire.data(), static_cast<size_t>(n));
    // The size test comes first, since the reads below take 20 bytes for granted. Exactly 20 is
    // valid: an empty title datagram, returned as 0.
    if (got.size() < kNetHeaderBytes || !std::equal(kHeaderMagic.begin(), kHeaderMagic.end(), got.begin())) {
      ++l.counters.unkeyed;
      continue;
    }
    SessionKeyId key_id;
    std::copy_n(got.begin() + 4, kSessionKeyIdBytes, key_id.begin());
    const auto key = l.keys.find(key_id);
    const std::span<const u8> bytes = got.subspan(kNetHeaderBytes);
    u64 tag = 0;
    for (u32 i = 0; i < 8; ++i) tag = (tag << 8) | got[4 + kSessionKeyIdBytes + i];
    // The lookup test must stand first; key->second may be read only when an entry was found.
    if (key == l.keys.end() || Tag(key->second, got.first(4 + kSessionKeyIdBytes), bytes) != tag) {
      ++l.counters.unkeyed;
      continue;
    }
    if (bytes.size() > static_cast<size_t>(length)) {
      // The datagram does not fit the title's buffer: it is gone, as the
      // platform's would be.
      return Fail(kNetErrorMessageSize);
    }
    // With the table of addresses full the datagram is still delivered, from
    // an address that does not convert.
    const u32 handle = l.Associate(sender, key_id);
    if (!bytes.empty()) memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
    // The sender record is optional: without room for all 16 bytes it is skipped and the data is
    // still returned.
    if (from != 0 && from_length != 0 && memory::Load<u32>(from_length) >= sizeof(NetSocketAddress)) {
      NetSocketAddress& a = *memory::Translate<NetSocketAddress>(from);
      a = NetSocketAddress{};
      a.family = static_cast<u16>(kNetFamilyInet);
      a.port = sender.port;
      a.address = handle;
      memory::Store<u32>(from_length, sizeof(NetSocketAddress));
    }
    return static_cast<s32>(bytes.size());
  }
  return Fail(kNetErrorWouldBlock);
}

s32 NetDll_sendto(u32, u32 socket, u32 buffer, s32 length, s32, u32 to, s32 to_length) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const auto it = l.sockets.find(socket);
  if (it == l.sockets.end()) return Fail(kNetErrorNotSocket);
  if (!it->second.bound) return Fail(kNetErrorInvalid);
  // This bound keeps the sealed datagram within the 1284 bytes that NetDll_recvfrom accepts.
  if (length < 0 || length > static_cast<s32>(kNetMaxDatagram)) return Fail(kNetErrorMessageSize);
  if ((length > 0 && buffer == 0) || to == 0 || to_length < static_cast<s32>(sizeof(NetSocketAddress))) {
    return Fail(kNetErrorFault);
  }
  const NetSocketAddress& a = *memory::Translate<NetSocketAddress>(to);
  if (a.family != kNetFamilyInet) return Fail(kNetErrorFamily);
  // The handle alone decides the destination, port included; the port in the title's record is not
  // read. NetDll_recvfrom stores senders without a unicast check, hence the test below.
  const Association* association = l.FindAssociation(a.address);
  if (association == nullptr || !IsUnicastEndpoint(association->endpoint)) {
    ++l.counters.refused_sends;
    return Fail(kNetErrorUnreachable);
  }
  const auto key = l.keys.find(association->key_id);
  if (key == l.keys.end()) return Fail(kNetErrorAccess);
  std::vector<u8> bytes(static_cast<size_t>(length));
  if (length > 0) memory::Read(bytes.data(), buffer, static_cast<u32>(length));
  const std::vector<u8> sealed = SealDatagram(association->key_id, key->second, bytes);
  if (const s32 error = l.Backend().Send(it->second.backend_id, association->endpoint, sealed); error != 0) {
    return Fail(error);
  }
  return length;
}

s32 NetDll_closesocket(u32, u32 socket) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const auto it = l.sockets.find(socket);
  if (it == l.sockets.end()) return Fail(kNetErrorNotSocket);
  if (it->second.bound) l.Backend().Close(it->second.backend_id);
  l.sockets.erase(it);
  return 0;
}

s32 NetDll_WSAGetLastError() { return t_last_error; }

s32 NetDll_XNetInAddrToXnAddr(u32, u32 address, u32 title_address, u32 key_id) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const Association* association = l.FindAssociation(address);
  if (association == nullptr || title_address == 0) return kNetErrorInvalid;
  const TitleAddress encoded = EncodeTitleAddress(association->endpoint);
  memory::Write(title_address, encoded.data(), kTitleAddressBytes);
  if (key_id != 0) memory::Write(key_id, association->key_id.data(), kSessionKeyIdBytes);
  return 0;
}

s32 NetDll_XNetXnAddrToInAddr(u32, u32 title_address, u32 key_id, u32 address) {
  if (title_address == 0 || key_id == 0 || address == 0) return kNetErrorInvalid;
  const TitleAddress bytes = ReadGuest<kTitleAddressBytes>(title_address);
  const SessionKeyId id = ReadGuest<kSessionKeyIdBytes>(key_id);
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const std::optional<NetEndpoint> endpoint = DecodeTitleAddress(bytes);
  if (!endpoint) return kNetErrorInvalid;
  if (!IsUnicastEndpoint(*endpoint)) {
    ++l.counters.refused_sends;
    return kNetErrorInvalid;
  }
  if (!l.keys.contains(id)) return kNetErrorAccess;
  const u32 handle = l.Associate(*endpoint, id);
  if (handle == 0) return kNetErrorNoBuffers;
  memory::Store<u32>(address, handle);
  return 0;
}

u32 NetDll_XNetGetTitleXnAddr(u32, u32 title_address) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  if (l.address_pending_queries != 0) {
    --l.address_pending_queries;
    return 0;
  }
  const s32 port = kNetTitlePort + l.port_offset;
  // Clamping avoids a wrapped port: an offset of 65000 gives 66000, which becomes 65535 where the
  // bare cast would give 464.
  const TitleAddress encoded = EncodeTitleAddress({l.BindAddress(), static_cast<u16>(std::clamp(port, 1, 0xFFFF))});
  memory::Write(title_address, encoded.data(), kTitleAddressBytes);
  return 1;
}

// Skips the pending-query count, so a simulated wait holds up the title's query only.
TitleAddress OwnTitleAddress() {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  const s32 port = kNetTitlePort + l.port_offset;
  return EncodeTitleAddress({l.BindAddress(), static_cast<u16>(std::clamp(port, 1, 0xFFFF))});
}

void SetTitleAddressPendingQueries(u32 count) {
  Layer& l = TheLayer();
  std::lock_guard guard(l.lock);
  l.address_pending_queries = count;
}

s32 NetDll_XNetRegisterKey(u32, u32 key_id, u32 key) {
  if (key_id == 0 || key == 0) return kNetErrorInvalid;
  // RegisterSessionKey takes the Layer's lock itself, so it must not be held here.
  RegisterSessionKey(ReadGuest<kSessionKeyIdBytes>(key_id), ReadGuest<kSessionKeyBytes>(key));
  return 0;
}

s32 NetDll_XNetUnregisterKey(u32, u32 key_id) {
  if (key_id == 0) return kNetErrorInvalid;
  UnregisterSessionKey(ReadGuest<kSessionKeyIdBytes>(key_id));
  return 0;
}

}  // namespace tol::kernel

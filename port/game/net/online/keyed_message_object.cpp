/*
 * Ties game objects to a shared reliable channel and dispatches incoming messages by key. Register
 * fills the record, joins the registry and gives the peers a common route; RouteMessage later
 * looks the key up in KeyedObjectRegistry and calls the object's own receive operation. Both
 * halves share the registry vector in guest memory, which holds object addresses rather than
 * copies, so an object's record must stay in place while it is listed.
 */
#include "port/game/net/online/keyed_message_object.h"

#include "port/game/core/lists/growable_array.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/generated/default/port_addresses.h"

namespace {

using O = KeyedMessageObjectRecord;

O& Obj(u32 object) { return *Translate<O>(object); }
const GrowableArray& Registry() { return *Translate<GrowableArray>(RegistryVector::kAddress); }

constexpr u32 kReliableChannels = 16;

void InstallOn(u32 peer, u32 object) {
  // The channel comes from the record, so it must be stored before this runs. Objects on one
  // channel install the same route, and RouteMessage ignores the context, so it does not matter
  // which of them installed last.
  NetPeer::SetReliableHandler(peer, Obj(object).channel, orv::addr::kKeyedMessageObjectRoute, object);
}

}  // namespace

// Leaves 1, 4, 5, 7 and 10 to 15 to keyed objects once Register has applied its upper bound.
bool KeyedMessageObject::IsTransportChannel(u32 channel) {
  switch (channel) {
    case 0:
    case 2:
    case 3:
    case 6:
    case 8:
    case 9:
      return true;
    default:
      return false;
  }
}

void KeyedMessageObject::Register(u32 object, u32 channel, u32 key) {
  if (channel >= kReliableChannels || IsTransportChannel(channel)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Keyed object {:08X}: channel {} is the transport's; not registered", object,
                 channel);
    return;
  }
  O& o = Obj(object);
  o.channel = channel;
  o.key = key;
  o.registered = 1;
  AddToRegistry(object);
  AllocateBuffer(object);
  InstallOnPeers(object);
}

void KeyedMessageObject::AddToRegistry(u32 object) {
  // Compares addresses, not keys: an object registered again under a new key keeps its one entry
  // and its place.
  for (u32 i = 0; i < KeyedObjectRegistry::Count(); ++i) {
    if (KeyedObjectRegistry::At(i) == object) return;
  }
  // PushBack takes the guest address of the value, hence the copy in a stack frame.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), object);
  RegistryVector::PushBack(frame.address());
}

void KeyedMessageObject::AllocateBuffer(u32 object) {
  // A second registration frees the earlier buffer here, before its address is overwritten.
  ReleaseBuffer(object);
  O& o = Obj(object);
  // Asks the object through its class table, which must be set by now. A payload of 12 gives 16
  // bytes.
  const u32 size = GuestVirtualCall<u32>(object, kGetPayloadSizeSlot) + 4;
  o.bufferSize = size;
  const u32 buffer = AllocateMemory(size);
  o.buffer = buffer;
  BitWriter::SetBuffer(object + offsetof(O, writer), buffer, buffer != 0 ? size : 0);
}

void KeyedMessageObject::ReleaseBuffer(u32 object) {
  O& o = Obj(object);
  if (o.buffer == 0) return;
  FreeMemoryArray(o.buffer);
  o.buffer = 0;
}

void KeyedMessageObject::InstallOnPeers(u32 object) {
  const u32 session = OnlineState::GetNetSession();
  if (session == 0 || NetSessionRecord::At(session).state != NetSessionState::kActive) return;
  const u32 local = NetSessionRecord::At(session).localPeer;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer != 0 && peer != local) InstallOn(peer, object);
  }
}

void KeyedMessageObject::InstallAllOnPeer(u32 peer) {
  for (u32 i = 0; i < KeyedObjectRegistry::Count(); ++i) InstallOn(peer, KeyedObjectRegistry::At(i));
}

void KeyedMessageObject::RouteMessage(u32 reader, u32 peer, u32) {
  // Reading the key moves the reader on, so the target starts at its payload. A key nobody holds
  // ends the message here.
  const u32 key = BitReader::ReadBits(reader, kKeyBits);
  if (const u32 target = KeyedObjectRegistry::Find(key); target != 0) {
    GuestVirtualCall(target, kReceiveMessageSlot, reader, peer);
  }
}
GUEST_FUNCTION(orv::addr::kKeyedMessageObjectRoute, KeyedMessageObject::RouteMessage);

void KeyedMessageObject::OnMessageDelivered(u32, u32, u32, u32 context) {
  if (context != 0) GuestVirtualCall(context, kOnDeliveredSlot);
}
GUEST_FUNCTION(orv::addr::kKeyedMessageObjectDelivered, KeyedMessageObject::OnMessageDelivered);

void KeyedMessageObject::Destruct(u32 object) {
  ReleaseBuffer(object);
  KeyedObjectRegistry::RemoveByKey(Obj(object).key);
  BitWriter::At(object + offsetof(O, writer)).classTable = BitWriter::PlainClassTable();
}

u32 KeyedObjectRegistry::Count() {
  const GrowableArray& r = Registry();
  // The entries are 4-byte addresses: 12 bytes between first and last make three.
  return r.first == 0 ? 0 : (r.last - r.first) / 4;
}

u32 KeyedObjectRegistry::At(u32 index) { return Load<u32>(Registry().first + 4 * index); }

u32 KeyedObjectRegistry::Find(u32 key) {
  for (u32 i = 0; i < Count(); ++i) {
    const u32 object = At(i);
    if (Obj(object).key == key) return object;
  }
  return 0;
}

u32 KeyedObjectRegistry::RemoveByKey(u32 key) {
  GrowableArray& r = *Translate<GrowableArray>(RegistryVector::kAddress);
  const u32 n = Count();
  for (u32 i = 0; i < n; ++i) {
    const u32 object = At(i);
    if (Obj(object).key != key) continue;
    // Closes the gap from the front: removing b from [a, b, c] copies c into slot 1, then last
    // drops by 4.
    for (u32 j = i + 1; j < n; ++j) Store<u32>(r.first + 4 * (j - 1), At(j));
    r.last = r.last - 4;
    return object;
  }
  return 0;
}

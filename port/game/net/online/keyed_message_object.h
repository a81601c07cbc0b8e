#pragma once

// Game objects that talk to their counterparts on the other machines over
// one reliable channel they share with others: every message begins with
// the object's 32-bit key, and each peer's handler for the channel routes
// it to the registered object with that key.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

struct KeyedMessageObjectRecord {
  be<u32> classTable;  // +0
  u8 registered;       // +4
  u8 padding5[3];      // +5
  be<u32> channel;     // +8: 0-15
  be<u32> key;         // +12
  BitWriter writer;    // +16: over buffer
  be<u32> buffer;      // +32: 0 when none
  be<u32> bufferSize;  // +36: the payload size plus 4
};
static_assert(sizeof(KeyedMessageObjectRecord) == 40);
static_assert(offsetof(KeyedMessageObjectRecord, writer) == 16 && offsetof(KeyedMessageObjectRecord, buffer) == 32);
static_assert(std::is_trivially_copyable_v<KeyedMessageObjectRecord>);

namespace KeyedMessageObject {
// Byte offsets of the class's operations in its table.
inline constexpr u32 kGetPayloadSizeSlot = 0;
inline constexpr u32 kOnDeliveredSlot = 8;
inline constexpr u32 kReceiveMessageSlot = 12;
inline constexpr u32 kKeyBits = 32;

// The transport's own reliable channels, refused to keyed objects: their
// handlers are the peers' own.
bool IsTransportChannel(u32 channel);

// Stores channel and key, then joins the registry, allocates the buffer
// and installs the routing handler on the peers. A transport channel or one
// past 15 is refused with a log line and nothing is changed.
void Register(u32 object, u32 channel, u32 key);
void AddToRegistry(u32 object);
// A failed allocation leaves no buffer and a writer of capacity 0.
void AllocateBuffer(u32 object);
void ReleaseBuffer(u32 object);
// On every remote peer of the global session when it is active.
void InstallOnPeers(u32 object);
// Every registered object's handler on a newly allocated peer.
void InstallAllOnPeer(u32 peer);
// The reliable receiver's handler: (reader, peer, context).
void RouteMessage(u32 reader, u32 peer, u32 context);
// The delivery callback: (channel, writer, peer, context = object).
void OnMessageDelivered(u32 channel, u32 writer, u32 peer, u32 context);
void Destruct(u32 object);
}  // namespace KeyedMessageObject

// The registered objects, in registration order (the growable vector at
// RegistryVector::kAddress).
namespace KeyedObjectRegistry {
u32 Count();
u32 At(u32 index);
u32 Find(u32 key);
// The first object with the key, removed with the order kept; 0 for none.
u32 RemoveByKey(u32 key);
}  // namespace KeyedObjectRegistry

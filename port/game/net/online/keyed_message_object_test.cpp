/*
 * Exercises registration, routing by key and registry upkeep against a real session and peers
 * built in a guest memory image. A hand-made class table points the objects' operations at plain
 * functions, which record their calls in the vectors behind Received() and Delivered(). SetUp
 * empties those vectors and restores the payload size, since they are static and outlive a single
 * test.
 */
#include "port/game/net/online/keyed_message_object.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/lists/growable_array.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using O = KeyedMessageObjectRecord;

// One call of the receive operation: the object it reached, the 16 bits read after the key, and
// the peer passed through.
struct Seen {
  u32 object, value, peer;
};
// A function-local static, because the guest callbacks are free functions with no access to the
// fixture.
std::vector<Seen>& Received() {
  static std::vector<Seen> seen;
  return seen;
}
std::vector<u32>& Delivered() {
  static std::vector<u32> seen;
  return seen;
}
u32 g_payload_size = 0;

// Reads a global so that a test can change the payload size before it registers an object.
u32 PayloadSize(u32) { return g_payload_size; }
void OnDelivered(u32 object) { Delivered().push_back(object); }
void Receive(u32 object, u32 reader, u32 peer) {
  Received().push_back({object, BitReader::ReadBits(reader, 16), peer});
}

class KeyedMessageObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Received().clear();
    Delivered().clear();
    g_payload_size = 12;
    // Four-byte entries at offsets 0, 4, 8 and 12 line up with the slot constants: payload size at
    // 0, delivery at 8, receive at 12. Offset 4 stays 0 because the code under test does not call
    // it.
    table_ = image_.DispatchTable({orv::testing::ImageBuilder::Bind(GuestEntry<&PayloadSize>, "KeyedPayloadSize"), 0,
                                   orv::testing::ImageBuilder::Bind(GuestEntry<&OnDelivered>, "KeyedDelivered"),
                                   orv::testing::ImageBuilder::Bind(GuestEntry<&Receive>, "KeyedReceive")});
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    // The first peer is made the local one, so peers allocated later in a test count as remote.
    local_ = NetSession::AllocatePeer(session_);
    NetSessionRecord::At(session_).localPeer = local_;
  }
  u32 Object() {
    const u32 object = image_.Reserve(sizeof(O));
    Translate<O>(object)->classTable = table_;
    // The writer starts without a buffer; Register supplies one through AllocateBuffer.
    BitWriter::Construct(object + offsetof(O, writer), 0, 0);
    return object;
  }
  static ReliableReceiver& Receiver(u32 peer) {
    return *Translate<ReliableReceiver>(peer + NetPeer::kReliableReceiver);
  }
  // Builds what a remote machine would send: a 32-bit key and a 16-bit value, 48 bits in an 8-byte
  // buffer. The returned reader stands at the key, where RouteMessage expects it.
  u32 Message(u32 key, u32 value) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(8), 8);
    BitWriter::WriteBits(writer, key, 32);
    BitWriter::WriteBits(writer, value, 16);
    const u32 reader = image_.Reserve(sizeof(BitReader));
    BitReader::Init(reader, BitWriter::At(writer).data, 48, false);
    return reader;
  }

  orv::testing::ImageBuilder image_;
  u32 table_ = 0, session_ = 0, local_ = 0;
};

TEST_F(KeyedMessageObjectTest, RegisteringInAnActiveSessionInstallsTheRouteOnRemotePeersAndLaterOnes) {
  const u32 remote = NetSession::AllocatePeer(session_);
  // InstallOnPeers returns early in any other state, so this has to come before Register.
  NetSessionRecord::At(session_).state = NetSessionState::kActive;
  const u32 object = Object();
  KeyedMessageObject::Register(object, 7, 0xC0FFEE);
  EXPECT_EQ(Translate<O>(object)->registered, 1);
  EXPECT_EQ(Receiver(remote).handlers[7], orv::addr::kKeyedMessageObjectRoute);
  EXPECT_EQ(Receiver(remote).contexts[7], object);
  EXPECT_EQ(Receiver(local_).handlers[7], 0u) << "not on the local peer";
  // Allocated after Register, so its handler can come only from the registry, not from the loop
  // over the peers present at registration.
  const u32 later = NetSession::AllocatePeer(session_);
  EXPECT_EQ(Receiver(later).handlers[7], orv::addr::kKeyedMessageObjectRoute);
  // Payload 12 plus 4 gives 16 bytes; the writer counts its capacity in bits, 16 * 8 = 128.
  EXPECT_EQ(Translate<O>(object)->bufferSize, 16u);
  EXPECT_EQ(BitWriter::At(object + offsetof(O, writer)).capacity, 128u);
  EXPECT_NE(Translate<O>(object)->buffer, 0u);
}

TEST_F(KeyedMessageObjectTest, RegisteringOutsideAnActiveSessionInstallsNothingAndAnEmptyPayloadGetsFourBytes) {
  const u32 remote = NetSession::AllocatePeer(session_);
  NetSessionRecord::At(session_).state = NetSessionState::kEnded;
  g_payload_size = 0;
  const u32 object = Object();
  KeyedMessageObject::Register(object, 5, 1);
  EXPECT_EQ(Receiver(remote).handlers[5], 0u);
  EXPECT_EQ(Translate<O>(object)->bufferSize, 4u);
  EXPECT_EQ(BitWriter::At(object + offsetof(O, writer)).capacity, 32u);
  // The object is still registered, so only the installation depends on the session.
  EXPECT_EQ(KeyedObjectRegistry::Count(), 1u);
}

TEST_F(KeyedMessageObjectTest, TransportChannelsAreRefused) {
  // The first six belong to the transport; 16 is one past the last reliable channel.
  for (u32 channel : {0u, 2u, 3u, 6u, 8u, 9u, 16u}) {
    const u32 object = Object();
    KeyedMessageObject::Register(object, channel, 0x100 + channel);
    EXPECT_EQ(Translate<O>(object)->registered, 0) << channel;
  }
  EXPECT_EQ(KeyedObjectRegistry::Count(), 0u);
}

TEST_F(KeyedMessageObjectTest, MessagesGoToTheObjectWithTheirKeyAndUnknownKeysAreDropped) {
  const u32 a = Object(), b = Object();
  KeyedMessageObject::Register(a, 7, 10);
  KeyedMessageObject::Register(b, 7, 20);
  // The context names a while the key is b's: the key must decide.
  KeyedMessageObject::RouteMessage(Message(20, 0xBEEF), 0x1234, a);
  KeyedMessageObject::RouteMessage(Message(30, 0xDEAD), 0x1234, a);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].object, b);
  EXPECT_EQ(Received()[0].value, 0xBEEFu) << "read after the key";
  EXPECT_EQ(Received()[0].peer, 0x1234u);

  // A context of 0 must be skipped, so the list below holds a alone.
  KeyedMessageObject::OnMessageDelivered(7, 0, 0, 0);
  KeyedMessageObject::OnMessageDelivered(7, 0, 0, a);
  EXPECT_EQ(Delivered(), (std::vector<u32>{a}));
}

TEST_F(KeyedMessageObjectTest, TheRegistryKeepsOneEntryPerObjectAndRemovesByKeyInOrder) {
  const u32 a = Object(), b = Object(), c = Object();
  KeyedMessageObject::Register(a, 7, 1);
  KeyedMessageObject::Register(b, 7, 2);
  // Registers a again under key 3: its record is updated in place, so the count stays at three and
  // key 1 no longer finds anything.
  KeyedMessageObject::Register(a, 7, 3);
  KeyedMessageObject::Register(c, 7, 4);
  EXPECT_EQ(KeyedObjectRegistry::Count(), 3u);
  EXPECT_EQ(KeyedObjectRegistry::Find(3), a);
  EXPECT_EQ(KeyedObjectRegistry::Find(1), 0u);
  EXPECT_EQ(KeyedObjectRegistry::RemoveByKey(2), b);
  EXPECT_EQ(KeyedObjectRegistry::At(0), a);
  // With b gone, c has moved from index 2 to 1.
  EXPECT_EQ(KeyedObjectRegistry::At(1), c);
  EXPECT_EQ(KeyedObjectRegistry::RemoveByKey(2), 0u);
  KeyedMessageObject::Destruct(a);
  KeyedMessageObject::Destruct(c);
  EXPECT_EQ(KeyedObjectRegistry::Count(), 0u);
  EXPECT_EQ(Translate<O>(a)->buffer, 0u);
  for (u32 key : {1u, 2u, 3u, 4u}) EXPECT_EQ(KeyedObjectRegistry::Find(key), 0u);
}

}  // namespace

// The session search: candidates from laid search results and from the
// friends' sessions, probed through the kit's quality-of-service probes of
// listeners the tests publish.

#include "port/game/net/services/matchmaking_search.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/net_socket.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_qos.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/local_player_list.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using MS = MatchmakingSearch;

constexpr u64 kAnn = 0x0009000000000A11ull;

// What a host publishes: kind 0, its settings word and 8 bytes, 15 name
// bytes, then open slots and remote players as two nibbles.
std::vector<u8> HostData(u64 settings, const std::string& name, u8 open, u8 remote, u8 kind = 0) {
  // The block is 1 + 8 + 8 + 15 + 1 = 33 bytes long.
  std::vector<u8> d{kind};
  // The highest byte goes first, the order in which the reader takes the settings word.
  for (int i = 7; i >= 0; --i) d.push_back(static_cast<u8>(settings >> (8 * i)));
  d.insert(d.end(), 8, 0);
  std::string n = name;
  // Shorter names are padded with zeros and longer ones cut, so the byte after the name keeps its
  // place.
  n.resize(15, '\0');
  d.insert(d.end(), n.begin(), n.end());
  // Three open slots and two remote players give 0x32.
  d.push_back(static_cast<u8>(open << 4 | remote));
  return d;
}

class MatchmakingSearchTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    search_ = image_.Reserve(sizeof(MS), 8);
    // Construct leaves several fields alone, among them the option bits, so the memory is zeroed
    // first to give each test the same start.
    std::memset(&S(), 0, sizeof(MS));
    MS::Construct(search_);
    info_ = image_.Reserve(64);
    data_ = image_.Reserve(64);
  }
  void TearDown() override {
    // Reset comes first and sets the probe count to 0, which leaves Shutdown just the friends
    // query to let go of.
    MS::Reset(search_);
    MS::Shutdown(search_);
    PlatformClearRequestScripts();
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  MS& S() { return MS::At(search_); }
  u32 Results() { return search_ + offsetof(MS, results); }
  // The host of session `id` (first byte) listens with the data.
  void Publish(u8 id, const std::vector<u8>& data) {
    tol::memory::Fill(info_, 0, 60);
    Store<u8>(info_, id);
    tol::memory::Write(data_, data.data(), static_cast<u32>(data.size()));
    ASSERT_EQ(OnlineQosListen(info_, data_, static_cast<u32>(data.size()), 0, 0), 0u);
  }
  // Search result i names session `id` of this machine's host, with a
  // host-id property and, when given, a name property.
  void LayResult(u32 i, u8 id, u64 host_id, const std::u16string& name = u"") {
    // Records begin 8 bytes in, after the result count and the pointer to the first record.
    const u32 record = Results() + 8 + i * 92;
    tol::memory::Fill(record, 0, 92);
    Store<u8>(record, id);
    const k::TitleAddress own = k::OwnTitleAddress();
    // This machine's own address makes the probe reach the listener that Publish set up.
    tol::memory::Write(record + 8, own.data(), static_cast<u32>(own.size()));
    // Properties start behind room for 20 records, at 8 + 1840 = 1848, with 128 bytes for each
    // result. So i must stay below 20, or records and properties would overlap.
    const u32 properties = Results() + 8 + 92 * 20 + i * 128;
    Store<u32>(record + 76, name.empty() ? 1 : 2);
    Store<u32>(record + 84, properties);
    Store<u32>(properties, kSearchPropertyHostId);
    Store<u64>(properties + 16, host_id);
    if (!name.empty()) {
      // The text takes the second half of the 128 bytes, which holds 32 units with the terminator.
      const u32 text = properties + 64;
      Store<u32>(properties + 24, 0x40008109);
      Store<u32>(properties + 24 + 20, text);
      // Runs one step past the name to write the terminating zero.
      for (size_t c = 0; c <= name.size(); ++c)
        Store<u16>(text + 2 * static_cast<u32>(c), c < name.size() ? name[c] : 0);
    }
  }
  // The owner's platform search ended with `count` results.
  void SearchEnded(u32 count) {
    Store<u32>(Results(), count);
    Store<u32>(Results() + 4, Results() + 8);
    // A zero status reads as a request that has ended successfully, so the next Update takes the
    // results without any real search.
    Store<u32>(search_ + offsetof(MS, request), 0);
    // The bit is added rather than assigned, so options a test has set before stay in force.
    S().flags |= MS::kPending;
    S().state = MS::kResults;
  }
  // Requests advance after each Update, so what one frame starts can be seen as ended in the next
  // frame at the earliest.
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      MS::Update(search_);
      PlatformAdvanceRequests();
    }
  }
  orv::testing::ImageBuilder image_;
  u32 search_ = 0, info_ = 0, data_ = 0;
};

TEST_F(MatchmakingSearchTest, ConstructionSetsTheDefaultsAndIdles) {
  EXPECT_EQ(S().ownSettings.value(), 0x6800020019800000ull);
  EXPECT_STREQ(S().ownNames[1], "?");
  // Index 49 is the last record, so this shows that the defaults reach the whole table.
  EXPECT_EQ(S().foundSessions[49].hostSettings.value(), 0x6800020019800000ull);
  EXPECT_STREQ(S().foundSessions[0].extraName, "?");
  EXPECT_EQ(MS::IsActive(search_), 0u);
  // Idle falls into the default case of Update, which changes nothing.
  MS::Update(search_);
  EXPECT_EQ(S().state.value(), MS::kIdle);
}

TEST_F(MatchmakingSearchTest, ResultsAreProbedReadFilteredAndStored) {
  struct Case {
    const char* name;
    u64 settings;
    bool filter, keep_all, keep_qos_name;
    u8 kind;
    std::u16string property_name;
    bool stored;
    const char* host_name;
  };
  // Sets bits 53 to 55, all clear in the default, giving 0x68E0020019800000: the reserve count at
  // its maximum.
  const u64 kFull = 0x6800020019800000ull | (u64{7} << 53);
  // The two long names test the 15-byte limit. "Zoé The Very L" is 14 characters but 15 bytes,
  // since é takes two. In the next case é would be bytes 15 and 16, so it is dropped whole.
  for (const Case& c : {
           Case{"a plain host", 0x6800020019800000ull, false, false, false, 0, u"", true, "Host"},
           Case{"the name property replaces the name", 0x6800020019800000ull, false, false, false, 0,
                u"Zo\u00e9 The Very Long Name", true, "Zo\xc3\xa9 The Very L"},
           Case{"a cut inside a character", 0x6800020019800000ull, false, false, false, 0, u"abcdefghijklmn\u00e9",
                true, "abcdefghijklmn"},
           Case{"the probe's name kept", 0x6800020019800000ull, false, false, true, 0, u"", true, "Published"},
           Case{"a full reserve filtered", kFull, true, false, false, 0, u"", false, ""},
           Case{"a full reserve kept with keepAllHosts", kFull, true, true, false, 0, u"", true, "Host"},
           Case{"a full reserve without the filter bit", kFull, false, false, false, 0, u"", true, "Host"},
           Case{"another kind of data", 0x6800020019800000ull, false, false, false, 1, u"", false, ""},
       }) {
    SCOPED_TRACE(c.name);
    MS::Reset(search_);
    S().filterFlags = c.filter ? MS::kFilterFullReserve : 0;
    // Assigned outright, because Reset keeps the option bits and the previous case would otherwise
    // leak into this one.
    S().flags = static_cast<u8>((c.keep_all ? MS::kKeepAllHosts : 0) | (c.keep_qos_name ? MS::kKeepQosName : 0));
    Publish(7, HostData(c.settings, "Published", 3, 2, c.kind));
    LayResult(0, 7, 0x99, c.property_name);
    // With the id cleared, the 0x99 expected below can come only from the result's property.
    S().probes[0].hostId = 0;
    // Stands for the name a friend search leaves in the slot. A result without a name property
    // must keep it.
    std::strcpy(S().probes[0].hostName, "Host");
    SearchEnded(1);
    MS::Update(search_);  // the result is taken and its probe starts
    ASSERT_EQ(S().probeCount, 1);
    EXPECT_EQ(PlatformQosResultCount(), 1u);
    EXPECT_EQ(MS::IsFinished(search_), 0u) << "the probe runs";
    // The first frame finds the probe still running and then advances it; the second collects it
    // and finishes.
    Frames(2);
    EXPECT_EQ(S().state.value(), MS::kFinished);
    EXPECT_EQ(S().probeCount, 0);
    EXPECT_EQ(PlatformQosResultCount(), 0u) << "every collected probe is released";
    ASSERT_EQ(S().foundCount, c.stored ? 1 : 0);
    if (c.stored) {
      const FoundSession& f = S().foundSessions[0];
      EXPECT_EQ(f.sessionInfo[0], 7);
      EXPECT_EQ(f.hostId.value(), 0x99u);
      EXPECT_EQ(f.hostSettings.value(), c.settings);
      // Open slots in the high nibble, remote players in the low one, as published.
      EXPECT_EQ(f.playerCounts, 0x32);
      EXPECT_EQ(f.roundTripMs.value(), kQosRoundTripMs);
      EXPECT_STREQ(f.hostName, c.host_name);
      EXPECT_STREQ(f.extraName, "?");
    }
  }
}

TEST_F(MatchmakingSearchTest, TwoProbesOfOneSessionLeaveTheLaterRecord) {
  Publish(7, HostData(0x6800020019800000ull, "Host", 1, 1));
  LayResult(0, 7, 0x51);
  LayResult(1, 7, 0x52);
  // Entry 1 with id 0x52 is stored first, then entry 0 with 0x51 replaces it, as both name the
  // same session.
  SearchEnded(2);
  Frames(3);
  ASSERT_EQ(S().foundCount, 1);
  EXPECT_EQ(S().foundSessions[0].hostId.value(), 0x51u) << "collected from the last entry down";
}

TEST_F(MatchmakingSearchTest, AFullProbeTableTakesNoMoreResults) {
  S().probeCount = MS::kProbeCapacity;
  LayResult(0, 7, 0x51);
  LayResult(1, 8, 0x52);
  LayResult(2, 9, 0x53);
  SearchEnded(3);
  S().probes[49].probe = 0;
  // Zero handles make the entries count as dead, so the next Update removes all 50 without reading
  // any.
  for (u32 i = 0; i < MS::kProbeCapacity; ++i) S().probes[i].probe = 0;
  MS::Update(search_);  // collects the 50 dead entries first, then polls
  // The count is forced back to full, and the records are then added directly, because an Update
  // would collect first and make room.
  S().probeCount = MS::kProbeCapacity;
  SearchEnded(3);
  const u32 before = PlatformQosResultCount();
  for (u32 r = 0; r < 3; ++r) MS::AddSearchResult(search_, Results() + 8 + r * 92);
  EXPECT_EQ(S().probeCount, MS::kProbeCapacity);
  EXPECT_EQ(PlatformQosResultCount(), before);
  S().probeCount = 0;
}

TEST_F(MatchmakingSearchTest, MalformedResultsStayInsideTheBuffer) {
  Publish(7, HostData(0x6800020019800000ull, "Host", 1, 1));
  LayResult(0, 7, 0x51);
  // A count far past what the buffer holds, a property list running out of
  // it and a name text pointing out of it.
  const u32 record = Results() + 8;
  // The huge property count must end at the buffer's edge, after the valid host id at the front of
  // the list has been read.
  Store<u32>(record + 76, 0x7FFFFFFF);
  // Offset 24 is the id of the result's second property, and 44 = 24 + 20 is its text pointer,
  // here aimed outside the buffer.
  Store<u32>(Results() + 8 + 92 * 20 + 24, 0x40008109);
  Store<u32>(Results() + 8 + 92 * 20 + 44, 0x10000000);
  // The count is cut to (13268 - 8) / 92 = 144 records, and the probe table then stops at 50.
  SearchEnded(100000);
  MS::Update(search_);
  EXPECT_EQ(S().probeCount, MS::kProbeCapacity) << "no more records than the buffer can hold, and at most 50 probes";
  EXPECT_EQ(S().probes[0].hostId.value(), 0x51u);
  // A first record outside the buffer is not read.
  MS::Reset(search_);
  SearchEnded(1);
  // The address lies outside the results, so the record is refused before anything is copied or
  // counted.
  Store<u32>(Results() + 4, 0x40);
  MS::Update(search_);
  EXPECT_EQ(S().probeCount, 0);
}

TEST_F(MatchmakingSearchTest, AProbeThatCouldNotStartIsDropped) {
  RequestOutcome refused = RequestOutcome::Error(kOnlineCouldNotStart);
  // With no ticks to wait, the refusal arrives within the lookup call itself.
  refused.ticks = 0;
  PlatformScriptRequests("online.qos", refused);
  LayResult(0, 7, 0x51);
  SearchEnded(1);
  S().probes[0].probe = 0xDEAD0000;  // what an earlier use left
  MS::Update(search_);
  EXPECT_EQ(S().probes[0].probe.value(), 0u) << "cleared before the lookup";
  // Update collects before it polls, so the entry added by the first call is dropped only by this
  // one.
  MS::Update(search_);
  EXPECT_EQ(S().probeCount, 0);
  EXPECT_EQ(S().state.value(), MS::kFinished);
  EXPECT_EQ(S().foundCount, 0);
}

TEST_F(MatchmakingSearchTest, ResetAndReleaseLetGoOfWhatRuns) {
  Publish(7, HostData(0x6800020019800000ull, "Host", 1, 1));
  // The probe must not end by itself; otherwise there would be nothing left to release.
  PlatformScriptRequests("online.qos", RequestOutcome::Never());
  LayResult(0, 7, 0x51);
  SearchEnded(1);
  MS::Update(search_);
  ASSERT_EQ(PlatformQosResultCount(), 1u);
  // The pending bit was cleared when the result was polled, so this takes the branch that releases
  // probes.
  MS::ReleaseQos(search_);
  EXPECT_EQ(PlatformQosResultCount(), 0u);
  EXPECT_EQ(S().probeCount, 1) << "released entries stay counted";
  EXPECT_EQ(S().probes[0].probe.value(), 0u) << "what is released is zeroed";
  MS::Reset(search_);

  // A running platform search: Reset cancels it.
  S().state = MS::kResults;
  S().flags |= MS::kPending;
  PlatformScriptRequests("", RequestOutcome::Never());
  // The store is big-endian, so the session id's first byte is 7.
  Store<u64>(info_, 0x0700000000000000ull);
  // A real request is needed here, because Reset decides by the request's own status whether to
  // cancel.
  OnlineSessionSearchById(info_, 0, search_ + offsetof(MS, resultsSize), Results(), search_ + offsetof(MS, request));
  ASSERT_EQ(S().request.internal_low.value(), kOnlineRequestPending);
  MS::Reset(search_);
  EXPECT_EQ(S().request.internal_low.value(), kOnlineRequestCancelled);
  EXPECT_EQ(S().flags & MS::kPending, 0);
  EXPECT_EQ(S().state.value(), MS::kIdle);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
}

TEST_F(MatchmakingSearchTest, TheFriendsSearchVisitsOnlyFriendsInASession) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  k::SetLocalUser(1, k::SigninState::kSignedInToLive, 0x0009000000000A12ull, "Bo");
  // Group 0: three friends, only the third in a session (the first's id
  // has a zero first byte); group 1: none.
  std::vector<PlatformFriend> friends(3);
  // The other seven bytes are set to show that the first byte alone decides.
  friends[0] = {0x51, "One", 0, {0, 1, 1, 1, 1, 1, 1, 1}, kGameTitleId};
  friends[1] = {0x52, "Two", 0, {}, kGameTitleId};
  friends[2] = {0x53, "ThreeHasALongName", 0, {9, 0, 0, 0, 0, 0, 0, 0}, kGameTitleId};
  PlatformSetFriendList(0, friends);
  PlatformSetFriends(1, {});
  PlatformScriptRequests("session.search", RequestOutcome::Success());
  const u32 list = image_.Reserve(sizeof(LocalPlayerList), 8);
  LocalPlayerList& l = LocalPlayerList::At(list);
  std::memset(&l, 0, sizeof(l));
  l.count = 2;
  // Entry 0 was zeroed and so already names user 0; the two players give the two friend groups.
  l.entries[1].userIndex = 1;
  const u32 query = search_ + offsetof(MS, friendsQuery);
  UserQuery::Begin(query, list);
  // The search reads its own group count, which the owner sets; left at 0, no friend would be
  // visited.
  S().groupCount = 2;
  S().state = MS::kStart;
  tol::system::ScopedCallLog log;
  // The friends query needs several steps, so this runs until the state changes, with a limit of
  // 10 frames in case it never does.
  for (u32 i = 0; i < 10 && S().state == MS::kStart; ++i) Frames(1);
  ASSERT_EQ(S().state.value(), MS::kFriends);
  EXPECT_NE(S().flags & MS::kPending, 0) << "the third friend's session is searched";
  EXPECT_EQ(S().friendPosition, 2);
  EXPECT_EQ(S().probes[0].hostId.value(), 0x53u);
  EXPECT_STREQ(S().probes[0].hostName, "ThreeHasALongNa") << "at most 15 bytes of the friend's name";
  // After position 2 the walk passes the end of group 0 and the empty group 1, so no further
  // search starts.
  Frames(3);
  EXPECT_EQ(S().state.value(), MS::kFinished) << "no session kept by the service: nothing probed";
  EXPECT_EQ(log.Only({"OnlineSessionSearchById"}).size(), 1u) << "one search in all";
}

TEST_F(MatchmakingSearchTest, AFriendsHostedSessionIsFoundWithItsPublishedDescription) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  PlatformScriptRequests("", RequestOutcome::Success());
  // A hosted session with its host joined and its description published.
  const u32 cells = image_.Reserve(64, 8);
  const u32 request = image_.Reserve(28, 8);
  const u32 handle = cells, users = cells + 8, kinds = cells + 12;
  // The platform writes the new session's information to info_, which the listener and the friend
  // entry below rely on, so this must come first.
  ASSERT_EQ(OnlineSessionCreate(kSessionCreateHost, 0, 4, 0, cells + 16, info_, request, handle),
            kOnlineRequestPending);
  PlatformAdvanceRequests();
  Store<u32>(users, 0);
  Store<u32>(kinds, 0);
  // The host joins as a member; the host id expected at the end comes from this membership.
  OnlineSessionJoin(Load<u32>(handle), 1, users, kinds, request);
  PlatformAdvanceRequests();
  const std::vector<u8> data = HostData(0x6800020019800000ull, "HostOfAnn", 3, 1);
  tol::memory::Write(data_, data.data(), static_cast<u32>(data.size()));
  ASSERT_EQ(OnlineQosListen(info_, data_, static_cast<u32>(data.size()), 0, 0), 0u);

  // Ann's friend plays in it.
  PlatformFriend f{0x0009000000000F01ull, "Friend", 0, {}, kGameTitleId};
  // The first 8 bytes of the session information are its id, the key the friend search looks up.
  tol::memory::Read(f.session.data(), info_, 8);
  PlatformSetFriendList(0, {f});
  const u32 list = image_.Reserve(sizeof(LocalPlayerList), 8);
  LocalPlayerList& l = LocalPlayerList::At(list);
  std::memset(&l, 0, sizeof(l));
  l.count = 1;
  UserQuery::Begin(search_ + offsetof(MS, friendsQuery), list);
  S().groupCount = 1;
  S().state = MS::kStart;
  // Also stops on failure, so the check below reports the state reached instead of running out the
  // frames.
  for (u32 i = 0; i < 12 && S().state != MS::kFinished && S().state != MS::kFailed; ++i) Frames(1);
  ASSERT_EQ(S().state.value(), MS::kFinished);
  ASSERT_EQ(S().foundCount, 1);
  const FoundSession& found = S().foundSessions[0];
  EXPECT_EQ(std::memcmp(found.sessionInfo, Translate<u8>(info_), 60), 0) << "the session's whole information";
  // The friend's id was in the slot at first, and the property replaced it.
  EXPECT_EQ(found.hostId.value(), kAnn) << "the host's member, from the search's property";
  EXPECT_EQ(found.hostSettings.value(), 0x6800020019800000ull);
  EXPECT_EQ(found.playerCounts, 0x31);
  // The published name "HostOfAnn" is not used either, because kKeepQosName is clear.
  EXPECT_STREQ(found.hostName, "Friend") << "the friend's name, the search carrying none";
  EXPECT_EQ(found.roundTripMs.value(), kQosRoundTripMs);
  EXPECT_EQ(PlatformQosResultCount(), 0u);
}

}  // namespace

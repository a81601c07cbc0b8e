/*
 * Runs several machines of a session in one process by swapping the globals the session code uses.
 * As is the core: it loads a machine's saved copy, runs a step and saves the result, and hosting,
 * joining, frames and loss settings all go through it. Session records and player lists lie in the
 * image at addresses of their own and are not swapped. After a step the last machine's globals
 * stay in place until the next load; the destructor puts back those from before the harness.
 */
#include "testing/machine_harness.h"

#include <cstring>

#include <fmt/format.h>

#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/lists/growable_array.h"
#include "port/game/core/random/random.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/net/transport/traffic_meter.h"
#include "port/game/render/layers/frame_step.h"

namespace orv::testing {

namespace {

constexpr tol::u32 kDescriptionBytes = 48;
constexpr tol::u32 kHostAddressOffset = 8;  // within the platform session's information

tol::u8* Bytes(tol::u32 address) { return tol::memory::Translate<tol::u8>(address); }

}  // namespace

MachineHarness::MachineHarness(ImageBuilder& image, tol::u32 network, tol::u16 port)
    : image_(image), network_(network), port_(port) {
  // The order here is the layout of Machine::globals: Save and Load both walk this list, so it
  // must not change once a copy has been saved.
  regions_ = {
      {reinterpret_cast<tol::u8*>(&GetOnlineState()), sizeof(OnlineState)},
      {Bytes(NetPacket::kChannelCounters), 2 * NetPacket::kChannelCount},
      {Bytes(PlayerHandle::kIdCounter), 4},
      {Bytes(TrafficMeter::SendMeter()), 2 * sizeof(TrafficMeter)},
      {Bytes(RegistryVector::kAddress), sizeof(GrowableArray)},
      {reinterpret_cast<tol::u8*>(&GameRandom()), sizeof(RandomState)},
      {reinterpret_cast<tol::u8*>(&SimulatedLossProbability()), sizeof(float)},
      {Bytes(kFrameCountersAddress), sizeof(FrameCounters)},
      {Bytes(HostHandover::StateAddress()), 4},
  };
  // Taken before any machine runs; the destructor restores this copy.
  Save(before_);
  PlatformScriptRequests("", RequestOutcome::Success());
}

MachineHarness::~MachineHarness() { Load(before_); }

std::string MachineHarness::BindAddress(const Machine& m) const {
  const tol::u32 ip = network_ | m.bind_offset | m.tag;
  return fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

void MachineHarness::Save(Machine& m) const {
  m.globals.clear();
  for (const Region& r : regions_) m.globals.insert(m.globals.end(), r.bytes, r.bytes + r.size);
}

// The machine must have been through Save first, since the sizes copied come from regions_ and not
// from the saved bytes.
void MachineHarness::Load(const Machine& m) const {
  tol::u32 at = 0;
  for (const Region& r : regions_) {
    std::memcpy(r.bytes, m.globals.data() + at, r.size);
    at += r.size;
  }
  // Tag 0 marks the state from before the harness, which has no machine address to set.
  if (m.tag != 0) tol::cvar::SetFlag("net_bind_address", BindAddress(m));
}

tol::u32 MachineHarness::Add(tol::u8 tag) {
  // A full harness answers kMaxMachines, which is no valid index.
  if (machines_.size() >= kMaxMachines) return kMaxMachines;
  Machine m{tag, bind_offset_, 0, 0, {}, kNoHost};
  // A machine starts from the globals as they stand, without simulated
  // loss and with its own generator seed so that machines do not draw the
  // same numbers.
  Save(m);
  // Stored before the step below, because As finds the machine by its index.
  machines_.push_back(m);
  const tol::u32 index = count() - 1;
  As(index, [&] {
    RandomSeed(kRandomDefaultSeed + index);
    SimulatedLossProbability() = 0.0f;
    Machine& self = machines_[index];
    self.session = NetSession::Construct(image_.Reserve(NetSession::kSize));
    self.players = image_.Reserve(sizeof(LocalPlayerList));
    LocalPlayerList::At(self.players).count = 1;
    // The online block is one of the swapped regions, so this pointer is kept for this machine
    // alone.
    GetOnlineState().netSession = self.session;
  });
  return index;
}

// Steps must not nest or call Add. An inner As would leave another machine's globals in place for
// the outer Save to store here, and Add may move the vector's elements while m refers to one.
void MachineHarness::As(tol::u32 machine, const std::function<void()>& step) {
  Machine& m = machines_.at(machine);
  Load(m);
  step();
  Save(m);
}

void MachineHarness::Host(tol::u32 machine) {
  As(machine, [&] {
    const tol::u32 s = session(machine);
    const tol::u32 description = image_.Reserve(kDescriptionBytes);
    // The session gets a copy of its own settings in a fresh block.
    std::memcpy(Bytes(description), Bytes(s + NetSession::kSettings), kDescriptionBytes);
    NetSession::BeginLocalJoin(s, description, players(machine));
  });
}

void MachineHarness::Join(tol::u32 machine, tol::u32 host) {
  // Noted first, so that if the host is not running yet, FrameAll finds the join and tries again.
  machines_.at(machine).join_host = host;
  StartJoin(machine, host);
}

void MachineHarness::StartJoin(tol::u32 machine, tol::u32 host) {
  const tol::u32 host_link = session(host) + offsetof(NetSessionRecord, platform);
  if (PlatformSessionLink::IsRunning(host_link) == 0) return;
  // Cleared before the join begins, so that FrameAll does not start it a second time.
  machines_.at(machine).join_host = kNoHost;
  As(machine, [&] {
    const tol::u32 s = session(machine);
    const tol::u32 description = image_.Reserve(kDescriptionBytes);
    std::memcpy(Bytes(description), Bytes(s + NetSession::kSettings), kDescriptionBytes);
    // The platform's search result: the host's session description first.
    const tol::u32 found = image_.Reserve(OnlineSessionTask::kDescriptionBytes, 8);
    std::memcpy(Bytes(found), Bytes(PlatformSessionLink::GetDescription(host_link)),
                OnlineSessionTask::kDescriptionBytes);
    // Where the others reach the host, which a relay may stand in front of.
    const tol::kernel::TitleAddress address = tol::kernel::EncodeTitleAddress({network_ | tag(host), port_});
    // Written after the copy, which would overwrite it. The address leaves out the bind offset:
    // with an offset set, it differs from the one the host's socket binds.
    std::memcpy(Bytes(found + kHostAddressOffset), address.data(), address.size());
    NetSession::BeginJoin(s, found, description, players(machine), 0);
  });
}

void MachineHarness::Frame(tol::u32 machine) {
  As(machine, [&] {
    FrameCounters& counters = *tol::memory::Translate<FrameCounters>(kFrameCountersAddress);
    // Advanced before the update, so the session sees the new frame's numbers. The counters are
    // swapped too, so machines may stand at different frames.
    counters.frameCounter = counters.frameCounter + 1;
    counters.activeFrameCounter = counters.activeFrameCounter + 1;
    NetSession::Update(session(machine));
  });
}

void MachineHarness::FrameAll() {
  // Once per round, not once per machine, so platform requests advance at the same pace however
  // many machines there are.
  PlatformAdvanceRequests();
  for (tol::u32 i = 0; i < count(); ++i) {
    // Retried right before the machine's own frame. If host 0 starts running in its frame, machine
    // 1 joins in the same round; a host with a higher index is seen one round later.
    if (machines_[i].join_host != kNoHost) StartJoin(i, machines_[i].join_host);
    Frame(i);
  }
  // Calling an empty std::function would throw. The step runs outside As, with the last machine's
  // globals still loaded.
  if (after_frames_) after_frames_();
}

void MachineHarness::SetLoss(tol::u32 machine, float probability) {
  // Set through As because the probability is a swapped global; a direct write would be lost at
  // the next load.
  As(machine, [&] { SimulatedLossProbability() = probability; });
}

}  // namespace orv::testing

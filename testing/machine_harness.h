#pragma once

// Up to four machines of a network session in one guest memory, for tests
// of the session between machines. Each machine has its own session record
// and its own address on the in-memory network; the session code keeps the
// rest of a machine in globals (the online block, the channel counters, the
// peer-identifier counter, the traffic meters, the keyed object registry,
// the game's generator, the simulated loss, the frame counters), so around
// each machine's step those are swapped for the machine's own.

#include <functional>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class MachineHarness {
 public:
  static constexpr tol::u32 kMaxMachines = 4;

  // Machines at network | tag, the title's port bound as `port` (1000
  // unless the network shifts it); each session's socket opens on its
  // machine's address at its first receive pass, under the key of its own
  // platform session. The platform's session service answers every request
  // of the machines with success.
  MachineHarness(ImageBuilder& image, tol::u32 network = 0x0A000000, tol::u16 port = 1000);
  // The globals go back to what they were before the harness.
  ~MachineHarness();
  MachineHarness(const MachineHarness&) = delete;
  MachineHarness& operator=(const MachineHarness&) = delete;

  // A machine at the tag's address with a constructed session record and
  // one local player; answers its index.
  tol::u32 Add(tol::u8 tag);
  tol::u32 count() const { return static_cast<tol::u32>(machines_.size()); }
  tol::u32 session(tol::u32 machine) const { return machines_.at(machine).session; }
  tol::u8 tag(tol::u32 machine) const { return machines_.at(machine).tag; }
  // The machine's local players, handed to its join or hosting.
  tol::u32 players(tol::u32 machine) const { return machines_.at(machine).players; }

  // Runs `step` as the machine: its globals in place, then kept for it.
  void As(tol::u32 machine, const std::function<void()>& step);
  // Starts hosting, or joining the host machine's session: at once when the
  // host's platform session runs, else at the first frame it does, with
  // the host's description as the search result.
  void Host(tol::u32 machine);
  void Join(tol::u32 machine, tol::u32 host);
  // One frame of the machine: its frame counters advance and its session
  // updates.
  void Frame(tol::u32 machine);
  // One frame of every machine, in order, after the platform's tick.
  void FrameAll();
  // The machine's chance of dropping each datagram it receives.
  void SetLoss(tol::u32 machine, float probability);
  // For machines behind a relay: machines added from now on bind network |
  // offset | tag, while the others still reach them at network | tag.
  void SetBindOffset(tol::u32 offset) { bind_offset_ = offset; }
  // Run after every frame of all machines (a relay's pump).
  void SetAfterFrames(std::function<void()> step) { after_frames_ = std::move(step); }

 private:
  struct Machine {
    tol::u8 tag;
    tol::u32 bind_offset;
    tol::u32 session;
    tol::u32 players;
    std::vector<tol::u8> globals;  // the swapped globals, one after another
    tol::u32 join_host = kNoHost;  // a join waiting for the host's platform session
  };
  static constexpr tol::u32 kNoHost = 0xFFFFFFFF;
  void StartJoin(tol::u32 machine, tol::u32 host);
  struct Region {
    tol::u8* bytes;
    tol::u32 size;
  };
  void Save(Machine& m) const;
  void Load(const Machine& m) const;
  std::string BindAddress(const Machine& m) const;

  ImageBuilder& image_;
  tol::u32 network_;
  tol::u16 port_;
  std::vector<Region> regions_;
  std::vector<Machine> machines_;
  Machine before_{};
  tol::u32 bind_offset_ = 0;
  std::function<void()> after_frames_;
};

}  // namespace orv::testing

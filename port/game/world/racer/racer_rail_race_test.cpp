// A scripted one-player race over a fixture track of line objects: player
// one and a computer racer run the rail and speed steps for 1,200 frames
// through item zones, a hazard, two toggles, a dash pad, a capped rail, a
// carried rail and a plain rail. The log (positions every 60 frames, run
// states, poses, zone effects, every rail sound call and player one's
// vibration entries) is compared with testdata/rail_race.log. Set
// ORV_UPDATE_GOLDEN=1 to write the log there instead; review a new log by
// hand before keeping it.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/racer/racer_rails_test_support.h"
#include "testing/golden_file.h"

namespace {

constexpr u32 kFrames = 1200;
constexpr u32 kSampleFrames = 60;
constexpr const char* kGolden = "rail_race.log";
constexpr u32 kRivalSoundIds[3] = {0x6200, 0x6201, 0x6202};

class RailRaceTest : public racer_test::RailFixture {
 protected:
  void SetUp() override {
    RailFixture::SetUp();
    for (u32 i = 0; i < 3; ++i) {
      sounds_[i] = objects_->Add(racer_test::kRailSoundIds[i], playable_test::kSingleType);
      sounds_[3 + i] = objects_->Add(kRivalSoundIds[i], playable_test::kSingleType);
    }
    Store<f32>(tuning_ + 0x00, 1.0f);    // base speed
    Store<f32>(tuning_ + 0x10, 0.05f);   // acceleration
    Store<f32>(tuning_ + 0x14, 0.05f);   // deceleration
    Store<f32>(tuning_ + 0x18, 0.5f);    // minimum speed
    Store<f32>(tuning_ + 0x1C, 1.5f);    // rail speed, human
    Store<f32>(tuning_ + 0x20, 0.8f);    // rail speed, computer
    Store<f32>(tuning_ + 0x2C, 0.5f);    // catch-up gain
    Store<f32>(tuning_ + 0x30, 100.0f);  // catch-up distance
    Store<f32>(tuning_ + 0x38, 0.2f);    // slipstream bonus
    Store<f32>(tuning_ + 0x3C, 1.0f);    // dash bonus
  }

  // A zone line across the lanes at x.
  u32 Gate(u32 zone, f32 x) { return Line(zone, {0, -5, 0, 5}, x, 0.0f); }
  // A closed rectangle of a rail from x0 to x1, its long edges on the lanes
  // y = -2 and y = 3: a rider keeps the rail while its y is whole.
  u32 Block(u32 zone, f32 x0, f32 x1) { return Line(zone, {0, -2, x1 - x0, -2, x1 - x0, 3, 0, 3, 0, -2}, x0, 0.0f); }

  u32 Racing(u32 player, f32 x, f32 y) {
    const u32 racer = Rider(player, x, y, 1.0f, 0.0f);
    Racer& r = Racer::At(racer);
    r.pose = 2;
    r.pose3Duration = 30.0f;
    r.pose3Acceleration = 0.1f;
    r.distanceLevel = 0.5f;
    return racer;
  }

  static std::string Describe(u32 frame, const char* who, const Racer& r) {
    return fmt::format("frame {} {} x={:.3f} y={:.3f} speed={:.3f} pose={} run={} rail={} seg={},{} dir={} sound={}",
                       frame, who, f32{r.base.x}, f32{r.base.y}, f32{r.speed}, u32{r.pose}, u32{r.runState},
                       r.railContact.byte24, u32{r.railContact.startIndex}, u32{r.railContact.endIndex},
                       r.railContact.direction, u32{r.railSoundState});
  }

  // What changed in a racer this frame, as log lines.
  struct Watch {
    u32 pose = 0;
    u32 run = 0;
    u32 effect = 0;
    u32 items = 0;
    u8 rail = 0;
    u32 sound = 0;
  };
  static void Changes(u32 frame, const char* who, const Racer& r, Watch& w, std::vector<std::string>& log) {
    u32 items = 0;
    for (const be<u32>& c : r.itemCounts) {
      items += c;
    }
    if (u32{r.pose} != w.pose || u32{r.runState} != w.run || u32{r.effectState} != w.effect || items != w.items ||
        r.railContact.byte24 != w.rail || u32{r.railSoundState} != w.sound) {
      log.push_back(fmt::format("frame {} {} pose {} run {} effect {} items {} rail {} sound {}", frame, who,
                                u32{r.pose}, u32{r.runState}, u32{r.effectState}, items, r.railContact.byte24,
                                u32{r.railSoundState}));
    }
    w = {u32{r.pose}, u32{r.runState}, u32{r.effectState}, items, r.railContact.byte24, u32{r.railSoundState}};
  }

  // Player one's vibration entries: off, on, or let run out.
  void Vibrations(u32 frame, std::vector<std::string>& log) {
    const InputController& pad = PadOf(1);
    for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
      const VibrationBinding& b = pad.vibration[j].motors[0];
      const char* state = "off";
      if (b.bound()) {
        const VibrationEnvelope& e = *Translate<VibrationEnvelope>(b.envelope);
        state = u32{b.position} == e.attackFrames + e.holdFrames ? "ending" : "on";
      }
      if (vibration_[j] != state) {
        log.push_back(fmt::format("frame {} vibration {} {}", frame, j, state));
        vibration_[j] = state;
      }
    }
  }

  void SoundCalls(u32 frame, std::vector<std::string>& log) {
    static constexpr const char* kNames[6] = {"player loop", "player start", "player end",
                                              "rival loop",  "rival start",  "rival end"};
    for (const playable_test::Call& c : objects_->calls()) {
      for (u32 i = 0; i < 6; ++i) {
        if (c.object != sounds_[i]) {
          continue;
        }
        if (c.slot == 60) {
          log.push_back(fmt::format("frame {} sound {} plays", frame, kNames[i]));
        } else if (c.slot == 64) {
          log.push_back(fmt::format("frame {} sound {} stops", frame, kNames[i]));
        } else if (c.slot == 28) {
          log.push_back(fmt::format("frame {} sound {} level {}", frame, kNames[i], c.argument));
        }
      }
    }
    objects_->calls().clear();
  }

  u32 sounds_[6] = {};
  std::string vibration_[kRacerVibrationEffects] = {"off", "off", "off", "off", "off", "off", "off", "off", "off"};
};

void ExpectGolden(const std::vector<std::string>& lines) {
  const std::string path = std::string(RACER_TESTDATA) + "/" + kGolden;
  if (const char* update = std::getenv("ORV_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream out(path);
    out << "# A scripted one-player race over the rail fixture track (racer_rail_race_test.cpp),\n"
        << "# written by the test with ORV_UPDATE_GOLDEN=1 and reviewed by hand.\n";
    for (const std::string& l : lines) {
      out << l << "\n";
    }
    return;
  }
  orv::testing::ExpectGoldenLines(path, lines, "the race");
}

TEST_F(RailRaceTest, AScriptedRaceOverTheFixtureTrackMatchesItsGoldenLog) {
  Gate(2, 30.0f);
  Gate(5, 60.0f);
  Gate(6, 90.0f);
  Gate(6, 120.0f);
  Gate(7, 150.0f);
  Gate(3, 180.0f);
  Block(0, 220.0f, 280.0f);
  Gate(4, 330.0f);
  const u32 carried = Block(0, 400.0f, 460.0f);
  const u32 carrier = MotionPath::Construct(image_.Reserve(sizeof(MotionPath)), scene_);
  MotionPath::At(carrier).delta[0] = 0.25f;
  SceneObject::At(carried).movingPath = carrier;
  Block(1, 520.0f, 560.0f);  // a plain rail: the crossing query never answers its class
  Gate(6, 620.0f);
  Index();
  Pool(0, 40);
  Pool(1, 10);
  Pool(2, 15);

  const u32 player = Racing(1, 0.0f, 0.5f);
  const u32 rival = Racing(0, -20.0f, 1.5f);
  for (u32 i = 0; i < 3; ++i) {
    Racer::At(rival).railSounds[i] = kRivalSoundIds[i];
  }
  Racer::At(rival).motionSwitchX = 700.0f;
  S().slots[0] = player;
  S().slots[1] = rival;

  std::vector<std::string> log;
  Watch watches[2];
  const u32 racers[2] = {player, rival};
  const char* names[2] = {"player", "rival"};
  for (u32 frame = 1; frame <= kFrames; ++frame) {
    // Player one's first rail start sound plays for a while; every other
    // start sound has ended by the time it is asked.
    objects_->SetPlaying(sounds_[1], frame >= 200 && frame < 215 ? 1u : 0u);
    for (u32 k = 0; k < 2; ++k) {
      Racer& r = Racer::At(racers[k]);
      if (r.runState != 0u) {
        continue;
      }
      r.sectionIndex = 0;
      Racer::UpdateRailContact(racers[k]);
      Racer::UpdateSpeed(racers[k], scene_ + offsetof(Scene, altModeParams));
      Changes(frame, names[k], r, watches[k], log);
    }
    SoundCalls(frame, log);
    Vibrations(frame, log);
    if (frame % kSampleFrames == 0) {
      for (u32 k = 0; k < 2; ++k) {
        log.push_back(Describe(frame, names[k], Racer::At(racers[k])));
      }
    }
  }
  log.push_back(fmt::format("effects running {}", ListOf(S().activeObjects).size()));
  ExpectGolden(log);
}

}  // namespace

/*
 * Turns a numbered event into feedback on the match mode: effects, voices, rumble, a shake value
 * and state sounds. HandleEvent finds the mode from the sink, wraps it with the event's argument
 * in a Feedback and picks the calls by code. The argument is also the tag of most effects and
 * voices, so a later event with the same argument can end what an earlier one began, as code 1
 * does for code 0. Cues meant to play once keep their flags in the node set.
 */
#include "platform/crt/crt_random.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/random/random.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_pools.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The state sounds the events ask for.
constexpr u32 kCueDestroyed = 0xF42AC302;
constexpr u32 kCueFirstLoss = 0x332AC012;
constexpr u32 kCueFinal = 0xDB7D7654;
constexpr u32 kCueThird = 0x632D77FC;
constexpr u32 kCueFourth = 0x091E571E;
constexpr s32 kAltStyle = 3;

// One event's feedback on the mode, tagged with the event's argument.
class Feedback {
 public:
  Feedback(u32 mode, u32 tag) : mode_(mode), tag_(tag), m_(MatchMode::At(mode)) {}

  MatchMode& mode() { return m_; }

  void Effect(s32 kind, const GuestVector4& position) {
    Effect(kind, position, *Translate<GuestVector4>(kUnitRotation));
  }
  void Effect(s32 kind, const GuestVector4& position, const GuestVector4& orientation) {
    // Positions arrive as host temporaries, so the three vectors are copied side by side into a
    // guest stack frame that lasts for the call.
    GuestStackFrame frame(3 * sizeof(GuestVector4));
    GuestVector4* v = frame.as<GuestVector4>();
    v[0] = position;
    v[1] = orientation;
    v[2] = GuestVector4{1.0f, 1.0f, 1.0f, 1.0f};
    MatchMode::SpawnEffect(mode_, kind, tag_, &v[0], &v[1], &v[2]);
  }
  void StopEffect(s32 kind) { MatchMode::StopEffect(mode_, kind, tag_); }
  void Sound(s32 group) { MatchMode::PlayVoice(mode_, group, tag_, GetMatchTuning().soundFadeTime); }
  void FadeSound(s32 group) { MatchMode::FadeVoice(mode_, group, tag_, GetMatchTuning().soundFadeTime); }
  // Takes no tag, so it reaches beyond this event's own voices; a voice that should be heard
  // afterwards must be started after it.
  void Silence() { MatchMode::StopAllVoices(mode_); }
  void Rumble(u32 preset) { SetPlayerVibration(mode_, preset); }
  void Shake(f32 value) {
    // The stronger shake wins: with 0.5 in place, 0.3 changes nothing and 0.8 raises it to 0.8.
    // Nothing here lowers it.
    if (value > m_.shake) {
      m_.shake = value;
    }
  }
  // Asks for the cue when the state clock allows one and `allowed` says
  // so; true when it was asked for.
  template <typename Allowed>
  bool Cue(u32 handle, Allowed allowed) {
    // The clock is asked first, so a refused cue never runs `allowed` and draws no random number.
    // Callers set their flag only on true, which lets a later event try a refused cue again.
    if (GameClock::HasElapsed(1) == 0 || !allowed()) {
      return false;
    }
    PlayStateHandle(handle);
    return true;
  }

 private:
  u32 mode_;
  u32 tag_;
  MatchMode& m_;
};

GuestVector4 Vector(u32 address) {
  return GuestVector4{Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), 0.0f};
}
GuestVector4 Position(u32 node) { return Vector(node + match_unit::kPosition); }
GuestVector4 SecondPosition(u32 node) { return Vector(node + match_unit::kSecondPosition); }
u8 UnitKind(u32 node) { return Load<u8>(node + match_unit::kKind); }
u8 UnitSide(u32 node) { return Load<u8>(node + match_unit::kSide); }
bool AltSound(u32 node) { return Load<s32>(node + match_unit::kSoundStyle) == kAltStyle; }
bool AltEffect(u32 node) { return Load<s32>(node + match_unit::kEffectStyle) == kAltStyle; }

// The direction from the second position to the position, as a rotation.
GuestVector4 BeamOrientation(u32 node) {
  const GuestVector4 a = Position(node);
  const GuestVector4 b = SecondPosition(node);
  // With the position at (5, 2, 0) and the second position at (1, 2, 0) this gives (4, 0, 0).
  const f32 d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
  GuestStackFrame frame(sizeof(GuestVector4));
  FacingOrientation(d, frame.as<GuestVector4>());
  return *frame.as<GuestVector4>();
}

// The codes whose argument is read as a unit node.
bool ReadsUnitNode(s32 code) {
  // A code whose case loads from the node must be listed here, or a zero argument would be read as
  // an address. Code 27 is tested apart because its argument is a side's action state; the
  // remaining codes use the argument as a tag at most, so zero is let through.
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 19:
      return true;
    default:
      return false;
  }
}

}  // namespace

void MatchMode::HandleEvent(u32 sink, s32 code, u32 argument) {
  if ((ReadsUnitNode(code) || code == 27) && argument == 0) {
    return;
  }
  const u32 mode = FromSink(sink);
  Feedback f(mode, argument);
  MatchMode& m = f.mode();
  const u32 node = argument;
  const MatchTuning& tuning = GetMatchTuning();
  switch (code) {
    case 0: {
      const GuestVector4 q = BeamOrientation(node);
      const GuestVector4 at = SecondPosition(node);
      const bool alt = AltEffect(node);
      const s32 base = alt ? 9 : 11;
      // Effects come in pairs, 9 and 10 or 11 and 12. The first of the pair is not spawned again
      // while one with this tag is found; the second is spawned on every event with the current
      // beam rotation.
      if (FindEffect(mode, base, argument) == 0) {
        f.Effect(base, at);
      }
      f.Effect(base + 1, at, q);
      f.Sound(AltSound(node) ? 9 : 16);
      break;
    }
    case 1: {
      // The style is read from the node again, so these choices must match code 0's, and the
      // node's styles must not change in between, or the wrong pair and voice are ended.
      const s32 base = AltEffect(node) ? 9 : 11;
      f.StopEffect(base);
      f.StopEffect(base + 1);
      f.FadeSound(AltSound(node) ? 9 : 16);
      break;
    }
    case 2:
    case 3:
      f.Effect(3, Position(node));
      f.Rumble(2);
      // Nine of the fifty remainders pass, 41 to 49. This draw uses a different generator from the
      // voice choice below.
      f.Cue(kCueDestroyed, [] { return RandomNext() % 50 > 40; });
      // Ends what codes 19, 11 and 13 may have started under the same node.
      f.StopEffect(8);
      f.StopEffect(7);
      f.Sound(4 + crt::rand() % 3);
      f.FadeSound(13);
      f.FadeSound(27);
      f.Shake(code == 2 ? tuning.shakeOnEvent2 : tuning.shakeOnEvent3);
      break;
    case 4:
      f.Effect(0, Position(node));
      f.Rumble(1);
      // Picks voice 34, 35 or 36; a draw of 7 leaves remainder 1 and gives 35.
      f.Sound(34 + crt::rand() % 3);
      f.FadeSound(27);
      f.FadeSound(21);
      break;
    case 5:
      f.Rumble(4);
      f.Effect(4, Position(node));
      f.Sound(0);
      f.Shake(tuning.shakeOnEvent5);
      break;
    case 6: {
      const u32 set = m.nodeSet;
      if (set == 0 || match_set::MatchState(set) != 1) {
        break;
      }
      f.Rumble(5);
      if (f.Cue(kCueFirstLoss,
                [set] { return match_set::FirstCueFlag(set) != 0 && match_set::CueFlag(set, 2) == 0; })) {
        // Set only once the cue was really asked for, so it is not repeated while the flag stands.
        match_set::CueFlag(set, 2) = 1;
      }
      f.Effect(1, Position(node));
      f.Sound(7);
      break;
    }
    case 8: {
      static constexpr s32 kGroups[4][2] = {{11, 10}, {15, 14}, {33, 32}, {30, 29}};
      // Rows go by kind and columns by side, so kind 2 on side 1 plays 32. A kind of 4 or more has
      // no row: it plays no voice but still gets the effect.
      if (const u8 kind = UnitKind(node); kind < 4) {
        f.Sound(kGroups[kind][UnitSide(node) == 0 ? 0 : 1]);
      }
      f.Effect(2, Position(node));
      break;
    }
    case 10:
      f.Sound(UnitSide(node) == 0 ? 1 : 3);
      break;
    case 11:
      f.Effect(7, Position(node));
      f.Sound(27);
      break;
    case 12:
      f.StopEffect(7);
      f.FadeSound(27);
      break;
    case 13:
      f.Sound(Load<u8>(node + match_unit::kClassByte) == 2 ? 13 : 21);
      break;
    case 14:
      f.FadeSound(Load<u8>(node + match_unit::kClassByte) == 2 ? 13 : 21);
      break;
    case 15: {
      const u8 kind = UnitKind(node);
      const bool first = UnitSide(node) == 0;
      // Only kinds 1 and 2 differ by side; any other kind plays 18.
      f.Sound(kind == 1 ? (first ? 22 : 23) : kind == 2 ? (first ? 25 : 26) : 18);
      break;
    }
    case 17:
      f.Sound(24);
      break;
    case 19:
      f.Effect(8, Position(node));
      break;
    case 21:
    case 24:
      f.Silence();
      break;
    case 25:
      m.clockCuesMuted = 1;
      // Order matters here: the active handle is ended before the final cue is asked for, and all
      // voices are stopped before voice 8 starts, or it would be cut off too.
      EndActiveHandle();
      f.Effect(5, GuestVector4{m.focusPoint[0], m.focusPoint[1], m.focusPoint[2], 0.0f});
      f.Rumble(6);
      f.Cue(kCueFinal, [] { return true; });
      f.Silence();
      f.Sound(8);
      break;
    case 27: {
      const SideActionState& a = *Translate<SideActionState>(argument);
      if (a.state == 4) {
        f.Rumble(3);
        f.Effect(6, GuestVector4{a.targetX, a.targetY, MatchZero(), 0.0f});
        f.Sound(20);
        f.Shake(tuning.shakeOnFire);
      } else if (a.state == 2) {
        f.Sound(19);
      } else {
        // Any state but 2 and 4 fades the voice that state 2 started, over a time of its own
        // instead of the shared one.
        FadeVoice(mode, 19, argument, tuning.chargeFadeOutTime);
      }
      break;
    }
    case 30:
      PlayVoice(mode, 38, 0, MatchZero());
      break;
    case 31:
    case 32:
      f.Sound(31);
      break;
    case 33:
    case 34: {
      const u32 set = m.nodeSet;
      if (set == 0) {
        break;
      }
      // Code 33 pairs flag 3 with the third cue and code 34 pairs flag 4 with the fourth, so
      // neither blocks the other.
      const u32 flag = code == 33 ? 3 : 4;
      if (f.Cue(code == 33 ? kCueThird : kCueFourth, [set, flag] { return match_set::CueFlag(set, flag) == 0; })) {
        match_set::CueFlag(set, flag) = 1;
      }
      break;
    }
    default:
      break;
  }
}
GUEST_FUNCTION(orv::addr::kMatchModeHandleEvent, MatchMode::HandleEvent);

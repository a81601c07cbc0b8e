/*
 * Exercises the key searches and the three evaluators on tracks laid out byte by byte in guest
 * memory. The fixture builds a key array and its header, and fills the two output states with
 * different byte patterns before an evaluation. A byte that still holds its pattern afterwards was
 * not written, and a pattern of state A found in state B was copied across. Expected blends are
 * recomputed with the evaluators' own rounding, so floats are compared for exact equality. The
 * segment search is held to a brute-force reference on sorted tracks and to the guest-address
 * search on unsorted ones, with fixed seeds so that a failure repeats.
 */
#include "port/game/world/ui/ui_key_track.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "port/game/render/draw/ui_image_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One key of a fixture track: the values the tests vary; every other byte
// follows from the key's index so that copies can be told apart.
struct Key {
  // The one field without a default, so `{10}` is a complete key. The tests' brace lists depend on
  // the field order: {10, 1.0f, 0.5f, 1, 10} is frame 10, x 1, depth 0.5, shown 1 and first tint
  // byte 10.
  u32 frame;
  f32 x = 0.0f;
  // Keys that leave this at its default have equal depths, so blending between them does not mark
  // the draw lists.
  f32 depth = 0.0f;
  u16 shown = 1;
  u8 tint0 = 0;
};

class UiKeyTrackTest : public orv::testing::GuestTest {
 public:
  // A track of keys of `stride` bytes; byte b of key i (outside the fields
  // set from `keys`) is i * 16 + b.
  u32 Track(const std::vector<Key>& keys, u32 stride = sizeof(UiKey56)) {
    // The 4 extra bytes keep the request above zero for an empty track, which still gets an array
    // address and a header with count 0.
    const u32 array = image_.Reserve(stride * static_cast<u32>(keys.size()) + 4, 4);
    for (u32 i = 0; i < keys.size(); ++i) {
      const u32 k = array + i * stride;
      // The pattern goes in first because the stores below overwrite part of it. The second and
      // third tint bytes, the opacity, the two bytes at +28 and the tail past byte 40 keep it:
      // byte 40 of key 1 is 16 + 40 = 56. The sum wraps at 8 bits, so key 16 repeats the pattern
      // of key 0.
      for (u32 b = 0; b < stride; ++b) Store<u8>(k + b, static_cast<u8>(i * 16 + b));
      // The 40-byte view fits every stride, since the larger layouts begin with the same head.
      UiKey40& key = *Translate<UiKey40>(k);
      key.keyId = 0x4B000000 + i;
      key.frame = keys[i].frame;
      key.x = keys[i].x;
      key.y = keys[i].x * 2;
      // Neighbouring keys differ by 1 in scale, so halfway between keys 0 and 1 scaleX is 1.5.
      key.scaleX = 1.0f + static_cast<f32>(i);
      key.scaleY = 2.0f + static_cast<f32>(i);
      key.angle = 0.25f * static_cast<f32>(i);
      key.depth = keys[i].depth;
      key.shown = keys[i].shown;
      key.tint[0] = keys[i].tint0;
    }
    const u32 track = image_.Reserve(sizeof(UiKeyTrack), 4);
    // The searches and evaluators take the array address and the count from the header and do not
    // read this value.
    Translate<UiKeyTrack>(track)->key = 0x7AC;
    Translate<UiKeyTrack>(track)->keys = array;
    Translate<UiKeyTrack>(track)->count = static_cast<u16>(keys.size());
    return track;
  }
  // The header does not record the stride, so the caller must pass the one the track was built
  // with.
  static u32 KeyOf(u32 track, u32 index, u32 stride = sizeof(UiKey56)) {
    return Translate<UiKeyTrack>(track)->keys + index * stride;
  }
  // Two states filled with a pattern no key carries.
  void FreshStates() {
    // Both states get 56 bytes although state A uses 40, so a write past A's end would show too. A
    // 100-byte state B is reserved by the tests that need one and is not refilled here.
    for (u32 b = 0; b < sizeof(UiKey56); ++b) {
      Store<u8>(a_ + b, 0xA5);
      Store<u8>(b_ + b, 0x5A);
    }
    // The evaluators set these bytes and do not clear them, so a mark left by an earlier
    // evaluation would carry over into the next check.
    ClearResort();
  }
  static void ClearResort() {
    Store<u8>(kUiDrawListResortPending, 0);
    Store<u8>(kUiDrawListResortPending + 1, 0);
  }
  // True when both bytes are set; one alone reads as not re-sorting.
  static bool Resorting() {
    return Load<u8>(kUiDrawListResortPending) == 1 && Load<u8>(kUiDrawListResortPending + 1) == 1;
  }
  const UiKey40& A() const { return *Translate<UiKey40>(a_); }
  const UiKey56& B() const { return *Translate<UiKey56>(b_); }
  // The 0xDEAD fills the parameter that the evaluator does not read. The defaults give a linear
  // factor with no channel masked.
  void Evaluate56(u32 track, f64 t, u32 ease = 0, u8 mask = 0) {
    UiKeyTrack::Evaluate56(track, a_, b_, 0xDEAD, ease, mask, t);
  }

  // Must stay declared before the two addresses below: members are initialised in declaration
  // order, and both initialisers reserve from this builder.
  orv::testing::ImageBuilder image_;
  u32 a_ = image_.Reserve(sizeof(UiKey56), 4);
  u32 b_ = image_.Reserve(sizeof(UiKey56), 4);
};

// The interpolated value of a float channel, as the evaluator computes it.
f32 Lerp(f32 from, f32 to, f32 f) { return std::fma(to - from, f, from); }
// The subtraction is done in double and rounded once before the single-precision division, as in
// the evaluator. The factor is not clamped: time 20.5 between frames 10 and 20 gives 10.5 / 10 =
// 1.05.
f32 Factor(f64 t, u32 from, u32 to) {
  return static_cast<f32>(t - static_cast<f32>(from)) / (static_cast<f32>(to) - static_cast<f32>(from));
}

TEST_F(UiKeyTrackTest, Evaluate56) {
  // The depths are equal so that rows using this pair leave the re-sort bytes clear. The tint
  // rises by 240, enough for a factor slightly above 1 to carry the byte past 255.
  const std::vector<Key> two = {{10, 1.0f, 0.5f, 1, 10}, {20, 3.0f, 0.5f, 0, 250}};
  struct Row {
    const char* name;
    std::vector<Key> keys;
    f64 t;
    u8 mask;
    // A plain function pointer, so the row lambdas cannot capture; whatever they compare comes
    // from the fixture and the track address.
    void (*check)(UiKeyTrackTest& test, u32 track);
  };
  const Row rows[] = {
      {"a one-key track copies every channel, masked ones too",
       {{7, 5.0f, 2.0f}},
       99.0,
       0xFF,
       [](UiKeyTrackTest& test, u32 track) {
         // The whole 40 bytes match, including the two at +28, because a one-key track is copied
         // as a block before the mask or the time is looked at.
         EXPECT_EQ(std::memcmp(&test.A(), Translate<UiKey40>(KeyOf(track, 0)), sizeof(UiKey40)), 0);
         EXPECT_EQ(std::memcmp(&test.B(), Translate<UiKey56>(KeyOf(track, 0)), sizeof(UiKey56)), 0);
         EXPECT_FALSE(Resorting());
       }},
      {"a frame equal to the current key's takes the copy path", two, 10.75, 0,
       [](UiKeyTrackTest& test, u32 track) {
         // Time 10.75 truncates to frame 10, which is the first key's frame, so x stays 1.0
         // instead of the 1.15 a blend would give.
         const UiKey56& c = *Translate<UiKey56>(KeyOf(track, 0));
         EXPECT_EQ(test.A().keyId.value(), c.head.keyId.value());
         EXPECT_EQ(test.A().frame.value(), 10u);
         EXPECT_EQ(test.A().x.value(), 1.0f);
         EXPECT_EQ(test.A().tint[0], 10);
         EXPECT_EQ(test.A().shown.value(), 1);
         EXPECT_EQ(std::memcmp(test.B().corners, c.corners, 16), 0) << "B's corners from the key";
         // The copy from state A into state B starts at the tint, so B's first eight bytes, id and
         // frame, are left alone.
         EXPECT_EQ(Load<u32>(test.b_), 0x5A5A5A5Au) << "B's id is not written";
         EXPECT_EQ(Load<u16>(test.a_ + 28), 0xA5A5) << "nor A's +28";
       }},
      {"a frame equal to the next key's takes its shown word and the unclamped factor", two, 20.5, 0,
       [](UiKeyTrackTest& test, u32) {
         // The scan moves on only while the next key's frame is below the wanted one. Frame 20 is
         // not past key 1, so the pair stays keys 0 and 1 and the factor is 1.05.
         const f32 f = Factor(20.5, 10, 20);
         EXPECT_GT(f, 1.0f);
         EXPECT_EQ(test.A().x.value(), Lerp(1.0f, 3.0f, f));
         EXPECT_EQ(test.A().shown.value(), 0) << "the next key's shown word";
         EXPECT_EQ(test.A().frame.value(), 20u) << "10 + trunc(10 * f)";
         // The step truncates to 251, and 10 + 251 = 261 wraps to 5. The comparison with 10 below
         // confirms that the byte really did wrap.
         EXPECT_EQ(test.A().tint[0], static_cast<u8>(10 + static_cast<s64>(240.0f * f)))
             << "the unclamped 8-bit step wraps";
         EXPECT_LT(test.A().tint[0], 10);
         EXPECT_EQ(Load<u32>(test.a_), 0xA5A5A5A5u) << "the id is not written between keys";
       }},
      {"between keys the channels interpolate and the shown word steps", two, 15.0, 0,
       [](UiKeyTrackTest& test, u32 track) {
         EXPECT_EQ(test.A().x.value(), 2.0f);
         EXPECT_EQ(test.A().frame.value(), 15u);
         EXPECT_EQ(test.A().tint[0], 130) << "10 to 250 halfway";
         EXPECT_EQ(test.A().shown.value(), 1);
         const UiKey56& c = *Translate<UiKey56>(KeyOf(track, 0));
         const UiKey56& n = *Translate<UiKey56>(KeyOf(track, 1));
         // Corner k is 40 + k in key 0 and 56 + k in key 1, so the halfway value is 48 + k, with
         // no rounding to account for.
         for (u32 k = 0; k < 16; ++k) {
           EXPECT_EQ(test.B().corners[k], static_cast<u8>((c.corners[k] + n.corners[k]) / 2)) << "corner byte " << k;
         }
         EXPECT_EQ(test.B().head.x.value(), 2.0f) << "B takes A's channels";
         EXPECT_FALSE(Resorting()) << "equal depths never mark the lists";
       }},
      {"masked channels keep state A, and state B receives them", two, 15.0,
       UiKeyChannelMask::kPosition | UiKeyChannelMask::kTint0,
       [](UiKeyTrackTest& test, u32) {
         EXPECT_EQ(Load<u32>(test.a_ + 12), 0xA5A5A5A5u) << "x";
         EXPECT_EQ(Load<u32>(test.a_ + 16), 0xA5A5A5A5u) << "y";
         EXPECT_EQ(test.A().tint[0], 0xA5);
         // State B was filled with 0x5A, so finding 0xA5 here shows that the value came through
         // state A and not from a key.
         EXPECT_EQ(Load<u32>(test.b_ + 12), 0xA5A5A5A5u) << "B's x is A's";
         EXPECT_EQ(test.B().head.tint[0], 0xA5);
         EXPECT_EQ(test.A().scaleX.value(), 1.5f) << "unmasked channels still move";
       }},
      {"different depths set both re-sort bytes",
       {{10, 1.0f, 0.0f}, {20, 3.0f, 1.0f}},
       12.0,
       0,
       [](UiKeyTrackTest& test, u32) {
         EXPECT_TRUE(Resorting());
         // The factor is 2 / 10 and the depths run from 0 to 1, so the fused step returns the
         // factor itself and exact equality holds.
         EXPECT_EQ(test.A().depth.value(), 0.2f);
       }},
      {"a NaN depth counts as different",
       {{10, 1.0f, NAN}, {20, 3.0f, NAN}},
       12.0,
       0,
       [](UiKeyTrackTest&, u32) { EXPECT_TRUE(Resorting()); }},
      {"the copy path never marks the lists",
       {{10, 1.0f, 0.0f}, {20, 3.0f, 1.0f}},
       10.5,
       0,
       [](UiKeyTrackTest&, u32) { EXPECT_FALSE(Resorting()); }},
      {"a negative time takes the last key", two, -1.5, 0,
       [](UiKeyTrackTest& test, u32) {
         // -1.5 truncates to -1, which as an unsigned frame is 4294967295 and lies past every key.
         EXPECT_EQ(test.A().frame.value(), 20u);
         EXPECT_EQ(test.A().x.value(), 3.0f);
         EXPECT_EQ(test.A().shown.value(), 0);
       }},
      {"a time before the first key takes the first", two, 3.0, 0,
       [](UiKeyTrackTest& test, u32) { EXPECT_EQ(test.A().frame.value(), 10u); }},
      {"a NaN time is frame 0", two, NAN, 0, [](UiKeyTrackTest& test, u32) { EXPECT_EQ(test.A().frame.value(), 10u); }},
      {"a time past 2^63 saturates to the last frame", two, 1e30, 0,
       [](UiKeyTrackTest& test, u32) { EXPECT_EQ(test.A().frame.value(), 20u); }},
      // 2^24 and 2^24 + 1 are one single-precision value: the factor is
      // 1 / 0, and the byte steps take the saturating conversion.
      {"frames one float apart give an infinite factor whose byte steps saturate",
       {{16777216, 1.0f, 0.5f, 1, 10}, {16777217, 3.0f, 0.5f, 0, 250}},
       16777217.0,
       0,
       [](UiKeyTrackTest& test, u32 track) {
         // The saturated step has the low byte 0xFF, so the tint becomes 10 + 255 = 265, which
         // wraps to 9.
         EXPECT_EQ(test.A().tint[0], static_cast<u8>(10 + 0x7FFFFFFFFFFFFFFFull)) << "240 * inf saturates";
         const UiKey56& c = *Translate<UiKey56>(KeyOf(track, 0));
         const UiKey56& n = *Translate<UiKey56>(KeyOf(track, 1));
         for (u32 k = 0; k < 16; ++k) {
           // A rise saturates up; a fall (-inf) and no change (0 * inf, NaN)
           // give the most negative step.
           const u8 expected = n.corners[k] > c.corners[k] ? static_cast<u8>(c.corners[k] + 0x7FFFFFFFFFFFFFFFull)
                                                           : static_cast<u8>(c.corners[k] + 0x8000000000000000ull);
           // In this track each corner rises by 16, so the upward case applies: corner 0 goes from
           // 40 to 40 + 255 = 295, which wraps to 39.
           EXPECT_EQ(test.B().corners[k], expected) << "corner byte " << k;
         }
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 track = Track(r.keys);
    // Must come before each evaluation: the states are shared by all rows, and the checks on
    // masked or unwritten bytes look for the fill pattern.
    FreshStates();
    Evaluate56(track, r.t, 0, r.mask);
    r.check(*this, track);
  }
}

TEST_F(UiKeyTrackTest, ATrackWithoutKeysEvaluatesToNothing) {
  // The header is valid and holds count 0, which is a different early return from the null track
  // passed further down.
  const u32 track = Track({});
  FreshStates();
  Evaluate56(track, 5.0);
  UiKeyTrack::Evaluate(track, a_, 5.0f, 0, 0);
  // The 56-byte state B is enough here because the evaluator returns on the zero count before it
  // touches either state.
  UiKeyTrack::EvaluateExtended(track, a_, b_, 0, 0, 5.0f);
  Evaluate56(0, 5.0);
  for (u32 b = 0; b < sizeof(UiKey56); ++b) {
    ASSERT_EQ(Load<u8>(a_ + b), 0xA5) << "state A byte " << b;
    ASSERT_EQ(Load<u8>(b_ + b), 0x5A) << "state B byte " << b;
  }
}

TEST_F(UiKeyTrackTest, TheCosineEaseIsThePlainSinglePrecisionFormula) {
  // With a span of 64 frames, every time tried divides exactly, so the factor itself brings no
  // rounding into the comparison.
  const u32 track = Track({{0, 0.0f}, {64, 100.0f}});
  // Starts at 1 because time 0.25 is frame 0, the first key's own frame, where the key is held and
  // no ease is applied.
  for (u32 i = 1; i < 64; ++i) {
    const f64 t = i + 0.25;
    FreshStates();
    Evaluate56(track, t, kUiKeyEaseCosine);
    const f32 f = Factor(t, 0, 64);
    // The angle is multiplied in single precision, the cosine taken in double and rounded back.
    // Keeping these roundings in this order is what makes exact equality possible.
    const f32 cosine = static_cast<f32>(std::cos(static_cast<f64>(std::numbers::pi_v<f32> * f)));
    // This is (1 - cosine) / 2 with a single fused rounding at the end: factor 0 gives 0, one half
    // gives about one half and 1 gives 1.
    const f32 eased = std::fma(-(cosine + 1.0f), 0.5f, 1.0f);
    EXPECT_EQ(A().x.value(), Lerp(0.0f, 100.0f, eased)) << "t " << t;
    EXPECT_EQ(EaseUiKeyFactor(f), eased);
    // The states need no refill, since an empty mask means x is overwritten.
    Evaluate56(track, t, 2);
    EXPECT_EQ(A().x.value(), Lerp(0.0f, 100.0f, f)) << "any other mode is linear, t " << t;
  }
  EXPECT_EQ(EaseUiKeyFactor(0.0f), 0.0f);
  EXPECT_EQ(EaseUiKeyFactor(1.0f), 1.0f);
}

TEST_F(UiKeyTrackTest, ScanAndBisectionPickTheKeyABruteForceSearchPicks) {
  // The keys a search may start from: one whose frame is at most the frame
  // and whose successor's is at least it (on a key's frame, that key or the
  // one before); the first key for a frame before it, the last past it.
  const auto candidates = [](const std::vector<u32>& frames, u32 f) {
    std::vector<u32> out;
    const u32 last = static_cast<u32>(frames.size()) - 1;
    if (f < frames[0]) return std::vector<u32>{0};
    if (f > frames[last]) return std::vector<u32>{last};
    for (u32 i = 0; i <= last; ++i) {
      // On a key's frame two keys qualify: with frames 3, 5 and 9, frame 5 allows key 0, whose
      // successor is 5, and key 1 itself.
      if (frames[i] <= f && (i == last || f <= frames[i + 1])) out.push_back(i);
    }
    return out;
  };
  const u32 seed = 20240611;
  std::mt19937 rng(seed);
  // 11 keys is the longest track that is scanned and 12 the shortest that is bisected.
  for (u32 count : {11u, 12u, 40u}) {
    std::vector<u32> frames;
    u32 f = rng() % 4;
    // Steps of 1 to 5 keep the frames strictly rising, so no frame has more than two candidates.
    for (u32 i = 0; i < count; ++i) frames.push_back(f += 1 + rng() % 5);
    std::vector<Key> keys;
    for (u32 fr : frames) keys.push_back({fr});
    const u32 array = Translate<UiKeyTrack>(Track(keys))->keys;
    u32 on_a_key = 0;
    for (u32 n = 0; n < 2000; ++n) {
      // Reaches up to 7 frames past the last key, so the search is also tried beyond the end.
      const u32 frame = rng() % (frames.back() + 8);
      const std::vector<u32> allowed = candidates(frames, frame);
      const u32 found = FindUiKeySegment(array, sizeof(UiKey56), count, frame);
      SCOPED_TRACE(fmt::format("{} keys, frame {}, seed {}", count, frame, seed));
      ASSERT_TRUE(std::find(allowed.begin(), allowed.end(), found) != allowed.end()) << "picked key " << found;
      if (count <= 11) {
        ASSERT_EQ(found, allowed.front()) << "the scan stops at the first";
      }
      // Counts the frames with two candidates, so that the check after the loop fails if the
      // ambiguous case was never drawn.
      on_a_key += allowed.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(on_a_key, 0u) << "frames on keys were tried";
  }
}

// The bisection reads frames by host pointer where the keys lie below the
// high range; on every track, ordered or not, it answers as the game's
// search reading each frame by guest address, whatever the stride.
TEST_F(UiKeyTrackTest, TheHostPointerBisectionAnswersAsTheGameOnAnyTrack) {
  // On unsorted frames the answer depends on which keys are probed and in what order, so agreement
  // there shows that both searches take the same steps.
  const struct {
    const char* name;
    int order;  // 0 rising with repeats, 1 falling, 2 in no order
  } orders[] = {{"rising with repeats", 0}, {"falling", 1}, {"in no order", 2}};
  // The middle place straddles the limit where the search changes its way of reading. 12 keys of
  // 40 bytes take 480 bytes and end below 0xE0000000, so they are read by host pointer; 12 keys of
  // 100 bytes take 1200, cross it and are read by guest address.
  const struct {
    const char* name;
    u32 address;  // 0: from the image
  } places[] = {{"low memory", 0}, {"across the top range", 0xE0000000u - 1000}, {"in the top range", 0xE0010000u}};
  std::mt19937 rng(94);
  for (const auto& place : places) {
    for (u32 stride : {40u, 56u, 100u}) {
      // Each count is above 11, since shorter tracks are scanned and would not reach the
      // bisection.
      for (u32 count : {12u, 13u, 64u, 200u, 1000u}) {
        if (place.address != 0 && count > 200) continue;
        const u32 array = place.address != 0 ? place.address : image_.Reserve(stride * count, 4);
        for (const auto& order : orders) {
          u32 f = rng() % 4;
          for (u32 i = 0; i < count; ++i) {
            // Rising frames step by 0 to 2, which produces the repeats; falling ones run from 4 *
            // count down to 4.
            const u32 frame = order.order == 0   ? (f += rng() % 3)
                              : order.order == 1 ? 4 * (count - i)
                                                 : static_cast<u32>(rng() % (4 * count));
            Store<u32>(array + i * stride + offsetof(UiKey40, frame), frame);
          }
          for (u32 n = 0; n < 400; ++n) {
            // The first two probes are the extreme frames; the rest are random and reach slightly
            // past the largest frame stored.
            const u32 frame = n == 0 ? 0u : n == 1 ? 0xFFFFFFFFu : static_cast<u32>(rng() % (4 * count + 8));
            const u32 want = ui_key_track_testing::FindSegmentByGuestAddress(array, stride, count, frame);
            const std::string where =
                fmt::format("{}, stride {}, {} keys {}, frame {}", place.name, stride, count, order.name, frame);
            // This call passes the stride at run time, while the next one goes through the
            // versions with the stride fixed at compile time. Both must match the reference.
            ASSERT_EQ(FindUiKeySegment(array, stride, count, frame), want) << where;
            ASSERT_EQ(ui_key_track_testing::FindSegmentAsTheEvaluatorsDo(array, stride, count, frame), want) << where;
          }
        }
      }
    }
  }
}

TEST_F(UiKeyTrackTest, FrameAndIdSearches) {
  const u32 track = Track({{10}, {20}, {30}});
  const u32 track100 = Track({{10}, {20}, {30}}, sizeof(UiKey100));
  const u32 track40 = Track({{10}, {20}, {30}}, sizeof(UiKey40));
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 20), KeyOf(track, 1));
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 30), KeyOf(track, 2));
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 10), KeyOf(track, 0));
  // Frame 5 is below key 1 and then below key 0, so the upper bound reaches -1. The signed
  // comparison of the bounds ends the loop there.
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 5), 0u) << "below the first key the search ends empty";
  // The bisection looks at key 1 (20), then key 2 (30), and the bounds cross: a frame between keys
  // is not rounded to a neighbour.
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 25), 0u);
  EXPECT_EQ(UiKeyTrack::FindKey56AtFrame(track, 0xFFFFFFFF), 0u) << "frames compare unsigned";
  EXPECT_EQ(UiKeyTrack::FindKey100AtFrame(track100, 30), KeyOf(track100, 2, sizeof(UiKey100)));
  EXPECT_EQ(UiKeyTrack::FindKey100AtFrame(track100, 0), 0u);
  // Ids: the first key with the id wins.
  Store<u32>(KeyOf(track, 2), 0x4B000001);
  // Keys 1 and 2 now share this id; the search walks up from key 0 and returns at key 1.
  EXPECT_EQ(UiKeyTrack::FindKey56ById(track, 0x4B000001), KeyOf(track, 1));
  EXPECT_EQ(UiKeyTrack::FindKey56ById(track, 0x4B000009), 0u);
  EXPECT_EQ(UiKeyTrack::FindKey100ById(track100, 0x4B000002), KeyOf(track100, 2, sizeof(UiKey100)));
  EXPECT_EQ(UiKeyTrack::FindKey40ById(track40, 0x4B000002), KeyOf(track40, 2, sizeof(UiKey40)));
  EXPECT_EQ(UiKeyTrack::FindKey40ById(Track({}, sizeof(UiKey40)), 0x4B000000), 0u) << "an empty track";
  EXPECT_EQ(UiKeyTrack::FindKey40ById(0, 1), 0u) << "no track";
  EXPECT_EQ(UiKeyTrack::GetKeys(track), Translate<UiKeyTrack>(track)->keys.value());
  // Through the guest addresses the widget kinds call.
  EXPECT_EQ(GuestCall<u32>(0x82423148, track, 20u), KeyOf(track, 1));
  EXPECT_EQ(GuestCall<u32>(0x82423268, track40, 0x4B000000u), KeyOf(track40, 0, sizeof(UiKey40)));
}

TEST_F(UiKeyTrackTest, OneKeyTracksCopyTheKeyTheBasicOneHonouringTheMask) {
  const u32 t40 = Track({{10, 7.0f, 3.0f, 2, 99}}, sizeof(UiKey40));
  FreshStates();
  const u8 mask = UiKeyChannelMask::kPosition | UiKeyChannelMask::kTint0;
  UiKeyTrack::Evaluate(t40, a_, 123.0f, 0, mask);
  // A one-key track is the case in which the basic evaluator does write the id; with more keys it
  // leaves the id alone.
  EXPECT_EQ(A().keyId.value(), 0x4B000000u);
  EXPECT_EQ(A().frame.value(), 10u);
  EXPECT_EQ(A().shown.value(), 2);
  EXPECT_EQ(A().depth.value(), 3.0f);
  EXPECT_EQ(A().scaleX.value(), 1.0f) << "unlocked channels come from the key";
  EXPECT_EQ(Load<u32>(a_ + 12), 0xA5A5A5A5u) << "the locked position stays";
  EXPECT_EQ(A().tint[0], 0xA5) << "the locked first colour stays";
  EXPECT_EQ(Load<u16>(a_ + 28), 0xA5A5) << "the reserved half-word is not written";

  const u32 t100 = Track({{10, 7.0f, 3.0f, 2, 99}}, sizeof(UiKey100));
  // State B of the extended evaluator is 100 bytes, more than the fixture's 56-byte one holds.
  const u32 b100 = image_.Reserve(sizeof(UiKey100), 4);
  FreshStates();
  UiKeyTrack::EvaluateExtended(t100, a_, b100, 0, 0xFF, 123.0f);
  EXPECT_EQ(std::memcmp(Translate<u8>(a_), Translate<u8>(KeyOf(t100, 0, sizeof(UiKey100))), 40), 0)
      << "the extended evaluator copies the key whole, mask or not";
  EXPECT_EQ(std::memcmp(Translate<u8>(b100), Translate<u8>(KeyOf(t100, 0, sizeof(UiKey100))), 100), 0);
}

// Frames before, on and after the keys of short (scanned) and long
// (bisected) basic tracks: which key is held or which two are blended.
TEST_F(UiKeyTrackTest, BasicEvaluationPicksTheSegmentByFrame) {
  struct Row {
    const char* what;
    u32 count;  // keys at frames 10, 20, 30, ... with x = 10 * index
    f32 time;
    f32 x;      // expected
    u32 frame;  // expected
  };
  // For frame 35 in the short track, the scan stops at key 2 (frame 30) because its successor, 40,
  // lies past 35. The factor is 0.5 and x goes from 20 towards 30, giving 25.
  const Row rows[] = {
      {"short track, before the first key holds it", 5, 3.0f, 0.0f, 10},
      {"short track, on the first key", 5, 10.0f, 0.0f, 10},
      {"short track, on a middle key starts there with f = 0", 5, 30.0f, 20.0f, 30},
      {"short track, between keys", 5, 35.0f, 25.0f, 35},
      {"short track, on the last key holds it", 5, 50.0f, 40.0f, 50},
      {"short track, past the last key holds it", 5, 90.0f, 40.0f, 50},
      {"eleven keys are still scanned", 11, 60.0f, 50.0f, 60},
      {"long track, before the first key holds it", 12, 3.0f, 0.0f, 10},
      {"long track, on a middle key", 12, 60.0f, 50.0f, 60},
      {"long track, between keys", 12, 65.0f, 55.0f, 65},
      {"long track, past the last key holds it", 12, 500.0f, 110.0f, 120},
      {"-1.5 is frame 4294967295 and holds the last key", 5, -1.5f, 40.0f, 50},
      {"NaN is frame 0 and holds the first key", 5, std::numeric_limits<f32>::quiet_NaN(), 0.0f, 10},
  };
  for (const Row& r : rows) {
    std::vector<Key> keys;
    for (u32 i = 0; i < r.count; ++i) keys.push_back({10 * (i + 1), 10.0f * static_cast<f32>(i)});
    const u32 track = Track(keys, sizeof(UiKey40));
    FreshStates();
    UiKeyTrack::Evaluate(track, a_, r.time, 0, 0);
    EXPECT_EQ(A().x.value(), r.x) << r.what;
    EXPECT_EQ(A().frame.value(), r.frame) << r.what;
    EXPECT_EQ(A().keyId.value(), 0xA5A5A5A5u) << r.what << ": the id is never written between or on keys";
  }
  // On a key of a long track the bisection may stop at the key before,
  // with f = 1: the values are the key's either way.
  std::vector<Key> keys;
  for (u32 i = 0; i < 12; ++i) keys.push_back({10 * (i + 1), 10.0f * static_cast<f32>(i)});
  const u32 long_track = Track(keys, sizeof(UiKey40));
  for (u32 i = 0; i < 12; ++i) {
    FreshStates();
    // For frame 50 the bisection probes keys 5, 2 and 3 and stops at key 3, whose successor is at
    // 50. The factor is then 1, so x is 30 + 10 = 40, the value of key 4.
    UiKeyTrack::Evaluate(long_track, a_, static_cast<f32>(10 * (i + 1)), 0, 0);
    EXPECT_EQ(A().x.value(), 10.0f * static_cast<f32>(i)) << "on key " << i;
    EXPECT_EQ(A().frame.value(), 10 * (i + 1)) << "on key " << i;
  }
}

TEST_F(UiKeyTrackTest, BasicInterpolationOfColoursDepthAndVisibility) {
  // The first segment changes depth, from 0 to 4, and the second holds it at 4, so one track
  // covers both the marking and the quiet case.
  const u32 track = Track({{10, 1.0f, 0.0f, 1, 10}, {20, 3.0f, 4.0f, 0, 250}, {30, 5.0f, 4.0f, 7, 0}}, sizeof(UiKey40));
  FreshStates();
  UiKeyTrack::Evaluate(track, a_, 15.0f, 0, UiKeyChannelMask::kScale);
  EXPECT_EQ(A().tint[0], 130) << "10 to 250 at f = 0.5";
  EXPECT_EQ(A().x.value(), 2.0f);
  EXPECT_EQ(A().depth.value(), 2.0f);
  EXPECT_EQ(A().shown.value(), 1) << "the earlier key's visible value";
  EXPECT_EQ(Load<u32>(a_ + 20), 0xA5A5A5A5u) << "the masked scale";
  EXPECT_TRUE(Resorting()) << "a depth change between the keys sets both re-sort flags";
  // Clears the re-sort bytes too, so the next check depends on the new evaluation alone.
  FreshStates();
  UiKeyTrack::Evaluate(track, a_, 17.0f, 0, 0);
  EXPECT_TRUE(Resorting()) << "on every evaluation inside that segment";
  FreshStates();
  UiKeyTrack::Evaluate(track, a_, 25.0f, 0, 0);
  EXPECT_FALSE(Resorting()) << "equal depths sort nothing";
  EXPECT_EQ(A().tint[0], 125) << "250 to 0 at f = 0.5";
  EXPECT_EQ(A().shown.value(), 0);
  // The extended evaluator blends the same segment; on the later key's
  // frame it takes that key's visible value.
  const u32 t100 = Track({{10, 1.0f, 0.0f, 1, 10}, {20, 3.0f, 4.0f, 5, 250}}, sizeof(UiKey100));
  const u32 b100 = image_.Reserve(sizeof(UiKey100), 4);
  FreshStates();
  // The extended scan stops before a key whose frame equals the wanted one, so this blends keys 0
  // and 1 with factor 1: tint 10 + 240 = 250.
  UiKeyTrack::EvaluateExtended(t100, a_, b100, 0, 0, 20.0f);
  EXPECT_EQ(A().shown.value(), 5) << "a frame on the later key ends the two-key segment there";
  EXPECT_EQ(A().tint[0], 250);
}

TEST_F(UiKeyTrackTest, ExtendedEvaluationFillsBothStates) {
  const u32 t100 = Track({{10, 1.0f}, {20, 3.0f}, {30, 9.0f}}, sizeof(UiKey100));
  const u32 c = KeyOf(t100, 0, sizeof(UiKey100));
  const u32 n = KeyOf(t100, 1, sizeof(UiKey100));
  Translate<UiKey100>(c)->counts[0] = 10;
  Translate<UiKey100>(n)->counts[0] = -10;
  Translate<UiKey100>(c)->parameters[3] = 4.0f;
  Translate<UiKey100>(n)->parameters[3] = 8.0f;
  const u32 b100 = image_.Reserve(sizeof(UiKey100), 4);
  const UiKey100& b = *Translate<UiKey100>(b100);
  FreshStates();
  // Filled by hand because the fixture's refill does not cover this separate 100-byte state.
  for (u32 i = 0; i < 100; ++i) Store<u8>(b100 + i, 0x5A);
  UiKeyTrack::EvaluateExtended(t100, a_, b100, 0, UiKeyChannelMask::kAngle, 15.0f);
  EXPECT_EQ(A().x.value(), 2.0f);
  EXPECT_EQ(b.head.x.value(), 2.0f) << "state B takes state A's values";
  EXPECT_EQ(Load<u32>(b100 + 32), 0xA5A5A5A5u) << "the masked angle: state A's, unwritten, is copied";
  EXPECT_EQ(b.head.keyId.value(), 0x5A5A5A5Au) << "the id is not written";
  EXPECT_EQ(b.head.frame.value(), 0x5A5A5A5Au) << "the frame is not written";
  // 10 to -10 at factor 0.5 is a step of -10, which brings the count to 0.
  EXPECT_EQ(b.counts[0].value(), 0);
  EXPECT_EQ(b.parameters[3].value(), 6.0f);
  // The extended id is copied from the segment's starting key and not blended.
  EXPECT_EQ(b.extendedId.value(), Translate<UiKey100>(c)->extendedId.value()) << "the earlier key's";

  // On a middle key's frame the scan stops a key early and blends with
  // f = 1; before or on the first key, and past the last, the key is
  // copied whole, mask or not.
  const struct {
    f32 time;
    u32 key;  // copied whole, or -1 for a blend
    f32 x;
  } rows[] = {{5.0f, 0, 1.0f}, {10.0f, 0, 1.0f}, {20.0f, ~0u, 3.0f}, {40.0f, 2, 9.0f}, {-1.5f, 2, 9.0f}};
  for (const auto& r : rows) {
    FreshStates();
    UiKeyTrack::EvaluateExtended(t100, a_, b100, 0, 0xFF, r.time);
    if (r.key != ~0u) {
      const u32 k = KeyOf(t100, r.key, sizeof(UiKey100));
      EXPECT_EQ(std::memcmp(Translate<u8>(a_), Translate<u8>(k), 40), 0) << "time " << r.time;
      EXPECT_EQ(std::memcmp(Translate<u8>(b100), Translate<u8>(k), 100), 0) << "time " << r.time;
    } else {
      EXPECT_EQ(Load<u32>(a_ + 12), 0xA5A5A5A5u) << "a blend honours the mask, time " << r.time;
      // The mask covers channels of state A only, so the tail is blended even under 0xFF; at
      // factor 1 it reaches the later key's 8.0.
      EXPECT_EQ(b.parameters[3].value(), 8.0f) << "time " << r.time;
    }
  }
}

TEST_F(UiKeyTrackTest, ExtendedCountsSaturate) {
  // Frames 0 and 4 make time 3 a factor of exactly 0.75.
  const u32 t100 = Track({{0}, {4}}, sizeof(UiKey100));
  UiKey100& c = *Translate<UiKey100>(KeyOf(t100, 0, sizeof(UiKey100)));
  UiKey100& n = *Translate<UiKey100>(KeyOf(t100, 1, sizeof(UiKey100)));
  const u32 b100 = image_.Reserve(sizeof(UiKey100), 4);
  const UiKey100& b = *Translate<UiKey100>(b100);
  // From the lowest to the highest count, three quarters of the way is a
  // step of 3221225472: past 2^31 - 1 for counts B and C, whose
  // conversion saturates, and wrapped for count A, truncated through 64
  // bits.
  c.counts[0] = std::numeric_limits<s32>::min();
  n.counts[0] = std::numeric_limits<s32>::max();
  c.counts[1] = std::numeric_limits<s32>::min();
  n.counts[1] = std::numeric_limits<s32>::max();
  c.counts[2] = 0;
  n.counts[2] = std::numeric_limits<s32>::max();
  FreshStates();
  UiKeyTrack::EvaluateExtended(t100, a_, b100, 0, 0, 3.0f);
  // The largest count rounds to 2^31 in single precision, so the difference is 2^32 and the step
  // 3221225472. Saturated to 2147483647 and added to the lowest count, it gives -1.
  EXPECT_EQ(b.counts[1].value(), std::numeric_limits<s32>::min() + std::numeric_limits<s32>::max())
      << "count B's step saturates at 2147483647";
  // The 64-bit conversion keeps the whole step and the addition wraps in 32 bits: 0x80000000 +
  // 0xC0000000 leaves 0x40000000, or 1073741824.
  EXPECT_EQ(b.counts[0].value(), static_cast<s32>(0x80000000u + 3221225472u))
      << "count A's step is truncated through 64 bits and wraps";
  EXPECT_EQ(b.counts[2].value(), static_cast<s32>(1610612736)) << "count C stays in range";
}

}  // namespace

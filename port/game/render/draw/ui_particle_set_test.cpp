// The particle set's set-up: the state array, three zeroed vertex buffers
// with their headers, the two spreads; a count that cannot be met, or any
// allocation that fails, leaves a set that owns nothing.
#include "port/game/render/draw/ui_particle_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_rand.h"

namespace {

namespace fail = allocation_failure_testing;

// Holds one set in guest memory for the set-up tests, with no GPU device made. A test builds a
// definition, runs Init and reads the set back through S() and Header(), while the heap statistics
// and the recorded GPU calls show what Init took and gave back.
class UiParticleSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(0x820E3A40, 0.0f);
    set_ = image_.Reserve(sizeof(UiParticleSet));
    // The fill makes a field that Init leaves unwritten read as 0xA5A5A5A5, so the checks for zero
    // cannot pass by chance.
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    AllocatorA();
  }
  // A definition with the four range floats and the two counts.
  u32 Definition(f32 x0, f32 y0, f32 x1, f32 y1, u32 nx, u32 ny) {
    // Only the words that the spreads come from are filled in: the x range at +4 and +12, the y
    // range at +8 and +24, the counts at +36 and +40. Each spread is the length of its range times
    // its count, so x from 1 to 3.5 with a count of 4 gives 10.
    const u32 d = image_.Reserve(44);
    Store<f32>(d + 4, x0);
    Store<f32>(d + 8, y0);
    Store<f32>(d + 12, x1);
    Store<f32>(d + 24, y1);
    Store<u32>(d + 36, nx);
    Store<u32>(d + 40, ny);
    return d;
  }
  UiParticleSet& S() { return *Translate<UiParticleSet>(set_); }
  // The three headers lie back to back from +12, 32 bytes each, so header 2 is at +76 and ends at
  // +108, where the accumulator begins.
  u32 Header(u32 k) const { return set_ + 12 + 32 * k; }
  static HeapStatistics Statistics() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }
  // Checks the state after a failed Init: no count, no state array, all 96 header bytes zero. A
  // caller has to refill the set and clear the recorded calls before its Init, or the result of an
  // earlier one would be judged here.
  void ExpectOwnsNothing() {
    EXPECT_EQ(S().count.value(), 0u);
    EXPECT_EQ(S().states.value(), 0u);
    for (u32 k = 0; k < 3; ++k) {
      for (u32 i = 0; i < 32; ++i) {
        ASSERT_EQ(Load<u8>(Header(k) + i), 0u) << "header " << k << " byte " << i;
      }
    }
    // A failed set-up must not have begun any header, even where some of its allocations
    // succeeded.
    EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").empty());
  }
  orv::testing::ImageBuilder image_;
  u32 set_ = 0;
};

TEST_F(UiParticleSetTest, ASetGetsItsStateArrayThreeClearedBuffersAndItsSpreads) {
  const u32 def = Definition(1.0f, -2.0f, 3.5f, 0.5f, 4, 3);
  // The recorder keeps earlier calls too, so it is emptied to leave just those of this Init for
  // the counts below.
  GpuRecorder::Get().ClearCalls();
  UiParticleSet::Init(set_, 3, def);

  EXPECT_EQ(S().count.value(), 3u);
  EXPECT_EQ(S().live.value(), 0u);
  EXPECT_EQ(S().drawingResource.value(), def);
  EXPECT_EQ(S().accumulator.value(), 0.0f);
  ASSERT_NE(S().states.value(), 0u);
  be<u32> size = 0;
  ASSERT_TRUE(AllocatorA().GetBlockSize(S().states, &size));
  // Three places of 16 bytes need 48; the check is a lower bound, so a block the allocator made
  // larger passes as well.
  EXPECT_GE(size.value(), 48u);
  // The ranges run either way: the spread is never negative.
  EXPECT_EQ(S().spreadX.value(), 10.0f);
  // The y range from -2 to 0.5 is 2.5 long and its count is 3, which gives 7.5; x above is 2.5
  // times 4.
  EXPECT_EQ(S().spreadY.value(), 7.5f);

  const auto inits = GpuRecorder::Get().CallsNamed("GpuInitBufferHeader");
  const auto moves = GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader");
  ASSERT_EQ(inits.size(), 3u);
  ASSERT_EQ(moves.size(), 3u);
  u32 previous = 0;
  for (u32 k = 0; k < 3; ++k) {
    // The first argument is the buffer's size in bytes, 3 places times 24 bytes a vertex; the last
    // is the header that lies inside the set.
    EXPECT_EQ(inits[k].args, (std::vector<u64>{72, 4, 0, 0, Header(k)})) << "buffer " << k;
    EXPECT_EQ(moves[k].args[0], Header(k));
    const u32 data = static_cast<u32>(moves[k].args[1]);
    ASSERT_NE(data, 0u);
    // Each buffer needs memory of its own, as a frame is written while another buffer may still be
    // read.
    EXPECT_NE(data, previous);
    previous = data;
    const auto& h = *Translate<GpuBuffer>(Header(k));
    // The low two bits of the first fetch word are not part of the address and have to be masked
    // off; the second word is compared whole with the size in bytes.
    EXPECT_EQ(h.fetch0.value() & ~3u, data);
    EXPECT_EQ(h.fetch1.value(), 72u);
    for (u32 i = 0; i < 72; ++i) {
      ASSERT_EQ(Load<u8>(data + i), 0u) << "buffer " << k << " byte " << i;
    }
  }
}

// Pins down the arithmetic to the last bit: both ends of the range are widened to double,
// subtracted and multiplied there, and rounded to single precision once at the end.
TEST_F(UiParticleSetTest, TheSpreadIsTakenInDoublePrecisionFromTheUnsignedCounts) {
  // 0.1f - 0.3f is not exact in single precision; a count past the top bit
  // is a large unsigned value, not a negative one.
  const u32 def = Definition(0.1f, 0.0f, 0.3f, 2.0f, 3, 0x80000000u);
  UiParticleSet::Init(set_, 1, def);
  EXPECT_EQ(S().spreadX.value(), static_cast<f32>((f64{0.3f} - f64{0.1f}) * 3.0));
  // 0x80000000 counts as 2147483648; read as a signed number it would turn this spread negative.
  EXPECT_EQ(S().spreadY.value(), static_cast<f32>(2.0 * 2147483648.0));
}

// Sizes are worked out from the count in 32 bits, so a wrapped product would give a small block
// for a huge pool. Such a count has to end like a failed allocation, with the heap as it was and a
// line in the log.
TEST_F(UiParticleSetTest, CountsThatCannotBeMetAskForNothingWrappedAndLeaveAnEmptySet) {
  const u32 def = Definition(0, 0, 0, 0, 0, 0);
  // 0x10000001 × 16 would wrap to a 16-byte block; 0x0B000000 × 24 does
  // not fit 32 bits although its state array is sized.
  for (const u32 count : {0x10000001u, 0xFFFFFFFFu, 0x0B000000u}) {
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    GpuRecorder::Get().ClearCalls();
    const HeapStatistics before = Statistics();
    // Counting starts after the statistics are read and stops before the checks, so that Init's
    // own requests are the ones counted.
    fail::CountRequests(AllocatorKind::kA);
    orv::testing::ScopedLogCapture log;
    UiParticleSet::Init(set_, count, def);
    // The total stays at one even for 0x0B000000, whose state array of 0xB0000000 bytes fits 32
    // bits: its vertex buffers would need 0x108000000 bytes and are not asked for.
    EXPECT_EQ(fail::RequestsCounted(), 1u) << count << ": only the state array is asked for";
    fail::Disarm();
    ExpectOwnsNothing();
    EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value()) << count;
    EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value()) << count;
    EXPECT_TRUE(log.Contains("no memory")) << count;
  }
}

// Init makes four requests, the state array and three vertex buffers. Refusing number 0, 1, 2 and
// 3 in turn covers each point at which it must give back what it already holds.
TEST_F(UiParticleSetTest, AnyFailedAllocationFreesTheOthersAndLeavesAnEmptySet) {
  const u32 def = Definition(0, 0, 0, 0, 0, 0);
  for (u32 nth = 0; nth < 4; ++nth) {
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    GpuRecorder::Get().ClearCalls();
    const HeapStatistics before = Statistics();
    {
      // The inner block ends the refusal before the heap is examined. Refused() proves that the
      // request was reached; without it a run with fewer allocations would pass unnoticed.
      fail::ScopedRequestFailure refuse(nth, AllocatorKind::kA);
      orv::testing::ScopedLogCapture log;
      UiParticleSet::Init(set_, 5, def);
      EXPECT_TRUE(fail::Refused()) << "allocation " << nth;
      EXPECT_TRUE(log.Contains("no memory")) << "allocation " << nth;
    }
    ExpectOwnsNothing();
    const HeapStatistics after = Statistics();
    EXPECT_EQ(after.usedBytes.value(), before.usedBytes.value()) << "allocation " << nth;
    EXPECT_EQ(after.usedBlocks.value(), before.usedBlocks.value()) << "allocation " << nth;
    EXPECT_EQ(after.freeBytes.value(), before.freeBytes.value()) << "allocation " << nth;
  }
}

// Tells an empty set from a failed one. Both have count 0, but this one holds a state block, so
// the state address and not the count shows whether there is something to release.
TEST_F(UiParticleSetTest, CountZeroGetsEmptyBlocksAndIsNoFailure) {
  const u32 def = Definition(1, 1, 1, 1, 1, 1);
  GpuRecorder::Get().ClearCalls();
  const HeapStatistics before = Statistics();
  orv::testing::ScopedLogCapture log;
  UiParticleSet::Init(set_, 0, def);
  EXPECT_EQ(S().count.value(), 0u);
  EXPECT_NE(S().states.value(), 0u);
  EXPECT_EQ(S().spreadX.value(), 0.0f);
  EXPECT_FALSE(log.Contains("no memory"));
  // The runtime makes no header for no data: the headers stay empty and
  // the empty buffers go back, so only the state array is held.
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value() + 1);
  // Each buffer is still tried and its header call made with no data, yet none gets as far as
  // being given an address.
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").size(), 3u);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").empty());
}

// The definition feeds the spreads and the draw item and nothing else in set-up, so without one
// the pool is still complete; its resource address stays 0.
TEST_F(UiParticleSetTest, AMissingDefinitionGivesNoSpreadAndStillTheBuffers) {
  UiParticleSet::Init(set_, 2, 0);
  EXPECT_EQ(S().drawingResource.value(), 0u);
  EXPECT_EQ(S().spreadX.value(), 0.0f);
  EXPECT_EQ(S().spreadY.value(), 0.0f);
  EXPECT_EQ(S().count.value(), 2u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").size(), 3u);
}

// Compares the heap before Init with the heap after Release. The check between them makes sure
// that something was taken, or the two equal figures would prove nothing.
TEST_F(UiParticleSetTest, ReleaseGivesBackEverythingInitTook) {
  const HeapStatistics before = Statistics();
  UiParticleSet::Init(set_, 7, Definition(0, 0, 0, 0, 0, 0));
  ASSERT_NE(Statistics().usedBlocks.value(), before.usedBlocks.value());
  UiParticleSet::Release(set_);
  EXPECT_EQ(S().states.value(), 0u);
  for (u32 k = 0; k < 3; ++k) {
    // A first fetch word of zero means the header no longer points at the freed data.
    EXPECT_EQ(Translate<GpuBuffer>(Header(k))->fetch0.value(), 0u) << "header " << k;
  }
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value());
  EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value());
}

// --- One frame of the effect, its draw item and its release.

// The widget's parameters as its state B holds them.
struct Parameters {
  u32 colour = 0xFFFFFFFF;
  f32 originX = 0, originY = 0, extentX = 0, extentY = 0;
  // The rate is in particles a second at 60 frames a second, so 60 spawns one each update. A first
  // life of 100 outlasts every test that does not set its own, which keeps ageing out of their
  // results.
  s32 rate = 0, firstLife = 100, secondLife = 0;
  f32 startScale = 1, endScale = 1, timeStep = 1, gravity = 0, drag = 0;
  f32 minVx = 0, minVy = 0, maxVx = 0, maxVy = 0, startValue = 0, endValue = 0;
};

// Adds what Update and Draw need to the set: a test device whose frame counter picks the buffer, a
// sprite frame, the widget's state B, an attached object and a layout. A test fills Parameters,
// copies them in with Set, chooses a frame with Frame and then calls Update.
class UiParticleEffectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(0x820E3A40, 0.0f);
    device_ = orv::testing::CreateTestGpuDevice(image_);
    // The device made here becomes the drawing code's own, so that the counter Frame changes is
    // the one the particle set reads.
    DrawDevice() = device_;
    set_ = image_.Reserve(sizeof(UiParticleSet), 16);
    // The sprite frame: 16 x 8 texels over (0, 0)-(1, 0.5), so factors 16 and 4.
    frame_ = image_.Reserve(sizeof(SpriteFrame), 4);
    // The offsets are those of a definition in the set-up tests, with the ranges starting at 0;
    // the word at +48 is the texture that the draw item carries.
    Store<f32>(frame_ + 12, 1.0f);
    Store<f32>(frame_ + 24, 0.5f);
    Store<u32>(frame_ + 36, 16);
    Store<u32>(frame_ + 40, 8);
    Store<u32>(frame_ + 48, 0x5000);
    state_b_ = image_.Reserve(100, 4);
    object_ = image_.Reserve(40, 4);
    layout_ = Layout(200.0f, 100.0f);
  }
  // Stores six floats from +52 on: the reference width and height, the two scales and the two
  // offsets. Update uses the first two to turn origins and velocities into layout units, and Draw
  // puts all six into its matrix.
  u32 Layout(f32 w, f32 h, f32 sx = 1, f32 sy = 1, f32 ox = 0, f32 oy = 0) {
    const u32 l = image_.Reserve(92, 4);
    const f32 words[] = {w, h, sx, sy, ox, oy};
    for (u32 i = 0; i < 6; ++i) Store<f32>(l + 52 + 4 * i, words[i]);
    return l;
  }
  // ~0u stands for the fixture's sprite frame, which leaves 0 free to ask for a set without one.
  void Init(u32 capacity, u32 resource = ~0u) {
    UiParticleSet::Init(set_, capacity, resource == ~0u ? frame_ : resource);
  }
  // Copies the parameters into guest memory, so a later change to the struct has no effect until
  // Set is called again. The last of the eleven floats lies at +96 and fills the 100 bytes
  // reserved to the end.
  void Set(const Parameters& p) {
    Store<u32>(state_b_ + 8, p.colour);
    const f32 placement[] = {p.originX, p.originY, p.extentX, p.extentY};
    for (u32 i = 0; i < 4; ++i) Store<f32>(state_b_ + 12 + 4 * i, placement[i]);
    Store<s32>(state_b_ + 44, p.rate);
    Store<s32>(state_b_ + 48, p.firstLife);
    Store<s32>(state_b_ + 52, p.secondLife);
    const f32 floats[] = {p.startScale, p.endScale, p.timeStep, p.gravity,    p.drag,    p.minVx,
                          p.minVy,      p.maxVx,    p.maxVy,    p.startValue, p.endValue};
    for (u32 i = 0; i < 11; ++i) Store<f32>(state_b_ + 56 + 4 * i, floats[i]);
  }
  // The counter modulo 3 is the buffer the next update writes: frame 4 writes buffer 1 and frame 5
  // buffer 2.
  void Frame(u32 counter) { Translate<GpuDevice>(device_)->frameCounter = counter; }
  void Update(u32 object = 0, f32 step = 0.0f) { UiParticleSet::Update(set_, state_b_, object, layout_, step); }
  UiParticleSet& S() { return *Translate<UiParticleSet>(set_); }
  u32 Header(u32 k) const { return set_ + 12 + 32 * k; }
  // Finds the vertices through the header's address word, so it needs a set that Init gave buffers
  // and Release has not yet cleared.
  UiParticleVertex& Vertex(u32 buffer, u32 i) {
    return Translate<UiParticleVertex>(Translate<GpuBuffer>(Header(buffer))->fetch0 & ~3u)[i];
  }
  UiParticleState& State(u32 i) { return Translate<UiParticleState>(S().states)[i]; }
  // Maps a draw of 0 to 32767 onto 0 to 1. It multiplies by the reciprocal because a division may
  // round differently, and the tests compare the results for exact equality.
  static f32 R01(s32 r) { return static_cast<f32>(r) * (1.0f / 32767.0f); }
  static HeapStatistics Statistics() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }

  orv::testing::ImageBuilder image_;
  u32 device_ = 0;
  u32 set_ = 0;
  u32 frame_ = 0;
  u32 state_b_ = 0;
  u32 object_ = 0;
  u32 layout_ = 0;
};

TEST_F(UiParticleEffectTest, NewParticlesTakeTheParametersAndOneDrawPerAxis) {
  struct Case {
    const char* name;
    bool object;
    f32 x0, y0;
    u32 colour;
  };
  // With the object its position joins the origin before the scaling, and
  // each channel is the product of the two scaled back to 0..255.
  const Case cases[] = {
      {"alone", false, 0.25f * 200.0f, 0.5f * 100.0f, 0xC0804020u},
      {"with an attached object", true, 0.375f * 200.0f, 0.25f * 100.0f, 0xC0401000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Init(4);
    // The colours multiply channel by channel: 0x80 times 0x80 over 255 is 64.25, stored as 0x40,
    // and 0x40 times 0x40 gives 0x10. The position moves the x origin from 0.25 to 0.375, or 75 in
    // a reference width of 200.
    Store<u32>(object_ + 8, 0xFF804000u);
    Store<f32>(object_ + 12, 0.125f);
    Store<f32>(object_ + 16, -0.25f);
    Parameters p;
    p.colour = 0xC0804020u;
    p.originX = 0.25f;
    p.originY = 0.5f;
    p.extentX = 10.0f;
    p.extentY = 20.0f;
    p.rate = 150;  // 2.5 a frame
    p.firstLife = 10;
    p.startScale = 0.75f;
    p.startValue = 2.0f;
    p.minVx = 1.0f;
    p.maxVx = 3.0f;
    p.minVy = -2.0f;
    p.maxVy = 2.0f;
    Set(p);
    Frame(4);
    // Twelve numbers are on offer though eight are wanted; a further draw would take one of the
    // fives and raise the count.
    orv::testing::ScriptedRand rand({0, 32767, 16384, 8192, 32767, 0, 0, 32767, 5, 5, 5, 5});
    Update(c.object ? object_ : 0u, 0.125f);
    EXPECT_EQ(rand.drawn(), 8u) << "two particles, one draw per axis for position and velocity";
    ASSERT_EQ(S().live.value(), 2u);
    EXPECT_NEAR(S().accumulator.value(), 0.5f, 1e-5f) << "the fraction stays";
    EXPECT_EQ(UiParticleSet::LastWrittenBuffer(set_), 1) << "frame 4 writes buffer 1";
    // Each particle takes its four draws in the order x, y, velocity x, velocity y, before the
    // next particle takes any.
    const s32 draws[2][4] = {{0, 32767, 16384, 8192}, {32767, 0, 0, 32767}};
    for (u32 i = 0; i < 2; ++i) {
      const UiParticleVertex& v = Vertex(1, i);
      const UiParticleState& st = State(i);
      // The origin is scaled by the reference size but the extent is not: a draw of 32767 adds the
      // full 10 to x.
      EXPECT_EQ(v.x.value(), c.x0 + R01(draws[i][0]) * 10.0f) << i;
      EXPECT_EQ(v.y.value(), c.y0 + R01(draws[i][1]) * 20.0f) << i;
      EXPECT_EQ(st.velocityX.value(), 1.0f + R01(draws[i][2]) * 2.0f) << i;
      EXPECT_EQ(st.velocityY.value(), -2.0f + R01(draws[i][3]) * 4.0f) << i;
      EXPECT_EQ(st.growth.value(), 0.125f) << i;
      // A new particle starts with its whole first life; it is neither moved nor aged in the
      // update that creates it.
      EXPECT_EQ(st.life.value(), 10) << i;
      EXPECT_EQ(v.sizeX.value(), 0.75f) << i;
      EXPECT_EQ(v.sizeY.value(), 0.75f) << i;
      EXPECT_EQ(v.value.value(), 2.0f) << i;
      EXPECT_EQ(v.colour.value(), c.colour) << i;
    }
    for (u32 k : {0u, 2u}) EXPECT_EQ(Vertex(k, 0).colour.value(), 0u) << "buffer " << k << " is not written";
    UiParticleSet::Release(set_);
  }
}

// Fixes the order of work for a kept particle. Its place moves by the velocity it had before the
// update, then gravity's step is taken from the vertical velocity, and damping is applied to what
// is left.
TEST_F(UiParticleEffectTest, KeptParticlesMoveDampFallGrowAndAgeFromTheirOldValues) {
  Init(2);
  layout_ = Layout(4.0f, 8.0f);
  Parameters p;
  p.rate = 60;
  p.firstLife = 8;
  p.startScale = 1.0f;
  p.endScale = 3.0f;
  p.timeStep = 0.5f;
  p.drag = 0.5f;     // damping 1 - 0.25
  p.gravity = 2.0f;  // a step of 1
  p.minVx = p.maxVx = 2.0f;
  p.minVy = p.maxVy = 1.0f;
  p.startValue = 1.0f;
  Set(p);
  Frame(0);
  Update(0, 0.25f);
  ASSERT_EQ(S().live.value(), 1u);
  // With the rate at 0 the second update creates nothing, so what it writes comes from the kept
  // particle alone.
  p.rate = 0;
  Set(p);
  Frame(1);
  Update(0, 0.25f);
  ASSERT_EQ(S().live.value(), 1u);
  const UiParticleVertex& v = Vertex(1, 0);
  // 2 times the width of 4 times the step of 0.5 is 4; using the damped velocity of 1.5 would give
  // 3.
  EXPECT_EQ(v.x.value(), 2.0f * 4.0f * 0.5f) << "the old velocity, times the reference width and the time step";
  EXPECT_EQ(v.y.value(), 1.0f * 8.0f * 0.5f);
  EXPECT_EQ(State(0).velocityX.value(), 1.5f);
  EXPECT_EQ(State(0).velocityY.value(), 0.0f) << "(1 - 1) x 0.75";
  // The scale difference of 2 is spread over the life of 8 frames and weighted by the sprite
  // frame's factors, 16 and 4, so one frame adds 4 to the x size and 1 to the y size.
  EXPECT_EQ(v.sizeX.value(), 1.0f + 2.0f * 16.0f / 8.0f) << "the scale change times the first factor, a life long";
  EXPECT_EQ(v.sizeY.value(), 1.0f + 2.0f * 4.0f / 8.0f);
  EXPECT_EQ(v.value.value(), 1.25f);
  EXPECT_EQ(State(0).life.value(), 7);
}

// Shows that an update reads the buffer written last, not the one before the current counter.
// Picking the source from the counter would fetch old particles whenever frames are skipped or
// repeated.
TEST_F(UiParticleEffectTest, ConstantVelocityAdvancesByOneStepEveryUpdate) {
  // Each update starts from the one before, also when the frame counter
  // stands still or frames pass without an update (a paused widget).
  Init(4);
  layout_ = Layout(64.0f, 32.0f);
  Parameters p;
  p.rate = 60;
  p.timeStep = 0.25f;
  p.minVx = p.maxVx = 0.5f;
  p.minVy = p.maxVy = -1.0f;
  Set(p);
  Frame(0);
  Update();
  p.rate = 0;
  Set(p);
  // Modulo 3 these give the buffers 1, 2, 0, 1, 2, 0, 0, 0, 1, 2. The second 6 and the 9 read and
  // write the same buffer, so the move has to work in place too.
  const u32 counters[] = {1, 2, 3, 4, 5, 6, 6, 9, 10, 14};
  f32 x = 0.0f;
  for (const u32 counter : counters) {
    Frame(counter);
    GpuRecorder::Get().ClearCalls();
    Update();
    // A velocity of 0.5 times the width of 64 times the step of 0.25 is 8; for y it is -1 times 32
    // times 0.25, the same with the sign turned.
    x += 8.0f;
    ASSERT_EQ(S().live.value(), 1u) << counter;
    EXPECT_EQ(Vertex(counter % 3, 0).x.value(), x) << "frame " << counter;
    EXPECT_EQ(Vertex(counter % 3, 0).y.value(), -x) << "frame " << counter;
    // The written buffer's range is opened and closed, so the GPU sees it.
    bool closed = false;
    for (const auto& call : GpuRecorder::Get().CallsNamed("GpuUnlockResourceRange")) {
      closed = closed || call.args[0] == Header(counter % 3);
    }
    EXPECT_TRUE(closed) << counter;
  }
}

TEST_F(UiParticleEffectTest, DroppedParticlesCloseUpInPoolOrderAndFadingLowersOnlyTheFourthChannel) {
  Init(4);
  Parameters p;
  // The fourth channel is the last byte in memory, which in a big-endian word is the lowest one:
  // 0xC8.
  p.colour = 0x000000C8;  // a start alpha of 200 over a fade of 2 frames: 100 a frame
  p.secondLife = 2;
  Set(p);
  Frame(0);
  Update();  // nothing yet; buffer 0 is the one last written
  struct Particle {
    f32 x;
    u32 colour;
    s32 life;
  };
  // Covers a particle still in its active life, one past its fade, and two within it. The lives
  // are tested as they stand before this update ages them: with a fade of 2 frames, -3 is dropped
  // while -2 is kept once more.
  const Particle start[] = {{1, 0x112233FF, 5}, {2, 0x44556677, -3}, {3, 0x88990A80, -1}, {4, 0x01020340, -2}};
  for (u32 i = 0; i < 4; ++i) {
    Vertex(0, i).x = start[i].x;
    Vertex(0, i).colour = start[i].colour;
    State(i).life = start[i].life;
  }
  // The vertices and states above were written by hand, so the set has to be told that they are
  // live.
  S().live = 4;

  struct Step {
    u32 counter;
    std::vector<Particle> kept;
  };
  const Step steps[] = {
      // Below -2 goes; 128 - 100 = 28; 64 - 100 is held at 0.
      {1, {{1, 0x112233FF, 4}, {3, 0x88990A1C, -2}, {4, 0x01020300, -3}}},
      {2, {{1, 0x112233FF, 3}, {3, 0x88990A00, -3}}},
      {3, {{1, 0x112233FF, 2}}},
  };
  for (const Step& step : steps) {
    Frame(step.counter);
    Update();
    ASSERT_EQ(S().live.value(), step.kept.size()) << "frame " << step.counter;
    for (u32 i = 0; i < step.kept.size(); ++i) {
      // Vertex and state must close up together: after the second particle goes, the third one's
      // colour and life are both found at place 1.
      const UiParticleVertex& v = Vertex(step.counter % 3, i);
      EXPECT_EQ(v.x.value(), step.kept[i].x) << "frame " << step.counter << " place " << i;
      EXPECT_EQ(v.colour.value(), step.kept[i].colour) << "frame " << step.counter << " place " << i;
      EXPECT_EQ(State(i).life.value(), step.kept[i].life) << "frame " << step.counter << " place " << i;
    }
  }
}

TEST_F(UiParticleEffectTest, WithASecondLifeOfZeroAParticleGoesRightAfterItsActiveLifeUnfaded) {
  Init(2);
  Parameters p;
  p.colour = 0x102030C0;
  p.rate = 60;
  p.firstLife = 2;
  p.secondLife = 0;
  Set(p);
  // The life of 2 set by the first update reads 1, 0 and -1 after the next three. Zero is not yet
  // below the limit of 0, so the particle lasts until the fifth update finds -1.
  const u32 live[] = {1, 1, 1, 1, 0};
  for (u32 f = 0; f < 5; ++f) {
    Frame(f);
    Update();
    if (f == 0) {
      p.rate = 0;
      Set(p);
    }
    ASSERT_EQ(S().live.value(), live[f]) << "update " << f;
    if (live[f] != 0) {
      // A fade shared over zero frames has no step to take, so the fourth channel must still be
      // the 0xC0 it started with.
      EXPECT_EQ(Vertex(f % 3, 0).colour.value(), 0x102030C0u) << "update " << f;
    }
  }
}

TEST_F(UiParticleEffectTest, NoRateOrANegativeOneNeverSpawns) {
  // The last rate is the smallest 32-bit integer, written as a difference because its positive
  // counterpart does not fit the type.
  for (const s32 rate : {0, -60, -2147483647 - 1}) {
    SCOPED_TRACE(rate);
    Init(4);
    Parameters p;
    p.rate = rate;
    Set(p);
    orv::testing::ScriptedRand rand(std::vector<s32>(40, 7));
    for (u32 f = 0; f < 10; ++f) {
      Frame(f);
      Update();
    }
    EXPECT_EQ(S().live.value(), 0u);
    EXPECT_EQ(rand.drawn(), 0u);
    // A negative rate leaves no debt behind, which would hold back the first particles once the
    // rate turned positive.
    EXPECT_EQ(S().accumulator.value(), 0.0f);
    UiParticleSet::Release(set_);
  }
}

// Of the 5.5 particles owed, the whole 5 leave the accumulator though just 3 find a place. If the
// other 2 stayed owed, a full pool would pile them up and release them in a burst when places came
// free.
TEST_F(UiParticleEffectTest, AFullPoolSpawnsOnlyIntoItsFreePlacesAndKeepsOnlyTheFraction) {
  Init(3);
  Parameters p;
  p.rate = 330;  // 5.5 a frame
  Set(p);
  orv::testing::ScriptedRand rand(std::vector<s32>(40, 7));
  Frame(0);
  Update();
  EXPECT_EQ(S().live.value(), 3u);
  EXPECT_EQ(rand.drawn(), 12u) << "never more particles than free places";
  EXPECT_NEAR(S().accumulator.value(), 0.5f, 1e-5f) << "the 2 owed beyond the pool are dropped";
  Frame(1);
  Update();
  EXPECT_EQ(S().live.value(), 3u);
  EXPECT_EQ(rand.drawn(), 12u) << "a full pool spawns nothing";
  // The 0.5 left over and the new 5.5 make 6, all of it whole, so nothing remains even though no
  // particle was created.
  EXPECT_NEAR(S().accumulator.value(), 0.0f, 1e-5f);
}

TEST_F(UiParticleEffectTest, TheDrawItemTakesTheFramesBufferFourVerticesAParticleAndTheLayoutsMap) {
  DrawQueue::CreateVertexBuffers();
  // The item's vertex layout below is the first of these three words.
  QueueMeshShaders() = {0x610, 0x620, 0x630};
  Init(4);
  layout_ = Layout(200.0f, 100.0f, 2.0f, 0.5f, 10.0f, 20.0f);
  Parameters p;
  p.rate = 180;  // 3 a frame
  Set(p);
  Frame(5);
  DrawQueue::BeginFrame();
  UiParticleSet::Draw(set_, layout_);
  EXPECT_EQ(DrawQueue::Count(), 0u) << "no live particles, no item";
  Update();
  ASSERT_EQ(S().live.value(), 3u);
  UiParticleSet::Draw(set_, layout_);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.kind.value(), kDrawQueueMeshItem);
  EXPECT_EQ(item.vertexBuffer.value(), Header(2)) << "frame 5's buffer";
  // Three live particles at four vertices each; the count is in drawn vertices and not in the
  // 24-byte records of the buffer.
  EXPECT_EQ(item.count.value(), 12u);
  EXPECT_EQ(item.source.value(), frame_);
  EXPECT_EQ(item.texture.value(), 0x5000u);
  EXPECT_EQ(item.stride.value(), 24u);
  EXPECT_EQ(item.vertexLayout.value(), 0x610u);
  EXPECT_EQ(item.region.value(), layout_);
  // The rows are the scale in x, the scale in y, the scaled reference size (200 times 2 and 100
  // times 0.5), and the offset with a closing 1.
  const f32 want[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 400, 50, 0, 0, 10, 20, 0, 1};
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(item.matrix[i].value(), want[i]) << "matrix word " << i;

  // A set without its sprite frame, or a draw without a layout, queues nothing.
  UiParticleSet::Draw(set_, 0);
  EXPECT_EQ(DrawQueue::Count(), 1u);
  UiParticleSet::Release(set_);
  Init(4, 0);
  // The particles are simulated without a sprite frame as well, so live ones exist and it is the
  // missing frame that stops the draw.
  Update();
  ASSERT_EQ(S().live.value(), 3u);
  UiParticleSet::Draw(set_, layout_);
  EXPECT_EQ(DrawQueue::Count(), 1u);
}

TEST_F(UiParticleEffectTest, ReleaseUnbindsEveryStreamAndGivesBackWhatInitTook) {
  const HeapStatistics before = Statistics();
  Init(7);
  Parameters p;
  p.rate = 120;
  Set(p);
  Update();
  // Clearing the calls here separates Release's locks from the one the update made.
  GpuRecorder::Get().ClearCalls();
  UiParticleSet::Release(set_);
  const auto unbinds = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  // All fifteen streams are unbound, not just the one a draw would use, so the device keeps no
  // stream on memory that has been freed.
  ASSERT_EQ(unbinds.size(), 15u);
  for (u32 stream = 0; stream < 15; ++stream) {
    EXPECT_EQ(unbinds[stream].args, (std::vector<u64>{device_, stream, 0, 0, 0, GpuStreamDirtyBit(stream)}));
  }
  const auto opens = GpuRecorder::Get().CallsNamed("GpuLockedUpdate64");
  const auto closes = GpuRecorder::Get().CallsNamed("GpuUnlockResourceRange");
  ASSERT_EQ(opens.size(), 3u);
  ASSERT_EQ(closes.size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(opens[k].args[0], Header(k));
    EXPECT_EQ(closes[k].args[0], Header(k));
    for (u32 i = 0; i < 32; ++i) ASSERT_EQ(Load<u8>(Header(k) + i), 0u) << "header " << k << " byte " << i;
  }
  EXPECT_EQ(S().states.value(), 0u);
  // Release also forgets the last written buffer, so a set built again at this address does not
  // start from an index of the old one.
  EXPECT_EQ(UiParticleSet::LastWrittenBuffer(set_), -1);
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value());
  EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value());
}

TEST_F(UiParticleEffectTest, WhatAnUpdateCannotUseLeavesTheSetAlone) {
  Parameters p;
  p.rate = 120;
  Set(p);
  struct Case {
    const char* name;
    u32 capacity;
    u32 layout;
    u32 live;
    u32 liveAfter;
  };
  const Case cases[] = {
      {"no layout", 4, 0, 0, 0},
      {"no places", 0, 1, 0, 0},
      {"a live count past the places", 4, 1, 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Init(c.capacity);
    // Init sets the live count to 0, so the case's value has to be stored after it.
    S().live = c.live;
    GpuRecorder::Get().ClearCalls();
    UiParticleSet::Update(set_, state_b_, 0, c.layout != 0 ? layout_ : 0u, 0.0f);
    // A live count of 9 in a pool of 4 is cut to 4 before it is used as a range, or the update
    // would run past the states and vertices.
    EXPECT_EQ(S().live.value(), c.liveAfter);
    if (c.liveAfter == 0) {
      EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuLockedUpdate64").empty());
    }
    UiParticleSet::Release(set_);
  }
}

}  // namespace

/*
 * Runs ParticleSystem::ApplyLifetimeTables on particle records and tables placed in guest memory
 * and compares the stored colours and sizes with expected ones. The fixture builds the blocks,
 * hands out their guest addresses and reads the records back. Expected values come from literals,
 * from a plain one-at-a-time model on host arrays, or from a second run through the baseline pass.
 * The system under test writes records in place, so a test that needs fresh input places a new
 * ring before the call. The logging checks depend on flags that allow one warning until they are
 * reset.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/particles/particle_system.h"
#include "testing/guest_test.h"
#include "testing/particle_data_builder.h"

namespace {

using orv::testing::LifetimeTableBytes;
using orv::testing::ParticleFields;
using orv::testing::ParticleRingBytes;
using orv::testing::ReadParticleRing;

// Owns each guest block made through Place, so tests pass bare addresses around and free nothing
// themselves.
class LifetimeTablesTest : public orv::testing::GuestTest {
 protected:
  // The blocks are returned before the base fixture's own teardown, while its set-up still stands.
  void TearDown() override {
    for (u32 b : blocks_) FreeMemory(b);
    GuestTest::TearDown();
  }
  // Returns the guest address of a block holding the bytes. A size of 0 means exactly the byte
  // count; any other size must be no smaller, because the copy takes all the bytes.
  u32 Place(const std::vector<u8>& bytes, u32 size = 0) {
    const u32 block = AllocateMemory(size != 0 ? size : static_cast<u32>(bytes.size()));
    std::memcpy(Translate<u8>(block), bytes.data(), bytes.size());
    blocks_.push_back(block);
    return block;
  }
  // The header goes in unmasked, as the word Bind reads its shift from. The block ends with the
  // last entry, which is what fixes the clamp: three entries take 16 bytes, so Bind finds a last
  // index of (16 - 4) / 4 - 1 = 2.
  u32 Table(u32 header, const std::vector<u32>& entries) { return Place(LifetimeTableBytes(header, entries)); }
  // An empty list still gets one zeroed record of 80 bytes, so there is an address to pass.
  u32 Ring(const std::vector<ParticleFields>& p) {
    return p.empty() ? Place(std::vector<u8>(80, 0)) : Place(ParticleRingBytes(p));
  }
  // Decodes a snapshot of n records of 80 bytes; n must not exceed what the ring was placed with.
  static std::vector<ParticleFields> Read(u32 ring, size_t n) {
    return ReadParticleRing(std::span<const u8>(Translate<u8>(ring), 80 * n));
  }
  std::vector<u32> blocks_;
};

// The defaults select neither fading nor scaling: the variance is below the threshold and both
// factors are exactly 1. The two default sizes differ, so swapping them would show.
struct Call {
  bool colour, first, second;
  f32 default_first = 3.0f, default_second = 5.0f, variance = 0.0f, size_scale = 1.0f, colour_factor = 1.0f;
};

// The tables as host arrays, read one particle at a time.
struct HostTables {
  // Shifts may be whole header words, since Lookup keeps only their low six bits.
  u32 colour_shift = 0, first_shift = 0, second_shift = 0;
  std::vector<u32> colour, first, second;
};

// The table must not be empty, or the clamp's upper bound would be -1. Shifting in 64 bits lets
// shifts of 32 to 63 work directly, where Bind caps them at 31; both leave 0 or -1 for a 16-bit
// age, and -1 clamps to 0.
u32 Lookup(u32 shift, const std::vector<u32>& t, s32 age) {
  s64 index = static_cast<s64>(age) >> std::min<u32>(shift & 63u, 63u);
  index = std::clamp<s64>(index, 0, static_cast<s64>(t.size()) - 1);
  return t[static_cast<size_t>(index)];
}

// Models the whole call without vectors, native copies or passes of four, so a mistake in those
// paths is not repeated here. Its two mode tests must stay in step with those in
// ApplyLifetimeTables.
void Reference(std::vector<ParticleFields>& ps, const HostTables& t, const Call& c) {
  const bool faded = !(c.colour_factor == 1.0f);
  const bool scaled = !(c.variance < 1.0e-6f && c.size_scale == 1.0f);
  for (ParticleFields& p : ps) {
    if (c.colour) {
      u32 e = Lookup(t.colour_shift, t.colour, p.age);
      if (faded) {
        // The product is rounded to single precision before it is widened, to match the one float
        // multiply in FadedAlpha.
        const double m = static_cast<f32>(static_cast<f32>(e >> 24) * p.colourFactor);
        // The limits are tested before the cast because converting a NaN or an out-of-range value
        // to an integer is undefined in C++. The smallest value ends in byte 0x00 and the largest
        // in 0xFF.
        s64 n = std::isnan(m)                 ? std::numeric_limits<s64>::min()
                : m >= 9.2233720368547758e18  ? std::numeric_limits<s64>::max()
                : m <= -9.2233720368547758e18 ? std::numeric_limits<s64>::min()
                                              : static_cast<s64>(m);
        e = (e & 0xFFFFFFu) | (static_cast<u32>(n & 0xFF) << 24);
      }
      p.colour = e;
    }
    // One bound size table is enough to write both sizes, the other coming from its default. With
    // neither bound, both fields stay as they were.
    if (c.first || c.second) {
      f32 w = c.first ? std::bit_cast<f32>(Lookup(t.first_shift, t.first, p.age)) : c.default_first;
      f32 h = c.second ? std::bit_cast<f32>(Lookup(t.second_shift, t.second, p.age)) : c.default_second;
      if (scaled) {
        w *= p.sizeFactor;
        h *= p.sizeFactor;
      }
      p.firstSize = w;
      p.secondSize = h;
    }
  }
}

// Sizes are compared as bits, so equal NaNs match and 0 differs from -0. The size assertion leaves
// this helper before the loop could index past the shorter list.
void ExpectSame(const std::vector<ParticleFields>& got, const std::vector<ParticleFields>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].colour, want[i].colour) << what << " particle " << i;
    EXPECT_EQ(std::bit_cast<u32>(got[i].firstSize), std::bit_cast<u32>(want[i].firstSize)) << what << " particle " << i;
    EXPECT_EQ(std::bit_cast<u32>(got[i].secondSize), std::bit_cast<u32>(want[i].secondSize))
        << what << " particle " << i;
  }
}

TEST_F(LifetimeTablesTest, EveryCombinationMatchesAOneAtATimeReference) {
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 rng(128);
  HostTables base;
  // The table lengths keep ages up to 1023 inside under both shift sets, so no clamp is needed:
  // 1023 >> 4 = 63 is the last of 64 colours, and 1023 >> 6 = 15 the last of 16 second sizes.
  for (u32 k = 0; k < 64; ++k) base.colour.push_back(rng());
  for (u32 k = 0; k < 1024; ++k) base.first.push_back(std::bit_cast<u32>(1.0f + static_cast<f32>(k) * 0.25f));
  for (u32 k = 0; k < 16; ++k) base.second.push_back(std::bit_cast<u32>(100.0f - static_cast<f32>(k)));
  // Shifts of their own, then one shared; bits above the six are not the
  // shift. Long runs read copies of the tables, short ones the tables.
  const u32 shift_sets[2][3] = {{4, 0x108, 6}, {6, 6, 6}};
  for (const auto& shifts : shift_sets) {
    HostTables t = base;
    t.colour_shift = shifts[0];
    t.first_shift = shifts[1];
    t.second_shift = shifts[2];
    const u32 colour = Table(t.colour_shift, t.colour);
    const u32 first = Table(t.first_shift, t.first);
    const u32 second = Table(t.second_shift, t.second);
    t.first_shift &= 63;
    std::uniform_int_distribution<int> age(0, 1023);
    std::uniform_real_distribution<f32> factor(-0.5f, 2.0f);
    // Plain, faded, scaled through the variance, then faded and scaled through the size scale. The
    // scale of 2 only selects scaling; the multiplier is each record's sizeFactor.
    const Call modes[] = {{false, false, false},
                          {false, false, false, 3.0f, 5.0f, 0.0f, 1.0f, 0.75f},
                          {false, false, false, 3.0f, 5.0f, 0.5f, 1.0f, 1.0f},
                          {false, false, false, 3.0f, 5.0f, 0.0f, 2.0f, 0.25f}};
    // Set bits follow the dispatch table: 4 colour, 2 first size, 1 second size.
    for (u32 set = 1; set < 8; ++set) {
      for (Call c : modes) {
        c.colour = (set & 4) != 0;
        c.first = (set & 2) != 0;
        c.second = (set & 1) != 0;
        // 0 returns early, 1 to 3 use only the remainder loop, and 4 to 9 mix passes of four with
        // each remainder. At 600 every table is copied to host order, the longest reach being 512
        // entries for the first sizes at shift 6; at 37 only the 16 second sizes are short enough.
        for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 37, 600}) {
          std::vector<ParticleFields> ps(static_cast<size_t>(count) + 1);
          for (ParticleFields& p : ps) {
            p.age = static_cast<s16>(age(rng));
            p.sizeFactor = factor(rng);
            p.colourFactor = factor(rng);
            // Random starting colours and sizes make a field that should have been left alone, or
            // was left unwritten, stand out.
            p.colour = rng();
            p.firstSize = factor(rng);
            p.secondSize = factor(rng);
          }
          std::vector<ParticleFields> want = ps;
          std::vector<ParticleFields> run(want.begin(), want.end() - 1);
          Reference(run, t, c);
          std::copy(run.begin(), run.end(), want.begin());  // the record after the run stays
          const u32 ring = Ring(ps);
          ParticleSystem::ApplyLifetimeTables(ring, count, c.colour ? colour : 0, c.first ? first : 0,
                                              c.second ? second : 0, c.default_first, c.default_second, c.variance,
                                              c.size_scale, c.colour_factor);
          ExpectSame(Read(ring, ps.size()), want,
                     fmt::format("shift {} set {} factor {} variance {} scale {} count {}", shifts[0], set,
                                 c.colour_factor, c.variance, c.size_scale, count));
        }
      }
    }
  }
}

TEST_F(LifetimeTablesTest, FadedAlphaWrapsAndSaturates) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    f32 factor;
    u32 want;
  };
  // The entry's alpha is 0xC8, or 200. A factor of 1.5 gives 300 = 0x12C, which keeps 0x2C; -0.5
  // gives -100, whose low byte is 0x9C. 4.0e16 gives 8e18, still below 2^63, while 5.0e16 gives
  // 1e19 and saturates to 0xFF.
  const Case cases[] = {{0.5f, 0x64112233u},
                        {1.5f, 0x2C112233u},
                        {-0.5f, 0x9C112233u},
                        {nan, 0x00112233u},
                        {1.0e30f, 0xFF112233u},
                        {-1.0e30f, 0x00112233u},
                        // Past 32 bits but inside 64: whole multiples of 256.
                        {1.0e8f, 0x00112233u},
                        {-1.0e8f, 0x00112233u},
                        {4.0e16f, 0x00112233u},
                        {5.0e16f, 0xFF112233u}};
  // With a single entry each age ends up at index 0, so the record's age does not matter.
  const u32 table = Table(0, {0xC8112233u});
  for (const Case& c : cases) {
    ParticleFields p;
    p.colourFactor = c.factor;
    const u32 ring = Ring({p});
    // The last argument only has to differ from 1 to select fading; the multiplier is the record's
    // own colourFactor. One record goes through the scalar FadedAlpha.
    ParticleSystem::ApplyLifetimeTables(ring, 1, table, 0, 0, 0, 0, 0, 1.0f, 0.5f);
    EXPECT_EQ(Read(ring, 1)[0].colour, c.want) << "factor " << c.factor;
  }
}

TEST_F(LifetimeTablesTest, LongRunsFadeAlphaAsSingleRecordsDo) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    f32 factor;
    u32 want;
  };
  const Case cases[] = {{0.5f, 0x64112233u},   {1.5f, 0x2C112233u},    {-0.5f, 0x9C112233u},
                        {nan, 0x00112233u},    {1.0e30f, 0xFF112233u}, {-1.0e30f, 0x00112233u},
                        {1.0e8f, 0x00112233u}, {4.0e16f, 0x00112233u}, {5.0e16f, 0xFF112233u}};
  const u32 table = Table(0, {0xC8112233u});
  // Every case in every place of a pass of four, and a remainder.
  std::vector<ParticleFields> ps(4 * std::size(cases) + 3);
  // Nine cases and four lanes share no factor, and neither do 5 and 9, so the first 36 records
  // pair each case with each lane exactly once. The last three go through the scalar path.
  for (size_t i = 0; i < ps.size(); ++i) ps[i].colourFactor = cases[(i * 5) % std::size(cases)].factor;
  const u32 ring = Ring(ps);
  ParticleSystem::ApplyLifetimeTables(ring, static_cast<s32>(ps.size()), table, 0, 0, 0, 0, 0, 1.0f, 0.5f);
  const std::vector<ParticleFields> got = Read(ring, ps.size());
  for (size_t i = 0; i < ps.size(); ++i) {
    EXPECT_EQ(got[i].colour, cases[(i * 5) % std::size(cases)].want) << "record " << i;
  }
}

// Both modes are negated comparisons, so a NaN argument turns the mode on, and a variance equal to
// the threshold already scales.
TEST_F(LifetimeTablesTest, ModesAreChosenFromTheCallsArguments) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const u32 colour = Table(0, {0xC8112233u});
  const u32 first = Table(0, {std::bit_cast<u32>(10.0f)});
  struct Case {
    const char* name;
    f32 variance, scale, colour_factor;
    u32 want_colour;
    f32 want_first, want_second;
  };
  // The particle's own factors: colour 0.5, size 0.9; default second size 3.
  const Case cases[] = {
      {"factor exactly 1 keeps the entry", 0.0f, 1.0f, 1.0f, 0xC8112233u, 10.0f, 3.0f},
      {"any other factor fades", 0.0f, 1.0f, 0.99f, 0x64112233u, 10.0f, 3.0f},
      {"a factor not a number fades", 0.0f, 1.0f, nan, 0x64112233u, 10.0f, 3.0f},
      {"variance at the threshold scales", 1.0e-6f, 1.0f, 1.0f, 0xC8112233u, 9.0f, 2.7f},
      {"size scale other than 1 scales", 0.0f, 1.5f, 1.0f, 0xC8112233u, 9.0f, 2.7f},
      {"a variance not a number scales", nan, 1.0f, 1.0f, 0xC8112233u, 9.0f, 2.7f},
  };
  for (const Case& c : cases) {
    ParticleFields p;
    p.colourFactor = 0.5f;
    p.sizeFactor = 0.9f;
    const u32 ring = Ring({p});
    // The first default of 7 must not appear in any result, because the first table is bound and
    // supplies 10.
    ParticleSystem::ApplyLifetimeTables(ring, 1, colour, first, 0, 7.0f, 3.0f, c.variance, c.scale, c.colour_factor);
    const ParticleFields got = Read(ring, 1)[0];
    EXPECT_EQ(got.colour, c.want_colour) << c.name;
    // The expected sizes are recomputed in single precision, with the table's wanted value used
    // only to tell scaled from unscaled; a decimal literal such as 2.7f might differ from 3.0f *
    // 0.9f in its last bit.
    EXPECT_EQ(got.firstSize, 10.0f * (c.want_first == 10.0f ? 1.0f : 0.9f)) << c.name;
    EXPECT_EQ(got.secondSize, c.want_second == 3.0f ? 3.0f : 3.0f * 0.9f) << c.name;
  }
}

TEST_F(LifetimeTablesTest, ShiftsSelectEntries) {
  struct Case {
    u32 header;
    s16 age;
    u32 want;
  };
  // Six bits of the header count: 0x108 acts as 8, so age 300 reads entry 1. Header 40 reads entry
  // 0, whereas five bits would make it 8 and age 1000 would read entry 3.
  const Case cases[] = {{0, 2, 2},       {8, 255, 0}, {8, 256, 1},     {8, 511, 1},
                        {0x108, 300, 1}, {32, 3, 0},  {63, 0x7FFF, 0}, {40, 1000, 0}};
  std::vector<u32> entries;
  for (u32 k = 0; k < 8; ++k) entries.push_back(k);
  // 0x8000 entries hold every non-negative 16-bit age even at shift 0, so the clamp cannot hide a
  // wrong shift; a stray index past the first eight reads 7.
  entries.resize(0x8000, 7);
  for (const Case& c : cases) {
    const u32 table = Table(c.header, entries);
    ParticleFields p;
    p.age = c.age;
    const u32 ring = Ring({p});
    ParticleSystem::ApplyLifetimeTables(ring, 1, table, 0, 0, 0, 0, 0, 1.0f, 1.0f);
    EXPECT_EQ(Read(ring, 1)[0].colour, c.want) << "header " << c.header << " age " << c.age;
  }
}

TEST_F(LifetimeTablesTest, MissingTablesLeaveTheirFields) {
  ParticleFields p;
  p.colour = 0x01020304u;
  p.firstSize = 11.0f;
  p.secondSize = 12.0f;
  p.sizeFactor = 2.0f;
  const u32 ring = Ring({p, p});
  // No table is bound, so the call returns before writing, although its arguments ask for fading
  // and scaling. The later calls reuse this ring and build on what is left in it.
  ParticleSystem::ApplyLifetimeTables(ring, 2, 0, 0, 0, 3.0f, 3.0f, 0.5f, 1.0f, 0.5f);
  EXPECT_EQ(Read(ring, 2)[1].colour, 0x01020304u);
  EXPECT_EQ(Read(ring, 2)[1].firstSize, 11.0f);
  ParticleSystem::ApplyLifetimeTables(ring, 2, Table(0, {0xAABBCCDDu}), 0, 0, 3.0f, 3.0f, 0.5f, 1.0f, 1.0f);
  EXPECT_EQ(Read(ring, 2)[1].colour, 0xAABBCCDDu);
  EXPECT_EQ(Read(ring, 2)[1].firstSize, 11.0f) << "only the colour table: sizes keep their spawn values";
  EXPECT_EQ(Read(ring, 2)[1].secondSize, 12.0f);
  ParticleSystem::ApplyLifetimeTables(ring, 2, 0, Table(0, {std::bit_cast<u32>(1.0f)}), 0, 7.0f, 3.0f, 0.5f, 1.0f,
                                      1.0f);
  EXPECT_EQ(Read(ring, 2)[1].secondSize, 6.0f) << "default second size times the size factor";
}

TEST_F(LifetimeTablesTest, AgesPastTheEndReadTheLastEntryInsideTheAllocation) {
  orv::testing::ScopedLogCapture log;
  // A table of three entries at the very end of its allocation; the ages
  // index far past it, and negative ages (written unsigned) below it.
  const u32 table = Table(0, {0x10u, 0x20u, 0x30u});
  // Age 900 sends the first four records through the clamped pass; the two negative ages fall to
  // the remainder loop.
  std::vector<ParticleFields> ps(6);
  const s16 ages[] = {0, 2, 3, 900, -1, static_cast<s16>(0x8000)};
  for (size_t i = 0; i < ps.size(); ++i) ps[i].age = ages[i];
  const u32 ring = Ring(ps);
  ParticleSystem::ApplyLifetimeTables(ring, 6, table, 0, 0, 0, 0, 0, 1.0f, 1.0f);
  // The repeat clamps again but must not log again; the count below also needs the flag to be
  // clear when the test starts.
  ParticleSystem::ApplyLifetimeTables(ring, 6, table, 0, 0, 0, 0, 0, 1.0f, 1.0f);
  const std::vector<ParticleFields> got = Read(ring, 6);
  const u32 want[] = {0x10u, 0x30u, 0x30u, 0x30u, 0x10u, 0x10u};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i].colour, want[i]) << "age " << ages[i];
  int told = 0;
  for (const std::string& m : log.Messages()) told += m.find("clamped") != std::string::npos;
  EXPECT_EQ(told, 1) << "the clamp is told once";
}

TEST_F(LifetimeTablesTest, AFourRecordPassUpToTheLastAgeReadsUnclampedAndOnePastIsClamped) {
  orv::testing::ScopedLogCapture log;
  // Shift 1 over three entries: ages up to 5 lie inside, 6 does not.
  const u32 table = Table(1, {0x10u, 0x20u, 0x30u});
  std::vector<ParticleFields> ps(8);
  const s16 ages[] = {5, 4, 1, 0, 6, 5, 2, 3};
  for (size_t i = 0; i < ps.size(); ++i) ps[i].age = ages[i];
  const u32 ring = Ring(ps);
  // The largest age inside is ((2 + 1) << 1) - 1 = 5, so this pass of four just qualifies for the
  // unclamped path.
  ParticleSystem::ApplyLifetimeTables(ring, 4, table, 0, 0, 0, 0, 0, 1.0f, 1.0f);
  EXPECT_FALSE(log.Contains("clamped")) << "every age of the first pass lies inside";
  // Age 6 gives index 3 and is clamped to 2. It moves its whole pass to the clamped path, where 5,
  // 2 and 3 still read their usual entries.
  ParticleSystem::ApplyLifetimeTables(ring, 8, table, 0, 0, 0, 0, 0, 1.0f, 1.0f);
  EXPECT_TRUE(log.Contains("clamped"));
  const std::vector<ParticleFields> got = Read(ring, 8);
  const u32 want[] = {0x30u, 0x30u, 0x10u, 0x10u, 0x30u, 0x30u, 0x20u, 0x20u};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i].colour, want[i]) << "age " << ages[i];
}

TEST_F(LifetimeTablesTest, ATableNoAllocationHoldsIsNotRead) {
  orv::testing::ScopedLogCapture log;
  ParticleFields p;
  p.colour = 0x01020304u;
  const u32 ring = Ring({p});
  // The address must lie in no allocation. Bind then refuses the only table, and the call returns
  // without touching the record.
  ParticleSystem::ApplyLifetimeTables(ring, 1, 0x7F000000u, 0, 0, 0, 0, 0, 1.0f, 1.0f);
  EXPECT_EQ(Read(ring, 1)[0].colour, 0x01020304u);
  EXPECT_TRUE(log.Contains("outside any allocation"));
}

}  // namespace

namespace {

// The pass built for the CPU this runs on and the one built for any CPU
// store the same words: every table set and mode, native copies and not,
// runs of every length to a few hundred, ages inside and outside the tables.
TEST_F(LifetimeTablesTest, TheBaselinePassStoresWhatTheFasterBuildStores) {
  std::mt19937 rng(2128);
  std::vector<u32> colour_entries, first_entries, second_entries;
  for (u32 k = 0; k < 40; ++k) colour_entries.push_back(rng());
  for (u32 k = 0; k < 300; ++k) first_entries.push_back(std::bit_cast<u32>(static_cast<f32>(rng() % 5000) * 0.01f));
  for (u32 k = 0; k < 9; ++k) second_entries.push_back(std::bit_cast<u32>(-static_cast<f32>(k) * 1.5f));
  // Ages up to 1023 fit these tables: the indices reach 31 of 40, 255 of 300 and 7 of 9. At the
  // shared shift of 3 the colours end at age 319 and the second sizes at 71, so many ages clamp
  // there.
  const u32 colour = Table(5, colour_entries), first = Table(0x102, first_entries), second = Table(7, second_entries);
  const u32 shared_colour = Table(3, colour_entries), shared_first = Table(3, first_entries);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  std::uniform_real_distribution<f32> factor(-2.0f, 300.0f);
  const Call modes[] = {{false, false, false},
                        {false, false, false, 3.0f, 5.0f, 0.0f, 1.0f, 0.75f},
                        {false, false, false, 3.0f, 5.0f, 0.5f, 1.0f, 1.0f},
                        {false, false, false, 2.0f, -1.0f, 0.0f, 2.0f, nan}};
  for (const bool one_shift : {false, true}) {
    for (u32 set = 1; set < 8; ++set) {
      for (const Call& c : modes) {
        // 8 is too short to copy any table, 13 repays only the nine second sizes, and 300 is the
        // first length to cover the 300 first sizes at shift 2.
        for (const int count : {8, 13, 64, 77, 300}) {
          std::vector<ParticleFields> ps(static_cast<size_t>(count));
          for (size_t i = 0; i < ps.size(); ++i) {
            // Mostly inside the tables, some runs past their ends or below 0.
            const bool outside = (i / 8) % 5 == 3 && rng() % 3 == 0;
            // The cast keeps the low 16 bits of the random word, so outside ages span the whole
            // signed range. They start at record 24, which only the longer runs reach.
            ps[i].age = static_cast<s16>(outside ? rng() : rng() % 1024);
            ps[i].sizeFactor = factor(rng);
            ps[i].colourFactor = i % 17 == 0 ? nan : factor(rng) / 100.0f;
            ps[i].colour = rng();
          }
          const u32 tables[3] = {(set & 4) != 0 ? (one_shift ? shared_colour : colour) : 0u,
                                 (set & 2) != 0 ? (one_shift ? shared_first : first) : 0u,
                                 (set & 1) != 0 ? (one_shift ? Table(3, second_entries) : second) : 0u};
          std::vector<std::vector<u8>> got;
          // Each turn gets its own ring from the same records, because the pass writes in place.
          // On a CPU without the needed instructions both turns take the baseline pass.
          for (const bool baseline : {false, true}) {
            ParticleSystem::UseBaselinePassForTesting(baseline);
            const u32 ring = Ring(ps);
            ParticleSystem::ApplyLifetimeTables(ring, count, tables[0], tables[1], tables[2], c.default_first,
                                                c.default_second, c.variance, c.size_scale, c.colour_factor);
            // Whole records are kept as raw bytes, so the comparison also covers NaN bit patterns
            // and fields neither pass should write.
            got.emplace_back(Translate<u8>(ring), Translate<u8>(ring) + 80 * ps.size());
          }
          // The switch is global to the process, so it is put back before the check and before
          // other tests run.
          ParticleSystem::UseBaselinePassForTesting(false);
          EXPECT_TRUE(got[0] == got[1]) << "one shift " << one_shift << " set " << set << " factor " << c.colour_factor
                                        << " variance " << c.variance << " count " << count;
        }
      }
    }
  }
}

}  // namespace

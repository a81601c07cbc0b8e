// The node passes' lane kernels against their plain forms, bit for bit,
// over ordinary transforms and the values where rounding or ordering shows:
// signed zeros, tiny and huge entries, infinities, NaNs with payloads and
// singular matrices.
#include "port/game/render/instance/guest_matrix_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Words = std::array<u8, 64>;

Words ToGuest(const std::array<f32, 16>& values) {
  guest_matrix::Matrix m;
  for (u32 i = 0; i < 16; ++i) m.m[i / 4][i % 4] = values[i];
  Words out;
  guest_matrix::Store(out.data(), m);
  return out;
}

f32 Payload(u32 bits) { return std::bit_cast<f32>(0x7FC00000u | bits); }

std::vector<std::array<f32, 16>> Cases() {
  const f32 inf = std::numeric_limits<f32>::infinity();
  const f32 tiny = std::numeric_limits<f32>::denorm_min();
  const f32 huge = std::numeric_limits<f32>::max();
  std::vector<std::array<f32, 16>> cases = {
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      // A rotation about z with a scale and a translation.
      {0.8f, 0.6f, 0, 0, -1.2f, 1.6f, 0, 0, 0, 0, 3, 0, 10.5f, -4.25f, 0.125f, 1},
      {-0.0f, 0, -0.0f, 0, 0, -0.0f, 0, 0, 0, 0, -0.0f, 0, -0.0f, -0.0f, 0, 1},
      {tiny, 0, 0, 0, 0, tiny, 0, 0, 0, 0, tiny, 0, 1, 2, 3, 1},
      {huge, huge, 0, 0, -huge, huge, 0, 0, 0, 0, huge, 0, huge, -huge, 1, 1},
      {inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, -inf, 0, 0, inf, 0, 1},
      {Payload(1), 0, 0, 0, 0, Payload(2), 0, 0, 0, 0, 1, 0, Payload(3), 0, 0, 1},
      {1, Payload(5), Payload(6), 0, Payload(7), 1, Payload(8), 0, 0, 0, 1, 0, 0, 0, 0, 1},
      // Singular: two equal rows.
      {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 5, 6, 7, 1},
      // Words in the last column that the plain form ignores or keeps.
      {1, 0, 0, Payload(9), 0, 1, 0, inf, 0, 0, 1, -0.0f, 0, 0, 0, 2},
  };
  std::mt19937 random(94);
  std::uniform_real_distribution<f32> value(-100.0f, 100.0f);
  for (u32 n = 0; n < 64; ++n) {
    std::array<f32, 16> m;
    for (f32& v : m) v = value(random);
    cases.push_back(m);
  }
  return cases;
}

bool HasNaN(const std::array<f32, 16>& m) {
  for (const f32 v : m) {
    if (std::isnan(v)) return true;
  }
  return false;
}

// The lane forms by each byte swap; the node passes take the shuffle in
// code compiled for AVX2 where the processor has it.
namespace lanes = guest_matrix::lanes;
struct LaneForm {
  const char* name;
  bool (*multiply)(u8*, const u8*, const u8*);
  bool (*inverse)(u8*, const u8*);
};
bool MultiplyShifted(u8* out, const u8* a, const u8* b) { return lanes::Multiply<lanes::ShiftSwap>(out, a, b); }
bool InverseShifted(u8* out, const u8* in) { return lanes::CofactorInverse<lanes::ShiftSwap>(out, in); }
bool MultiplyShuffled(u8* out, const u8* a, const u8* b) { return lanes::Multiply<lanes::ShuffleSwap>(out, a, b); }
bool InverseShuffled(u8* out, const u8* in) { return lanes::CofactorInverse<lanes::ShuffleSwap>(out, in); }
[[gnu::target("avx2")]] bool MultiplyShuffledAvx2(u8* out, const u8* a, const u8* b) {
  return lanes::Multiply<lanes::ShuffleSwap>(out, a, b);
}
[[gnu::target("avx2")]] bool InverseShuffledAvx2(u8* out, const u8* in) {
  return lanes::CofactorInverse<lanes::ShuffleSwap>(out, in);
}

std::vector<LaneForm> LaneForms() {
  std::vector<LaneForm> forms = {{"shifts", MultiplyShifted, InverseShifted},
                                 {"shuffle", MultiplyShuffled, InverseShuffled}};
  if (__builtin_cpu_supports("avx2")) {
    forms.push_back({"shuffle for AVX2", MultiplyShuffledAvx2, InverseShuffledAvx2});
  }
  return forms;
}

// Every case through the plain form and each lane form; the lanes do the
// work unless an input holds a NaN.
TEST(GuestMatrixKernelsTest, LaneFormsGiveThePlainFormsBits) {
  const auto cases = Cases();
  for (const LaneForm& form : LaneForms()) {
    SCOPED_TRACE(form.name);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Words a = ToGuest(cases[i]);
      const guest_matrix::Matrix plain_a = guest_matrix::Load(a.data());

      Words plain;
      guest_matrix::Store(plain.data(), guest_matrix::CofactorInverse(plain_a));
      Words lane;
      EXPECT_EQ(form.inverse(lane.data(), a.data()), !HasNaN(cases[i])) << "case " << i;
      EXPECT_EQ(lane, plain) << "inverse of case " << i;

      for (size_t j = 0; j < cases.size(); j += 3) {
        const Words b = ToGuest(cases[j]);
        guest_matrix::Store(plain.data(), guest_matrix::Multiply(plain_a, guest_matrix::Load(b.data())));
        EXPECT_EQ(form.multiply(lane.data(), a.data(), b.data()), !HasNaN(cases[i]) && !HasNaN(cases[j]));
        EXPECT_EQ(lane, plain) << "case " << i << " times case " << j;
      }
    }
  }
}

TEST(GuestMatrixKernelsTest, LaneFormsMayWriteOverTheirInputs) {
  const auto cases = Cases();
  const Words a = ToGuest(cases[1]);
  const Words b = ToGuest(cases[4]);
  for (const LaneForm& form : LaneForms()) {
    SCOPED_TRACE(form.name);
    Words expected;
    form.multiply(expected.data(), a.data(), b.data());
    Words over_a = a;
    form.multiply(over_a.data(), over_a.data(), b.data());
    EXPECT_EQ(over_a, expected);
    Words over_b = b;
    form.multiply(over_b.data(), a.data(), over_b.data());
    EXPECT_EQ(over_b, expected);

    form.inverse(expected.data(), a.data());
    Words in_place = a;
    form.inverse(in_place.data(), in_place.data());
    EXPECT_EQ(in_place, expected);
  }
}

}  // namespace

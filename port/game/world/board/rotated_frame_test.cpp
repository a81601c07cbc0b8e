#include "port/game/world/board/rotated_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "port/game/world/objects/object_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr u32 kMatrix = 64;
constexpr u32 kBlock = 16 * kMatrix;

class RotatedFrameTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    block_ = image_.Reserve(kBlock + 16 * 32 + kMatrix, 16);
    SetIdentityRow({0.0f, 0.0f, 0.0f, 1.0f});
  }
  static void SetIdentityRow(const std::array<f32, 4>& row) {
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(kIdentityMatrix + 48 + 4 * i, row[i]);
    }
  }
  u32 At(u32 index) const { return block_ + kMatrix * index; }
  static void WriteMatrix(u32 at, const std::array<f32, 16>& m) {
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(at + 4 * i, m[i]);
    }
  }
  std::string Block() const {
    std::string s(kBlock, '\0');
    tol::memory::Read(s.data(), block_, kBlock);
    return s;
  }
  // The kept form against the plain one at the same addresses, from the
  // same bytes (the outputs scribbled first): the whole block after each.
  void ExpectSame(const GuestVector4& q, u32 out, u32 rotation, u32 node, const std::string& name) {
    tol::memory::Fill(out, 0x5A, kMatrix);
    tol::memory::Fill(rotation, 0xA5, kMatrix);
    const std::string before = Block();
    RotatedNodeFramePlain(out, rotation, q, node);
    const std::string plain = Block();
    tol::memory::Write(block_, before.data(), kBlock);
    RotatedNodeFrame(out, rotation, q, node);
    EXPECT_TRUE(Block() == plain) << name;
  }
  orv::testing::ImageBuilder image_;
  u32 block_ = 0;
};

// Each case runs twice (the second answered from the kept product), then
// again after one input changed by a bit: the kept form's bytes are the
// plain form's every time.
TEST_F(RotatedFrameTest, KeptProductsGiveThePlainBytes) {
  const std::array<GuestVector4, 7> rotations{{{0, 0, 0, 1},
                                               {0.5f, -0.5f, 0.5f, 0.5f},
                                               {0.1f, 0.2f, 0.3f, 0.9f},
                                               {1e-40f, -0.0f, 0, 1},
                                               {kNaN, 0, 0, 1},
                                               {kInf, 1, 0, 0},
                                               {3.0f, -2.0f, 7.0f, 0.25f}}};
  std::array<std::array<f32, 16>, 5> nodes{{
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 3.5f, -2.25f, 0.75f, 1},
      {1e-41f, 1e-39f, -1e-45f, 0, 1, 1e30f, 0, 0, 0, 0, 1, 0, 1e-38f, 0, 0, 1},
      {kNaN, 0, 0, 0, 0, kInf, 0, 0, 0, 0, -kInf, 0, 0, 0, 0, 1},
      {},
  }};
  std::mt19937 random(11);
  std::uniform_real_distribution<f32> unit(-4.0f, 4.0f);
  for (f32& v : nodes[4]) {
    v = unit(random);
  }
  // Aligned and apart, then the slot's neighbour (another node in the same
  // kept slot), then places the kept form leaves to the plain one.
  struct Place {
    const char* name;
    u32 out, rotation, node;
  };
  const std::array<Place, 4> places{{{"apart", At(0), At(1), At(2)},
                                     {"same slot", At(3), At(4), At(2) + 16 * 32},
                                     {"off the boundary", At(5) + 4, At(6), At(7)},
                                     {"overlapping", At(8), At(8) + 32, At(10)}}};
  for (const Place& p : places) {
    for (u32 ni = 0; ni < nodes.size(); ++ni) {
      for (u32 qi = 0; qi < rotations.size(); ++qi) {
        const std::string name = fmt::format("{} node {} rotation {}", p.name, ni, qi);
        WriteMatrix(p.node, nodes[ni]);
        ExpectSame(rotations[qi], p.out, p.rotation, p.node, name);
        ExpectSame(rotations[qi], p.out, p.rotation, p.node, name + " again");
        // One bit of each input changed in turn.
        Store<u32>(p.node + 20, Load<u32>(p.node + 20) ^ 1u);
        ExpectSame(rotations[qi], p.out, p.rotation, p.node, name + ", node changed");
        GuestVector4 q = rotations[qi];
        q.z = std::bit_cast<f32>(std::bit_cast<u32>(f32{q.z}) ^ 0x00400000u);
        ExpectSame(q, p.out, p.rotation, p.node, name + ", rotation changed");
        SetIdentityRow({0.0f, 0.0f, 0.5f, 1.0f});
        ExpectSame(q, p.out, p.rotation, p.node, name + ", identity row changed");
        SetIdentityRow({0.0f, 0.0f, 0.0f, 1.0f});
      }
    }
  }
}

// The rows kept by place against the rows worked out each time, for the
// beam segments' frames and the end effects' frames: the answer and every
// bit of the rows (and rows left untouched on no answer), over vectors
// without length, along z, not finite, tiny, huge and random, each asked
// three times between the others for places that share kept slots (so
// they are replaced and found), and vectors a lane apart asked in turn.
using KeptRowsFunction = bool (*)(u32, const GuestVector4&, GuestVector4*);
using PlainRowsFunction = bool (*)(const GuestVector4&, GuestVector4*);
void ExpectKeptRowsArePlain(KeptRowsFunction kept_rows, PlainRowsFunction plain_rows, const char* name) {
  std::vector<GuestVector4> vectors{{0, 1, 0, 0},          {1, 0, 0, 0},          {0.6f, -0.8f, 0, 0},
                                    {0, 0, 1, 0},          {0, 0, -3, 0},         {0, 0, 0, 0},
                                    {kNaN, 1, 0, 0},       {kInf, 0, 0, 0},       {1e-30f, 1e-30f, 0, 0},
                                    {1e20f, -3e19f, 1, 0}, {-0.0f, 1e-40f, 0, 1}, {0.3f, 0.4f, 5.0f, 9.0f},
                                    {0.3f, 0.4f, 5.0f, -9.0f}};
  std::mt19937 random(5);
  std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
  for (u32 i = 0; i < 200; ++i) {
    vectors.push_back({unit(random), unit(random), unit(random) * 0.25f, 0.0f});
  }
  u32 answered = 0;
  for (u32 round = 0; round < 3; ++round) {
    for (u32 i = 0; i < vectors.size(); ++i) {
      const GuestVector4& d = vectors[(i * 7 + round) % vectors.size()];
      GuestVector4 plain[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
      GuestVector4 kept[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
      const bool a = plain_rows(d, plain);
      const bool b = kept_rows(64 * (i % 80), d, kept);
      ASSERT_EQ(b, a) << name << " vector " << i << " round " << round;
      ASSERT_EQ(std::memcmp(kept, plain, sizeof(plain)), 0) << name << " vector " << i << " round " << round;
      answered += a ? 1 : 0;
    }
  }
  EXPECT_GT(answered, 3 * 200u) << name << ": most vectors have a frame";
  const GuestVector4 near[4] = {{0.6f, -0.8f, 0, 0}, {0.6f, -0.8f, 0.5f, 0}, {0.6f, 0.8f, 0.5f, 0}, {0.6f, -0.8f, 0, 0}};
  for (u32 i = 0; i < 8; ++i) {
    GuestVector4 plain[3]{};
    GuestVector4 kept[3]{};
    ASSERT_EQ(kept_rows(0x1000, near[i % 4], kept), plain_rows(near[i % 4], plain)) << name;
    ASSERT_EQ(std::memcmp(kept, plain, sizeof(plain)), 0) << name << " near vector " << i % 4;
  }
}

TEST(KeptRowsTest, KeptRowsGiveThePlainBits) {
  ExpectKeptRowsArePlain(BeamSegmentRows, BeamSegmentRowsPlain, "segment rows");
  ExpectKeptRowsArePlain(EndEffectRows, EndEffectRowsPlain, "end effect rows");
}

}  // namespace

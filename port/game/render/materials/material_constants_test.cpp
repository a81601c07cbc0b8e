/*
 * Builds small guest-memory scenes and checks what the vertex-constant walk writes to the device
 * and when a material counts as having an active colour. The walk's tests share one fixture: it
 * lays out device, matrices, camera and drawn instance, fills the registers with a marker, runs a
 * code table and compares registers and dirty mask. Expected blocks are built by the same number
 * formulas that fill the inputs, so a wrong row, matrix or entry shows in the value itself. The
 * colour test needs no device and builds a bare material for each case.
 */
#include "port/game/render/materials/material_constants.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"

namespace {

using material_test::Device;
using Reg = std::array<f32, 4>;
// Marker that Clear puts in the registers; no expected block contains it, so a register still
// holding it was not written.
constexpr f32 kUntouched = -7.0f;

// Expected rows of cache matrix k: element (i, c) is 100k + 4i + c, so row 1 of Matrix(7) is
// 704..707. The scale stands for a product with a multiple of the identity.
std::vector<Reg> Matrix(u32 k, f32 column_scale = 1.0f) {
  std::vector<Reg> rows;
  for (u32 i = 0; i < 4; ++i) {
    rows.push_back({});
    for (u32 c = 0; c < 4; ++c) {
      rows.back()[c] = static_cast<f32>(100 * k + 4 * i + c) * column_scale;
    }
  }
  return rows;
}
std::vector<Reg> Untouched(u32 n) { return std::vector<Reg>(n, Reg{kUntouched, kUntouched, kUntouched, kUntouched}); }
std::vector<Reg> Zeros(u32 n) { return std::vector<Reg>(n, Reg{}); }
// Rows 0 and 1 of transform entry e.
std::vector<Reg> Entry(u32 e) {
  std::vector<Reg> rows;
  for (u32 v = 0; v < 2; ++v) {
    rows.push_back({});
    for (u32 c = 0; c < 4; ++c) {
      // Must stay the formula SetUp stores: Entry(2) is 1200..1203, then 1210..1213. An entry's
      // third row is left out because a transform code takes two registers.
      rows.back()[c] = static_cast<f32>(1000 + 100 * e + 10 * v + c);
    }
  }
  return rows;
}
std::vector<Reg> Join(std::initializer_list<std::vector<Reg>> parts) {
  std::vector<Reg> all;
  for (const auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
  }
  return all;
}

// A device, the cache's matrices, a drawing camera at (1, 2, 3), shadow
// slice k's texture matrix (k + 1) times the identity and a drawn instance
// with three transform entries.
class SetVertexTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    material_test::MakeDevice(image_);
    material_test::FillTransformCache();
    camera_ = image_.Reserve(304, 16);
    *Translate<CameraBase>(camera_) = CameraBase{};
    CameraBase& c = *Translate<CameraBase>(camera_);
    c.viewDirty = 0;
    c.projectionDirty = 0;
    c.eye[0] = 1.0f;
    c.eye[1] = 2.0f;
    c.eye[2] = 3.0f;
    // Differs from 1 on purpose: the eye's register is expected as (1, 2, 3, 1), so copying this
    // fourth component would fail.
    c.eye[3] = 9.0f;
    OverrideCamera() = camera_;
    for (u32 s = 0; s < ShadowMap::kSliceCount; ++s) {
      for (u32 i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal. The last one is scaled too, so world times
        // slice s is the world matrix with all its columns times s + 1.
        GlobalShadowMap().textureMatrices[s].m[i] = i % 5 == 0 ? static_cast<f32>(s + 1) : 0.0f;
      }
    }
    const u32 resource = image_.Reserve(sizeof(RenderResource), 16);
    *Translate<RenderResource>(resource) = RenderResource{};
    // Has to agree with the three entries stored below; it is the bound that makes selection byte
    // 7 a slot past the entries.
    Translate<RenderResource>(resource)->uvTransformCount = 3;
    instance_ = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance_) = RenderInstance{};
    RenderInstance::At(instance_).definition = resource;
    const u32 entries = image_.Reserve(48 * 3, 16);
    for (u32 e = 0; e < 3; ++e) {
      for (u32 w = 0; w < 12; ++w) {
        // Twelve floats in rows of four: entry 2, word 5 is 1000 + 200 + 10 + 1 = 1211.
        Store<f32>(entries + 48 * e + 4 * w, static_cast<f32>(1000 + 100 * e + 10 * (w / 4) + w % 4));
      }
    }
    RenderInstance::At(instance_).rotationScale = entries;
    CurrentDrawObject() = instance_;
    // The first word holds the bytes for codes 5 to 8: 255 names no entry, 2 is the last entry, 7
    // lies past the three, and 0 is the first.
    selection_ = image_.Words({0xFF020700, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    material_ = image_.Reserve(kMeshPartSize, 16);
  }
  void TearDown() override {
    // Both globals hold addresses from this test's image, so they are reset before the base class
    // tears down.
    CurrentDrawObject() = 0;
    OverrideCamera() = 0;
    GuestTest::TearDown();
  }
  void Clear() {
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        Device().vertexConstants[r][c] = kUntouched;
      }
    }
    // Reset with the registers, so that the mask read after a run holds that run's bits alone.
    Device().vertexConstantDirty = 0;
  }
  void Run(std::initializer_list<u32> codes, u32 extra = 0) {
    std::vector<u32> words(codes);
    words.push_back(74);  // the kept lists' end
    const u32 table = image_.Reserve(4 * static_cast<u32>(words.size()), 4);
    for (u32 i = 0; i < words.size(); ++i) {
      Store<u32>(table + 4 * i, words[i]);
    }
    MaterialConstants::SetVertex(material_, table, selection_, extra, 0);
  }
  Reg Register(u32 r) {
    Reg v;
    for (u32 c = 0; c < 4; ++c) {
      v[c] = Device().vertexConstants[r][c];
    }
    return v;
  }

  orv::testing::ImageBuilder image_;
  u32 camera_ = 0;
  u32 instance_ = 0;
  u32 selection_ = 0;
  u32 material_ = 0;
};

TEST_F(SetVertexTest, TablesFillRegistersFromZeroAndMarkTheirGroups) {
  struct Case {
    const char* name;
    std::vector<u32> codes;
    bool drawn_instance;
    std::vector<Reg> registers;  // from register 0; the next one untouched
    // The top bit is group 0 and a group is four registers: nine registers reach groups 0 to 2,
    // which gives 0xE000000000000000.
    u64 dirty;
  };
  // A transform code whose entry is missing still uses up its two registers and marks their group,
  // which is why Entry(2) starts at register 2 after slot 255. The empty table's last group comes
  // before its first, and that range means all 64 groups.
  const std::vector<Case> cases = {
      {"combined first, then world", {0, 1}, true, Join({Matrix(7), Matrix(1)}), 0xC000000000000000ull},
      {"without 0 the world starts at 0", {1}, true, Matrix(1), 0x8000000000000000ull},
      {"world, view, eye; a late 0 ends it",
       {1, 3, 18, 0},
       true,
       Join({Matrix(1), Matrix(4), {{1, 2, 3, 1}}}),
       0xE000000000000000ull},
      {"code 16: three slices", {16}, true, Join({Matrix(1, 1), Matrix(1, 2), Matrix(1, 3)}), 0xE000000000000000ull},
      {"projection, view and transposed inverse", {4, 21}, true, Join({Matrix(5), Matrix(3)}), 0xC000000000000000ull},
      {"3 after 4 ends the table", {4, 3}, true, Matrix(5), 0x8000000000000000ull},
      {"an empty table marks every group", {}, true, {}, ~0ull},
      {"slots 255 and 2", {5, 6}, true, Join({Untouched(2), Entry(2)}), 0x8000000000000000ull},
      {"a slot past the entries", {7}, true, Untouched(2), 0x8000000000000000ull},
      {"no drawn instance", {6}, false, Untouched(2), 0x8000000000000000ull},
      {"extra codes without an extra object", {31, 32, 33, 34}, true, Zeros(7), 0xC000000000000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    CurrentDrawObject() = c.drawn_instance ? instance_ : 0u;
    std::vector<u32> words = c.codes;
    words.push_back(74);
    const u32 table = image_.Reserve(4 * static_cast<u32>(words.size()), 4);
    for (u32 i = 0; i < words.size(); ++i) {
      Store<u32>(table + 4 * i, words[i]);
    }
    MaterialConstants::SetVertex(material_, table, selection_, 0, 0);
    for (u32 r = 0; r < c.registers.size(); ++r) {
      EXPECT_EQ(Register(r), c.registers[r]) << "register " << r;
    }
    // Catches a walk that went on past the word that should have ended it; the dirty mask alone
    // would not, as it only tells groups of four.
    EXPECT_EQ(Register(static_cast<u32>(c.registers.size())), Untouched(1)[0]) << "the register after";
    EXPECT_EQ(Device().vertexConstantDirty.value(), c.dirty);
  }
}

TEST_F(SetVertexTest, TheEyeInObjectSpaceAndTheInverseView) {
  TransformCache& cache = GlobalTransformCache();
  // Inverse world: a translation by (10, 20, 30); view: a scale by 2 and a
  // translation by (1, 1, 1).
  for (u32 i = 0; i < 16; ++i) {
    cache.inverseWorld.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Element 15 stays 1, so the view remains affine. Its inverse scales by 0.5 and moves by -1 x
    // 0.5 = -0.5, the values expected in registers 0 to 3.
    cache.view.m[i] = i % 5 == 0 ? (i == 15 ? 1.0f : 2.0f) : 0.0f;
  }
  cache.inverseWorld.m[12] = 10.0f;
  cache.inverseWorld.m[13] = 20.0f;
  cache.inverseWorld.m[14] = 30.0f;
  cache.view.m[12] = cache.view.m[13] = cache.view.m[14] = 1.0f;
  Clear();
  Run({2, 19});
  EXPECT_EQ(Register(0), (Reg{0.5f, 0, 0, 0}));
  EXPECT_EQ(Register(2), (Reg{0, 0, 0.5f, 0}));
  EXPECT_EQ(Register(3), (Reg{-0.5f, -0.5f, -0.5f, 1})) << "the translation row undone";
  // The eye (1, 2, 3) moved by the inverse world's (10, 20, 30).
  EXPECT_EQ(Register(4), (Reg{11, 22, 33, 1}));
}

TEST_F(SetVertexTest, TheExtraObjectsCodes) {
  const u32 settings = image_.Reserve(208, 16);
  Store<f32>(settings + 128, 5.0f);
  // Read as the four bytes 255, 0, 0x33, 0x66 in register order, each multiplied by the colour
  // scale and by the intensity 2 stored at extra + 12.
  Store<u32>(settings + 136, 0xFF003366);
  Store<f32>(settings + 144, 3.0f);
  Store<f32>(settings + 148, 4.0f);
  Store<f32>(settings + 84, 0.0f);  // the quad collapses onto the forward axis
  const u32 extra = image_.Reserve(96, 16);
  Store<f32>(extra + 12, 2.0f);
  Store<f32>(extra + 16, 0.5f);
  Store<u32>(extra + 48, settings);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(extra + 76 + 4 * i, static_cast<f32>(i + 40));
  }
  // A view whose third column is (0, 0, 1): forward is -z.
  for (u32 i = 0; i < 16; ++i) {
    Translate<CameraBase>(camera_)->view[i / 4][i % 4] = i % 5 == 0 ? 1.0f : 0.0f;
  }
  Clear();
  Run({31, 32, 33, 34}, extra);
  // The settings' scales 3 and 4 times the object's own 0.5, then the settings' 5.
  EXPECT_EQ(Register(0), (Reg{1.5f, 2.0f, 5.0f, MaterialConstantImageValues().extraScalesW}));
  const f32 s = MaterialConstantImageValues().colourScale * 2.0f;
  EXPECT_EQ(Register(1), (Reg{255 * s, 0, 0x33 * s, 0x66 * s}));
  EXPECT_EQ(Register(2), (Reg{40, 41, 42, 43}));
  // Code 34 writes four registers, one per corner; with a quad size of 0 they all hold the same
  // point.
  for (u32 r = 3; r < 7; ++r) {
    EXPECT_NEAR(Register(r)[2], -1.0f, 1e-6f) << r;
    EXPECT_EQ(Register(r)[0], 0.0f) << r;
  }
  EXPECT_EQ(Device().vertexConstantDirty.value(), 0xC000000000000000ull);
}

TEST_F(SetVertexTest, ABlockPastTheLastRegisterEndsTheWalk) {
  // 86 slots of three registers: 85 fill registers 0..254.
  std::vector<u32> words(86, 22);
  words.push_back(74);
  const u32 table = image_.Reserve(4 * static_cast<u32>(words.size()), 4);
  for (u32 i = 0; i < words.size(); ++i) {
    Store<u32>(table + 4 * i, words[i]);
  }
  Clear();
  MaterialConstants::SetVertex(material_, table, selection_, 0, 0);
  // Register 254 is in group 63, the last one, so the blocks that fit already account for the full
  // mask below.
  EXPECT_NE(Register(254), Untouched(1)[0]) << "85 blocks fit: registers 0..254";
  EXPECT_EQ(Register(255), Untouched(1)[0]) << "the 86th does not";
  EXPECT_EQ(Device().vertexConstantDirty.value(), ~0ull);
}

class HasActiveColourFixture : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(HasActiveColourFixture, AnswersByTheColourWordTheKindAndTheValues) {
  struct Case {
    const char* name;
    u32 colour;
    // The low four bits are the kind and the bits above them the first parameter: 0x01B is kind 11
    // from parameter 1, 0x013 is kind 3.
    u32 element;
    f32 values[3];
    u32 answer;
  };
  const Case cases[] = {
      {"no colour parameters", 0, 0x01B, {1, 1, 1}, 0},       {"another kind than 11", 1, 0x013, {0, 0, 0}, 1},
      {"all at the threshold", 1, 0x01B, {0, 0, 0}, 0},       {"the third above it", 1, 0x01B, {0, 0, 0.25f}, 1},
      {"values from parameter 2 on", 1, 0x02B, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 material = image_.Reserve(kMeshPartSize, 16);
    for (u32 i = 0; i < kMeshPartSize; i += 4) {
      Store<u32>(material + i, 0);
    }
    const u32 chunk = image_.Reserve(132, 4);
    Store<u32>(chunk, 0);
    Store<f32>(chunk + 4, 0.0f);
    for (u32 k = 0; k < 3; ++k) {
      // Parameter n lies at chunk + 4 + 4n, so value k lands in parameter k + 1.
      Store<f32>(chunk + 8 + 4 * k, c.values[k]);  // parameters 1..3
    }
    // Above the threshold, but only an element starting at parameter 2 reaches it: 0x02B reads 0,
    // 0, 0.5 and answers 1, while 0x01B stops at parameter 3.
    Store<f32>(chunk + 20, 0.5f);  // parameter 4
    Store<u32>(material + mesh_part::kColourParameters, c.colour);
    Store<u32>(material + mesh_part::kTables + 8, image_.Words({c.element}));
    Store<u32>(material + mesh_part::kParameterChunks, chunk);
    EXPECT_EQ(Material::HasActiveColour(material), c.answer);
  }
}

}  // namespace

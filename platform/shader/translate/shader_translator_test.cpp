// Translated shaders linked and drawn on Mesa's software rasterizer: what
// a person would get wrong when placing a vs_3_0/ps_3_0 text on the host
// shows as a wrong pixel.

#include "platform/shader/translate/shader_translator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/host_gl_test_context.h"
#include "platform/shader/translate/host_glsl.h"
#include "platform/shader/translate/host_shader_abi.h"
#include "platform/shader/translate/host_shader_cache_file.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::u8;
using Rgba = std::array<u8, 4>;

// A vertex shader that passes the corners on and writes nothing else.
constexpr char kPassVertex[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";

// Colours are compared as this text, so a failed check prints four decimal numbers; fmt writes a
// u8 as a number, not as a character.
std::string Describe(const Rgba& c) { return fmt::format("({}, {}, {}, {})", c[0], c[1], c[2], c[3]); }

// The tests share one GL context, made before the first of them and deleted after the last,
// because gl_ is static. A typical test translates a vertex and a pixel text through the shader
// cache, links the two GLSL texts, draws one quad and compares single pixels of the target. The
// tests of the cache itself look at its counts, its files and the captured log, and need no
// context.
class ShaderTranslatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    gl_ = HostGlTestContext::Make(&why).release();
    // Make's reason is kept for HaveGl, which reports it from inside each test that wants to draw.
    if (gl_ == nullptr) why_ = why;
  }
  // Deleting a null pointer does nothing, so this also holds for a run in which no context could
  // be made.
  static void TearDownTestSuite() {
    delete gl_;
    gl_ = nullptr;
  }
  // The shader cache belongs to the process, not to the fixture. Forgetting its shaders and counts
  // here lets a test check exact counts, such as one translation, whatever ran before it.
  void SetUp() override {
    ResetHostShaderCacheForTesting();
    SetHostShaderCacheFolder({});
  }
  // Runs even when an ASSERT ended the test body early, so a folder set by the disk test does not
  // reach the next test.
  void TearDown() override { SetHostShaderCacheFolder({}); }

  // The context, or the test fails (CI) or skips with the reason.
  bool HaveGl() {
    if (gl_ != nullptr) return true;
    // The caller skips after this as well, but gtest counts a test with a recorded failure as
    // failed, not as skipped, so a CI run without a context cannot pass unnoticed.
    if (std::getenv("CI") != nullptr) {
      ADD_FAILURE() << "no OpenGL context on the software rasterizer: " << why_;
    } else {
      GTEST_LOG_(INFO) << "skipped: no OpenGL context: " << why_;
    }
    // GTEST_SKIP returns from the function it stands in, so this helper only answers false and
    // each test body does its own skipping.
    return false;
  }

  // Goes through the cache, so asking again for the same text in one test gives the kept shader. A
  // text that does not translate gives an empty string, which callers have to check before
  // linking.
  static std::string Glsl(HostShaderStage stage, std::string_view text) {
    const std::shared_ptr<const HostShader> shader = HostShaderForText(stage, text, "test");
    return shader ? shader->glsl : std::string();
  }

  // Translates both, links them and draws; answers the pixel at (x, y).
  Rgba DrawPair(std::string_view vertex, std::string_view pixel, const HostGlTestContext::Draw& draw, int x = 32,
                int y = 32) {
    const std::string vs = Glsl(HostShaderStage::kVertex, vertex);
    const std::string ps = Glsl(HostShaderStage::kPixel, pixel);
    EXPECT_FALSE(vs.empty()) << vertex;
    EXPECT_FALSE(ps.empty()) << pixel;
    // The EXPECTs above record a failure but do not leave the function, and ASSERT cannot be used
    // in a function that returns a value. The {} answered here reads (0, 0, 0, 0), which matches
    // no expected colour, as those compared with DrawPair's answer have alpha 255.
    if (vs.empty() || ps.empty()) return {};
    // Link and DrawQuad both answer an empty string on success and the error text otherwise, so
    // comparing with "" prints the error.
    const std::string link = gl_->Link(vs, ps);
    EXPECT_EQ(link, "");
    if (!link.empty()) return {};
    EXPECT_EQ(gl_->DrawQuad(draw), "");
    return gl_->Pixel(x, y);
  }

  // The quad covers the whole target, so any pixel may be read; every other field keeps its
  // default until the test sets it.
  static HostGlTestContext::Draw FullDraw() {
    HostGlTestContext::Draw d;
    d.corners = HostGlTestContext::FullTarget();
    return d;
  }

  // A plain pointer, so that TearDownTestSuite decides when the context goes, not the destruction
  // of statics at exit.
  static inline HostGlTestContext* gl_ = nullptr;
  static inline std::string why_;
};

// Registers c0, c1 and c24 hold values a wrong placement would read in
// place of the right ones: 9s where nothing should be read.
TEST_F(ShaderTranslatorTest, ConstantsReadTheRegistersTheConstantTableGivesThem) {
  if (!HaveGl()) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* pixel;
    Rgba expected;
  };
  // The expected bytes are the constants times 255, rounded: 0.25 gives 64, 0.5 gives 128 and 0.75
  // gives 191. In the array case list starts at c0 although k is declared first, so list[1].x is
  // c1.x (0.5, 128) and list[0].y is c0.y (1.0, 255).
  const Case cases[] = {
      // The table packs nothing: b is c1, where glslang alone would put it
      // in c0.y.
      {"two small globals, one register each",
       "float a;\nfloat b;\nfloat4 main() : COLOR0 { return float4(a, b, 0, 1); }\n",
       {64, 128, 0, 255}},
      {"a constant at register(c24) among packed ones",
       "float a;\nfloat4 k : register(c24);\nfloat b;\n"
       "float4 main() : COLOR0 { return float4(a, b, k.z, k.w); }\n",
       {64, 128, 191, 255}},
      {"an array after a named register",
       "float4 k : register(c24);\nfloat4 list[2];\n"
       "float4 main() : COLOR0 { return float4(list[1].x, list[0].y, k.z, 1); }\n",
       {128, 255, 191, 255}},
  };
  HostGlTestContext::Draw draw = FullDraw();
  // The y of c0 is 1.0, not 9, because the array case reads it. It still shows a packed b: read
  // from c0.y, b would give 255 in green where c1.x gives 128.
  draw.pixel_constants[0] = {0.25f, 1.0f, 9, 9};
  draw.pixel_constants[1] = {0.5f, 9, 9, 9};
  draw.pixel_constants[24] = {9, 9, 0.75f, 1.0f};
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DrawPair(kPassVertex, c.pixel, draw)), Describe(c.expected)) << c.name << "\n" << c.pixel;
  }
}

TEST_F(ShaderTranslatorTest, ASamplerSamplesTheTextureUnitOfItsRegister) {
  if (!HaveGl()) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* vertex;
    const char* pixel;
    // The texture unit whose colour the pixel must show.
    int unit;
  };
  // In the second case the read of named is multiplied by zero: it keeps s0 in use without
  // changing the colour. The vertex case expects an offset unit, since vertex samplers are placed
  // from kHostVertexSamplerUnitBase upwards, apart from those of the pixel shader.
  const Case cases[] = {
      {"s3", kPassVertex,
       "sampler2D t : register(s3);\n"
       "float4 main() : COLOR0 { return tex2D(t, float2(0.5, 0.5)); }\n",
       3},
      // A bare sampler takes the lowest register the named ones leave.
      {"a bare sampler after one at s0", kPassVertex,
       "sampler2D named : register(s0);\nsampler2D bare;\n"
       "float4 main() : COLOR0 { return tex2D(bare, float2(0.5, 0.5)) + 0 * tex2D(named, float2(0, 0)); }\n",
       1},
      // The depth restore pass's form: an untyped sampler read by tex2D.
      {"an untyped sampler", kPassVertex,
       "sampler t : register(s6);\nfloat4 main() : COLOR0 { return tex2D(t, float2(0.5, 0.5)); }\n", 6},
      {"a vertex sampler at s1",
       "sampler2D v : register(s1);\n"
       "struct O { float4 p : POSITION; float4 c : COLOR0; };\n"
       "O main(float4 p : POSITION) { O o; o.p = p; o.c = tex2Dlod(v, float4(0.5, 0.5, 0, 0)); return o; }\n",
       "float4 main(float4 c : COLOR0) : COLOR0 { return c; }\n", static_cast<int>(kHostVertexSamplerUnitBase) + 1},
  };
  HostGlTestContext::Draw draw = FullDraw();
  for (u8 unit = 0; unit < draw.unit_colours.size(); ++unit) {
    // Each unit gets its own red and green, so the pixel tells which unit was sampled: unit 1 is
    // (15, 195, 7, 255) and unit 3 is (35, 185, 7, 255). A bare sampler wrongly put at s0 would
    // show (5, 200, 7, 255).
    draw.unit_colours[unit] = {static_cast<u8>(10 * unit + 5), static_cast<u8>(200 - 5 * unit), 7, 255};
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DrawPair(c.vertex, c.pixel, draw)), Describe(draw.unit_colours[static_cast<size_t>(c.unit)]))
        << c.name;
  }
}

// Written in one order and read in the other: placed by semantic, they
// meet; placed by declaration order, the colour would read the texture
// coordinate.
TEST_F(ShaderTranslatorTest, VaryingsLinkBySemanticWhateverTheOrderAndAnUnwrittenOneReadsZero) {
  if (!HaveGl()) GTEST_SKIP();
  // The components differ enough to tell a swapped varying: t is (0.25, 0.5), or 64 and 128, while
  // c.y is 0.75, or 191. Only two components of TEXCOORD1 are written, which the case reading z
  // and w of it depends on.
  constexpr char kVertex[] =
      "struct O { float4 p : POSITION; float2 t : TEXCOORD1; float4 c : COLOR0; float f : FOG; };\n"
      "O main(float4 p : POSITION) {\n"
      "  O o; o.p = p; o.t = float2(0.25, 0.5); o.c = float4(1, 0.75, 0, 1); o.f = 1; return o; }\n";
  struct Case {
    const char* name;
    const char* pixel;
    Rgba expected;
  };
  // The cases that read an unwritten input add it to (0, 0, 0, c.a), so anything but zero in it
  // shows in the colour, while the alpha of 255 proves that COLOR0 still arrived.
  const Case cases[] = {
      {"read in the other order",
       "float4 main(float4 c : COLOR0, float2 t : TEXCOORD1) : COLOR0 { return float4(t.x, c.y, t.y, c.a); }\n",
       {64, 191, 128, 255}},
      {"a usage the host passes no varying for",
       "float4 main(float4 c : COLOR0, float4 n : NORMAL0) : COLOR0 { return n + float4(0, 0, 0, c.a); }\n",
       {0, 0, 0, 255}},
      {"a texture coordinate nothing writes",
       "float4 main(float4 c : COLOR0, float4 none : TEXCOORD5) : COLOR0 { return none + float4(0, 0, 0, c.a); }\n",
       {0, 0, 0, 255}},
      {"the part of a varying the vertex shader leaves",
       "float4 main(float4 t : TEXCOORD1) : COLOR0 { return float4(t.z, t.w, t.x, 1); }\n",
       {0, 0, 64, 255}},
      // Pixel (32, 32) from the upper-left corner.
      {"the pixel's position",
       "float4 main(float2 at : VPOS) : COLOR0 { return float4(at.x / 255.0, at.y / 255.0 * 2.0, 0, 1); }\n",
       {32, 64, 0, 255}},
  };
  // The position case needs whole pixel numbers: 32 gives 32 in red and, doubled, 64 in green. A
  // pixel centre of 32.5 would give 65 in green, so the doubling brings out a half-pixel offset.
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(DrawPair(kVertex, c.pixel, FullDraw())), Describe(c.expected)) << c.name;
  }
}

// The game uploads a matrix a row to a register and its shaders take
// mul(p, M): the frame record moves positions the same way, so a drawn
// quad lands where the record says. Here the record's pixel matrix for a
// 64 by 64 target: pixels (16, 8) to (48, 24).
TEST_F(ShaderTranslatorTest, RowMajorMatricesTimesRowVectorsPutAQuadWhereTheFrameRecordDoes) {
  if (!HaveGl()) GTEST_SKIP();
  constexpr char kVertex[] =
      "float4x4 Transform;\n"
      "float4 main(float4 p : POSITION) : POSITION { return mul(p, Transform); }\n";
  constexpr char kPixel[] = "float4 main() : COLOR0 { return float4(1, 1, 1, 1); }\n";
  HostGlTestContext::Draw draw;
  // Held as a float so that 2 / s is a fraction; with an integer size the division would give 0.
  const float s = HostGlTestContext::kSize;
  // With mul(p, M) each result component is p times a column, so x becomes 2x/64 - 1 and y becomes
  // 1 - 2y/64. Pixel x 16 and 48 go to -0.5 and 0.5, and y 8 and 24 go to 0.75 and 0.25.
  draw.vertex_constants[0] = {2 / s, 0, 0, 0};
  draw.vertex_constants[1] = {0, -2 / s, 0, 0};
  draw.vertex_constants[2] = {0, 0, 1, 0};
  // The translation stands in the last row and is taken in by p.w, which is 1 at each corner. If
  // the matrix were read transposed, -1 and 1 would go into w instead of moving the quad.
  draw.vertex_constants[3] = {-1, 1, 0, 1};
  // The corners are in pixels, y downwards: upper left, upper right, lower left, lower right.
  draw.corners = {{{16, 8, 0.5f, 1}, {48, 8, 0.5f, 1}, {16, 24, 0.5f, 1}, {48, 24, 0.5f, 1}}};
  struct Point {
    int x, y;
    bool drawn;
  };
  // The first three points lie inside, two of them one pixel in from opposite corners. The next
  // four lie just outside the left, right, upper and lower edges. The last catches a quad flipped
  // top to bottom, which would cover rows 40 to 56 and so include row 48.
  const Point points[] = {{17, 9, true},   {47, 23, true}, {30, 16, true},  {15, 16, false},
                          {49, 16, false}, {30, 7, false}, {30, 25, false}, {30, 48, false}};
  // The answered pixel is not needed; the loop reads its points from the target this one draw
  // leaves.
  DrawPair(kVertex, kPixel, draw);
  for (const Point& p : points) {
    EXPECT_EQ(gl_->Pixel(p.x, p.y)[0] == 255, p.drawn) << fmt::format("pixel ({}, {})", p.x, p.y);
  }
}

TEST_F(ShaderTranslatorTest, TheAlphaTestDiscardsWhatFailsTheRuntimesComparison) {
  if (!HaveGl()) GTEST_SKIP();
  // Alpha 128 of 255 against a reference of 128.
  constexpr char kPixel[] = "float4 main() : COLOR0 { return float4(1, 1, 1, 128.0 / 255.0); }\n";
  struct Case {
    const char* name;
    // The comparison code, from 0 (never) to 7 (always), given as a float because it travels in
    // the draw_state vector.
    float code;
    float reference;
    float enabled;
    bool drawn;
  };
  // The alpha stands on the left of the comparison: "less" fails for 128 against 128 and passes
  // against 129. The "off" case carries code 0, which would discard everything if the enable value
  // were not heeded.
  const Case cases[] = {
      {"off", 0, 0, 0, true},          {"never", 0, 128, 1, false},
      {"less", 1, 128, 1, false},      {"less, a higher reference", 1, 129, 1, true},
      {"equal", 2, 128, 1, true},      {"less or equal", 3, 128, 1, true},
      {"greater", 4, 128, 1, false},   {"greater, a lower reference", 4, 127, 1, true},
      {"not equal", 5, 128, 1, false}, {"greater or equal", 6, 128, 1, true},
      {"always", 7, 255, 1, true},
  };
  // The back end compiles the pixel shader for the comparison of a draw
  // with the test on, and the block carries the reference.
  const std::string vs = Glsl(HostShaderStage::kVertex, kPassVertex);
  // Translated once; each case derives its own variant from this text, so the comparison is not
  // part of what the cache keeps.
  const std::string ps = Glsl(HostShaderStage::kPixel, kPixel);
  for (const Case& c : cases) {
    HostGlTestContext::Draw draw = FullDraw();
    // The reference is scaled like the shader's alpha, as a fraction of 255: 128 becomes 128/255,
    // the very value the shader writes, which the equal cases need.
    draw.draw_state = {c.code, c.reference / 255.0f, c.enabled, 0};
    const std::string tested = c.enabled != 0 ? HostPixelGlslWithAlphaTest(ps, static_cast<u32>(c.code)) : ps;
    // ASSERT ends the test here, so no pixel is read that this case did not draw.
    ASSERT_EQ(gl_->Link(vs, tested), "") << c.name;
    ASSERT_EQ(gl_->DrawQuad(draw), "") << c.name;
    // This relies on every draw starting from a target whose red is not 255: "never" follows
    // "off", which has just filled the target with white.
    EXPECT_EQ(gl_->Pixel(32, 32)[0] == 255, c.drawn) << c.name;
  }
}

// Registers read by a literal index are listed (not one read by a computed
// index, nor the block's size), and the GLSL for draws where some of them
// hold zeros draws what the shader draws with those zeros in the
// registers, whatever the others hold; so does the GLSL with the
// registers' values as constants of its code.
TEST_F(ShaderTranslatorTest, RegistersHeldAtZeroReadAsLiteralZerosDrawTheSamePixels) {
  if (!HaveGl()) GTEST_SKIP();
  // The loop bound is always 2 but is computed from uv, which keeps the index of steps from being
  // a literal. So c6 and c7 are read by a computed index and only c3 and c4 by a literal one.
  constexpr char kPixel[] =
      "float4 tint : register(c3);\n"
      "float4 bias : register(c4);\n"
      "float4 steps[2] : register(c6);\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
      "  float4 sum = bias;\n"
      "  for (int i = 0; i < int(uv.x * 0 + 2); i++) sum = sum + steps[i];\n"
      "  return tint * 0.5 + sum;\n"
      "}\n";
  const std::string vs = Glsl(HostShaderStage::kVertex, kPassVertex);
  const std::string ps = Glsl(HostShaderStage::kPixel, kPixel);
  ASSERT_FALSE(ps.empty());
  EXPECT_EQ(HostPixelLiteralRegisters(ps), (std::vector<u32>{3, 4})) << ps;
  struct Case {
    const char* name;
    std::vector<u32> zero;
    // step goes into both c6 and c7, so the shader gives tint * 0.5 + bias + 2 * step.
    std::array<float, 4> tint, bias, step;
    Rgba expected;
  };
  // For "none", red is 0.5 + 0.25 = 0.75, or 191, green is 0.25 + 2 * 0.125 = 0.5, or 128, and
  // alpha is 0.5, or 128. In each row the registers listed in zero do hold zeros; without that the
  // zeroed text and the original could not agree.
  const Case cases[] = {
      {"none", {}, {1, 0.5f, 0, 1}, {0.25f, 0, 0, 0}, {0, 0.125f, 0, 0}, {191, 128, 0, 128}},
      {"the bias", {4}, {1, 0.5f, 0, 1}, {0, 0, 0, 0}, {0, 0.125f, 0, 0}, {128, 128, 0, 128}},
      {"the tint", {3}, {0, 0, 0, 0}, {0.25f, 0, 0, 0.5f}, {0, 0.125f, 0, 0}, {64, 64, 0, 128}},
      {"both", {3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.25f, 0, 0, 0.25f}, {128, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    const std::string zeroed = HostPixelGlslWithZeroRegisters(ps, c.zero);
    // With no register to zero the text must come back unchanged, and with one it must differ,
    // which shows that the replacement took place.
    EXPECT_EQ(zeroed == ps, c.zero.empty()) << c.name;
    std::vector<float> values;
    // Four floats for each register, in the order of the list 3, 4, 6, 7 given below; step is
    // added twice because c6 and c7 both hold it.
    for (const auto* v : {&c.tint, &c.bias, &c.step, &c.step}) values.insert(values.end(), v->begin(), v->end());
    const std::string held = HostPixelGlslWithRegisterValues(ps, {3, 4, 6, 7}, values);
    ASSERT_FALSE(held.empty()) << c.name;
    // All three texts are drawn with the same registers filled and must give the same pixel.
    for (const std::string* glsl : {&ps, &zeroed, &held}) {
      HostGlTestContext::Draw draw = FullDraw();
      draw.pixel_constants[3] = c.tint;
      draw.pixel_constants[4] = c.bias;
      draw.pixel_constants[6] = c.step;
      draw.pixel_constants[7] = c.step;
      ASSERT_EQ(gl_->Link(vs, *glsl), "") << c.name;
      ASSERT_EQ(gl_->DrawQuad(draw), "") << c.name;
      EXPECT_EQ(Describe(gl_->Pixel(32, 32)), Describe(c.expected)) << c.name
                                                                    << (glsl == &ps       ? ""
                                                                        : glsl == &zeroed ? ", zeroed"
                                                                                          : ", held as constants");
    }
  }
}

// The sprite sets' form: one text, a vertex and a pixel entry, and the kept
// code names neither.
TEST_F(ShaderTranslatorTest, ATextWithAVertexAndAPixelEntryGivesEachStageItsOwn) {
  if (!HaveGl()) GTEST_SKIP();
  // Neither entry is called main, and both stages are given this whole text, so each must pick its
  // entry by itself.
  constexpr char kText[] =
      "float4 Tint;\n"
      "struct O { float4 p : POSITION; float4 c : COLOR0; };\n"
      "O ColourVS(float4 p : POSITION) { O o; o.p = p; o.c = Tint; return o; }\n"
      "float4 ColourPS(float4 c : COLOR0) : COLOR0 { return c; }\n";
  HostGlTestContext::Draw draw = FullDraw();
  // Tint is the first vertex constant. The pixel constants are left unset, so the expected colour
  // can only come through the vertex entry's COLOR0.
  draw.vertex_constants[0] = {0.5f, 0.25f, 1, 1};
  EXPECT_EQ(Describe(DrawPair(kText, kText, draw)), Describe({128, 64, 255, 255}));
}

// Needs no GL context: the texts fail in translation, before anything is linked, so this test also
// runs where the drawing ones are skipped.
TEST_F(ShaderTranslatorTest, ATextThatDoesNotTranslateWarnsOnceAndGivesNoShader) {
  struct Case {
    const char* name;
    HostShaderStage stage;
    const char* text;
    const char* error;  // in the warning
  };
  const Case cases[] = {
      {"a syntax error", HostShaderStage::kPixel, "float4 main() : COLOR0 { return float4(1, 1, 1 1); }\n",
       "ERROR: 0:1:"},
      {"no entry point", HostShaderStage::kPixel, "float4 colour;\n", "main"},
      {"a vertex shader without a position", HostShaderStage::kVertex,
       "float4 main(float4 p : POSITION) : COLOR0 { return p; }\n", "writes no POSITION"},
      {"a vertex output of no usage", HostShaderStage::kVertex,
       "struct O { float4 p : POSITION; float4 b : B6E8; };\n"
       "O main(float4 p : POSITION) { O o; o.p = p; o.b = p; return o; }\n",
       "B6E8"},
      {"an integer constant", HostShaderStage::kPixel,
       "int count;\nfloat4 main() : COLOR0 { return float4(count, 0, 0, 1); }\n", "count"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the count of one message below covers this case alone.
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(HostShaderForText(c.stage, c.text, fmt::format("shader {}", c.name)), nullptr) << c.name;
    // The failure is remembered: the second request answers null again without a second warning.
    EXPECT_EQ(HostShaderForText(c.stage, c.text, fmt::format("shader {}", c.name)), nullptr) << c.name;
    const std::vector<std::string> messages = log.Messages();
    // ASSERT, because the lines below index the first message and level.
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(log.Levels()[0], spdlog::level::warn);
    EXPECT_NE(messages[0].find(fmt::format("shader {}", c.name)), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(c.error), std::string::npos) << messages[0];
  }
  const HostShaderCacheCounts counts = HostShaderCacheCountsNow();
  // Failures are counted by text, not by request: five cases asked for twice each give 5, not 10.
  EXPECT_EQ(counts.failed, std::size(cases));
  EXPECT_EQ(counts.translated, 0u);
}

TEST_F(ShaderTranslatorTest, ATranslatedTextIsFoundInMemoryThenOnDiskAndADamagedFileIsRebuilt) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / fmt::format("host_shader_cache_{}", ::getpid());
  std::filesystem::remove_all(folder);
  // The folder does not exist yet; the check for the file further down shows that the cache makes
  // it.
  SetHostShaderCacheFolder(folder / "title");
  const std::string text = kPassVertex;
  const auto first = HostShaderForText(HostShaderStage::kVertex, text, "pass");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text_hash, ShaderTextHash(text));
  // Compares pointers: the second request must answer the same object, not an equal copy.
  EXPECT_EQ(HostShaderForText(HostShaderStage::kVertex, text, "pass"), first) << "the same shader from memory";
  // The file is found by stage and text hash alone; the name "pass" has no part in it.
  const std::filesystem::path file =
      folder / "title" / HostShaderFileName(HostShaderStage::kVertex, ShaderTextHash(text));
  ASSERT_TRUE(std::filesystem::exists(file));
  HostShaderCacheCounts counts = HostShaderCacheCountsNow();
  EXPECT_EQ(counts.translated, 1u);
  EXPECT_EQ(counts.from_memory, 1u);

  // A second run: memory forgotten, the file read.
  ResetHostShaderCacheForTesting();
  {
    orv::testing::ScopedLogCapture log;
    const auto again = HostShaderForText(HostShaderStage::kVertex, text, "pass");
    ASSERT_NE(again, nullptr);
    // After the reset the shader is a new object, so the texts are compared, not the pointers.
    EXPECT_EQ(again->glsl, first->glsl);
    EXPECT_TRUE(log.Messages().empty());
  }
  counts = HostShaderCacheCountsNow();
  // The reset cleared the counts too, so these describe the second run only.
  EXPECT_EQ(counts.from_disk, 1u);
  EXPECT_EQ(counts.translated, 0u);

  // Files that must not be taken: each refused with one warning, and the
  // shader translated and written again.
  const std::vector<u8> good = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }();
  struct Damage {
    const char* name;
    std::vector<u8> bytes;
  };
  // The last entry is a well-formed file that carries this text's hash but was made for a
  // different text, so a matching hash alone must not be enough to accept it.
  std::vector<Damage> damages = {
      {"cut short", std::vector<u8>(good.begin(), good.end() - 40)},
      {"empty", {}},
      {"a byte of the code changed", good},
      {"another text's file",
       HostShaderFileBytes(HostShader{HostShaderStage::kVertex, "void main() {}\n", ShaderTextHash(text)},
                           "float4 main() : POSITION { return 0; }\n")},
  };
  // Flips one bit and keeps the length, so only a check of the contents can notice it. The index 2
  // follows the order of the list above and has to move with its row.
  damages[2].bytes[good.size() - 20] ^= 0x20;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the cache reads them.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
    // Without this the shader would be answered from memory and the damaged file never opened. It
    // also sets the counts back, so each damage expects exactly one translation.
    ResetHostShaderCacheForTesting();
    orv::testing::ScopedLogCapture log;
    const auto rebuilt = HostShaderForText(HostShaderStage::kVertex, text, "pass");
    ASSERT_NE(rebuilt, nullptr) << d.name;
    EXPECT_EQ(rebuilt->glsl, first->glsl) << d.name;
    ASSERT_EQ(log.Messages().size(), 1u) << d.name;
    EXPECT_NE(log.Messages()[0].find("refused"), std::string::npos) << log.Messages()[0];
    EXPECT_EQ(HostShaderCacheCountsNow().translated, 1u) << d.name;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::vector<u8>(std::istreambuf_iterator<char>(in), {}), good) << d.name << ": written again";
  }
  // A file another version of the translator wrote is replaced without a
  // warning.
  std::vector<u8> stale = good;
  // Only the byte at offset 8 changes, to a version the translator does not have; the rest stays
  // as in the sound file.
  stale[8] = static_cast<u8>(kHostShaderTranslatorVersion + 1);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(stale.data()), static_cast<std::streamsize>(stale.size()));
  ResetHostShaderCacheForTesting();
  {
    orv::testing::ScopedLogCapture log;
    ASSERT_NE(HostShaderForText(HostShaderStage::kVertex, text, "pass"), nullptr);
    // Messages below a warning are allowed here, unlike for a damaged file, where exactly one
    // refusal is expected.
    for (size_t i = 0; i < log.Levels().size(); ++i) EXPECT_LT(log.Levels()[i], spdlog::level::warn);
    EXPECT_EQ(HostShaderCacheCountsNow().translated, 1u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::vector<u8>(std::istreambuf_iterator<char>(in), {}), good) << "written again";
  }
  std::filesystem::remove_all(folder);
}

// Draws on several threads asking for the same texts at once: each text
// translated once, one warning for the one that fails, one shader for all.
TEST_F(ShaderTranslatorTest, ThreadsAskingTogetherShareOneTranslationAndOneWarning) {
  constexpr char kBad[] = "float4 main() : COLOR0 { return undeclared; }\n";
  orv::testing::ScopedLogCapture log;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own slot and nothing is moved or
  // locked.
  std::vector<std::shared_ptr<const HostShader>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      got[static_cast<size_t>(t)] = HostShaderForText(HostShaderStage::kVertex, kPassVertex, "pass");
      EXPECT_EQ(HostShaderForText(HostShaderStage::kPixel, kBad, "bad"), nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& shader : got) EXPECT_EQ(shader, got[0]);
  // Needed beside the comparison above, which would also hold if every thread had got null.
  ASSERT_NE(got[0], nullptr);
  const HostShaderCacheCounts counts = HostShaderCacheCountsNow();
  EXPECT_EQ(counts.translated, 1u);
  EXPECT_EQ(counts.failed, 1u);
  // Eight threads make 16 requests. One translates and one fails; the other 14 count as answered
  // from memory, including the seven that get the remembered failure.
  EXPECT_EQ(counts.from_memory, 2u * kThreads - 2);
  EXPECT_EQ(log.Messages().size(), 1u);
}

// Needs no GL context. The answer tells whether the address was new: the repeated one gives false
// and logs nothing, so three calls leave two messages.
TEST_F(ShaderTranslatorTest, MicrocodeWithoutTextIsReportedOnceByAddress) {
  orv::testing::ScopedLogCapture log;
  EXPECT_TRUE(ReportShaderWithoutText(HostShaderStage::kPixel, 0x82001000));
  EXPECT_FALSE(ReportShaderWithoutText(HostShaderStage::kPixel, 0x82001000));
  EXPECT_TRUE(ReportShaderWithoutText(HostShaderStage::kVertex, 0x82002000));
  ASSERT_EQ(log.Messages().size(), 2u);
  EXPECT_NE(log.Messages()[0].find("82001000"), std::string::npos) << log.Messages()[0];
  EXPECT_NE(log.Messages()[1].find("82002000"), std::string::npos) << log.Messages()[1];
}

}  // namespace

/*
 * Runs shader builds through the real cache, worker and compiler, then reads back what landed in
 * the cache entries and in the recorded graphics runtime. A test makes a description, asks the
 * cache for it or queues it, waits for the builds, and only then looks at the entry's shader,
 * binding count and binding block. Code is compared as text where the compiler made it and byte
 * for byte where it is built-in microcode. The tests share the current cache set, the installed
 * source generators, the fixed pixel shader and the compiler's failure switch, so a test that
 * changes the generators or the switch puts them back before it ends. A set switch is followed by
 * a wait for its flush wherever released shaders or a rebuild of the same key are checked.
 */
#include "port/game/render/shaders/shader_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shader/shader_compiler.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "port/game/render/shaders/shader_texts.h"
#include "testing/pixel_shader_snippets.h"
#include "testing/vertex_shader_snippets.h"

namespace {

using shader_test::ShaderCacheFixture;

class ShaderBuildTest : public ShaderCacheFixture {
 protected:
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    SetShaderBuilders(nullptr, nullptr);  // the real builds; no build is running
    // The generators' formats: the HLSL packs compile.
    orv::testing::PlaceVertexShaderHlsl(image_);
    orv::testing::PlacePixelShaderHlsl(image_);
  }

  // The text a shader was compiled from, its code checked as the runtime
  // checks it for that kind.
  static std::string CodeOf(u32 shader, ShaderProfileKind kind) {
    // An empty vector means the runtime holds no code under this handle. ADD_FAILURE with an empty
    // string is used because gtest's ASSERT macros cannot return from a function that has a
    // result.
    const std::vector<u8> code = GpuRecorder::Get().shader_code(shader);
    if (code.empty()) {
      ADD_FAILURE() << "no code for shader " << shader;
      return {};
    }
    EXPECT_EQ(ShaderMicrocodeFault(code.data(), static_cast<u32>(code.size()), kind), "") << "shader " << shader;
    return std::string(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
  }
};

// The first lookup of a key answers 0 and queues the build, and the same lookup after the wait
// returns the finished entry. The name matters for the first call alone, since the second finds
// the entry and builds nothing.
TEST_F(ShaderBuildTest, AMissBuildsFromTheGeneratorsTextWithItsHeaderAndBindings) {
  struct Case {
    u32 flags;
    const char* name;
    const char* pixel_start;
    const char* vertex_start;
    std::vector<u32> kept;  // the vertex path's kept feature list
  };
  // The request keeps 31 characters of a name, so the long one is cut after "thirty-one " and its
  // header ends in a space. Without a name, pixel text has no header while vertex text gets
  // "unnamed".
  const Case cases[] = {
      {0x00000002,
       "brick wall",
       "// brick wall\n// generated pixel shader\n",
       "// brick wall\n// generated vertex shader\n",
       {0, 1, 74}},
      {0x80000003, nullptr, "// generated pixel shader\n", "// unnamed\n// generated vertex shader\n", {0, 74}},
      {0x88000003,
       "a name of more than thirty-one letters",
       "// a name of more than thirty-one \n// generated pixel shader\n",
       "// a name of more than thirty-one \n// generated vertex shader\n",
       {0, 1, 18, 74}},
      {0x00000003, nullptr, "// generated pixel shader\n", "// unnamed\n// generated vertex shader\n", {0, 1, 74}},
  };
  for (const Case& c : cases) {
    ShaderDescription d{};
    d.flags = c.flags;
    d.vertexKind = 2;
    const u32 desc = Description(d);
    const u32 name = c.name != nullptr ? image_.Text(c.name) : 0;
    // Both answers must be 0, so the flags of each case have to give keys that are not in the
    // current set yet.
    EXPECT_EQ(ShaderCache::GetPixelShader(desc, name), 0u);
    EXPECT_EQ(ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, name), 0u);
    WaitForBuilds();
    const u32 pixel = ShaderCache::GetPixelShader(desc, name);
    const u32 vertex = ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, name);
    ASSERT_NE(pixel, 0u) << c.pixel_start;
    ASSERT_NE(vertex, 0u) << c.vertex_start;

    const auto& p = *Translate<PixelShaderCacheEntry>(pixel);
    EXPECT_EQ(CodeOf(p.shader, ShaderProfileKind::kPixel).rfind(c.pixel_start, 0), 0u)
        << CodeOf(p.shader, ShaderProfileKind::kPixel);
    // Feature 0 and the pixel list's end.
    ASSERT_EQ(p.bindingCount, 2u);
    ASSERT_NE(p.bindingBlock, 0u);
    EXPECT_EQ(Load<u32>(p.bindingBlock), 0u);
    EXPECT_EQ(Load<u32>(p.bindingBlock + 4), 106u);

    const auto& v = *Translate<VertexShaderCacheEntry>(vertex);
    EXPECT_EQ(CodeOf(v.shader, ShaderProfileKind::kVertex).rfind(c.vertex_start, 0), 0u)
        << CodeOf(v.shader, ShaderProfileKind::kVertex);
    ASSERT_EQ(v.bindingCount, c.kept.size());
    ASSERT_NE(v.bindingBlock, 0u);
    for (u32 i = 0; i < c.kept.size(); ++i) EXPECT_EQ(Load<u32>(v.bindingBlock + 4 * i), c.kept[i]) << i;
    // The compiler kept the text under the entry's key.
    const auto kept = ShaderCompilerFindCompiled(std::string(Translate<const char>(vertex), kVertexShaderKeySize));
    // The key looked up above is the raw start of the entry, where queueing copied it. The
    // explicit length matters: key bytes may be zero, and a plain C string would end at the first
    // of them.
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->text, CodeOf(v.shader, ShaderProfileKind::kVertex));
    EXPECT_EQ(kept->profile, "vs_3_0");
  }
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the compiled code is released once the shader is made";
}

}  // namespace

namespace {

// One description drives both builds: flags choose the pixel path and vertex_kind the vertex path,
// independently of each other. A vertex word outside the other three is treated as "generated".
struct FixedCase {
  u32 flags;
  u32 vertex_kind;
  const char* pixel;   // "A", "B", "builtin", "none"
  const char* vertex;  // "generated", "builtin", "fixed5", "none"
};

class FixedShaderTest : public ShaderBuildTest {
 protected:
  static std::vector<u8> Bytes(u32 address, u32 size) {
    const u8* p = Translate<u8>(address);
    return std::vector<u8>(p, p + size);
  }
  // Finds the entry in the current set even when its shader is 0, which GetPixelShader would
  // report as a miss. It takes no lock and queues nothing, so call it when no build is changing
  // the tree.
  u32 PixelEntryOf(u32 desc) {
    GuestStackFrame key(kPixelShaderKeySize);
    ShaderCache::MakePixelKey(key.address(), desc);
    return ShaderCache::FindPixelEntry(ShaderCacheState().PixelRootSlot(), key.address());
  }
  u32 VertexEntryOf(u32 desc) {
    // A frame of the pixel key's size also holds the vertex key: the tree order reads 32 bytes of
    // a pixel key and 28 of a vertex key.
    GuestStackFrame key(kPixelShaderKeySize);
    ShaderCache::MakeVertexKey(key.address(), desc);
    return ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(), key.address());
  }
};

// Queues directly and looks the entries up itself, because the "none" cases must show an entry
// that exists with shader 0. Vertex kind 5 shows what bit 31 does: 0x80000005 takes the fixed
// text, 0x00000005 the generator.
TEST_F(FixedShaderTest, FixedKindsAndNumbersChooseTheirShader) {
  const FixedCase cases[] = {
      {0x80000003, 0x80000001, "A", "builtin"},   {0x80000004, 0x80000006, "none", "none"},
      {0x00000003, 0x00000005, "B", "generated"}, {0x80000001, 0x80000005, "builtin", "fixed5"},
      {0x88000003, 0x80000004, "A", "builtin"},   {0x80000000, 0x80000000, "none", "none"},
  };
  for (const FixedCase& c : cases) {
    ShaderDescription d{};
    d.flags = c.flags;
    d.vertexKind = c.vertex_kind;
    // 0x2A is 42, the count that the indexed text of fixed vertex shader 5 must show.
    d.featureBits = 0x2A;
    const u32 desc = Description(d);
    ShaderCache::QueuePixelShader(desc, 0);
    ShaderCache::QueueVertexShader(desc, 0);
    WaitForBuilds();
    const u32 pixel_entry = PixelEntryOf(desc);
    const u32 vertex_entry = VertexEntryOf(desc);
    ASSERT_NE(pixel_entry, 0u) << std::hex << c.flags;
    ASSERT_NE(vertex_entry, 0u) << std::hex << c.vertex_kind;
    const u32 pixel = Translate<PixelShaderCacheEntry>(pixel_entry)->shader;
    const u32 vertex = Translate<VertexShaderCacheEntry>(vertex_entry)->shader;
    const std::string p = c.pixel;
    if (p == "none") {
      EXPECT_EQ(pixel, 0u) << std::hex << c.flags;
    } else if (p == "builtin") {
      ASSERT_NE(pixel, 0u);
      EXPECT_EQ(GpuRecorder::Get().shader_code(pixel),
                Bytes(ShaderTexts::BuiltInPixelMicrocode(), ShaderTexts::BuiltInPixelMicrocodeSize()));
    } else {
      ASSERT_NE(pixel, 0u);
      // Path A ends its body with entry 80; path B has 75 or 76.
      const std::string text = CodeOf(pixel, ShaderProfileKind::kPixel);
      const bool a = text.find("// 0C0C") != std::string::npos;
      const bool b = text.find("// 091C") != std::string::npos || text.find("// 08BC") != std::string::npos;
      // Both marks are checked in both cases, so a text holding the two of them, or neither,
      // fails.
      EXPECT_EQ(a, p == "A") << std::hex << c.flags << "\n" << text;
      EXPECT_EQ(b, p == "B") << std::hex << c.flags << "\n" << text;
    }
    const std::string v = c.vertex;
    // Drops bit 31 to get the number the built-in tables take: 0x80000004 becomes 4.
    const u32 number = c.vertex_kind & 0x7FFFFFFF;
    if (v == "none") {
      EXPECT_EQ(vertex, 0u) << std::hex << c.vertex_kind;
    } else if (v == "builtin") {
      ASSERT_NE(vertex, 0u);
      EXPECT_EQ(GpuRecorder::Get().shader_code(vertex),
                Bytes(ShaderTexts::BuiltInVertexMicrocode(number), ShaderTexts::BuiltInVertexMicrocodeSize(number)));
    } else if (v == "fixed5") {
      ASSERT_NE(vertex, 0u);
      const std::string text = CodeOf(vertex, ShaderProfileKind::kVertex);
      EXPECT_EQ(text.rfind("// indexed source of 42\n", 0), 0u)
          << "the generator's indexed text, the feature bits its count\n"
          << text;
      // A count of 42 declares indices up to 41, so ix41 must be there and ix42 must not.
      EXPECT_NE(text.find("float4 ix41;\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("float4 ix42;\n"), std::string::npos) << text;
      // The fixed text brings no bindings, so the entry keeps the zeros it was cleared to when
      // queued.
      EXPECT_EQ(Translate<VertexShaderCacheEntry>(vertex_entry)->bindingCount, 0u);
      EXPECT_EQ(Translate<VertexShaderCacheEntry>(vertex_entry)->bindingBlock, 0u);
    } else {
      ASSERT_NE(vertex, 0u);
      EXPECT_EQ(CodeOf(vertex, ShaderProfileKind::kVertex).rfind("// unnamed\n// generated vertex shader\n", 0), 0u);
    }
  }
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

TEST_F(FixedShaderTest, TheBuiltInVertexBlocksAreFourAndDistinct) {
  // Compares contents, not addresses. With other below number, each pair is met once: 0 + 1 + 2 +
  // 3 = 6 comparisons.
  for (u32 number = 1; number <= 4; ++number) {
    EXPECT_NE(ShaderTexts::BuiltInVertexMicrocode(number), 0u);
    for (u32 other = 1; other < number; ++other) {
      EXPECT_NE(Bytes(ShaderTexts::BuiltInVertexMicrocode(number), ShaderTexts::BuiltInVertexMicrocodeSize(number)),
                Bytes(ShaderTexts::BuiltInVertexMicrocode(other), ShaderTexts::BuiltInVertexMicrocodeSize(other)));
    }
  }
  // The microcode table covers 1 to 4. Number 5 has no block there because its shader is compiled
  // from text.
  EXPECT_EQ(ShaderTexts::BuiltInVertexMicrocode(0), 0u);
  EXPECT_EQ(ShaderTexts::BuiltInVertexMicrocode(5), 0u);
  EXPECT_EQ(CreateFixedVertexShader(Description({}), 0x80000007), 0u);
  EXPECT_EQ(CreateFixedPixelShader(0x80000005), 0u);
}

// The kind-2 entry owns the fixed shader once it has taken it, so the flush of its set releases
// the shader and a new compile is needed for the next set. The set index flips between 0 and 1, so
// two rounds go through both sets.
TEST_F(FixedShaderTest, TheFixedPixelShaderIsRegisteredUnderKindTwoAndRemadeAfterASwitch) {
  ShaderDescription fixed{};
  fixed.flags = 0x80000002;
  const u32 desc = Description(fixed);
  for (int round = 0; round < 2; ++round) {
    CompilePixelShaderFromText();
    const u32 shader = FixedPixelShader();
    ASSERT_NE(shader, 0u);
    EXPECT_EQ(CodeOf(shader, ShaderProfileKind::kPixel), std::string(kFixedPixelShaderSource));
    WaitForBuilds();
    const u32 entry = PixelEntryOf(desc);
    ASSERT_NE(entry, 0u) << "round " << round;
    EXPECT_EQ(Translate<PixelShaderCacheEntry>(entry)->shader, shader) << "the kind-2 entry takes the fixed shader";
    // The entry already has its shader, so the lookup returns it and queues nothing.
    EXPECT_EQ(ShaderCache::GetPixelShader(desc, 0), entry);
    // The switch destroys the entry with its shader; the next round remakes both.
    ShaderCache::SwitchSet();
    // SwitchSet only posts the old trees for flushing. Without this wait the checks below could
    // run before the shader is released.
    while (shader_test::LoadState(ShaderCache::FlushRequest()) != kRequestFinished) {
    }
    EXPECT_TRUE(GpuRecorder::Get().shader_code(shader).empty()) << "released with its set";
    // The lookup now goes to the other set, where nothing has been queued for this key.
    EXPECT_EQ(PixelEntryOf(desc), 0u);
  }
}

// Generators that misbehave: one writes past any buffer, one writes text
// the compiler refuses.
void Flood(u32, u32 output) {
  const std::string chunk(1000, 'x');
  // Writes 20 x 1000 = 20000 characters against a buffer of 16384, so the 17th chunk is the one
  // that no longer fits.
  for (int i = 0; i < 20; ++i) {
    ShaderSourceAppend(output, chunk);
  }
}
// Short enough to fit the buffer, so the build gets as far as the compiler and fails there.
void NoEntryPoint(u32, u32 output) { ShaderSourceAppend(output, "float4 other() : COLOR { return 0; }\n"); }

TEST_F(FixedShaderTest, AnOverflowOrACompileFailureMakesNoShaderAndIsLogged) {
  struct Case {
    ShaderSourceGenerator generator;
    const char* log;
  };
  const Case cases[] = {{Flood, "does not fit its 16384 bytes"}, {NoEntryPoint, "did not compile"}};
  // Goes into modeWord, so the two generators get different descriptions. Flood runs with 1, which
  // its log line shows as 00000001.
  u32 value = 1;
  for (const Case& c : cases) {
    // Replaced while no build runs: the previous case ended its attempts with WaitForBuilds. All
    // four are set, so the path the flags choose does not matter.
    SetShaderSourceGenerators(c.generator, c.generator, c.generator, c.generator);
    orv::testing::ScopedLogCapture capture;
    // A failed build leaves its entry in the set with shader 0, and queueing returns at once when
    // it finds an entry. The set switch at the end of an attempt is what lets the same key be
    // built again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ShaderDescription d{};
      d.flags = 2;
      d.modeWord = value;
      const u32 desc = Description(d);
      // The name is given to the pixel build alone; the vertex build has none.
      ShaderCache::QueuePixelShader(desc, image_.Text("broken"));
      ShaderCache::QueueVertexShader(desc, 0);
      WaitForBuilds();
      ASSERT_NE(PixelEntryOf(desc), 0u);
      EXPECT_EQ(Translate<PixelShaderCacheEntry>(PixelEntryOf(desc))->shader, 0u) << c.log;
      EXPECT_EQ(Translate<VertexShaderCacheEntry>(VertexEntryOf(desc))->shader, 0u) << c.log;
      // The same key again, in the next set.
      ShaderCache::SwitchSet();
      while (shader_test::LoadState(ShaderCache::FlushRequest()) != kRequestFinished) {
      }
    }
    EXPECT_TRUE(capture.Contains(c.log)) << c.log;
    EXPECT_TRUE(capture.Contains("'broken'")) << "the build's name is in the line";
    if (c.generator == Flood) {
      EXPECT_TRUE(
          capture.Contains(fmt::format("(description 00000000 00000000 00000002 00000000 00000000 00000000 "
                                       "0000 0000 {:08X} 00000000)",
                                       value)))
          << "the description's words are in the line";
    }
    // Counts messages for this case over both attempts and both kinds. Flood gives 2 x 2 = 4; the
    // refused text gives 2, one for the pixel key and one for the vertex key, as the second
    // attempt repeats them.
    u32 lines = 0;
    for (const std::string& message : capture.Messages()) {
      lines += message.find(c.log) != std::string::npos ? 1 : 0;
    }
    // Overflows are logged each time; a text that does not compile once per key.
    EXPECT_EQ(lines, c.generator == NoEntryPoint ? 2u : 4u) << c.log;
    ++value;
  }
  SetShaderSourceGenerators(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

}  // namespace

namespace {

// After a switch the old set's flush releases the fixed shader with its entry. If a failed compile
// left the old handle in place, the new kind-2 entry would take a shader that is being released.
TEST_F(FixedShaderTest, AFailedFixedCompileClearsTheFixedShaderAndWritesTheDebugOutput) {
  CompilePixelShaderFromText();
  ASSERT_NE(FixedPixelShader(), 0u);
  // Lets the first kind-2 entry take the shader, so that the old set owns it before the switch.
  WaitForBuilds();
  ShaderCompilerSetFailing(true);
  orv::testing::ScopedLogCapture capture;
  // The switch comes before the second compile because the old set already has a kind-2 entry, and
  // queueing there would find it and do nothing.
  ShaderCache::SwitchSet();
  CompilePixelShaderFromText();
  EXPECT_EQ(FixedPixelShader(), 0u) << "the old set's shader is not handed to the new kind-2 entry";
  EXPECT_TRUE(capture.Contains("Debug output: error: compilation switched off")) << "the messages are written";
  ShaderDescription d{};
  d.featureBits = 7;
  // Called directly, not through the cache, so the result is there at once. Number 5 is the one
  // that compiles text, and the 7 in featureBits shows up in the logged source.
  EXPECT_EQ(CreateFixedVertexShader(Description(d), 0x80000005), 0u);
  EXPECT_TRUE(capture.Contains("Debug output: // indexed source of 7")) << "the failed fixed text is written";
  ShaderCompilerSetFailing(false);
  WaitForBuilds();
  ShaderDescription fixed{};
  fixed.flags = 0x80000002;
  const u32 entry = PixelEntryOf(Description(fixed));
  ASSERT_NE(entry, 0u);
  // The kind-2 build compiles nothing itself; it takes the fixed pixel shader, which is 0 now even
  // though compiling works again.
  EXPECT_EQ(Translate<PixelShaderCacheEntry>(entry)->shader, 0u);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

}  // namespace

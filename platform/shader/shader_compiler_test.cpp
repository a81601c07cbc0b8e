/*
 * Checks the shader compiler, its microcode format and its constant tables through their public
 * functions and through the guest function slots the game's code calls. The fixture tests put
 * texts and out words in guest memory, compile, read back the object addresses and release what
 * they were given, so the live-object counts can be checked as well. The plain tests need no guest
 * memory: they give text or code bytes straight to the parsing and checking functions and compare
 * the results with tables of cases. Later tests join the two halves, as the registers a text's
 * declarations are placed in decide which device registers an upload through the compiled table
 * writes.
 */
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;

// Gives each test three out words in guest memory and a short way to compile into them. Code() and
// Messages() read what the last Compile stored, so a test has to use or release those objects
// before it compiles again: the next call overwrites their addresses.
class ShaderCompilerTest : public orv::testing::GuestTest {
 protected:
  // Compiles into the fixture's code and messages words.
  tol::s32 Compile(const std::string& source, const char* entry, const char* profile) {
    // The out words start with a filler that is neither 0 nor a result, so a compile that left one
    // unwritten would not pass for one that stored 0.
    tol::memory::Store<u32>(out_, 0xDEAD);
    tol::memory::Store<u32>(out_ + 4, 0xDEAD);
    tol::memory::Store<u32>(out_ + 8, 0xDEAD);
    // The length counts the text without a terminating zero, while the entry point and profile are
    // passed as zero-terminated texts. Macros, include handler and flags are 0.
    return ShaderCompilerCompileSource(image_.Text(source), static_cast<u32>(source.size()), 0, 0, image_.Text(entry),
                                       image_.Text(profile), 0, out_, out_ + 4, out_ + 8);
  }
  u32 Code() const { return tol::memory::Load<u32>(out_); }
  u32 Messages() const { return tol::memory::Load<u32>(out_ + 4); }
  // Copies the object's bytes by address and size, not up to a zero, because the code's header
  // holds zero bytes. The object must still be live here; the returned string outlives its
  // release.
  static std::string Bytes(u32 object) {
    return std::string(tol::memory::Translate<const char>(ShaderCompilerObjectData(object)),
                       ShaderCompilerObjectSize(object));
  }

  orv::testing::ImageBuilder image_;
  // Must stay declared after image_, whose Reserve its initialiser calls, as members are
  // initialised in the order declared. The words are code at +0, messages at +4 and constant table
  // at +8.
  u32 out_ = image_.Reserve(12, 4);
};

// The usual text that compiles, with entry point main and profile ps_3_0. It declares a sampler
// but no float constant, which the constant table test relies on. As an array its sizeof includes
// the terminating zero.
constexpr char kPixelSource[] = "sampler s0;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }";

TEST_F(ShaderCompilerTest, CompiledCodeCarriesTagProfileTextHashAndText) {
  ASSERT_EQ(Compile(kPixelSource, "main", "ps_3_0"), kShaderCompileOk);
  ASSERT_NE(Code(), 0u);
  EXPECT_EQ(Messages(), 0u);
  ASSERT_NE(tol::memory::Load<u32>(out_ + 8), 0u) << "a constant table";
  ShaderConstantTableRelease(tol::memory::Load<u32>(out_ + 8));
  const std::string source = kPixelSource;
  const std::string code = Bytes(Code());
  const u32 data = ShaderCompilerObjectData(Code());
  // The header takes 24 bytes: tag 4, profile 8, hash 8 and text length 4. The text follows
  // without a terminating zero.
  ASSERT_EQ(code.size(), 24 + source.size());
  EXPECT_EQ(tol::memory::Load<u32>(data), 0x53484331u) << "tag 'SHC1'";
  // The count of 8 is needed: without it the string would end at the first zero and hold six
  // characters, not the whole padded field.
  EXPECT_EQ(code.substr(4, 8), std::string("ps_3_0\0\0", 8)) << "the profile, zero-padded";
  const tol::u64 hash = ShaderTextHash(source);
  // The 64-bit hash is stored as two words, the high half first.
  EXPECT_EQ(tol::memory::Load<u32>(data + 12), static_cast<u32>(hash >> 32));
  EXPECT_EQ(tol::memory::Load<u32>(data + 16), static_cast<u32>(hash));
  EXPECT_EQ(tol::memory::Load<u32>(data + 20), source.size());
  EXPECT_EQ(code.substr(24), source);
  // FNV-1a's published values, so the hash is the one it names.
  EXPECT_EQ(ShaderTextHash(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(ShaderTextHash("a"), 0xAF63DC4C8601EC8Cull);
  const std::vector<tol::u8> microcode = ShaderCompilerMicrocode("ps_3_0", kPixelSource);
  EXPECT_EQ(code, std::string(microcode.begin(), microcode.end())) << "the tools write the same code";
  // Only the code object is still out: the success made no messages object, and the constant table
  // was released above.
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 1u);
  ShaderCompilerReleaseObject(Code());
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);

  // The space between the entry name and its bracket is deliberate: the name must still be found
  // as a function.
  ASSERT_EQ(Compile("float4 Quad (float4 p : POSITION) : POSITION { return p; }", "Quad", "vs_3_0"), kShaderCompileOk);
  EXPECT_EQ(Bytes(Code()).substr(4, 8), std::string("vs_3_0\0\0", 8));
  ShaderCompilerReleaseObject(Code());
  // The profile field holds 8 bytes and this name has 11 characters, so no code is made, rather
  // than code with the name cut short.
  EXPECT_TRUE(ShaderCompilerMicrocode("ps_3_0_long", "x").empty()) << "a profile longer than its field";
}

// What shader creation checks of code, case by case, from the compiler's
// own code with one thing spoilt.
TEST(ShaderMicrocodeTest, OnlyTheCompilersCodeOfTheRightKindPasses) {
  const std::string text = "float4 main() : COLOR { return 1; }";
  const std::vector<tol::u8> good = ShaderCompilerMicrocode("ps_3_0", text);
  struct Case {
    const char* what;
    size_t at;  // byte to change (npos: none)
    tol::u8 value;
    size_t size;  // bytes handed over
    ShaderProfileKind kind;
    const char* fault;  // empty: accepted
  };
  const size_t n = good.size();
  const size_t none = std::string::npos;
  // Offsets follow the header: tag at 0, profile at 4, hash at 12, length at 20, text at 24. The
  // text has 35 characters, so n is 59 and byte 23, the low byte of the big-endian length, is 35;
  // one more or one less disagrees with the bytes handed over. Setting byte 20 to 0xFF makes the
  // length 0xFF000023, which must be refused and not read. Byte 15 belongs to the stored hash,
  // while byte 24 changes the text under an unchanged hash.
  const Case cases[] = {
      {"as made", none, 0, n, ShaderProfileKind::kPixel, ""},
      {"a vertex shader from pixel code", none, 0, n, ShaderProfileKind::kVertex, "other kind"},
      {"a wrong tag", 0, 'X', n, ShaderProfileKind::kPixel, "wrong tag"},
      {"an unknown profile", 4, 'f', n, ShaderProfileKind::kPixel, "unknown profile"},
      {"a hash changed", 15, 0x5A, n, ShaderProfileKind::kPixel, "hash"},
      {"the text changed", 24, 'F', n, ShaderProfileKind::kPixel, "hash"},
      {"a length past the end", 23, static_cast<tol::u8>(good[23] + 1), n, ShaderProfileKind::kPixel, "length"},
      {"a length short of the end", 23, static_cast<tol::u8>(good[23] - 1), n, ShaderProfileKind::kPixel, "length"},
      {"a length of 4 GB", 20, 0xFF, n, ShaderProfileKind::kPixel, "length"},
      {"cut one byte short", none, 0, n - 1, ShaderProfileKind::kPixel, "length"},
      {"only part of the header", none, 0, 23, ShaderProfileKind::kPixel, "header"},
      {"nothing", none, 0, 0, ShaderProfileKind::kPixel, "header"},
  };
  for (const Case& c : cases) {
    // Each case spoils its own copy, so one case's change cannot reach the next.
    std::vector<tol::u8> code = good;
    if (c.at != none) code[c.at] = c.value;
    // The size handed over is the case's, not the vector's, so a shortened case claims fewer bytes
    // while the memory behind it stays valid.
    const std::string fault(ShaderMicrocodeFault(code.data(), static_cast<u32>(c.size), c.kind));
    // An accepted case needs its own comparison: searching for an empty text succeeds in any
    // string, so the find below would pass whatever fault came back.
    if (std::string(c.fault).empty()) {
      EXPECT_EQ(fault, "") << c.what;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
  }
  // Being constexpr, this also proves that the microcode can be built while the program compiles.
  // The bytes must equal what the compiler makes of the same text at run time.
  constexpr auto fixed = FixedShaderMicrocode("vs_3_0", "float4 main() : POSITION { return 0; }");
  EXPECT_EQ(std::vector<tol::u8>(fixed.begin(), fixed.end()),
            ShaderCompilerMicrocode("vs_3_0", "float4 main() : POSITION { return 0; }"))
      << "fixed microcode is what the compiler makes";
}

// The game's code reaches the objects through their table's slots.
TEST_F(ShaderCompilerTest, TheObjectsTableAnswersDataAndSizeAndReleases) {
  ASSERT_EQ(Compile(kPixelSource, "main", "ps_3_0"), kShaderCompileOk);
  const u32 code = Code();
  // The object's first word is the address of its class table. Each slot there holds the address
  // of a guest function, which takes the object as its first argument.
  const u32 table = tol::memory::Load<u32>(code);
  EXPECT_EQ(tol::abi::GuestCall<u32>(tol::memory::Load<u32>(table + kShaderObjectDataSlot), code),
            ShaderCompilerObjectData(code));
  EXPECT_EQ(tol::abi::GuestCall<u32>(tol::memory::Load<u32>(table + kShaderObjectSizeSlot), code),
            ShaderCompilerObjectSize(code));
  // Ends the object's life, so the data and size comparisons have to come before it.
  tol::abi::GuestCall<void>(tol::memory::Load<u32>(table + kShaderObjectReleaseSlot), code);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

// Each refused compile must do three things: answer the failure status, store 0 over the filler in
// the code word, and leave a messages object that gives the reason. The caller owns that object
// and releases it, just as it would the code.
TEST_F(ShaderCompilerTest, WhatACompilerRefusesFailsWithAMessageAndNoCode) {
  struct Case {
    const char* what;
    std::string source;
    const char* entry;
    const char* profile;
    const char* message;
  };
  // Each row has one fault, so the message shows which check refused it. The entry point must
  // match a whole name: mainly does not serve for main. It must also be a function: a variable
  // called main is refused too.
  const Case cases[] = {
      {"no source", "", "main", "ps_3_0", "no source text"},
      {"unknown profile", kPixelSource, "main", "fx_2_0", "unknown profile fx_2_0"},
      {"entry point missing", kPixelSource, "draw", "ps_3_0", "no function draw"},
      {"entry name only a part of a longer name", "float4 mainly() : COLOR { return 0; }", "main", "ps_3_0",
       "no function main"},
      {"entry name not a function", "float main = 1;", "main", "ps_3_0", "no function main"},
      {"empty entry name", kPixelSource, "", "ps_3_0", "no entry point name"},
      {"the failure marker", std::string(kPixelSource) + "\n#error here", "main", "ps_3_0", "holds #error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(c.source, c.entry, c.profile), kShaderCompileFailed) << c.what;
    EXPECT_EQ(Code(), 0u) << c.what;
    ASSERT_NE(Messages(), 0u) << c.what;
    EXPECT_NE(Bytes(Messages()).find(c.message), std::string::npos) << c.what << ": " << Bytes(Messages());
    ShaderCompilerReleaseObject(Messages());
  }
  // The text is one that compiles otherwise, so the failure comes from the switch alone. The
  // switch stays on until it is cleared, hence the reset before going on.
  ShaderCompilerSetFailing(true);
  EXPECT_EQ(Compile(kPixelSource, "main", "ps_3_0"), kShaderCompileFailed) << "the switch";
  ShaderCompilerReleaseObject(Messages());
  ShaderCompilerSetFailing(false);
  // With every out address 0 the failure has nowhere to store its messages object, so it must not
  // leave one behind; the count below would show it. The entry point address is 0 here too.
  EXPECT_EQ(ShaderCompilerCompileSource(image_.Text("x"), 1, 0, 0, 0, image_.Text("ps_3_0"), 0, 0, 0, 0),
            kShaderCompileFailed)
      << "no out words at all";
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

TEST_F(ShaderCompilerTest, TheWrapperAndConcurrentCompilesGiveTheSameCode) {
  const u32 text = image_.Text(kPixelSource);
  const u32 entry = image_.Text("main");
  const u32 profile = image_.Text("ps_3_0");
  const u32 parameters = image_.Reserve(kShaderCompileParameterSize, 4);
  const u32 slots = image_.Reserve(4 * 8, 4);
  std::vector<std::thread> threads;
  // Eight threads compile the same guest texts, each into its own word of slots. The index is
  // captured by value because the loop changes it while threads start; the rest can be captured by
  // reference because the threads are joined before those variables go.
  for (u32 t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      tol::cpu::ScopedGuestThread guest("compile");
      // The size less one drops the array's terminating zero, which is not part of the text. No
      // messages or constant table are asked for, so a thread hands back only its code object.
      ShaderCompilerCompile(text, sizeof(kPixelSource) - 1, 0, 0, entry, profile, 0, slots + 4 * t, 0, 0, parameters);
    });
  }
  // The slots are read only after every thread has ended, so the checks need no locking of their
  // own.
  for (std::thread& thread : threads) thread.join();
  for (u32 t = 0; t < 8; ++t) {
    const u32 code = tol::memory::Load<u32>(slots + 4 * t);
    ASSERT_NE(code, 0u);
    // Slot 0 is the reference for the rest. Contents are compared, not addresses, as each compile
    // hands back an object of its own to release.
    EXPECT_EQ(Bytes(code), Bytes(tol::memory::Load<u32>(slots))) << t;
  }
  for (u32 t = 0; t < 8; ++t) ShaderCompilerReleaseObject(tol::memory::Load<u32>(slots + 4 * t));
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

TEST_F(ShaderCompilerTest, EachCompileIsKeptUnderItsKeyAndALaterOneReplacesIt) {
  const u32 key = image_.Words({0x11, 0x22});
  // The key is the raw bytes of the two words, zeros included, so it needs the explicit length of
  // 8.
  const std::string key_bytes(tol::memory::Translate<const char>(key), 8);
  const std::string first = "float4 main(float4 p : POSITION) : POSITION { return p; }";
  const std::string second = "float4 main(float4 q : POSITION) : POSITION { return q * 2; }";
  ShaderCompilerKeyNextCompile(key, 8);
  ASSERT_EQ(Compile(first, "main", "vs_3_0"), kShaderCompileOk);
  ShaderCompilerReleaseObject(Code());
  auto kept = ShaderCompilerFindCompiled(key_bytes);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->text, first);
  EXPECT_EQ(kept->profile, "vs_3_0");
  EXPECT_EQ(kept->entry, "main");
  EXPECT_EQ(kept->status, kShaderCompileOk);
  const std::vector<tol::u8> code = ShaderCompilerMicrocode("vs_3_0", first);
  EXPECT_EQ(kept->code, code);

  // The key served one compile: the next is kept under its text's hash.
  ASSERT_EQ(Compile(second, "main", "vs_3_0"), kShaderCompileOk);
  ShaderCompilerReleaseObject(Code());
  ASSERT_TRUE(ShaderCompilerFindCompiled(ShaderCompilerTextKey(second)).has_value());
  EXPECT_EQ(ShaderCompilerFindCompiled(ShaderCompilerTextKey(second))->text, second);
  EXPECT_NE(ShaderCompilerTextKey(first), ShaderCompilerTextKey(second));
  // One record is under the named key and one under the second text's hash. The first text has
  // none under its own hash, because a named key takes that place.
  EXPECT_EQ(ShaderCompilerKeptCount(), 2u);
  // Code tells the key its caller named, and none for a compile without one.
  EXPECT_EQ(ShaderCompilerNamedKeyOfCode(code), key_bytes);
  EXPECT_FALSE(ShaderCompilerNamedKeyOfCode(ShaderCompilerMicrocode("vs_3_0", second)).has_value());
  // Empty code identifies no compile, since a failed one also keeps its code empty.
  EXPECT_FALSE(ShaderCompilerNamedKeyOfCode({}).has_value());

  // A failed compile under the same key replaces the record.
  ShaderCompilerSetFailing(true);
  // The key has to be named again, as the first compile used it up. Without this the failure would
  // be kept under the second text's hash and the old record would stay.
  ShaderCompilerKeyNextCompile(key, 8);
  EXPECT_EQ(Compile(second, "main", "vs_3_0"), kShaderCompileFailed);
  ShaderCompilerReleaseObject(Messages());
  ShaderCompilerSetFailing(false);
  kept = ShaderCompilerFindCompiled(key_bytes);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->text, second);
  EXPECT_EQ(kept->status, kShaderCompileFailed);
  EXPECT_TRUE(kept->code.empty());
  EXPECT_EQ(ShaderCompilerKeptCount(), 2u) << "one record per key";
  EXPECT_FALSE(ShaderCompilerNamedKeyOfCode(code).has_value()) << "the record that made it is gone";
  EXPECT_FALSE(ShaderCompilerFindCompiled("no such key").has_value());
  // The three are the two successes and the failure. The direct ShaderCompilerMicrocode calls
  // above add nothing to the count.
  EXPECT_EQ(ShaderCompilerCompileCount(), 3u) << "every compile counts, the replaced and the failed too";
}

// The game's code asks the constant table for a handle by name and sets a
// matrix under it, both through the table's slots.
TEST_F(ShaderCompilerTest, TheConstantTableAnswersHandlesAndRecordsMatrices) {
  ASSERT_EQ(Compile(kPixelSource, "main", "ps_3_0"), kShaderCompileOk);
  const u32 constants = tol::memory::Load<u32>(out_ + 8);
  ASSERT_NE(constants, 0u);
  EXPECT_EQ(ShaderConstantTablesLive(), 1u);
  const u32 table = tol::memory::Load<u32>(constants);
  const u32 name = image_.Text("Transform");
  const u32 handle = tol::abi::GuestCall<u32>(tol::memory::Load<u32>(table + kShaderConstantTableGetConstantByNameSlot),
                                              constants, 0u, name);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(ShaderConstantTableGetConstantByName(constants, 0, 0), 0u) << "no name, no handle";
  EXPECT_EQ(ShaderConstantTableGetConstantByName(constants, 0, image_.Text("Transform")), handle)
      << "one handle for one name, wherever its text lies";
  // The last letter alone differs, so the handle must depend on the whole name.
  EXPECT_NE(ShaderConstantTableGetConstantByName(constants, 0, image_.Text("Transforn")), handle);
  const u32 matrix = image_.Reserve(64, 16);
  // Element i holds i * 0.5, so the last is 15 * 0.5 = 7.5 and every float shows its place in the
  // record.
  for (u32 i = 0; i < 16; ++i) tol::memory::Store<float>(matrix + 4 * i, static_cast<float>(i) * 0.5f);
  // Empties the list of uploads so that the indices checked below count from this test's first
  // one.
  ShaderConstantTableClearUploads();
  // The compiled text places no constant called Transform, so the upload is recorded without a
  // register to write. That is why 0x1234, which is no device, can stand as the device address
  // here.
  EXPECT_EQ(tol::abi::GuestCall<tol::s32>(tol::memory::Load<u32>(table + kShaderConstantTableSetMatrixSlot), constants,
                                          0x1234u, handle, matrix),
            0);
  EXPECT_EQ(ShaderConstantTableSetMatrix(constants, 0x1234, 0, matrix), kShaderCompileFailed) << "no handle";
  const std::vector<ShaderConstantUpload> uploads = ShaderConstantTableUploads();
  // Only the upload through the slot is listed: the refused call with handle 0 leaves no record.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].table, constants);
  EXPECT_EQ(uploads[0].device, 0x1234u);
  EXPECT_EQ(uploads[0].name, "Transform");
  EXPECT_EQ(uploads[0].matrix[0], 0.0f);
  EXPECT_EQ(uploads[0].matrix[15], 7.5f);
  EXPECT_EQ(uploads[0].floats, 16u);

  // A vector goes through its own slot and keeps four floats; a handle no
  // look-up answered is refused.
  EXPECT_EQ(tol::abi::GuestCall<tol::s32>(tol::memory::Load<u32>(table + kShaderConstantTableSetVectorSlot), constants,
                                          0x1234u, handle, matrix + 16),
            0);
  EXPECT_EQ(ShaderConstantTableSetVector(constants, 0x1234, handle + 1, matrix), kShaderCompileFailed);
  EXPECT_EQ(ShaderConstantTableSetVector(constants, 0x1234, handle, 0), kShaderCompileFailed);
  const std::vector<ShaderConstantUpload> vectors = ShaderConstantTableUploads();
  // Two records, not four: the calls with an unknown handle and with no vector address were
  // refused without being kept. The offset of 16 bytes starts the vector at the fifth float, so it
  // holds 2.0 to 3.5.
  ASSERT_EQ(vectors.size(), 2u);
  EXPECT_EQ(vectors[1].name, "Transform");
  EXPECT_EQ(vectors[1].floats, 4u);
  EXPECT_EQ(vectors[1].matrix[0], 2.0f);
  EXPECT_EQ(vectors[1].matrix[3], 3.5f);
  tol::abi::GuestCall<void>(tol::memory::Load<u32>(table + kShaderConstantTableReleaseSlot), constants);
  EXPECT_EQ(ShaderConstantTablesLive(), 0u);
  ShaderCompilerReleaseObject(Code());

  // A failed compile hands back no table.
  ASSERT_NE(Compile("#error\nfloat4 main() : COLOR { return 0; }", "main", "ps_3_0"), kShaderCompileOk);
  EXPECT_EQ(tol::memory::Load<u32>(out_ + 8), 0u);
  EXPECT_EQ(ShaderConstantTablesLive(), 0u);
  ShaderCompilerReleaseObject(Messages());
}

// Where a compile's constant table places the text's float constants: a
// register the text names, else the lowest free ones in the order declared.
TEST(ShaderConstantsOfTextTest, EachFloatConstantGetsTheRegistersItsDeclarationAsksFor) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<std::string> placed;  // "name first count"
  };
  // Registers named in the text are claimed first. In the first row A takes c4 to c7, B gets c0, C
  // needs four in a run and finds only c1 to c3 below A, so it goes to c8, and D then fills c1. A
  // matrix takes one register a row for each element: float4x3 Bones[2] takes 4 * 2 = 8. At the
  // far end, High would need c253 to c256 and is left out, Big fills c0 to c253, After cannot fit
  // in the two left, and Last gets c254.
  const Row rows[] = {
      {"named registers first, the others around them",
       "float4x4 A : register(c4);\nfloat4 B;\nfloat4x4 C;\nfloat2 D;\n",
       {"A 4 4", "B 0 1", "C 8 4", "D 1 1"}},
      {"a sprite set's text: its matrices and its parameter, nothing of its structure and functions",
       "float4x4 Xform;\nfloat4x4 Second;\nfloat4 PixelParameter;\nsampler2D SpriteTexture : register(s0);\n"
       "struct Out { float4 p : POSITION; float4 c : COLOR0; };\n"
       "Out VS(float2 p : POSITION) { float4x4 local; Out o; o.p = mul(float4(p, 0, 1), Xform); return o; }\n",
       {"Xform 0 4", "Second 4 4", "PixelParameter 8 1"}},
      {"statics, integers, booleans, samplers, textures and other register sets are no float constants",
       "static float4x4 S;\nint I;\nbool B;\nsampler2D T : register(s0);\ntexture X;\n"
       "float4 InS : register(s1);\ncbuffer K { float4x4 InBuffer; };\nfloat4 f(float4x4 m);\n",
       {}},
      {"comments and preprocessor lines are not read",
       "// float4x4 Commented;\n/* float4 Also; */\n#define X float4 Nope;\nfloat4 Real;\n",
       {"Real 0 1"}},
      {"arrays, matrix shapes by rows, initialisers and lists",
       "float4 Corners[4] : register(c0);\nfloat4x3 Bones[2];\nfloat3x4 M;\nrow_major matrix W;\n"
       "uniform vector V = {1, 2, 3, 4};\nfloat a, b : register(c20);\n",
       {"Corners 0 4", "Bones 4 8", "M 12 3", "W 15 4", "V 19 1", "a 21 1", "b 20 1"}},
      {"what does not fit below the last register is left out",
       "float4x4 High : register(c253);\nfloat4 Big[254];\nfloat4x4 After;\nfloat4 Huge[99999999999];\n"
       "float4 Far : register(c99999999999);\nfloat4 Last;\n",
       {"Big 0 254", "Last 254 1"}},
      {"malformed declarations place nothing", "float4 A[0];\nfloat4 [;\nfloat4 B[;\nfloat4x4 C : register(", {}},
      {"an unterminated comment ends the text", "float4 D;\n/* float4 E;", {"D 0 1"}},
      {"stray braces", "}};\nfloat4 F;\n{{ float4 G;", {"F 0 1"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> placed;
    // Constants come back in the order declared, not by register: A at c4 is listed before B at
    // c0.
    for (const ShaderConstantDescription& c : ShaderConstantsOfText(row.text)) {
      placed.push_back(fmt::format("{} {} {}", c.name, c.first_register, c.register_count));
    }
    EXPECT_EQ(placed, row.placed) << row.what;
  }
  // The first number of a matrix type is its rows and the second its columns, and a bare matrix is
  // 4 by 4. A vector type such as float2 is not a matrix and gives its width as columns.
  const std::vector<ShaderConstantDescription> shapes =
      ShaderConstantsOfText("float4x3 Bones[2];\nfloat2 P;\nmatrix W;\n");
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_TRUE(shapes[0].matrix);
  EXPECT_EQ(shapes[0].rows, 4u);
  EXPECT_EQ(shapes[0].columns, 3u);
  EXPECT_EQ(shapes[0].elements, 2u);
  EXPECT_FALSE(shapes[1].matrix);
  EXPECT_EQ(shapes[1].columns, 2u);
  EXPECT_TRUE(shapes[2].matrix && shapes[2].rows == 4 && shapes[2].columns == 4);
}

// Samplers are placed by the same rule as float constants, in registers of their own: named ones
// first, then the lowest free one for each of the others.
TEST(ShaderSamplersOfTextTest, EachSamplerGetsItsNamedRegisterOrTheLowestFreeOne) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<std::string> placed;  // "name register"
  };
  // In the first row B and D hold s0 and s2, so A gets s1 and C gets s3. In the last, s16 is past
  // the end, so Far is dropped and takes nothing from Near, which gets s0.
  const Row rows[] = {
      {"named ones first, bare ones around them",
       "sampler2D A;\nsampler2D B : register(s0);\nsamplerCUBE C;\nsampler3D D : register(s2);\n",
       {"A 1", "B 0", "C 3", "D 2"}},
      {"a sampler state initialiser and a list",
       "sampler2D S = sampler_state { MinFilter = Linear; };\nsampler T, U : register(s5);\n",
       {"S 0", "T 1", "U 5"}},
      {"constants, structures and function parameters are no samplers",
       "float4 k : register(s1);\nstruct P { sampler2D inside; };\n"
       "float4 f(sampler2D s) { return tex2D(s, 0); }\n// sampler2D Commented;\n",
       {}},
      {"past the last register is left out", "sampler2D Far : register(s16);\nsampler2D Near;\n", {"Near 0"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> placed;
    for (const ShaderSamplerDescription& s : ShaderSamplersOfText(row.text)) {
      placed.push_back(fmt::format("{} {}", s.name, s.sampler_register));
    }
    EXPECT_EQ(placed, row.placed) << row.what;
  }
}

TEST(ShaderFunctionsOfTextTest, TheFunctionsATextDefinesInOrder) {
  struct Row {
    const char* what;
    const char* text;
    std::vector<std::string> names;
  };
  // A name with a bracketed list counts only when a body follows, and calls inside a body are
  // passed over. The buffer row is the hard one, as register(b0) is also followed by an opening
  // brace.
  const Row rows[] = {
      {"a sprite set's two entries after a structure",
       "struct O { float4 p : POSITION; };\nO ColourVS(float2 p : POSITION) { O o; return o; }\n"
       "float4 ColourPS(float4 c : COLOR0) : COLOR0 { return c; }\n",
       {"ColourVS", "ColourPS"}},
      {"prototypes, initialisers and calls define nothing",
       "float4 f(float4 x);\nfloat4 k = float4(1, 2, 3, 4);\nfloat4 main() : COLOR0 { return f(k); }\n",
       {"main"}},
      {"a buffer's block is no function", "cbuffer K : register(b0) { float4 a; };\nvoid g() {}\n", {"g"}},
  };
  for (const Row& row : rows) EXPECT_EQ(ShaderFunctionsOfText(row.text), row.names) << row.what;
}

// Setting through a compile's table writes the device's registers of the
// table's kind at the constant's place, marks them pending, and writes
// nothing for a constant the text does not place.
TEST_F(ShaderCompilerTest, TheConstantTableSetsTheDevicesRegistersWhereItsTextPlacesTheConstant) {
  const u32 device = orv::testing::CreateTestGpuDevice(image_);
  // A reference into guest memory, not a copy, so the register writes made through the table show
  // up in d directly.
  GpuDevice& d = *tol::memory::Translate<GpuDevice>(device);
  // In the order declared, Tint gets c0, Xform c1 to c4 and Short c5 to c7. The register numbers
  // checked below rest on this order.
  const std::string vertex =
      "float4 Tint;\nfloat4x4 Xform;\nfloat3x4 Short;\n"
      "float4 main(float2 p : POSITION) : POSITION { return mul(float4(p, 0, 1), Xform) * Tint; }\n";
  ASSERT_EQ(Compile(vertex, "main", "vs_3_0"), kShaderCompileOk);
  const u32 table = tol::memory::Load<u32>(out_ + 8);
  ShaderCompilerReleaseObject(Code());
  EXPECT_EQ(ShaderConstantTableKind(table), ShaderProfileKind::kVertex);
  ASSERT_EQ(ShaderConstantTableConstants(table).size(), 3u);
  const u32 matrix = image_.Reserve(64, 16);
  // Element i holds i + 1, so row r, column c is 4r + c + 1: the last float of row 3 is 16. No
  // value is 0, so a zero register is one that was not written.
  for (u32 i = 0; i < 16; ++i) tol::memory::Store<float>(matrix + 4 * i, static_cast<float>(i + 1));
  // Cleared so that the marks checked below come from the next upload alone.
  d.vertexConstantDirty = 0;
  ASSERT_EQ(ShaderConstantTableSetMatrix(table, device,
                                         ShaderConstantTableGetConstantByName(table, 0, image_.Text("Xform")), matrix),
            0);
  EXPECT_EQ(static_cast<float>(d.vertexConstants[0][0]), 0.0f) << "Tint's register is left alone";
  EXPECT_EQ(static_cast<float>(d.vertexConstants[1][0]), 1.0f) << "row 0 in c1";
  EXPECT_EQ(static_cast<float>(d.vertexConstants[4][3]), 16.0f) << "row 3 in c4";
  EXPECT_EQ(static_cast<float>(d.vertexConstants[5][0]), 0.0f);
  // Xform's c1 to c4 cross from one group of registers into the next, so both groups must be
  // marked.
  EXPECT_EQ(d.vertexConstantDirty.value(), GpuConstantGroupDirtyBit(0) | GpuConstantGroupDirtyBit(1));
  // A 3-row constant takes three rows; a vector its first register.
  ASSERT_EQ(ShaderConstantTableSetMatrix(table, device,
                                         ShaderConstantTableGetConstantByName(table, 0, image_.Text("Short")), matrix),
            0);
  EXPECT_EQ(static_cast<float>(d.vertexConstants[7][3]), 12.0f) << "row 2 in c7";
  // The source matrix has a fourth row, which starts with 13; it must not run past the constant's
  // three registers.
  EXPECT_EQ(static_cast<float>(d.vertexConstants[8][0]), 0.0f) << "no fourth row";
  ASSERT_EQ(ShaderConstantTableSetVector(
                table, device, ShaderConstantTableGetConstantByName(table, 0, image_.Text("Tint")), matrix + 16),
            0);
  EXPECT_EQ(static_cast<float>(d.vertexConstants[0][0]), 5.0f);
  // The vector starts 16 bytes into the matrix, at 5. Had more than one register been written, c1
  // would now hold 9 in place of Xform's 1.
  EXPECT_EQ(static_cast<float>(d.vertexConstants[1][0]), 1.0f) << "a vector takes one register";
  // A name the text does not place is recorded and writes nothing.
  const GpuDevice before = d;
  ShaderConstantTableClearUploads();
  EXPECT_EQ(ShaderConstantTableSetMatrix(table, device,
                                         ShaderConstantTableGetConstantByName(table, 0, image_.Text("Other")), matrix),
            0);
  EXPECT_EQ(ShaderConstantTableUploads().size(), 1u);
  // Comparing the whole device covers the pending marks as well as the registers.
  EXPECT_EQ(std::memcmp(&before, &d, sizeof(GpuDevice)), 0);
  ShaderConstantTableRelease(table);
  EXPECT_EQ(ShaderConstantTableKind(table), ShaderProfileKind::kNone) << "released";

  // A pixel shader's table writes the pixel registers.
  ASSERT_EQ(Compile("float4 Colour;\nfloat4 main() : COLOR { return Colour; }\n", "main", "ps_3_0"), kShaderCompileOk);
  const u32 pixel = tol::memory::Load<u32>(out_ + 8);
  ShaderCompilerReleaseObject(Code());
  EXPECT_EQ(ShaderConstantTableKind(pixel), ShaderProfileKind::kPixel);
  const float c0_before = d.vertexConstants[0][0];
  ASSERT_EQ(ShaderConstantTableSetVector(
                pixel, device, ShaderConstantTableGetConstantByName(pixel, 0, image_.Text("Colour")), matrix + 32),
            0);
  EXPECT_EQ(static_cast<float>(d.pixelConstants[0][0]), 9.0f);
  // Both shader kinds have a register c0, so this shows that the table's kind picks the set: 9
  // goes to the pixel one and the vertex one keeps its value.
  EXPECT_EQ(static_cast<float>(d.vertexConstants[0][0]), c0_before);
  ShaderConstantTableRelease(pixel);
}

// The program uploads constants on every draw pass: a record of them is a
// test's, kept only while the graphics runtime records and then only the
// latest, while the device's registers are written either way.
TEST_F(ShaderCompilerTest, UploadsAreKeptOnlyWhileTheRuntimeRecordsAndOnlyTheLatest) {
  const u32 device = orv::testing::CreateTestGpuDevice(image_);
  GpuDevice& d = *tol::memory::Translate<GpuDevice>(device);
  ASSERT_EQ(Compile("float4 Tint;\nfloat4 main(float2 p : POSITION) : POSITION { return float4(p, 0, 1) * Tint; }\n",
                    "main", "vs_3_0"),
            kShaderCompileOk);
  const u32 table = tol::memory::Load<u32>(out_ + 8);
  ShaderCompilerReleaseObject(Code());
  const u32 handle = ShaderConstantTableGetConstantByName(table, 0, image_.Text("Tint"));
  const u32 vector = image_.Reserve(16, 16);
  // Only the first float changes from call to call, and it lands in the first component of c0, as
  // Tint is the text's only constant. It therefore tells which upload a record or register came
  // from.
  auto upload = [&](float value) {
    tol::memory::Store<float>(vector, value);
    return ShaderConstantTableSetVector(table, device, handle, vector);
  };
  ShaderConstantTableClearUploads();
  GpuRecorder::Get().SetRecording(false);
  for (u32 i = 0; i < 10000; ++i) {
    ASSERT_EQ(upload(static_cast<float>(i)), 0);
  }
  EXPECT_TRUE(ShaderConstantTableUploads().empty()) << "uploads kept while nothing records";
  EXPECT_EQ(static_cast<float>(d.vertexConstants[0][0]), 9999.0f) << "the register is written all the same";

  GpuRecorder::Get().SetRecording(true);
  // Must equal the number of uploads the constant table code keeps; a change to that limit needs
  // the same change here.
  constexpr u32 kWindow = 4096;
  for (u32 i = 0; i < kWindow + 100; ++i) {
    ASSERT_EQ(upload(static_cast<float>(i)), 0);
  }
  const std::vector<ShaderConstantUpload> kept = ShaderConstantTableUploads();
  ASSERT_EQ(kept.size(), kWindow) << "a recording keeps the latest uploads only";
  // Uploads 0 to 4195 were made and 4096 are kept, so the first 100 are gone: the oldest left is
  // 100 and the newest 4195.
  EXPECT_EQ(kept.front().matrix[0], 100.0f) << "the oldest kept";
  EXPECT_EQ(kept.back().matrix[0], static_cast<float>(kWindow + 99)) << "the newest";
  ShaderConstantTableRelease(table);
}

}  // namespace

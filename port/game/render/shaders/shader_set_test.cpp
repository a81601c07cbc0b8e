/*
 * Takes shader sets from files on disk to entries in the cache, then compares the graphics calls
 * of a miss, a build, a hit and a set switch with a stored log, and last checks how the dump names
 * are formatted. The file tests write a set, ask for it by name, pump the resource manager and
 * wait for the second worker before they look anything up. DumpIfRequested then releases the files
 * that were consumed. The call log test builds on the same fixture; the dump name test does
 * without it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_build.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/golden_file.h"
#include "testing/pixel_shader_snippets.h"
#include "tools/shadercache/shader_cache_file_builder.h"

namespace {

using orv::testing::ScopedFileRoots;
using orv::tools::ShaderCacheFileBuilder;
using orv::tools::ShaderCacheKind;
using shader_test::ShaderCacheFixture;

// Shader sets on the real workers and the real resource manager: the
// cache files are written to the game folder and requested by name.
class ShaderSetTest : public ShaderCacheFixture {
 protected:
  // The file roots come before the file system and go after it, so the folder exists for as long
  // as the file system is in use.
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    ShaderCacheFixture::TearDown();
  }

  std::vector<u32> KeyWords(u32 key, u32 words) {
    std::vector<u32> out;
    for (u32 i = 0; i < words; ++i) out.push_back(Load<u32>(key + i * 4));
    return out;
  }
  // Writes the set's two files with one record each for the description.
  void WriteSet(const std::string& set, u32 desc, const std::string& text) {
    // One frame serves both keys: the pixel key's eight words are copied out before the seven of
    // the vertex key overwrite them.
    GuestStackFrame key(kPixelShaderKeySize);
    ShaderCacheFileBuilder pixel(ShaderCacheKind::kPixel);
    ShaderCache::MakePixelKey(key.address(), desc);
    // The text after // is part of the source, so PixelText can later tell which set a shader came
    // from.
    ASSERT_TRUE(pixel.Add(KeyWords(key.address(), 8), {}, "float4 main() : COLOR { return 0; } // " + text));
    ShaderCacheFileBuilder vertex(ShaderCacheKind::kVertex);
    ShaderCache::MakeVertexKey(key.address(), desc);
    // 0x0E is the record's single word and comes back as the entry's one binding.
    ASSERT_TRUE(vertex.Add(KeyWords(key.address(), 7), {0x0E}, "float4 main() : POSITION { return 0; } // " + text));
    ScopedFileRoots::Write(roots_->game() / "shaders" / (set + "_xpu_0.psc"), pixel.bytes());
    ScopedFileRoots::Write(roots_->game() / "shaders" / (set + "_xvu_0.vsc"), vertex.bytes());
  }
  u32 Resource(const std::string& name) {
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text(name)));
  }
  // Pumps the resource manager until nothing is queued, then waits until
  // the second worker has added what arrived.
  void LoadAll() {
    while (ResourceManager::PendingCount(layer_) != 0) {
      ResourceManager::ProcessPending(layer_);
    }
    // Pumping ends when nothing is queued in the manager, but the file handlers have posted
    // further work. Their two requests are waited for first, then whatever is still pending on
    // worker index 1, the second one.
    for (u32 request : {ShaderCache::PixelCacheFileRequest(), ShaderCache::VertexCacheFileRequest()}) {
      while (shader_test::LoadState(request) == kRequestQueued || shader_test::LoadState(request) == kRequestRunning) {
      }
    }
    while (shader_test::PendingOf(1) != 0) {
    }
  }
  std::string SetName() { return Translate<const char>(ShaderSetNameAddress()); }
  std::string PixelText(u32 entry) {
    const std::vector<u8> code = GpuRecorder::Get().shader_code(Translate<PixelShaderCacheEntry>(entry)->shader);
    return std::string(ShaderMicrocodeText(code.data(), static_cast<u32>(code.size())));
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

TEST_F(ShaderSetTest, ASetsFilesAreAddedOnTheWorkerThenReleasedByTheFrame) {
  const u32 desc = Simple(5, 1, 0x51);
  // This key is in neither file, so looking it up must queue a build, the one counted below.
  const u32 missed = Simple(6, 1, 0x61);
  WriteSet("sky", desc, "sky");
  LoadShaderFromNamedSource(image_.Text("sky"));
  EXPECT_EQ(SetName(), "sky");
  EXPECT_NE(Resource("shaders\\sky_xpu_0.psc"), 0u);
  EXPECT_NE(Resource("shaders\\sky_xvu_0.vsc"), 0u);
  LoadAll();
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 1);
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 1);

  // A key of the files is a hit at once; one they lack is built.
  const u32 pixel = ShaderCache::GetPixelShader(desc, 0);
  ASSERT_NE(pixel, 0u);
  EXPECT_EQ(PixelText(pixel), "float4 main() : COLOR { return 0; } // sky");
  const u32 vertex = ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, 0);
  ASSERT_NE(vertex, 0u);
  EXPECT_EQ(Translate<VertexShaderCacheEntry>(vertex)->bindingCount, 1u);
  EXPECT_EQ(Load<u32>(Translate<VertexShaderCacheEntry>(vertex)->bindingBlock), 0x0Eu);
  EXPECT_EQ(ShaderCache::GetPixelShader(missed, 0), 0u);
  WaitForBuilds();
  EXPECT_NE(ShaderCache::GetPixelShader(missed, 0), 0u);
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "only the missing key was built";

  // This call drops both files and sets the loaded flags back to 0, while the entries made from
  // them stay.
  ShaderGenerators::DumpIfRequested();
  EXPECT_EQ(Resource("shaders\\sky_xpu_0.psc"), 0u);
  EXPECT_EQ(Resource("shaders\\sky_xvu_0.vsc"), 0u);
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 0);
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 0);
  EXPECT_NE(ShaderCache::GetPixelShader(desc, 0), 0u) << "the entries outlive their files";
}

TEST_F(ShaderSetTest, TheDefaultNameInAnyCaseAndNamesTooLongRequestNothing) {
  struct Case {
    std::string name;
    bool logged;
  };
  // The third name has as many letters as the buffer has bytes, which leaves no room for the
  // terminating zero, so it alone is logged. All three end as the default set, for which no file
  // is requested.
  const Case cases[] = {{"COMMON", false}, {"Common", false}, {std::string(kShaderSetNameBufferSize, 'n'), true}};
  for (const Case& c : cases) {
    orv::testing::ScopedLogCapture capture;
    LoadShaderFromNamedSource(image_.Text(c.name));
    EXPECT_EQ(SetName(), "common") << c.name.size();
    EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u) << c.name.size();
    EXPECT_EQ(capture.Contains("does not fit; the default set is used"), c.logged) << c.name.size();
  }
  // 255 letters fit the buffer, but not a file name: nothing is requested.
  orv::testing::ScopedLogCapture capture;
  LoadShaderFromNamedSource(image_.Text(std::string(kShaderSetNameBufferSize - 1, 'n')));
  EXPECT_EQ(SetName().size(), kShaderSetNameBufferSize - 1);
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u);
  EXPECT_TRUE(capture.Contains("it is not requested"));
}

TEST_F(ShaderSetTest, EachSwitchRemakesTheFixedPixelShaderInTheNewSet) {
  ShaderDescription fixed{};
  fixed.flags = 0x80000002;
  const u32 desc = Description(fixed);
  // Neither set has files here: sky's are missing and common requests none.
  for (const char* set : {"sky", "common"}) {
    LoadShaderFromNamedSource(image_.Text(set));
    WaitForBuilds();
    // The test itself asked for no such build, and a miss would answer 0, so a hit here means that
    // the switch put the entry into the current set.
    const u32 entry = ShaderCache::GetPixelShader(desc, 0);
    ASSERT_NE(entry, 0u) << set;
    EXPECT_EQ(Translate<PixelShaderCacheEntry>(entry)->shader, FixedPixelShader()) << set;
  }
  ResetShaderSetToDefault();
  EXPECT_EQ(SetName(), "common");
}

TEST_F(ShaderSetTest, FilesOfASetSwitchedAwayWhilePendingAreReleasedNotAdded) {
  const u32 sky = Simple(5, 1, 0x51);
  const u32 sea = Simple(7, 1, 0x71);
  WriteSet("sky", sky, "sky");
  WriteSet("sea", sea, "sea");
  LoadShaderFromNamedSource(image_.Text("sky"));
  // Nothing has been pumped yet, so sky's two files are still pending when sea becomes the current
  // set.
  LoadShaderFromNamedSource(image_.Text("sea"));
  LoadAll();
  // Each file arrives in order; sky's find their set gone.
  while (ShaderCacheState().pixelSetLoaded == 0 || ShaderCacheState().vertexSetLoaded == 0) {
  }
  LoadAll();
  const u32 hit = ShaderCache::GetPixelShader(sea, 0);
  ASSERT_NE(hit, 0u);
  EXPECT_EQ(PixelText(hit), "float4 main() : COLOR { return 0; } // sea");
  EXPECT_EQ(ShaderCache::GetPixelShader(sky, 0), 0u) << "sky's records did not enter sea's set";
  ShaderGenerators::DumpIfRequested();
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u) << "all four files released by their own names";
  EXPECT_EQ(SetName(), "sea");
}

// The third request finds sky's files still pending from the first. Sea has no files on disk, and
// its resources must be released all the same.
TEST_F(ShaderSetTest, ASetAskedForAgainWhileItsFilesArePendingGetsThemOnce) {
  const u32 sky = Simple(5, 1, 0x51);
  WriteSet("sky", sky, "sky");
  LoadShaderFromNamedSource(image_.Text("sky"));
  LoadShaderFromNamedSource(image_.Text("sea"));
  LoadShaderFromNamedSource(image_.Text("sky"));
  LoadAll();
  while (ShaderCacheState().pixelSetLoaded == 0 || ShaderCacheState().vertexSetLoaded == 0) {
  }
  LoadAll();
  EXPECT_NE(ShaderCache::GetPixelShader(sky, 0), 0u) << "the one load went to the set current now";
  ShaderGenerators::DumpIfRequested();
  EXPECT_EQ(ResourceManager::At(layer_).entries.count, 0u) << "every file released";
}

}  // namespace

namespace {

// The shader path's calls to the graphics runtime, phase by phase, with
// shaders named by their order of making and addresses as "address".
class ShaderCallLogTest : public ShaderSetTest {
 protected:
  void SetUp() override {
    ShaderSetTest::SetUp();
    SetShaderBuilders(nullptr, nullptr);  // the real builds
    orv::testing::PlacePixelShaderHlsl(image_);
    GpuRecorder::Get().ClearCalls();
  }
  // Writes out the calls recorded since the last phase and clears them, so a call appears in one
  // phase. The device and the named shaders are tested first because they are addresses too and
  // would otherwise be written as "address". Smaller values stay numbers: 0x500 is kept, 0x10000
  // is not, since addresses can change from run to run.
  std::string Phase(const std::string& what) {
    std::string log = "== " + what + "\n";
    for (const GpuCall& call : GpuRecorder::Get().calls()) {
      log += call.name + "(";
      for (size_t i = 0; i < call.args.size(); ++i) {
        const u64 a = call.args[i];
        log += i != 0 ? ", " : "";
        if (a != 0 && a == DrawDevice()) {
          log += "device";
        } else if (names_.count(a) != 0) {
          log += names_[a];
        } else {
          log += a >= 0x10000 ? std::string("address") : fmt::format("{:#x}", a);
        }
      }
      log += ")\n";
    }
    GpuRecorder::Get().ClearCalls();
    return log;
  }
  // Has to be called before the phase that mentions the shader is written, or the shader appears
  // as an address.
  void Name(u32 shader, const std::string& name) { names_[shader] = name; }
  static std::string ReadGolden(const std::string& name) {
    return orv::testing::ReadGoldenText(std::filesystem::path(SHADERS_TESTDATA) / name);
  }
  std::map<u64, std::string> names_;
};

TEST_F(ShaderCallLogTest, AMissItsBuildAHitASwitchAndTheFixedShaderMatchTheGoldenLog) {
  const u32 desc = Simple(5, 1, 0x51);
  std::string log;
  // The build waits behind a held request on the third worker, so that a
  // busy machine cannot move its calls into the miss's phase.
  ASSERT_EQ(ShaderWorker::Post(Gated(1), kShaderBuildWorkerMask), 0u);
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, image_.Text("wall")), 0u);
  log += Phase("a miss queues the build");
  Open(1);
  WaitForBuilds();
  // Looks the entry up to learn the shader's handle in time for the phase; calls this lookup makes
  // are therefore logged with the build's.
  const u32 entry = ShaderCache::GetPixelShader(desc, 0);
  ASSERT_NE(entry, 0u);
  Name(Translate<PixelShaderCacheEntry>(entry)->shader, "wall shader");
  log += Phase("the build on the third worker");
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, 0), entry);
  log += Phase("a hit");
  // The flush waits behind a held request on the second worker, so that
  // the main thread's calls come first.
  SetShaderStateCached(0, 0, Translate<PixelShaderCacheEntry>(entry)->shader);
  // The binding just above is preparation, so its calls are dropped before the switch is logged.
  GpuRecorder::Get().ClearCalls();
  const u32 hold = Gated(2);
  ASSERT_EQ(ShaderWorker::Post(hold, 2), 0u);
  LoadShaderFromNamedSource(image_.Text("common"));
  // The switch remakes the fixed shader, so its handle is known after the load call and not
  // before.
  Name(FixedPixelShader(), "fixed shader");
  log += Phase("the switch: unbind, then the fixed shader remade on the main thread");
  WaitForBuilds();
  log += Phase("its kind-2 registration built");
  Open(2);
  // Without the wait the phase could be written while the second worker is still destroying the
  // old set.
  while (shader_test::LoadState(ShaderCache::FlushRequest()) != kRequestFinished) {
  }
  log += Phase("the old set flushed on the second worker");
  EXPECT_EQ(log, ReadGolden("shader_calls.golden")) << "the call log:\n" << log;
}

}  // namespace

namespace {

class DumpNameTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Query is bound as a guest function and takes no test object, so its count and answer live in
// globals that the test sets.
u32 g_query_calls = 0;
u32 g_query_answer = 0;
u32 Query(u32) {
  ++g_query_calls;
  return g_query_answer;
}

TEST_F(DumpNameTest, BothQueriesNameTheDumpKeptToItsBufferAndAnEmptySlotGivesZero) {
  const u32 query = orv::testing::ImageBuilder::Bind(GuestEntry<&Query>, "Query");
  image_.TextAt(ShaderGenerators::kDumpNameFormat, "dump_%s_%08X");
  // The query sits at index 4 of the vertex table, byte 16, and at index 3 of the pixel table,
  // byte 12.
  image_.WordAt(kVertexShaderGeneratorObject, image_.DispatchTable({0, 0, 0, 0, query}));
  image_.WordAt(kPixelShaderGeneratorObject, image_.DispatchTable({0, 0, 0, query}));
  g_query_calls = 0;
  g_query_answer = image_.Text("xvu");
  ShaderGenerators::FormatDumpName();
  EXPECT_EQ(g_query_calls, 2u) << "the vertex +16 and the pixel +12 query";
  EXPECT_STREQ(Translate<const char>(ShaderGenerators::DumpName(0)), fmt::format("dump_xvu_{:08X}", 0u).c_str())
      << "values past the one query answer take 0";
  image_.TextAt(ShaderGenerators::kDumpNameFormat, "dump_%s");
  // Reached by its guest address this time; the names lose their number, which shows that they
  // were formatted again.
  GuestCall<void>(0x821389F0u);
  EXPECT_STREQ(Translate<const char>(ShaderGenerators::DumpName(0)), "dump_xvu");
  EXPECT_STREQ(Translate<const char>(ShaderGenerators::DumpName(1)), "dump_xvu");

  // A long answer is cut at the buffer; the pixel name after it is whole.
  g_query_answer = image_.Text(std::string(400, 'n'));
  {
    orv::testing::ScopedLogCapture capture;
    ShaderGenerators::FormatDumpName();
    EXPECT_TRUE(capture.Contains("does not fit"));
  }
  // The five letters of dump_, the cut answer and the terminating zero fill the buffer: 5 + (size
  // - 6) + 1 = size.
  EXPECT_EQ(std::string(Translate<const char>(ShaderGenerators::DumpName(0))),
            "dump_" + std::string(kPrecompiledShaderNameSize - 6, 'n'));
  EXPECT_EQ(std::string(Translate<const char>(ShaderGenerators::DumpName(1))).size(), kPrecompiledShaderNameSize - 1);

  // The pixel table without its query slot.
  image_.WordAt(kPixelShaderGeneratorObject, image_.DispatchTable({0, 0, 0, 0}));
  g_query_answer = image_.Text("v");
  // %08X prints the answer itself: the vertex name shows the guest address of the text, the pixel
  // name 0, as its query slot is empty.
  image_.TextAt(ShaderGenerators::kDumpNameFormat, "dump_%08X");
  orv::testing::ScopedLogCapture capture;
  ShaderGenerators::FormatDumpName();
  EXPECT_TRUE(capture.Contains("has nothing at slot +12"));
  EXPECT_STREQ(Translate<const char>(ShaderGenerators::DumpName(1)), "dump_00000000");
  EXPECT_STREQ(Translate<const char>(ShaderGenerators::DumpName(0)),
               fmt::format("dump_{:08X}", g_query_answer).c_str());
}

}  // namespace

/*
 * Drives a Runtime through set-up, image load and launch with small XEX files written to a
 * temporary folder, and checks how guest paths map to relative ones. The fixture makes the folder
 * and its files. The tests then go through Setup, LoadXexImage and PrepareModuleLaunch in that
 * order, since a load before Setup is refused. The title's entry function runs on a guest thread
 * and reports back through two atomics, which the test reads once the thread has ended.
 */
#include "kit/system/runtime.h"

#include <fstream>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/system/exports.h"
#include "kit/system/xex_image.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
using tol::u8;

std::atomic<int> g_entry_runs{0};
std::atomic<u32> g_entry_saw_stack{0};

// The guest ABI keeps the stack pointer in r1, so storing it shows whether the thread was given a
// guest stack.
void TitleEntry(tol::PPCContext& ctx, u8*) {
  g_entry_runs++;
  g_entry_saw_stack = ctx.r[1].u32;
}

void ExportSeven(tol::PPCContext& ctx, u8*) { ctx.r[3].u64 = 7; }

// Registered during static initialization, before any test runs. The failure test relies on
// nothing being registered four bytes further on.
const tol::runtime::GuestFunctionRegistrar kEntry(0x82110040, &TitleEntry, "TitleEntry");

// The code range has to hold the registered entry: 0x82110000 + 0x3E2B70 ends at 0x824F2B70,
// inside the image, which ends at 0x831A0000.
tol::PPCImageInfo TitleInfo() {
  tol::PPCImageInfo info{};
  info.code_base = 0x82110000;
  info.code_size = 0x3E2B70;
  info.image_base = 0x82000000;
  info.image_size = 0x11A0000;
  info.func_mappings = tol::runtime::BuildFunctionMappings(info.code_base, info.code_size);
  return info;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs, and the tests of one run, out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("runtime_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    // The export table is shared by the whole process, so one test's exports would otherwise bind
    // the next test's imports.
    tol::kernel::ExportTable::Get().Clear();
    std::filesystem::remove_all(dir_);
  }
  void WriteXexFile(const std::filesystem::path& path, u32 entry, std::vector<u8> image = {}) {
    if (image.empty()) {
      image.assign(0x1000, 0);
    }
    tol::system::XexWriteOptions options;
    options.entry_point = entry;
    options.title_id = 0x4F520001;
    // Both import records lie inside the image: address 0x82000100 is byte 0x100 of the vector,
    // and 0x82000104 is byte 0x104.
    options.import_libraries = {{"xboxkrnl.exe", {0x82000100, 0x82000104}}};
    auto file = tol::system::WriteXex(image, options);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  }
  std::filesystem::path dir_;
};

TEST(GuestPathTest, DevicesGoAndNamesThatLeaveTheFolderAreRefusedAsTheFileLayerRefusesThem) {
  struct Row {
    const char* entry;
    const char* relative;  // empty: refused, or the folder itself
  };
  // Dot and empty components drop out, while a .. that climbs above the folder, a leading
  // separator, another device, a device joined to a name without a separator, or a | empties the
  // result.
  const Row rows[] = {
      {"game:\\default.xex", "default.xex"},
      {"d:\\media\\default.xex", "media/default.xex"},
      {"GAME:\\default.xex", "default.xex"},  // devices in any case, as the file layer takes them
      {"game:\\.\\a\\\\b", "a/b"},
      {"game:\\", ""},
      {"d:", ""},
      {"x", "x"},
      {"game:\\..\\secret.xex", ""},
      {"media\\..\\..\\secret.xex", ""},
      {"\\etc\\passwd", ""},
      {"/etc/passwd", ""},
      {"c:\\default.xex", ""},
      {"game:default.xex", ""},
      {"game:\\a|b", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tol::GuestPathToRelative(row.entry), row.relative) << row.entry;
  }
}

TEST_F(RuntimeTest, LoadsTheImageBindsImportsAndRunsTheEntryOnAGuestThread) {
  std::vector<u8> image(0x1000, 0);
  // Import records: a function thunk of ordinal 5 and a variable of ordinal 9.
  image[0x100] = 0x01;
  // Records are big-endian words: the first byte is 1 for a function and 0 for a variable, and the
  // last holds the ordinal, so 01 00 00 05 is function 5.
  image[0x103] = 0x05;
  image[0x104] = 0x00;
  image[0x107] = 0x09;
  image[0x200] = 0x42;
  WriteXexFile(dir_ / "default.xex", 0x82110040, image);
  tol::kernel::ExportTable::Get().RegisterFunction("xboxkrnl.exe", 5, "ExportSeven", &ExportSeven);
  tol::kernel::ExportTable::Get().RegisterVariable("xboxkrnl.exe", 9, "SomeVariable", 0x80001000);

  tol::Runtime runtime(dir_, dir_ / "user", "", dir_ / "cache", "");
  bool kernel_initialised = false;
  tol::RuntimeConfig config;
  config.kernel_initializer = [&](tol::system::KernelState* k) { kernel_initialised = k != nullptr; };
  ASSERT_LT(runtime.Setup(TitleInfo(), std::move(config)), 0x40000000u);
  EXPECT_TRUE(kernel_initialised);
  ASSERT_LT(runtime.LoadXexImage("game:\\default.xex"), 0x40000000u);
  EXPECT_EQ(runtime.kernel_state()->title_id(), 0x4F520001u);
  EXPECT_EQ(tol::memory::Load<u8>(0x82000200), 0x42u);
  // After binding, the thunk's address resolves to the export's host function, and the variable's
  // record holds the export's guest address in place of the ordinal.
  EXPECT_EQ(tol::runtime::LookupFunction(0x82000100), &ExportSeven);
  EXPECT_EQ(tol::memory::Load<u32>(0x82000104), 0x80001000u);

  g_entry_runs = 0;
  auto thread = runtime.PrepareModuleLaunch();
  ASSERT_TRUE(thread);
  EXPECT_EQ(g_entry_runs, 0) << "made suspended";
  thread->Resume();
  // The wait has to come before the reads below, because only an ended thread has surely stored
  // both values.
  EXPECT_EQ(thread->Wait(0, 0, false), tol::system::kStatusSuccess);
  EXPECT_EQ(g_entry_runs, 1);
  EXPECT_GE(g_entry_saw_stack.load(), tol::layout::kStackStart);
}

// An import the kit has no export for answers 0 and is reported once per
// calling place, however often it is called from there.
TEST_F(RuntimeTest, AnUnimplementedExportAnswersZeroAndIsReportedOncePerCaller) {
  std::vector<u8> image(0x1000, 0);
  image[0x100] = 0x01;  // a function thunk of ordinal 0x77, which nothing exports
  image[0x103] = 0x77;
  WriteXexFile(dir_ / "default.xex", 0x82110040, image);
  tol::Runtime runtime(dir_, dir_ / "user", "", dir_ / "cache", "");
  ASSERT_LT(runtime.Setup(TitleInfo(), {}), 0x40000000u);
  ASSERT_LT(runtime.LoadXexImage("game:\\default.xex"), 0x40000000u);
  tol::PPCFunc* thunk = tol::runtime::LookupFunction(0x82000100);
  ASSERT_NE(thunk, nullptr);

  orv::testing::ScopedLogCapture log;
  // The first caller comes back after the second, so remembering only the latest caller would give
  // three reports instead of two.
  const u32 callers[] = {0x82110100, 0x82110100, 0x82110200, 0x82110100};
  for (u32 caller : callers) {
    tol::PPCContext ctx{};
    ctx.lr = caller;
    // A non-zero r3 going in proves that the thunk writes the zero itself.
    ctx.r[3].u64 = 0x1234;
    thunk(ctx, tol::memory::Base());
    EXPECT_EQ(ctx.r[3].u64, 0u) << "called from " << std::hex << caller;
  }
  size_t reports = 0;
  for (const std::string& message : log.Messages()) {
    reports += message.find("unimplemented system export") != std::string::npos;
  }
  EXPECT_EQ(reports, 2u) << "one for each of the two callers";
  EXPECT_TRUE(log.Contains("Call of an unimplemented system export (return address 82110200)"));
}

TEST_F(RuntimeTest, FailuresAreStatusesAtOrAbove0x40000000) {
  std::ofstream(dir_ / "garbage.xex") << "not an image";
  WriteXexFile(dir_ / "noentry.xex", 0x82110044);  // nothing registered there
  tol::Runtime runtime(dir_, "", "", "", "");
  EXPECT_GE(runtime.LoadXexImage("game:\\default.xex"), 0x40000000u) << "before Setup";
  ASSERT_LT(runtime.Setup(TitleInfo(), {}), 0x40000000u);
  EXPECT_GE(runtime.Setup(TitleInfo(), {}), 0x40000000u) << "a second Setup";
  EXPECT_GE(runtime.LoadXexImage("game:\\missing.xex"), 0x40000000u);
  EXPECT_GE(runtime.LoadXexImage("game:\\garbage.xex"), 0x40000000u);
  EXPECT_FALSE(runtime.PrepareModuleLaunch()) << "no image";
  // This load succeeds because the entry point is looked up at launch, not at load.
  ASSERT_LT(runtime.LoadXexImage("game:\\noentry.xex"), 0x40000000u);
  EXPECT_FALSE(runtime.PrepareModuleLaunch()) << "no function at the entry point";
}

}  // namespace

// Launch data and title launches: only the title's own image relaunches,
// through the runtime, with its launch data; anything else ends the title.
#include <fstream>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/system/command_line.h"
#include "kit/system/runtime.h"
#include "kit/system/xam_loader.h"
#include "kit/system/xex_image.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::be;
using tol::u32;
using tol::u8;
using tol::memory::Load;
namespace k = tol::kernel;

class XamLoaderTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(XamLoaderTest, LaunchDataIsKeptWithinItsSizeAndLimit) {
  // Starts at 7 so the check for 0 shows that the call writes the size even when it answers 1168.
  be<u32> size = 7;
  EXPECT_EQ(k::XamLoaderGetLaunchDataSize(&size), k::kErrorNotFound) << "none at first";
  EXPECT_EQ(size.value(), 0u);

  // The text is 12 + 17 characters and a terminator, 30 bytes in all. Byte 12 is 'g', so byte 15,
  // the last of a 16-byte read, is 'e'.
  u32 data = image_.Text(
      "0123456789AB"
      "game:\\default.xex");
  EXPECT_EQ(k::XamLoaderSetLaunchData(data, 30), 0u);
  EXPECT_EQ(k::XamLoaderGetLaunchDataSize(&size), 0u);
  EXPECT_EQ(size.value(), 30u);
  u32 copy = image_.Reserve(64);
  // A filler that doesn't occur in the data makes an overrun visible at byte 16.
  tol::memory::Fill(copy, 0xEE, 64);
  EXPECT_EQ(k::XamLoaderGetLaunchData(copy, 16), 0u);
  EXPECT_EQ(Load<u8>(copy + 15), 'e');
  EXPECT_EQ(Load<u8>(copy + 16), 0xEEu) << "nothing past the size asked for";

  // Size 0, a null address and 1025 bytes, one past the limit, are each refused; none may disturb
  // the 30 bytes stored above.
  EXPECT_EQ(k::XamLoaderSetLaunchData(data, 0), 87u);
  EXPECT_EQ(k::XamLoaderSetLaunchData(0, 4), 87u);
  EXPECT_EQ(k::XamLoaderSetLaunchData(data, k::kMaxLaunchDataSize + 1), 87u);
  EXPECT_EQ(k::GetLaunchData().size(), 30u) << "a refused call keeps the earlier data";
}

TEST_F(XamLoaderTest, OnlyTheTitlesOwnImageRelaunches) {
  k::SetTitleImagePath("game:\\default.xex");
  struct Row {
    const char* name;
    std::optional<std::string> path;
    bool relaunch;
  };
  // The second row needs a path comparison that takes d: for game: and ignores case. The host path
  // and the missing path must end the title, not raise another error.
  const Row rows[] = {
      {"own image", std::string("game:\\default.xex"), true},
      {"own image through d:", std::string("d:\\DEFAULT.XEX"), true},
      {"another image", std::string("game:\\other.xex"), false},
      {"a host program", std::string("/bin/sh"), false},
      {"the system shell", std::nullopt, false},
  };
  for (const Row& row : rows) {
    // A launch leaves only by throwing, so reaching the next statement is itself a failure.
    try {
      k::XamLoaderLaunchTitle(row.path, 0);
      ADD_FAILURE() << row.name << ": returned";
    } catch (const tol::system::TitleExit& exit) {
      EXPECT_EQ(exit.relaunch, row.relaunch) << row.name;
    }
  }
  k::SetTitleImagePath("");
}

// A title that relaunches itself once with launch data, through a runtime.
constexpr u32 kRelaunchEntry = 0x82110300;
std::atomic<int> g_runs{0};
// The entry writes these on the title's thread; the test reads them after Wait has returned. Each
// run overwrites the image word and the global, so what the test sees comes from the second run.
std::vector<u8> g_seen_launch_data;
u32 g_seen_image_word = 0;
u32 g_seen_global = 0;
tol::GuestGlobal<be<u32>> g_title_global("relaunch test global");

// The first run spoils one image word and one global, stores launch data and relaunches; the
// second records what it finds and returns.
void RelaunchingEntry(tol::PPCContext&, u8*) {
  int run = ++g_runs;
  g_seen_image_word = Load<u32>(0x82000200);
  g_seen_global = *g_title_global;
  if (run == 1) {
    tol::memory::Store<u32>(0x82000200, 0xDEADBEEF);  // changed image data
    *g_title_global = 77;
    u32 data = 0x82000300;
    tol::memory::Write(data, "launch", 7);
    k::XamLoaderSetLaunchData(data, 7);
    // Never returns, so the line after this block is reached in the second run alone.
    k::XamLoaderLaunchTitle(std::string("game:\\default.xex"), 0);
  }
  g_seen_launch_data = k::GetLaunchData();
}

// Ties the guest address that the image names as its entry point to the host function above,
// before the tests run.
const tol::runtime::GuestFunctionRegistrar kRelaunching(kRelaunchEntry, &RelaunchingEntry, "RelaunchingEntry");

TEST(XamLoaderRuntimeTest, ARelaunchRunsTheEntryAgainOnAFreshImageWithTheLaunchData) {
  auto dir = std::filesystem::temp_directory_path() / ("xam_loader_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<u8> image(0x1000, 0);
  // Byte 0x200 is the first of a big-endian word, so the guest reads 0x12000000 there.
  image[0x200] = 0x12;
  tol::system::XexWriteOptions options;
  options.entry_point = kRelaunchEntry;
  options.title_id = 0x4F520001;
  auto file = tol::system::WriteXex(image, options);
  // The temporary stream closes at the end of the statement, so the whole file is written before
  // the runtime opens it.
  std::ofstream(dir / "default.xex", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  tol::PPCImageInfo info{};
  info.code_base = orv::testing::kTitleCodeBase;
  info.code_size = orv::testing::kTitleCodeSize;
  info.image_base = orv::testing::kTitleImageBase;
  info.image_size = orv::testing::kTitleImageSize;
  info.func_mappings = tol::runtime::BuildFunctionMappings(info.code_base, info.code_size);
  {
    tol::Runtime runtime(dir, dir / "user", "", "", "");
    ASSERT_LT(runtime.Setup(info, {}), 0x40000000u);
    ASSERT_LT(runtime.LoadXexImage("game:\\default.xex"), 0x40000000u);
    EXPECT_EQ(k::GetTitleCommandLine(), "game:\\default.xex") << "the image path is the default command line";
    auto thread = runtime.PrepareModuleLaunch();
    ASSERT_TRUE(thread);
    thread->Resume();
    EXPECT_EQ(thread->Wait(0, 0, false), tol::system::kStatusSuccess);
    EXPECT_EQ(g_runs, 2);
    EXPECT_EQ(g_seen_image_word, 0x12000000u) << "the image came back as it was loaded";
    EXPECT_EQ(g_seen_global, 0u) << "the title's globals started again";
    EXPECT_EQ(g_seen_launch_data, (std::vector<u8>{'l', 'a', 'u', 'n', 'c', 'h', 0}));
    EXPECT_FALSE(runtime.kernel_state()->terminated()) << "the relaunched title ended by returning";
  }
  k::SetTitleCommandLine("");
  k::SetLaunchDataBytes({});
  std::filesystem::remove_all(dir);
}

}  // namespace

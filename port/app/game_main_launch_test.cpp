// A whole run of a synthetic image's main to "Execution complete",
// headless, through the application.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/host/cvar.h"
#include "kit/host/windowed_app_context.h"
#include "kit/system/command_line.h"
#include "kit/system/xex_image.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/app/orvendrake_app.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/system/services/game_main.h"
#include "port/game/system/services/system_test_support.h"
#include "testing/guest_test.h"

namespace {

using system_test::QuitAfterFrames;
namespace k = tol::kernel;

// Writes a small image file whose entry address is bound to a host function, then starts the
// application on it as a normal launch would. The entry runs the static initialisers and then the
// game's main, which is made to quit after two recorded frames. The test checks the exit code and
// the log. Flags, the recorder and the title's command line are shared by the whole process, so
// the test puts them back at the end.
constexpr u32 kSyntheticEntry = 0x82110600;
// The initialisers come first because GameMain may use the objects they build. Its answer goes
// into r3, the register in which PowerPC code returns an integer.
void SyntheticEntry(tol::PPCContext& ctx, u8*) {
  RunStaticInitialisers();
  ctx.r[3].s64 = GameMain(0, 0);
}
const tol::runtime::GuestFunctionRegistrar kEntry(kSyntheticEntry, &SyntheticEntry, "SyntheticEntry");

TEST(GameMainLaunchTest, ASyntheticImagesMainRunsToExecutionCompleteHeadless) {
  tol::cvar::ResetForTesting();
  auto root = std::filesystem::temp_directory_path() / ("game_main_launch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "game");
  tol::system::XexWriteOptions options;
  options.entry_point = kSyntheticEntry;
  options.title_id = 0x4F520001;
  // The image holds only zeros; what runs is the host function registered at its entry address.
  auto file = tol::system::WriteXex(std::vector<u8>(0x1000, 0), options);
  std::ofstream(root / "game" / "default.xex", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  tol::cvar::SetFlag("game_data_root", (root / "game").string());
  tol::cvar::SetFlag("user_data_root", (root / "user").string());

  orv::testing::ScopedLogCapture log;
  // Starts at 1 so that a failed OnInitialize, which skips the loop, cannot look like a clean
  // exit.
  int code = 1;
  // The quit comes from the presents the graphics runtime records.
  GpuRecorder::Get().SetRecording(true);
  {
    // Declared before the context and the app, so it is destroyed after both.
    QuitAfterFrames quit(2);
    tol::ui::SDLWindowedAppContext context;
    ASSERT_TRUE(context.Initialize());
    auto app = CreateOrvendrakeApp(context);
    if (app->OnInitialize()) {
      code = context.RunMainMessageLoop();
    }
    context.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
  }
  GpuRecorder::Get().SetRecording(false);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(log.Contains("Execution complete"));
  EXPECT_FALSE(log.Contains("Start-up cannot go on"));
  tol::cvar::ResetForTesting();
  k::SetTitleCommandLine("");
  std::filesystem::remove_all(root);
}

}  // namespace

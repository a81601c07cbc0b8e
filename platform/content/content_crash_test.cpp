// A child saves through the content store in a loop and is killed with
// SIGKILL at seeded moments: after each kill the save is the one before or
// the one after, byte for byte, and the next mount leaves no copy behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "kit/system/xam_user.h"
#include "platform/content/content_crash_save.h"
#include "platform/content/platform_content.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orv::testing::ScopedFileRoots;
using tol::u32;

class ContentCrashTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

// Reads whole lines from the child; the last complete one is the last
// generation it reported committed.
struct LineReader {
  int fd;
  std::string pending;
  long last = -1;
  bool ReadOnce() {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) {
      return false;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t cut; (cut = pending.find('\n')) != std::string::npos; pending.erase(0, cut + 1)) {
      last = std::stol(pending.substr(0, cut));
    }
    return true;
  }
};

TEST_F(ContentCrashTest, AKilledSaveLeavesThePreviousOrTheNewFileAndTheNextMountNoCopy) {
  ScopedFileRoots roots;
  tol::kernel::ClearLocalUsers();
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, content_crash::kUser, "Crash");
  const fs::path data = roots.user() / "content" /
                        "00090000"
                        "00C0FFEE" /
                        "00000000" / "00000001" / content_crash::kPackage / "data";
  std::mt19937 seeded(178);
  std::uniform_int_distribution<int> moment_us(0, 4000);
  long committed = -1;  // the generation on disk before each run
  constexpr int kRuns = 200;
  for (int run = 0; run < kRuns; ++run) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string first = std::to_string(run * 100000L);
    const std::string folder = roots.user().string();
    char* args[] = {const_cast<char*>(CONTENT_CRASH_CHILD), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(first.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, CONTENT_CRASH_CHILD, &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    LineReader lines{out[0], {}, -1};
    // The first generation's close has returned before the clock starts,
    // so each kill falls among later saves.
    while (lines.last < 0 && lines.ReadOnce()) {
    }
    ASSERT_GE(lines.last, 0) << "run " << run << ": the child never saved";
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(seeded)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (lines.ReadOnce()) {
    }
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << ": the child ended by itself, status " << status;

    const std::string on_disk = ScopedFileRoots::Read(data / "game.sav");
    const bool previous = on_disk == content_crash::Save(static_cast<u32>(lines.last));
    const bool next = on_disk == content_crash::Save(static_cast<u32>(lines.last + 1));
    ASSERT_TRUE(previous || next) << "run " << run << ": the save is neither generation " << lines.last
                                  << " nor the one after (" << on_disk.size() << " bytes)";
    committed = previous ? lines.last : lines.last + 1;

    ASSERT_EQ(PlatformContentCreate(0, image_.Text(content_crash::kRoot), content_crash::Description(image_),
                                    kContentOpenExisting, 0, 0, 0),
              0u)
        << "run " << run;
    bool copy_left = false;
    for (const auto& entry : fs::directory_iterator(data)) {
      copy_left = copy_left || entry.path().extension() == ".tmp";
    }
    EXPECT_FALSE(copy_left) << "run " << run;
    PlatformContentClose(image_.Text(content_crash::kRoot), 0);
    EXPECT_EQ(ScopedFileRoots::Read(data / "game.sav"), content_crash::Save(static_cast<u32>(committed)))
        << "the mount keeps the save";
  }
  tol::kernel::ClearLocalUsers();
}

}  // namespace

// A child saves through the storage manager in a loop and is killed with
// SIGKILL at seeded moments: after each kill the save file is the image of
// the generation before or of the one after, whole and valid.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "kit/core/big_endian_bytes.h"
#include "port/game/net/storage/storage_crash_save.h"
#include "port/game/net/storage/storage_manager.h"
#include "testing/file_roots.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orv::testing::ScopedFileRoots;
using tol::u32;

// Reads whole lines from the child; the last complete one is the last
// generation it reported saved.
struct LineReader {
  int fd;
  std::string pending;
  long last = -1;
  // A read may stop in the middle of a line, so the tail waits in pending. For example "12\n1"
  // sets last to 12 and keeps "1"; a following "3\n" then gives 13. False means end of the pipe or
  // an error.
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

u32 Word(const std::string& bytes, size_t at) {
  return tol::LoadBigEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// The generation whose whole image the file holds, or -1.
long GenerationOf(const std::string& file, long a, long b) {
  // The size is tested first because the Word calls after it do not check their range.
  if (file.size() != 2048 || Word(file, 4) != 19 || Word(file, 12) != storage_crash::kPayloadBytes) {
    return -1;
  }
  u32 sum = 0;
  // Adds the 128 big-endian words at offsets 4 to 512, which cover the rest of the header and the
  // payload, with unsigned wrap-around. The word at 0 holds the expected sum and is left out.
  for (size_t at = 4; at < 16 + storage_crash::kPayloadBytes; at += 4) {
    sum += Word(file, at);
  }
  if (sum != Word(file, 0)) {
    return -1;
  }
  const std::string payload = file.substr(16, storage_crash::kPayloadBytes);
  for (long g : {a, b}) {
    if (payload == storage_crash::Payload(static_cast<u32>(g))) {
      return g;
    }
  }
  return -1;
}

TEST(StorageCrashTest, AKilledSaveLeavesTheOldOrTheNewSave) {
  ScopedFileRoots roots;
  const fs::path file =
      roots.user() / "content" / "0009000000C0FFEE" / "4F520001" / "00000001" / kSaveFileName / "data" / "savedata";
  // The fixed seed gives the same sequence of delays on each execution of the test.
  std::mt19937 seeded(180);
  std::uniform_int_distribution<int> moment_us(0, 4000);
  constexpr int kRuns = 60;
  for (int run = 0; run < kRuns; ++run) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Runs start 100000 generations apart, run 3 at 300000 for instance, so a file left by an
    // earlier run is not mistaken for a save of this one.
    const std::string first = std::to_string(run * 100000L);
    const std::string folder = roots.user().string();
    char* args[] = {const_cast<char*>(STORAGE_CRASH_CHILD), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(first.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, STORAGE_CRASH_CHILD, &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has closed its own copy of the write end by now; otherwise the reads after the
    // kill would wait for an end of file that never comes.
    LineReader lines{out[0], {}, -1};
    // Waits for the first reported save, so that there is a whole save on disk before the kill can
    // strike.
    while (lines.last < 0 && lines.ReadOnce()) {
    }
    ASSERT_GE(lines.last, 0) << "run " << run << ": the child never saved";
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(seeded)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Lines written before the kill may still sit in the pipe. Without draining them, last would
    // lag behind the file and the comparison below would fail wrongly.
    while (lines.ReadOnce()) {
    }
    ::close(out[0]);
    // A child that returned one of its own exit codes was not killed in mid-save, so the run would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << ": the child ended by itself, status " << status;
    const std::string on_disk = ScopedFileRoots::Read(file);
    // The report follows the save, so the kill can fall between the two: generation last + 1 may
    // be complete on disk and yet unreported.
    EXPECT_GE(GenerationOf(on_disk, lines.last, lines.last + 1), 0)
        << "run " << run << ": the save is neither generation " << lines.last << " nor the one after ("
        << on_disk.size() << " bytes)";
  }
}

}  // namespace

// The kit's save cycle as the game runs it: a 2048-byte overlapped write
// into a content package's file, the close that commits it (the copy
// synced, renamed over the file, the folder's sync queued behind it), the
// file opened again and its times read; against plain POSIX write, fsync
// and rename of the same bytes. Goal: at most 1.2 times the plain cycle's
// time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/file_roots.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "testing/image_builder.h"

namespace {

// Times a whole save, from opening the file to reading its times back, beside a plain write, sync
// and rename of equally many bytes. The setup creates a temporary folder, points the file roots
// into it and opens a content package there that stays open for all rounds; the plain cycle works
// in a subfolder of the same place, so both use one file system. Both loops stop with an error
// when a write fails, so that a failed save isn't counted as a fast one.
constexpr tol::u32 kSaveBytes = 2048;

struct SaveSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  std::filesystem::path folder;
  std::unique_ptr<orv::testing::ImageBuilder> image;
  tol::u32 path = 0;
  tol::u32 buffer = 0;
  tol::u32 request = 0;
  tol::u32 times = 0;
  std::vector<char> bytes = std::vector<char>(kSaveBytes, 'S');

  SaveSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench saves");
    // The process id keeps two runs at the same time out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("orv-save-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "plain");
    tol::system::SetFileRoots(folder, folder / "user");
    tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0009000000000001ull, "Bench");
    image = std::make_unique<orv::testing::ImageBuilder>();
    const tol::u32 d = image->Reserve(content_record::kSize, 8);
    // Cleared before the fields are set, which also leaves a zero after the five name bytes
    // written below.
    tol::memory::Fill(d, 0, content_record::kSize);
    tol::memory::Store<tol::u32>(d + content_record::kDeviceId, kStorageDeviceHardDrive);
    tol::memory::Store<tol::u32>(d + content_record::kContentType, kContentSavedGame);
    tol::memory::Write(d + content_record::kFileName, "Bench", 5);
    // Opens the package under the name "save", the root that the path on the next line starts
    // with. It's closed in the destructor.
    PlatformContentCreate(0, image->Text("save"), d, kContentCreateAlways, 0, 0, 0);
    path = image->Text("save:\\game.sav");
    buffer = image->Reserve(kSaveBytes, 2048);
    tol::memory::Write(buffer, bytes.data(), kSaveBytes);
    request = image->Reserve(sizeof(PlatformAsyncRequest), 8);
    times = image->Reserve(8, 8);
  }
  ~SaveSetup() {
    // Another setup may have made its own memory current since. The package is closed while the
    // image still exists and before its folder is deleted.
    tol::memory::SetCurrent(&memory);
    PlatformContentClose(image->Text("save"), 0);
    image.reset();
    std::error_code ec;
    // The error_code form reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(folder, ec);
    thread.reset();
    tol::ResetRegisteredState();
    tol::memory::SetCurrent(nullptr);
  }
};

SaveSetup& Setup() {
  static SaveSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void KitSaveCycle2048(benchmark::State& state) {
  SaveSetup& s = Setup();
  for (auto _ : state) {
    // The first round creates the file; later rounds open the one already saved.
    const tol::u32 h = PlatformCreateFile(s.path, kGenericRead | kGenericWrite, kFileShareRead, 0, kOpenAlways,
                                          kFileFlagOverlapped, 0);
    // The request is reused, so the last round's result must be wiped before the next write.
    tol::memory::Fill(s.request, 0, sizeof(PlatformAsyncRequest));
    PlatformWriteFile(h, s.buffer, kSaveBytes, 0, s.request);
    // The final 1 waits for the overlapped write to finish, so the close comes after the data is
    // in.
    if (PlatformGetOverlappedResult(h, s.request, 0, 1) == 0 || PlatformCloseHandle(h) == 0) {
      state.SkipWithError("the save failed");
      break;
    }
    // Opened with no read or write access, as only the file's times are wanted.
    const tol::u32 again = PlatformCreateFile(s.path, 0, kFileShareRead, 0, kOpenExisting, kFileAttributeNormal, 0);
    PlatformQueryFileInformation(again, 0, 0, s.times);
    PlatformCloseHandle(again);
  }
  state.SetBytesProcessed(state.iterations() * kSaveBytes);
}

void PosixWriteSyncRename2048(benchmark::State& state) {
  SaveSetup& s = Setup();
  const std::filesystem::path file = s.folder / "plain" / "game.sav";
  const std::filesystem::path copy = s.folder / "plain" / "game.sav.tmp";
  for (auto _ : state) {
    // The rename below takes this name away, so each round creates the copy anew.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as failure. The sync comes before the rename, so the final name never
    // points at data not yet synced.
    if (fd < 0 || ::write(fd, s.bytes.data(), kSaveBytes) != kSaveBytes || ::fsync(fd) != 0) {
      state.SkipWithError("the plain save failed");
      break;
    }
    ::close(fd);
    ::rename(copy.c_str(), file.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kSaveBytes);
}

}  // namespace

// Real time is used because waiting for the disk takes hardly any CPU time and would otherwise be
// missed.
BENCHMARK(KitSaveCycle2048)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PosixWriteSyncRename2048)->Unit(benchmark::kMicrosecond)->UseRealTime();

// UseRealTime adds "/real_time" to the reported names, so the suffix belongs in both strings.
static const BenchRatio kSaveCycleRatio("KitSaveCycle2048/real_time", "PosixWriteSyncRename2048/real_time");

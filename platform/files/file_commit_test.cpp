// Whole-file commits of a mounted content device, through the file calls.

#include "platform/files/file_commit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kit/core/guest_memory.h"
#include "platform/files/guest_path.h"
#include "platform/files/platform_files.h"
#include "platform/os/last_error.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace fs = std::filesystem;
using orv::testing::ScopedFileRoots;
using tol::u32;
using tol::memory::Load;

// Mounts a fresh folder holding a 12-byte save.dat as the device "save" for every test. Tests act
// through guest file calls and compare with the host folder, which shows what a crash at that
// moment would leave behind.
class FileCommitTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    folder_ = roots_->user() / "content" / "pkg";
    fs::create_directories(folder_);
    // Written straight to the host before the mount, so the starting file does not pass through a
    // commit and has no .prev.
    ScopedFileRoots::Write(folder_ / "save.dat", "old contents");
    platform_files::MountDevice("save", folder_);
  }
  void TearDown() override {
    // Unmounting comes before the roots are released, since it waits for folder syncs that still
    // refer to paths below them.
    platform_files::UnmountDevice("save");
    PlatformDrainFileRequests();
    roots_.reset();
    GuestTest::TearDown();
  }
  u32 Open(u32 disposition = kOpenAlways, u32 attributes = kFileAttributeNormal) {
    return PlatformCreateFile(image_.Text("save:\\save.dat"), kGenericRead | kGenericWrite, kFileShareRead, 0,
                              disposition, attributes, 0);
  }
  u32 Write(u32 handle, std::string_view bytes, u32 request = 0) {
    // One byte more than needed keeps the reservation from being empty for an empty text.
    const u32 buffer = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    tol::memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
    return PlatformWriteFile(handle, buffer, static_cast<u32>(bytes.size()), 0, request);
  }
  std::string ReadAll(u32 handle) {
    const u32 size = PlatformGetFileSize(handle, 0);
    const u32 buffer = image_.Reserve(size + 1);
    // Rewinds first, so the result does not depend on earlier reads; afterwards the handle stands
    // at the end of the file.
    PlatformSetFilePointer(handle, 0, 0, kFileBegin);
    PlatformReadFile(handle, buffer, size, 0, 0);
    std::string s(size, '\0');
    tol::memory::Read(s.data(), buffer, size);
    return s;
  }
  std::string OnDisk(const char* name = "save.dat") { return ScopedFileRoots::Read(folder_ / name); }
  bool Exists(const char* name) { return fs::exists(folder_ / name); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  fs::path folder_;
};

TEST_F(FileCommitTest, WritesGoToACopyThatTheCloseRenamesOverTheFileKeepingThePrevious) {
  const u32 writer = Open();
  ASSERT_NE(writer, kInvalidHandleValue);
  // This second handle stays open across the writer's close. It shows that both share one pending
  // copy, and that the commit swaps the descriptor for handles that remain open.
  const u32 reader = PlatformCreateFile(image_.Text("save:\\save.dat"), kGenericRead, kFileShareRead, 0, kOpenExisting,
                                        kFileAttributeNormal, 0);
  ASSERT_NE(reader, kInvalidHandleValue);
  // Three bytes over "old contents" leave the other nine in place, which proves that the copy was
  // filled from the file before the write.
  ASSERT_EQ(Write(writer, "NEW"), 1u);
  EXPECT_EQ(OnDisk(), "old contents") << "the file stays as it was until the close";
  EXPECT_EQ(OnDisk("save.dat.tmp"), "NEW contents") << "the copy holds the old bytes and the write";
  EXPECT_EQ(ReadAll(reader), "NEW contents") << "another handle of the path sees the pending copy";

  EXPECT_EQ(PlatformCloseHandle(writer), 1u);
  EXPECT_EQ(OnDisk(), "NEW contents");
  EXPECT_EQ(OnDisk("save.dat.prev"), "old contents");
  EXPECT_FALSE(Exists("save.dat.tmp"));
  EXPECT_EQ(ReadAll(reader), "NEW contents") << "and still sees the file once it is committed";
  EXPECT_EQ(PlatformCloseHandle(reader), 1u);

  const u32 again = Open();
  ASSERT_EQ(Write(again, "THIRD"), 1u);
  ASSERT_EQ(PlatformCloseHandle(again), 1u);
  // The new handle starts at offset 0, so five letters replace "NEW c" and leave "ontents".
  EXPECT_EQ(OnDisk(), "THIRDontents");
  // The second commit unlinks the .prev holding "old contents" before linking the file it is about
  // to replace.
  EXPECT_EQ(OnDisk("save.dat.prev"), "NEW contents") << "only the one file before is kept";
}

TEST_F(FileCommitTest, AHandleThatWritesNothingChangesNothing) {
  const u32 handle = Open();
  ASSERT_NE(handle, kInvalidHandleValue);
  EXPECT_EQ(ReadAll(handle), "old contents");
  // Without a write there is no pending copy, so the close has nothing to rename and does not
  // touch the folder.
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(OnDisk(), "old contents");
  EXPECT_FALSE(Exists("save.dat.tmp"));
  EXPECT_FALSE(Exists("save.dat.prev"));
}

TEST_F(FileCommitTest, AnOverlappedWriteHasReachedTheCopyWhenItCompletes) {
  const u32 handle = Open(kOpenAlways, kFileFlagOverlapped);
  ASSERT_NE(handle, kInvalidHandleValue);
  const u32 request = image_.Reserve(sizeof(PlatformAsyncRequest), 8);
  tol::memory::Fill(request, 0, sizeof(PlatformAsyncRequest));
  // A pending overlapped write answers 0 with kErrorIoPending, so 0 is no failure here. The result
  // has to be awaited before the disk is inspected.
  EXPECT_EQ(Write(handle, "abc", request), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorIoPending);
  EXPECT_EQ(PlatformGetOverlappedResult(handle, request, 0, 1), 1u);
  // Read before the close on purpose: completion of the request alone must mean that the bytes are
  // in the copy.
  EXPECT_EQ(OnDisk("save.dat.tmp"), "abc contents");
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(OnDisk(), "abc contents");
}

TEST_F(FileCommitTest, CreateAlwaysEmptiesOnlyTheCopy) {
  const u32 handle = Open(kCreateAlways);
  ASSERT_NE(handle, kInvalidHandleValue);
  EXPECT_EQ(PlatformGetFileSize(handle, 0), 0u) << "the handle sees the emptied file";
  const u32 buffer = image_.Reserve(16);
  const u32 count = image_.Reserve(4, 4);
  // The 99 makes sure that the 0 read back was stored by the call and was not simply there
  // already.
  tol::memory::Store<u32>(count, 99);
  EXPECT_EQ(PlatformReadFile(handle, buffer, 16, count, 0), 1u);
  EXPECT_EQ(Load<u32>(count), 0u) << "and reads nothing of the old bytes";
  // The emptying applies to the pending copy, so a crash between this open and the close would
  // still leave the old save.
  EXPECT_EQ(OnDisk(), "old contents") << "the save is not deleted by the open";
  ASSERT_EQ(Write(handle, "xy"), 1u);
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(OnDisk(), "xy");
}

TEST_F(FileCommitTest, ANewFileOfTheDeviceIsCommittedTooAndKeepsNoPrevious) {
  // Neither the folder "sub" nor the file exists yet, so the open has to create both. The file
  // starts out empty on disk, and Commit takes a size of 0 to mean that there is nothing to keep
  // as .prev.
  const u32 handle = PlatformCreateFile(image_.Text("save:\\sub\\new.dat"), kGenericWrite, kFileShareRead, 0,
                                        kCreateNew, kFileAttributeNormal, 0);
  ASSERT_NE(handle, kInvalidHandleValue);
  ASSERT_EQ(Write(handle, "fresh"), 1u);
  EXPECT_EQ(ScopedFileRoots::Read(folder_ / "sub" / "new.dat.tmp"), "fresh");
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(ScopedFileRoots::Read(folder_ / "sub" / "new.dat"), "fresh");
  EXPECT_FALSE(fs::exists(folder_ / "sub" / "new.dat.prev")) << "there was no file before";

  const fs::path host = roots_->user() / "profiles" / "host.toml";
  ASSERT_EQ(platform_files::CommitWholeFile(host, "first"), 0u);
  // Appending to a temporary path gives "host.toml.prev" and leaves host itself unchanged; the /
  // operator would add a path component instead.
  EXPECT_FALSE(fs::exists(fs::path(host) += ".prev")) << "nor before the host's first file";
  // This time the file holds the five bytes of "first", so the commit keeps them.
  ASSERT_EQ(platform_files::CommitWholeFile(host, "second"), 0u);
  EXPECT_EQ(ScopedFileRoots::Read(fs::path(host) += ".prev"), "first");
}

// Damaged files go aside under names of their own, never over one before.
TEST_F(FileCommitTest, DamagedFilesAreKeptAsideEachUnderANameOfItsOwn) {
  const fs::path file = folder_ / "save.dat";
  const char* kept[] = {"save.dat.damaged", "save.dat.damaged2", "save.dat.damaged3"};
  for (const char* name : kept) {
    // Each file contains the name it is expected to end up with, so the later loop can tell
    // whether any of them was overwritten or mixed up.
    ScopedFileRoots::Write(file, name);
    u32 error = 0;
    const std::optional<fs::path> aside = platform_files::KeepDamagedAside(file, &error);
    ASSERT_TRUE(aside.has_value()) << error;
    EXPECT_EQ(aside->filename(), name);
    EXPECT_FALSE(fs::exists(file));
  }
  for (const char* name : kept) {
    EXPECT_EQ(OnDisk(name), name) << "kept whole";
  }
  u32 error = 0;
  // The last round moved the file away, so the link fails with ENOENT. That is not a taken name,
  // and the search ends at once with the matching platform error.
  EXPECT_FALSE(platform_files::KeepDamagedAside(file, &error).has_value()) << "nothing there to move";
  EXPECT_EQ(error, kErrorFileNotFound);

  ScopedFileRoots::Write(file, "by its guest name");
  // Three names are taken by now, so the fourth is the first free one. The guest call answers with
  // a guest path, not a host path.
  EXPECT_EQ(PlatformKeepDamagedFile("save:\\save.dat"), std::optional<std::string>("save:\\save.dat.damaged4"));
  EXPECT_EQ(OnDisk("save.dat.damaged4"), "by its guest name");
}

TEST_F(FileCommitTest, FolderSyncsRunBehindTheClosesAndAFolderGoneBeforeItsSyncIsNoHarm) {
  // Commits in several folders, one of them removed right after its close:
  // the syncs behind them all end, and the flush waits for nothing more.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "save:\\f" + std::to_string(i) + "\\x.dat";
    const u32 handle =
        PlatformCreateFile(image_.Text(name), kGenericWrite, kFileShareRead, 0, kCreateAlways, kFileAttributeNormal, 0);
    ASSERT_NE(handle, kInvalidHandleValue);
    ASSERT_EQ(Write(handle, "v" + std::to_string(i)), 1u);
    ASSERT_EQ(PlatformCloseHandle(handle), 1u);
    // The removal races with the worker: the sync of f3 may already be done or may find no folder.
    // In the second case the worker logs a warning and carries on, so the flush below must end
    // either way.
    if (i == 3) {
      fs::remove_all(folder_ / "f3");
    }
  }
  platform_files::FlushFolderSyncs();
  for (int i = 0; i < 8; ++i) {
    if (i != 3) {
      EXPECT_EQ(ScopedFileRoots::Read(folder_ / ("f" + std::to_string(i)) / "x.dat"), "v" + std::to_string(i));
    }
  }
  // With nothing queued, a flush has to return at once and not wait for a sync that will not come.
  platform_files::FlushFolderSyncs();
  EXPECT_TRUE(platform_files::UnmountDevice("save")) << "unmounting waits for the syncs and then unmounts";
}

TEST_F(FileCommitTest, AFailedRenameAnswersZeroAndLeavesTheOldFile) {
  const u32 handle = Open();
  ASSERT_EQ(Write(handle, "NEW"), 1u);
  // The copy vanishes under the handle (another program, a full disk's
  // clean-up): the rename cannot happen.
  fs::remove(folder_ / "save.dat.tmp");
  // The open descriptor still works although the name is gone, so the trouble shows only at the
  // rename. The target has not been touched by then and keeps its old bytes.
  EXPECT_EQ(PlatformCloseHandle(handle), 0u);
  EXPECT_NE(PlatformGetLastError(), 0u);
  EXPECT_EQ(OnDisk(), "old contents");
  // The handle was released by the failed close, so a second close meets an unknown handle and
  // answers 0 as well.
  EXPECT_EQ(PlatformCloseHandle(handle), 0u) << "the handle is closed all the same";
}

TEST_F(FileCommitTest, AReadOnlyFolderMakesTheCloseAnswerZeroWithTheOldFileIntact) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "folder permissions do not bind the superuser";
  }
  const u32 handle = Open();
  // The write comes before the permissions change because starting the copy creates a file in the
  // folder, which a read-only folder would refuse. That leaves the rename in the close as the step
  // that fails.
  ASSERT_EQ(Write(handle, "NEW"), 1u);
  ::chmod(folder_.c_str(), 0555);
  EXPECT_EQ(PlatformCloseHandle(handle), 0u);
  // The rename is refused with a permission error, which ErrorOf maps to kErrorAccessDenied by its
  // default case.
  EXPECT_EQ(PlatformGetLastError(), kErrorAccessDenied);
  ::chmod(folder_.c_str(), 0755);
  EXPECT_EQ(OnDisk(), "old contents");
}

TEST_F(FileCommitTest, StaleCopiesGoButThoseOfOpenFilesStay) {
  ScopedFileRoots::Write(folder_ / "other.dat.tmp", "left by a crash");
  ScopedFileRoots::Write(folder_ / "deep" / "x.tmp", "also");
  const u32 handle = Open();
  ASSERT_EQ(Write(handle, "NEW"), 1u);
  // Two of the three .tmp files go, including the one in a subfolder. The third maps to save.dat,
  // which is still in the table of open files through the handle above.
  EXPECT_EQ(platform_files::RemoveStaleCopies(folder_), 2u);
  EXPECT_FALSE(Exists("other.dat.tmp"));
  EXPECT_TRUE(Exists("save.dat.tmp")) << "the open file's pending copy";
  EXPECT_EQ(PlatformCloseHandle(handle), 1u);
  EXPECT_EQ(OnDisk(), "NEW contents");
}

TEST_F(FileCommitTest, FilesOutsideAMountAreWrittenInPlace) {
  const u32 handle = PlatformCreateFile(image_.Text("game:\\plain.dat"), kGenericWrite, kFileShareRead, 0,
                                        kCreateAlways, kFileAttributeNormal, 0);
  ASSERT_EQ(Write(handle, "direct"), 1u);
  // Read while the handle is still open: without a pending copy the bytes are in the file right
  // after the write.
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "plain.dat"), "direct");
  EXPECT_FALSE(fs::exists(roots_->user() / "plain.dat.tmp"));
  PlatformCloseHandle(handle);
}

TEST_F(FileCommitTest, FileTimesCountFrom1601AndStayUntilTheFileChanges) {
  const u32 handle = Open();
  // Room for three 8-byte times at offsets 0, 8 and 16. The test follows the third, the time of
  // the last write; later calls pass 0 for the two they do not need.
  const u32 times = image_.Reserve(24, 8);
  ASSERT_EQ(PlatformQueryFileInformation(handle, times, times + 8, times + 16), 1u);
  const tol::u64 written = Load<tol::u64>(times + 16);
  // Times count in steps of 100 nanoseconds, and this constant is the distance from 1601 to 1970
  // in those steps.
  EXPECT_GT(written, 116444736000000000ull) << "after 1970";
  ASSERT_EQ(PlatformQueryFileInformation(handle, 0, 0, times + 16), 1u);
  EXPECT_EQ(Load<tol::u64>(times + 16), written) << "the same file, the same time";
  // Sets access and modification time to 1000 seconds after 1970. At ten million steps a second
  // that adds 10000000000 to the constant, the exact value expected below.
  struct timespec earlier[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / "save.dat").c_str(), earlier, 0), 0);
  ASSERT_EQ(PlatformQueryFileInformation(handle, 0, 0, times + 16), 1u);
  EXPECT_EQ(Load<tol::u64>(times + 16), 116444736000000000ull + 1000ull * 10000000ull);
  PlatformCloseHandle(handle);
  // A closed handle must be refused, even though the file it named still exists.
  EXPECT_EQ(PlatformQueryFileInformation(handle, 0, 0, times), 0u);
}

}  // namespace

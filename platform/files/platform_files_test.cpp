/*
 * Runs the file calls against real host files and checks the returned value, the last error and
 * the bytes that end up in guest memory or on disk. The fixture supplies a game folder and a user
 * folder, and the tests reach both through one "game:\\" name space, so many checks are about
 * which folder answers. Names, buffers and request records are placed in guest memory first, and
 * their addresses are what the calls receive. The request tests hold the worker where they need to
 * see a transfer in flight, and release it before anything that waits.
 */
#include "platform/files/platform_files.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/core/guest_memory.h"
#include "platform/os/last_error.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ScopedFileRoots;
using tol::u32;
using tol::memory::Load;
using tol::memory::Store;

// Owns the guest memory helpers and the two folders for one test. The folders are created after
// the base set-up and dropped before the base tear-down, so they live strictly inside the guest
// environment's lifetime.
class PlatformFilesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }
  // Opens with read sharing, no security record and no template. The attributes default to a plain
  // handle, so a test that wants queued transfers must pass kFileFlagOverlapped itself.
  u32 Open(std::string_view name, u32 access, u32 disposition, u32 attributes = kFileAttributeNormal) {
    return PlatformCreateFile(Text(name), access, kFileShareRead, 0, disposition, attributes, 0);
  }
  // Copies `size` bytes out of guest memory without looking for a terminator, so the result can be
  // compared with exactly the bytes a transfer should have delivered.
  std::string GuestBytes(u32 address, u32 size) {
    std::string s(size, '\0');
    tol::memory::Read(s.data(), address, size);
    return s;
  }

  orv::testing::ImageBuilder image_;
  // Held by pointer so that SetUp and TearDown decide when the folders exist, rather than the
  // fixture's construction and destruction.
  std::unique_ptr<ScopedFileRoots> roots_;
};

TEST_F(PlatformFilesTest, PlainReadSeekAndSize) {
  ScopedFileRoots::Write(roots_->game() / "Data" / "a.bin", "0123456789");
  // Folder and file are both spelled in another case than on disk ("Data/a.bin"), so the open
  // depends on matching names without regard to case.
  u32 h = Open("game:\\data\\A.BIN", kGenericRead, kOpenExisting);
  ASSERT_NE(h, kInvalidHandleValue);
  u32 high = image_.Reserve(4);
  EXPECT_EQ(PlatformGetFileSize(h, high), 10u);
  EXPECT_EQ(Load<u32>(high), 0u);

  EXPECT_EQ(PlatformSetFilePointer(h, 3, 0, kFileBegin), 3u);
  u32 buffer = image_.Reserve(16);
  u32 count = image_.Reserve(4);
  ASSERT_EQ(PlatformReadFile(h, buffer, 4, count, 0), 1u);
  EXPECT_EQ(Load<u32>(count), 4u);
  // Four bytes from position 3 of "0123456789" are "3456", which leaves the file pointer at 7.
  EXPECT_EQ(GuestBytes(buffer, 4), "3456");
  // From the end, 10 - 2 = 8. The 16-byte read below then finds two bytes and still succeeds,
  // leaving the pointer at 10.
  EXPECT_EQ(PlatformSetFilePointer(h, -2, 0, kFileEnd), 8u);
  ASSERT_EQ(PlatformReadFile(h, buffer, 16, count, 0), 1u);
  EXPECT_EQ(Load<u32>(count), 2u) << "a read past the end ends short";
  // 10 - 20 would be -10, before the start of the file, so the move is refused.
  EXPECT_EQ(PlatformSetFilePointer(h, -20, 0, kFileCurrent), kInvalidSetFilePointer);
  EXPECT_EQ(PlatformGetLastError(), kErrorNegativeSeek);
  EXPECT_EQ(PlatformCloseHandle(h), 1u);
  // The first close ended the handle, so closing it again must fail and not count as a harmless
  // repeat.
  EXPECT_EQ(PlatformCloseHandle(h), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidHandle);
}

TEST_F(PlatformFilesTest, OpenFailuresSetTheLastError) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "x");
  // Each row is one open that must fail. "a.bin" exists in the game folder, so the last rows fail
  // because of the disposition or the access word, not because the name is missing. The ".." row
  // would climb above the root and is answered like a missing path.
  struct Case {
    const char* name;
    u32 access;
    u32 disposition;
    u32 error;
  } cases[] = {
      {"game:\\missing.bin", kGenericRead, kOpenExisting, kErrorFileNotFound},
      {"game:\\nofolder\\a.bin", kGenericRead, kOpenExisting, kErrorPathNotFound},
      {"cache:\\a.bin", kGenericRead, kOpenExisting, kErrorPathNotFound},
      {"game:\\..\\a.bin", kGenericRead, kOpenExisting, kErrorPathNotFound},
      {"game:\\", kGenericRead, kOpenExisting, kErrorAccessDenied},
      {"game:\\a.bin", kGenericRead, kCreateNew, kErrorFileExists},
      {"game:\\a.bin", kGenericRead, 0, kErrorInvalidParameter},
      {"game:\\a.bin", kGenericWrite, kOpenExisting, kErrorFileNotFound},  // writes see only the user folder
  };
  for (const Case& c : cases) {
    // Cleared before each row because neighbouring rows expect the same code; a value left from
    // the row before could otherwise pass for this one's.
    PlatformSetLastError(0);
    EXPECT_EQ(Open(c.name, c.access, c.disposition), kInvalidHandleValue) << c.name;
    EXPECT_EQ(PlatformGetLastError(), c.error) << c.name;
  }
  // 6 + 300 = 306 characters. The length must be reported, not the fact that no such file exists.
  std::string long_name = "game:\\" + std::string(300, 'a');
  EXPECT_EQ(Open(long_name, kGenericRead, kOpenExisting), kInvalidHandleValue);
  EXPECT_EQ(PlatformGetLastError(), kErrorFilenameTooLong);
}

TEST_F(PlatformFilesTest, WritesGoToTheUserFolderAndAreReadBackFromThere) {
  ScopedFileRoots::Write(roots_->game() / "settings.ini", "game copy");
  u32 h = Open("game:\\Settings.ini", kGenericWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  // A file of this name exists in the game folder, yet the open doesn't report
  // kErrorAlreadyExists: for a write, existence is judged in the user folder.
  EXPECT_EQ(PlatformGetLastError(), 0u);
  u32 data = Text("written");
  ASSERT_EQ(PlatformWriteFile(h, data, 7, 0, 0), 1u);
  PlatformCloseHandle(h);
  // The new file takes the spelling used in the call that created it, and the game's copy stays
  // untouched.
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "Settings.ini"), "written");
  EXPECT_EQ(ScopedFileRoots::Read(roots_->game() / "settings.ini"), "game copy");

  // Both folders now hold a match; the bytes read below show that the user folder's copy wins.
  u32 r = Open("game:\\SETTINGS.INI", kGenericRead, kOpenExisting);
  u32 buffer = image_.Reserve(16);
  u32 count = image_.Reserve(4);
  ASSERT_EQ(PlatformReadFile(r, buffer, 16, count, 0), 1u);
  EXPECT_EQ(GuestBytes(buffer, Load<u32>(count)), "written");
  PlatformCloseHandle(r);

  // Create-always over it truncates and reports the file existed.
  h = Open("game:\\settings.ini", kGenericWrite, kCreateAlways);
  EXPECT_EQ(PlatformGetLastError(), kErrorAlreadyExists);
  PlatformWriteFile(h, data, 3, 0, 0);
  PlatformCloseHandle(h);
  // Three of the seven bytes of "written" go in. Without truncation the old tail would remain and
  // the file would still read "written".
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "Settings.ini"), "wri");

  // Open-always keeps the bytes that follow.
  h = Open("game:\\settings.ini", kGenericWrite, kOpenAlways);
  EXPECT_EQ(PlatformGetLastError(), kErrorAlreadyExists);
  PlatformWriteFile(h, Text("W"), 1, 0, 0);
  PlatformCloseHandle(h);
  // One byte written at position 0 replaces the "w" and leaves "ri" in place, where create-always
  // would have left just "W".
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "Settings.ini"), "Wri");
}

TEST_F(PlatformFilesTest, WritesMakeTheFoldersOnTheWay) {
  // Neither "dump" nor "shaders" exists yet, so the open has to create both before it can create
  // the file.
  u32 h = Open("game:\\dump\\shaders\\a.txt", kGenericWrite, kOpenAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  PlatformWriteFile(h, Text("abc"), 3, 0, 0);
  PlatformCloseHandle(h);
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "dump" / "shaders" / "a.txt"), "abc");
}

TEST_F(PlatformFilesTest, ARequestReadsPendingUntilItCompletes) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", std::string(5000, 'z') + "tail");
  // 0x60000080 is kFileFlagOverlapped, kFileFlagNoBuffering and kFileAttributeNormal combined; the
  // overlapped bit is what makes the reads below queue.
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting, 0x60000080);
  ASSERT_NE(h, kInvalidHandleValue);
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  // A reference straight into guest memory, so later reads of `r` see what the worker stores
  // there.
  auto& r = *tol::memory::Translate<PlatformAsyncRequest>(request);
  r.offsetLow = 5000;
  u32 buffer = image_.Reserve(2048);
  u32 bytes = image_.Reserve(4);

  // Without the hold the worker could finish before the checks below, and whether they saw a
  // pending record would be a matter of timing.
  PlatformHoldFileRequests(true);
  EXPECT_EQ(PlatformReadFile(h, buffer, 2048, 0, request), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorIoPending);
  EXPECT_EQ(r.status, kStatusPending);
  // Asks without waiting. A wait here would not return, since the held request cannot finish until
  // the release further down.
  EXPECT_EQ(PlatformGetOverlappedResult(h, request, bytes, 0), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorIoIncomplete);
  EXPECT_EQ(PlatformReadFile(h, buffer, 2048, 0, request), 0u) << "one record, one transfer";
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  PlatformHoldFileRequests(false);

  // The 2048-byte request ends short at the end of the file: a success.
  EXPECT_EQ(PlatformGetOverlappedResult(h, request, bytes, 1), 1u);
  // The file is 5000 + 4 bytes long, so a read of 2048 from offset 5000 finds four.
  EXPECT_EQ(Load<u32>(bytes), 4u);
  EXPECT_EQ(r.status, kStatusSuccess);
  EXPECT_EQ(r.detail, 4u);
  EXPECT_EQ(GuestBytes(buffer, 4), "tail");
  PlatformCloseHandle(h);
}

TEST_F(PlatformFilesTest, ARequestAtTheEndFailsWithEndOfFile) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "abc");
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting, kFileFlagOverlapped);
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  // Offset 3 is exactly the size of "abc", so there is nothing to read. Unlike a read that ends
  // short, a request that starts at the end is an error.
  tol::memory::Translate<PlatformAsyncRequest>(request)->offsetLow = 3;
  u32 buffer = image_.Reserve(16);
  PlatformReadFile(h, buffer, 16, 0, request);
  EXPECT_EQ(PlatformGetOverlappedResult(h, request, 0, 1), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorHandleEof);
  // The status is the record's first word, so loading from the record's own address reads it.
  EXPECT_EQ(Load<u32>(request), kStatusEndOfFile);
  PlatformCloseHandle(h);
}

TEST_F(PlatformFilesTest, ARequestOutlivesItsClosedHandle) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "abcdef");
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting, kFileFlagOverlapped);
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  u32 buffer = image_.Reserve(16);
  // Held so that the close is certain to come before the transfer starts. The release must precede
  // the drain, which blocks until issued requests are complete.
  PlatformHoldFileRequests(true);
  PlatformReadFile(h, buffer, 6, 0, request);
  EXPECT_EQ(PlatformCloseHandle(h), 1u);
  PlatformHoldFileRequests(false);
  PlatformDrainFileRequests();
  EXPECT_EQ(Load<u32>(request), kStatusSuccess);
  EXPECT_EQ(GuestBytes(buffer, 6), "abcdef");
}

TEST_F(PlatformFilesTest, WaitingOnARecordNeverIssuedDoesNotHang) {
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  // Marks the record pending by hand, with no transfer behind it. Nothing would ever change that
  // word, so a wait that trusted it alone would block for good.
  Store<u32>(request, kStatusPending);
  EXPECT_EQ(PlatformGetOverlappedResult(0, request, 0, 1), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
}

TEST_F(PlatformFilesTest, CancellingARequestWaitsForItAndRefusesOneNeverIssued) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "abcdef");
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting, kFileFlagOverlapped);
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  u32 buffer = image_.Reserve(16);
  // Issued without a hold, because the cancel below waits for the transfer and a held one would
  // never complete.
  PlatformReadFile(h, buffer, 6, 0, request);
  EXPECT_EQ(PlatformCancelFileRequest(request), 1u);
  EXPECT_NE(Load<u32>(request), kStatusPending) << "no longer in flight";
  EXPECT_EQ(PlatformCancelFileRequest(request), 1u) << "a finished request";
  PlatformCloseHandle(h);

  u32 never = image_.Reserve(sizeof(PlatformAsyncRequest));
  Store<u32>(never, kStatusPending);
  EXPECT_EQ(PlatformCancelFileRequest(never), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(PlatformCancelFileRequest(0), 0u);
}

TEST_F(PlatformFilesTest, ARequestOnAPlainHandleCompletesAtOnce) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "abcdef");
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting);
  u32 request = image_.Reserve(sizeof(PlatformAsyncRequest));
  // Offset 2 and a count of 3 select "cde" from "abcdef". The handle isn't overlapped, so the call
  // itself returns success and fills both the count and the record.
  tol::memory::Translate<PlatformAsyncRequest>(request)->offsetLow = 2;
  u32 buffer = image_.Reserve(16);
  u32 bytes = image_.Reserve(4);
  EXPECT_EQ(PlatformReadFile(h, buffer, 3, bytes, request), 1u);
  EXPECT_EQ(Load<u32>(bytes), 3u);
  EXPECT_EQ(Load<u32>(request), kStatusSuccess);
  EXPECT_EQ(GuestBytes(buffer, 3), "cde");
  PlatformCloseHandle(h);
}

TEST_F(PlatformFilesTest, BadBuffersAndHandlesAreRefused) {
  ScopedFileRoots::Write(roots_->game() / "a.bin", "abc");
  u32 h = Open("game:\\a.bin", kGenericRead, kOpenExisting);
  EXPECT_EQ(PlatformReadFile(h, 0, 3, 0, 0), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  // 0xFFFFFFF0 + 0x20 passes the top of the 32-bit address range and would wrap round to 0x10, so
  // the range is refused although its start is not null.
  EXPECT_EQ(PlatformReadFile(h, 0xFFFFFFF0, 0x20, 0, 0), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(PlatformWriteFile(h, image_.Text("x"), 1, 0, 0), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorAccessDenied);
  // The buffer is good here, which leaves the unknown handle as the one reason to fail.
  EXPECT_EQ(PlatformReadFile(0x12345678, image_.Reserve(4), 1, 0, 0), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorInvalidHandle);
  PlatformCloseHandle(h);
}

TEST_F(PlatformFilesTest, MoveReplacesAndDeleteRemoves) {
  ScopedFileRoots::Write(roots_->user() / "new.tmp", "new");
  ScopedFileRoots::Write(roots_->user() / "Save.dat", "old and longer");
  EXPECT_EQ(PlatformMoveFile(Text("game:\\new.tmp"), Text("game:\\save.dat")), 1u);
  // The target is found as "Save.dat" although the call says "save.dat", and it keeps its
  // spelling. The shorter content shows that nothing of the old 14 bytes is left.
  EXPECT_EQ(ScopedFileRoots::Read(roots_->user() / "Save.dat"), "new");
  EXPECT_FALSE(std::filesystem::exists(roots_->user() / "new.tmp"));
  // The source went away with the first move. The delete below succeeds, so this failed move must
  // have left its target in place.
  EXPECT_EQ(PlatformMoveFile(Text("game:\\new.tmp"), Text("game:\\save.dat")), 0u);
  EXPECT_EQ(PlatformGetLastError(), kErrorFileNotFound);
  EXPECT_EQ(PlatformDeleteFile(Text("game:\\SAVE.DAT")), 1u);
  EXPECT_FALSE(std::filesystem::exists(roots_->user() / "Save.dat"));
}

TEST_F(PlatformFilesTest, SearchesListBothFoldersOnceInNameOrder) {
  ScopedFileRoots::Write(roots_->game() / "Movies" / "b.bik", "bb");
  ScopedFileRoots::Write(roots_->game() / "Movies" / "A.BIK", "a");
  ScopedFileRoots::Write(roots_->game() / "Movies" / "readme.txt", "");
  // Differs in case from the game's "Movies/A.BIK" in both folder and file name, yet must count as
  // the same entry.
  ScopedFileRoots::Write(roots_->user() / "movies" / "a.bik", "user");
  std::filesystem::create_directories(roots_->game() / "Movies" / "sub.bik");
  u32 data = image_.Reserve(sizeof(PlatformFindData));
  auto& d = *tol::memory::Translate<PlatformFindData>(data);

  u32 h = PlatformFindFirstFile(Text("game:\\movies\\*.bik"), data);
  ASSERT_NE(h, kInvalidHandleValue);
  // The first call already delivers an entry, so it is stored before the loop. Each later call
  // overwrites the same record, which is why the fields are copied out.
  std::vector<std::string> names{d.name};
  std::vector<u32> attributes{d.attributes};
  std::vector<u32> sizes{d.sizeLow};
  while (PlatformFindNextFile(h, data) != 0) {
    names.emplace_back(d.name);
    attributes.push_back(d.attributes);
    sizes.push_back(d.sizeLow);
  }
  EXPECT_EQ(PlatformGetLastError(), kErrorNoMoreFiles);
  EXPECT_EQ(names, (std::vector<std::string>{"a.bik", "b.bik", "sub.bik"}));
  EXPECT_EQ(attributes, (std::vector<u32>{kFileAttributeNormal, kFileAttributeNormal, kFileAttributeDirectory}));
  // Four bytes is the user folder's "user"; the game's copy holds one.
  EXPECT_EQ(sizes[0], 4u) << "the user folder's copy hides the game's";
  EXPECT_EQ(PlatformCloseHandle(h), 1u);

  // An existing folder with no match gives kErrorFileNotFound, while a missing folder, as in the
  // next search, gives kErrorPathNotFound.
  EXPECT_EQ(PlatformFindFirstFile(Text("game:\\movies\\*.wmv"), data), kInvalidHandleValue);
  EXPECT_EQ(PlatformGetLastError(), kErrorFileNotFound);
  EXPECT_EQ(PlatformFindFirstFile(Text("game:\\nothing\\*"), data), kInvalidHandleValue);
  EXPECT_EQ(PlatformGetLastError(), kErrorPathNotFound);
  EXPECT_EQ(PlatformFindFirstFile(Text("game:\\..\\*"), data), kInvalidHandleValue);
}

}  // namespace

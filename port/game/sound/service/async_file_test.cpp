/*
 * Drives one sound file record through opening, reading, polling, seeking and closing, over loose
 * files and over entries of a package built on the spot. Each test runs Setup on the reserved
 * record first, because that call takes the request block from the arena the fixture has made
 * current. An overlapped read is then polled until the answer is 0, and only after that are the
 * record's state, count and position, and the bytes in the buffer, compared. A synchronous read
 * can be checked at once.
 */
#include "port/game/sound/service/async_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/platform_files.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ScopedFileRoots;

// Streaming-file records over loose files and package entries, with the
// request block taken from a primary arena.
class AsyncFileTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    // Look-ups by name put this text before the name, so "a.bin" is opened as "game:\sound\a.bin";
    // WriteLoose and MountPackage place their files to match.
    image_.TextAt(kSoundBasePathAddress, "sound\\");
    arena_ = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), image_.Reserve(0x400, 16), 0x400,
                                              image_.Text("primary"));
    ArenaSwitch() = 1;
    // Has to be set before a test calls Setup: with 0 here the record gets no request block and
    // its overlapped reads answer 1.
    CurrentArena() = arena_;
    record_ = image_.Reserve(sizeof(AsyncFile), 4);
    buffer_ = image_.Reserve(64, 4);
    // Room for two words, since GetLastResult stores the state at out_ and the value at out_ + 4.
    out_ = image_.Reserve(8, 4);
  }
  void TearDown() override {
    // A test that stops at a failed assertion between its two hold calls leaves the hold on, so it
    // is lifted before the drain. The drain comes before Close, so that no request is still under
    // way for a record that is being closed.
    PlatformHoldFileRequests(false);
    PlatformDrainFileRequests();
    AsyncFile::Close(record_);
    // The mount keeps the package file open, so the file system goes before the roots under which
    // that file lies.
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }
  void WriteLoose(const std::string& name, const std::string& bytes) {
    ScopedFileRoots::Write(roots_->game() / "sound" / name, bytes);
  }
  // The second entry of 16 'Z' bytes is there for reads that ask for more than the first entry
  // holds: bytes taken from beyond its end would show up in the buffer.
  void MountPackage(const std::string& name, const std::string& bytes) {
    layer_ = FileSystem::Create();
    orv::tools::PackageBuilder package;
    package.Add("sound\\" + name, std::vector<u8>(bytes.begin(), bytes.end()));
    package.Add("sound\\after.bin", std::vector<u8>(16, 'Z'));
    ScopedFileRoots::Write(roots_->game() / "sound.pkg", package.Build());
    FileSystem::MountPackage(layer_, image_.Text("sound.pkg"));
  }
  // Polls an overlapped read to its end.
  void Settle() {
    // The poll answers 1 while a read is pending and 0 once it has settled or when none is
    // outstanding, so an idle record returns at once. With requests held this would spin without
    // end.
    while (AsyncFile::PollRead(record_) != 0) {
      std::this_thread::yield();
    }
  }
  std::string Bytes(u32 count) { return std::string(Translate<char>(buffer_), count); }
  // A live view of the guest record, so an expectation sees what the last call wrote and a test
  // can set fields directly.
  AsyncFile& F() { return AsyncFile::At(record_); }

  std::unique_ptr<ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  u32 arena_ = 0, record_ = 0, buffer_ = 0, out_ = 0, layer_ = 0;
};

TEST_F(AsyncFileTest, SetUpTakesItsRequestBlockFromTheSwitchAndWithoutOneOverlappedReadsRefuse) {
  EXPECT_EQ(AsyncFile::Setup(record_), record_);
  EXPECT_EQ(F().classTable.value(), kAsyncFileClass);
  EXPECT_EQ(F().handle.value(), kAsyncFileNoHandle);
  EXPECT_EQ(F().fileSize.value(), 0u);
  const u32 block = F().request;
  EXPECT_GE(block, Translate<MemoryArena>(arena_)->base.value()) << "from the primary arena";
  EXPECT_EQ(Load<u32>(block + 16), record_) << "the event word names the record";
  // The word at +8 is the block's file offset, which Seek rewrites; a new block begins at 0.
  EXPECT_EQ(Load<u32>(block + 8), 0u);

  CurrentArena() = 0;
  AsyncFile::Setup(record_);
  EXPECT_EQ(F().request.value(), 0u) << "no primary arena, no block";
  WriteLoose("a.bin", "abcdefgh");
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("a.bin"), 1), 0u);
  // The file is open and the buffer is valid, so the refusal can only come from the absent block.
  // The state stays at none, not failed, because no request was issued.
  EXPECT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 1u);
  EXPECT_EQ(F().resultState.value(), kAsyncReadNone);
  // A synchronous read needs no block.
  EXPECT_EQ(AsyncFile::Read(record_, buffer_, 4, out_, 0), 0u);
  EXPECT_EQ(Bytes(4), "abcd");
}

TEST_F(AsyncFileTest, ReadsContinueAtStartOffsetPlusPositionOverlappedAndSynchronous) {
  WriteLoose("a.bin", "abcdefghijkl");
  AsyncFile::Setup(record_);
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("a.bin"), 1), 0u);
  EXPECT_STREQ(F().path, "game:\\sound\\a.bin");
  EXPECT_EQ(F().overlapped, 1u);
  EXPECT_EQ(F().fileSize.value(), 12u);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 0u);
  Settle();
  EXPECT_EQ(F().resultState.value(), kAsyncReadCompleted);
  EXPECT_EQ(F().resultValue.value(), 4u);
  EXPECT_EQ(Bytes(4), "abcd");
  // Synchronous on the overlapped handle: the file pointer is moved first.
  Store<u32>(out_, 0);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 4, out_, 0), 0u);
  EXPECT_EQ(Bytes(4), "efgh");
  EXPECT_EQ(Load<u32>(out_), 4u);
  // The overlapped read before had ended as completed, so this also shows that its old result does
  // not outlast a synchronous read.
  EXPECT_EQ(F().resultState.value(), kAsyncReadNone) << "a synchronous read leaves the state";
  // Both kinds of read advance the same position: 4 from the overlapped one, 4 from this one.
  EXPECT_EQ(F().position.value(), 8u);
  // A start offset, as a package entry has, moves every read.
  F().startOffset = 2;
  // The position is 8 after two reads of 4, so with a start of 2 the bytes come from 2 + 8 = 10,
  // which is "kl" in the twelve-letter file.
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 2, 0, 1), 0u);
  Settle();
  EXPECT_EQ(Bytes(2), "kl");

  // A plain handle reads at its own file pointer.
  AsyncFile::Close(record_);
  AsyncFile::Setup(record_);
  ASSERT_EQ(AsyncFile::OpenPath(record_, image_.Text("game:/sound/a.bin"), 0), 0u) << "'/' read as '\\'";
  // This moves the platform's pointer without telling the record. The read then takes offsets 3
  // and 4, "de", and GetPosition answers 3 + 2 = 5, so on a plain handle the platform's pointer
  // decides.
  PlatformSetFilePointer(F().handle, 3, 0, kFileBegin);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 2, out_, 1), 0u) << "overlapped asked, plain handle";
  // Checked without Settle: on a plain handle the bytes are there when Read returns, whatever its
  // last argument asked.
  EXPECT_EQ(Bytes(2), "de");
  ASSERT_EQ(AsyncFile::GetPosition(record_, out_), 0u);
  EXPECT_EQ(Load<u32>(out_), 5u);
}

TEST_F(AsyncFileTest, PollingAPendingReadAnswersOneThenSettlesOnceAndAnIdleRecordIsLeftAlone) {
  WriteLoose("a.bin", "abcdefgh");
  AsyncFile::Setup(record_);
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("a.bin"), 1), 0u);
  EXPECT_EQ(AsyncFile::PollRead(record_), 0u) << "nothing outstanding";
  EXPECT_EQ(F().resultState.value(), kAsyncReadNone);
  // Without the hold the read could finish before the first poll, and the pending answer could not
  // be relied on.
  PlatformHoldFileRequests(true);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 8, 0, 1), 0u);
  EXPECT_EQ(F().pending, 1u);
  EXPECT_EQ(AsyncFile::PollRead(record_), 1u);
  // The position moves when the read settles, not when it is issued, so a poll that answers 1 must
  // leave it at 0.
  EXPECT_EQ(F().position.value(), 0u);
  PlatformHoldFileRequests(false);
  Settle();
  EXPECT_EQ(F().pending, 0u);
  EXPECT_EQ(F().position.value(), 8u);
  // Polling again after the end must not add the 8 bytes a second time.
  EXPECT_EQ(AsyncFile::PollRead(record_), 0u);
  EXPECT_EQ(F().position.value(), 8u) << "counted once";
  ASSERT_EQ(AsyncFile::GetLastResult(record_, out_, out_ + 4), 0u);
  EXPECT_EQ(Load<u32>(out_), kAsyncReadCompleted);
  EXPECT_EQ(Load<u32>(out_ + 4), 8u);
}

TEST_F(AsyncFileTest, AReadThatCannotBeIssuedFailsWithTheErrorAndNoBufferOrHandleRefuses) {
  WriteLoose("a.bin", "abcdefgh");
  AsyncFile::Setup(record_);
  EXPECT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 1u) << "no handle";
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("a.bin"), 1), 0u);
  EXPECT_EQ(AsyncFile::Read(record_, 0, 4, 0, 1), 1u) << "no buffer";
  const u32 handle = F().handle;
  // The record still holds the old handle value, so Read gets past its own handle check and it is
  // the platform that refuses the request.
  PlatformCloseHandle(handle);
  EXPECT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 1u);
  EXPECT_EQ(F().resultState.value(), kAsyncReadFailed);
  EXPECT_NE(F().resultValue.value(), 0u) << "the platform's error";
  // A failed issue must not stay pending, or a caller would go on polling for a read that was
  // never started.
  EXPECT_EQ(F().pending, 0u);
  // The handle is already closed; without this the Close in TearDown would be given the dead value
  // again.
  F().handle = kAsyncFileNoHandle;
}

TEST_F(AsyncFileTest, APackagedFileWinsOverALooseOneSharesTheHandleAndReadsStopAtItsEnd) {
  WriteLoose("a.bin", "loose!");
  MountPackage("a.bin", "packed");
  AsyncFile::Setup(record_);
  // Counted after the mount, so the handle the package keeps open is already included.
  const u32 handles = PlatformOpenHandleCount();
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("a.bin"), 0), 0u);
  EXPECT_EQ(PlatformOpenHandleCount(), handles) << "nothing opened loose";
  EXPECT_EQ(F().sharedHandle, 1u);
  // The look-up passed 0 as its last argument, yet the record is overlapped: for a packaged file
  // the argument does not decide this.
  EXPECT_EQ(F().overlapped, 1u);
  EXPECT_EQ(F().resultState.value(), kAsyncReadInPackage);
  EXPECT_EQ(F().resultValue.value(), F().handle.value());
  // Both files hold 6 bytes, so the size does not tell which one was opened; the state, the start
  // offset and the bytes read below do.
  EXPECT_EQ(F().fileSize.value(), 6u);
  EXPECT_NE(F().startOffset.value(), 0u);
  EXPECT_STREQ(F().path, "game:\\sound\\a.bin");
  // The handle is the one the mount kept open in the package's record
  // (+8), the offset and size the entry's.
  be<u32> package = 0, entry = 0;
  ASSERT_EQ(ResourceManager::FindPackageEntry(layer_, image_.Text("game:\\sound\\a.bin"), &package, &entry), 1u);
  EXPECT_EQ(F().handle.value(), Translate<PackageDirectory>(package)->handle.value());
  EXPECT_NE(F().handle.value(), kAsyncFileNoHandle);
  EXPECT_EQ(F().startOffset.value(), Translate<PackageEntry>(entry)->offset.value());
  EXPECT_EQ(F().fileSize.value(), Translate<PackageEntry>(entry)->size.value());

  // The dots mark untouched bytes: 16 are asked of a 6-byte entry, so "packed" must be followed by
  // dots.
  std::memset(Translate<char>(buffer_), '.', 16);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 16, 0, 1), 0u) << "more than the entry holds";
  Settle();
  EXPECT_EQ(F().resultState.value(), kAsyncReadCompleted);
  EXPECT_EQ(F().resultValue.value(), 6u);
  EXPECT_EQ(Bytes(8), "packed..") << "none of the next entry's bytes";
  // At the end a read is still accepted and completes with a count of 0; it is not an error.
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 0u);
  Settle();
  EXPECT_EQ(F().resultValue.value(), 0u) << "at the end";

  // Seeking names the block's offset; closing leaves the package's handle.
  ASSERT_EQ(AsyncFile::Seek(record_, 2), 0u);
  EXPECT_EQ(F().position.value(), 2u);
  // The block's offset counts from the start of the package file, not of the entry, hence start
  // offset plus 2.
  EXPECT_EQ(Load<u32>(F().request + 8), F().startOffset.value() + 2);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 4, 0, 1), 0u);
  Settle();
  EXPECT_EQ(Bytes(4), "cked");
  EXPECT_EQ(AsyncFile::Close(record_), 0u);
  EXPECT_EQ(PlatformOpenHandleCount(), handles);

  // Closing keeps the shared-handle byte; the next look-up clears it, so a
  // loose file opened into the same record is closed with it.
  WriteLoose("b.bin", "loose");
  ASSERT_EQ(AssetRef::ResolveByName(record_, image_.Text("b.bin"), 0), 0u);
  EXPECT_EQ(F().sharedHandle, 0u);
  EXPECT_EQ(PlatformOpenHandleCount(), handles + 1);
  EXPECT_EQ(AsyncFile::Close(record_), 0u);
  EXPECT_EQ(PlatformOpenHandleCount(), handles) << "the loose handle is not left open";
}

TEST_F(AsyncFileTest, NamesThatAreMissingAbsentOrTooLongAnswerOneAndOpenNothing) {
  AsyncFile::Setup(record_);
  // A copy of the whole record, so that a write to any field by the nameless look-up is noticed.
  std::vector<u8> before(sizeof(AsyncFile));
  std::memcpy(before.data(), Translate<u8>(record_), before.size());
  EXPECT_EQ(AssetRef::ResolveByName(record_, 0, 1), 1u);
  EXPECT_EQ(std::memcmp(before.data(), Translate<u8>(record_), before.size()), 0) << "no name touches nothing";

  EXPECT_EQ(AssetRef::ResolveByName(record_, image_.Text("missing.bin"), 1), 1u);
  EXPECT_EQ(F().handle.value(), 0u) << "the look-up's handle word stays";

  // The whole name must fit 128 bytes, the loose path 255: a cut name
  // would open another file.
  const std::string fits = std::string(128 - 1 - 6, 'n');  // after "sound\\"
  WriteLoose(fits, "x");
  EXPECT_EQ(AssetRef::ResolveByName(record_, image_.Text(fits.c_str()), 1), 0u);
  AsyncFile::Close(record_);
  // Only the shorter file exists. Cut to fit, this name would equal it and open, so the 1 shows
  // that it is refused rather than cut.
  EXPECT_EQ(AssetRef::ResolveByName(record_, image_.Text((fits + "n").c_str()), 1), 1u);
  AsyncFile::Close(record_);
  // The same sum for the full path: 12 for "game:\sound\", 242 for the name and 1 for the
  // terminator make 255.
  const std::string loose = std::string(255 - 1 - 12, 'p');  // after "game:\\sound\\"
  WriteLoose(loose, "x");
  EXPECT_EQ(AsyncFile::OpenPath(record_, image_.Text(("game:\\sound\\" + loose).c_str()), 0), 0u);
  AsyncFile::Close(record_);
  EXPECT_EQ(AsyncFile::OpenPath(record_, image_.Text(("game:\\sound\\" + loose + "p").c_str()), 0), 1u);
  // A known value, so that a write to the handle by the failed open below would show.
  F().handle = 0;
  EXPECT_EQ(AsyncFile::OpenPath(record_, image_.Text("game:\\sound\\none.bin"), 0), 1u);
  EXPECT_EQ(F().handle.value(), 0u) << "a failed open changes nothing";
}

TEST_F(AsyncFileTest, TheSmallQueriesAnswerAsTheirCallersExpect) {
  AsyncFile::Setup(record_);
  EXPECT_EQ(AsyncFile::IsOpen(record_), 0u);
  EXPECT_EQ(AsyncFile::Seek(record_, 4), 1u) << "no handle";
  EXPECT_EQ(AsyncFile::GetPosition(record_, out_), 1u);
  // The out word is written on failure too, so a caller that ignores the answer reads all ones and
  // not an old value.
  EXPECT_EQ(Load<u32>(out_), 0xFFFFFFFFu);
  F().fileSize = kAsyncFileUnknownSize;
  EXPECT_EQ(AsyncFile::GetSize(record_, out_), 1u);
  F().fileSize = 9;
  EXPECT_EQ(AsyncFile::GetSize(record_, out_), 0u);
  EXPECT_EQ(Load<u32>(out_), 9u);
  EXPECT_EQ(AsyncFile::GetKindCode(record_), 4u);
  struct Row {
    u8 flag;
    u32 alignment;
  };
  // The 0x80 row shows that the whole flag byte is tested and not just its lowest bit.
  for (const Row& row : {Row{0, 1}, Row{1, 2048}, Row{0x80, 2048}}) {
    EXPECT_EQ(AsyncFile::GetAlignmentFor(row.flag), row.alignment) << int{row.flag};
  }
  WriteLoose("a.bin", "abcdefgh");
  ASSERT_EQ(AsyncFile::OpenPath(record_, image_.Text("game:\\sound\\a.bin"), 0), 0u);
  EXPECT_EQ(AsyncFile::IsOpen(record_), 1u);
  ASSERT_EQ(AsyncFile::Seek(record_, 6), 0u);
  ASSERT_EQ(AsyncFile::Read(record_, buffer_, 2, out_, 0), 0u);
  EXPECT_EQ(Bytes(2), "gh") << "a plain record seeks its file pointer";
}

}  // namespace

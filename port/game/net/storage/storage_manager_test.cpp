// The storage manager over the real stack: the content store and the file
// layer below a test's own user-data folder, the kit's local users, the user
// manager and the request model, stepped frame by frame as the game steps
// them (the user manager's pump, then the monitor's update).

#include "port/game/net/storage/storage_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kit/core/big_endian_bytes.h"
#include "kit/host/cvar.h"
#include "kit/system/keystroke.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/state_block_test_support.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/user_data_builder.h"

namespace {

namespace fs = std::filesystem;
namespace k = tol::kernel;
namespace n = storage_notice;
namespace c = storage_command;
using S = StateBlockState;
using orv::testing::ScopedFileRoots;

// SaveFile() spells this id out again as a folder name, and kTitle as the folder below it, so
// neither constant can change without that path: 0x0009000000000A11 is the folder
// "0009000000000A11".
constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kBob = 0x0009000000000B0Bull;
constexpr u32 kTitle = 0x4F520001;
// With the 16 header bytes this makes 516 bytes, stored in a file of 2048 whose last 1532 bytes
// are zero. 500 is a multiple of four, so the payload sums as 125 whole words, which the expected
// checksum below rests on.
constexpr u32 kPayload = 500;
// The number of open platform handles at the end of SetUp, taken anew for each test. It stands at
// file scope because the free helper ExpectWriteTakenAndClosed compares against it to find a
// handle that was dropped without being closed.
u32 g_listener_handles = 0;

// Builds a signed-in user, the managers and a filled save buffer, then lets a test drive the
// manager in two ways: Command() hands it a request at once, and Frame() steps the work that
// follows. The manager is one shared object rather than a member of the fixture, so tests and free
// helpers reach the same state through GetStorageManager().
class StorageManagerTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    k::ClearLocalUsers();
    // Ann sits at pad 0 and the primary controller below is 0 as well. The two must agree: with
    // the user on another pad the monitor finds the active user not eligible, and the storage
    // states then wait instead of running.
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
    PlatformContentSetTitle(kTitle);
    const u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
    input_ = image_.Reserve(kInputManagerSize, 16);
    SystemServicesInstance() = system;
    Translate<SystemServicesBase>(system)->inputManager = input_;
    Translate<InputManager>(input_)->primaryController = 0;
    const u32 users = image_.Reserve(kUserManagerSize);
    *UserManagerInstance() = UserManager::Construct(users);
    StorageManager::Construct();
    // The monitor's update does nothing while the file name word is 0, so without this call no
    // frame would step the manager and each wait for a state would run out.
    SetSaveNames(texts().displayNames[0]);
    game_data_ = image_.Reserve(kPayload, 16);
    // The same byte throughout keeps the sums easy to work out by hand: each payload word is
    // 0x01010101.
    tol::memory::Fill(game_data_, 0x01, kPayload);
    OptionsSaveBuffer& b = buffer();
    b.dataSize = kPayload;
    b.source = game_data_;
    SignInMonitor::AllocateSaveBuffer();
    ASSERT_NE(b.image, 0u);
    // The two notification listeners.
    g_listener_handles = PlatformOpenHandleCount();
  }
  void TearDown() override {
    // The manager's file and content are closed while the users, the managers and the folder they
    // belong to still exist; the drain then finishes file requests that are left. What SetUp built
    // is taken down only after that.
    StorageManager::CloseFileAndContent(kStateBlockAddress);
    PlatformDrainFileRequests();
    *UserManagerInstance() = 0;
    GameAppInstance() = 0;
    SystemServicesInstance() = 0;
    k::ClearLocalUsers();
    roots_.reset();
    GuestTest::TearDown();
  }

  static StorageManager& m() { return GetStorageManager(); }
  static OptionsSaveBuffer& buffer() { return *Translate<OptionsSaveBuffer>(m().base.saveBuffer); }
  static const SaveTexts& texts() { return *Translate<SaveTexts>(SaveTextsTable()); }

  // One frame as the game runs it.
  static void Frame() {
    // The order is that of the game: notifications first, so that the update already sees a
    // changed user or a removed device. Requests advance after the update, so what the update
    // issues can complete in this frame, but its outcome is acted on by the update of the next
    // one.
    UserManager::PumpNotifications();
    SignInMonitor::Update(kStateBlockAddress);
    PlatformAdvanceRequests();
    PlatformDrainFileRequests();
  }
  // Frames until the state is `state`, at most `limit`; answers the frames run.
  static int FramesUntil(S state, int limit = 20) {
    // The state is looked at after each frame and not before the first, so the answer is at least
    // 1 even when the manager is already in `state`. Running out gives -1, which is why callers
    // assert a result greater than 0.
    for (int i = 1; i <= limit; ++i) {
      Frame();
      if (m().base.state == state) {
        return i;
      }
    }
    return -1;
  }
  static void Command(u32 id) { HandleStateBlockMessage(id); }

  // Needed again after a notice that forgets the device, before the next save or load can run. The
  // assertions return from this helper alone; the calling test goes on after a failure here.
  void ChooseDevice() {
    Command(c::kEnsureDevice);
    // With a device already chosen no selector is shown.
    if (m().base.state == S::kEnsuringDevice) {
      ASSERT_GT(FramesUntil(S::kIdle), 0);
    }
    ASSERT_EQ(m().base.state, S::kIdle);
    ASSERT_EQ(m().deviceId, kStorageDeviceHardDrive);
    ASSERT_EQ(m().deviceChosen, 1u);
  }
  // Expects a device to be chosen already. On a failure the notice's id is printed, since a save
  // that goes wrong rests in the message state and the wait for the idle state runs out.
  void Save() {
    Command(c::kSave);
    ASSERT_GT(FramesUntil(S::kIdle), 0) << std::hex << m().base.messageId;
  }

  // The path is built from literals and not asked of the content store, so a change in where saves
  // are kept shows up as a failure. The package folder is two levels above the file, hence the
  // parent_path().parent_path() of the tests.
  fs::path SaveFile() const {
    return roots_->user() / "content" / "0009000000000A11" / "4F520001" / "00000001" / kSaveFileName / "data" /
           "savedata";
  }
  // The save's words are stored big-endian, so they are put together from their bytes and read the
  // same on any host. `at` is an offset in bytes, not in words, and the string must hold four
  // bytes from there.
  static u32 Word(const std::string& bytes, size_t at) {
    return tol::LoadBigEndian32(reinterpret_cast<const u8*>(bytes.data()) + at);
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 input_ = 0;
  u32 game_data_ = 0;
};

TEST_F(StorageManagerTest, ASaveRoundTripsThroughTheContentStoreAndItsTimeIsWatched) {
  ChooseDevice();
  Save();
  const std::string file = ScopedFileRoots::Read(SaveFile());
  ASSERT_EQ(file.size(), 2048u);
  // The payload is 125 words of 0x01010101, and 125 is 0x7D, so its sum is 0x7D7D7D7D. The
  // checksum equals the sum of the words after it: 19 + 0x7D7D7D7D + 500 + 0x7D7D7D7D = 0xFAFAFAFA
  // + 0x207 = 0xFAFAFD01; the zero padding adds nothing. Another payload or fill byte moves both
  // expected values, another version the checksum alone.
  EXPECT_EQ(Word(file, 0), 0xFAFAFD01u) << "checksum";
  EXPECT_EQ(Word(file, 4), 19u);
  EXPECT_EQ(Word(file, 8), 0x7D7D7D7Du) << "payload sum";
  EXPECT_EQ(Word(file, 12), kPayload);
  EXPECT_EQ(file.substr(16, kPayload), std::string(kPayload, '\x01'));
  EXPECT_EQ(file.substr(16 + kPayload), std::string(2048 - 16 - kPayload, '\0'));
  EXPECT_EQ(static_cast<u32>(m().lastChecksum().value()), 0xFAFAFD01u);
  EXPECT_EQ(m().fileHandle, 0u) << "closed after the save";

  Command(c::kCheckUnchanged);
  EXPECT_EQ(m().base.state, S::kIdle) << "unchanged";

  // The image still holds the bytes just saved, so it is overwritten first. Without this the
  // comparison below would pass even if the load brought nothing back.
  tol::memory::Fill(buffer().image, 0xEE, buffer().storedSize);
  Command(c::kLoad);
  ASSERT_GT(FramesUntil(S::kIdle), 0) << std::hex << m().base.messageId;
  EXPECT_EQ(m().bytesRead(), 2048u);
  std::string loaded(2048, '\0');
  tol::memory::Read(loaded.data(), buffer().image, 2048);
  EXPECT_EQ(loaded, file);

  // Only the time moves, by five seconds, while the bytes stay as they were. The notice that
  // follows therefore comes from comparing times and not from the content of the save.
  fs::last_write_time(SaveFile(), fs::last_write_time(SaveFile()) + std::chrono::seconds(5));
  Command(c::kCheckTime);
  ASSERT_GT(FramesUntil(S::kMessage), 0);
  EXPECT_EQ(m().base.messageId, n::kSaveChanged);
}

// A notice as the storage flow posts it: the message state with the state it left,
// the count of 180, pending, transfer-finished clear, no last checksum.
void ExpectNotice(u32 id, const char* row) {
  // The last two checks hold for failures that came before a file was opened as well as after, so
  // a notice also means that the manager is at rest and a new command can start from a clean
  // point.
  StorageManager& s = GetStorageManager();
  EXPECT_EQ(s.base.state, S::kMessage) << row;
  EXPECT_EQ(s.base.messageId, id) << row << std::hex << " got " << s.base.messageId;
  EXPECT_EQ(s.base.messageCountdown, 180) << row;
  EXPECT_EQ(s.noticePending(), 1u) << row;
  EXPECT_EQ(s.transferFinished(), 0u) << row;
  EXPECT_EQ(s.lastChecksum(), -1) << row;
  EXPECT_EQ(s.operationInFlight(), 0u) << row;
  EXPECT_EQ(s.fileHandle, 0u) << row << ": file closed";
}

// The notices of a save or a load that fails on the way, each from the
// real stack. `reset` notices forget the device; the no-save one does not.
TEST_F(StorageManagerTest, EachFailureOfASaveOrALoadEndsInItsNotice) {
  // A row arranges its failure through a plain function pointer, so its lambda cannot capture;
  // what it needs comes through the fixture argument or from the static paths below.
  struct Row {
    const char* name;
    void (*arrange)(StorageManagerTest&);
    u32 command;
    u32 notice;
  };
  // Static so that the lambdas can name the paths without a capture. They are assigned in
  // statements of their own because a static's initializer runs once per process, while the folder
  // below roots_ belongs to the current run of the test.
  static fs::path package;
  package = SaveFile().parent_path().parent_path();
  static fs::path filler;
  filler = roots_->user() / "content" / "filler";
  const Row rows[] = {
      {"no device", [](StorageManagerTest&) {}, c::kSave, n::kNoDevice},
      {"load without a device", [](StorageManagerTest&) {}, c::kLoad, n::kNoDeviceForRead},
      {"full quota",
       [](StorageManagerTest& t) {
         // The quota drops after the device is chosen. With a quota of 0 in place earlier the
         // selector itself would end without a device, and the save would fail for that reason
         // instead of for its free space.
         t.ChooseDevice();
         tol::cvar::SetFlag("content_quota_mb", "0");
       },
       c::kSave, n::kNotEnoughSpace},
      {"a drive big enough with its room taken",
       [](StorageManagerTest& t) {
         // Here the quota is not zero, but the filler's 1 << 20 = 1,048,576 bytes below the
         // content folder use it up. The row shows that room already taken counts, even when it is
         // not taken by a package.
         t.ChooseDevice();
         tol::cvar::SetFlag("content_quota_mb", "1");
         ScopedFileRoots::Write(filler, std::string(size_t{1} << 20, '\x5A'));
       },
       c::kSave, n::kNotEnoughSpace},
      {"damaged metadata and no save beside it",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         t.Save();
         // Both steps are needed. Damaged metadata beside an intact save is repaired and the save
         // read, so the data folder has to go too before the package counts as corrupt.
         ScopedFileRoots::Write(package / "metadata.toml", "displayName = 7\n");
         fs::remove_all(package / "data");
       },
       c::kLoad, n::kContentCorrupt},
      {"content open failure",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         // The scripted answer makes the create request itself fail, so the package on the disk
         // plays no part. The script stays in force until it is cleared, which the loop does at
         // the start of each row.
         PlatformScriptRequests("content.create", RequestOutcome::Error(kErrorAccessDenied));
       },
       c::kSave, n::kContentFailed},
      {"save file open failure",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         t.Save();
         // The package still opens, because only the save file is replaced, so the failure falls
         // on the file step after it. A folder takes the file's name, and it is not empty, so a
         // plain remove of that name would fail as well.
         fs::remove(package / "data" / "savedata");
         fs::create_directories(package / "data" / "savedata" / "blocked");
       },
       c::kSave, n::kFileOpenFailed},
      {"load of a missing save", [](StorageManagerTest& t) { t.ChooseDevice(); }, c::kLoad, n::kContentFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from nothing: no device or transfer, no scripted answers, the full quota and
    // no stored content. The reset comes first so that no file is open when the content folder is
    // removed.
    StorageManager::Reset(kStateBlockAddress);
    PlatformClearRequestScripts();
    tol::cvar::SetFlag("content_quota_mb", "512");
    fs::remove_all(roots_->user() / "content");
    row.arrange(*this);
    // Read after arranging, because a row may choose a device there, and before the command,
    // because the notice forgets it. For the two rows without a device this is 0, and the previous
    // device is then expected to be 0 too.
    const u32 device = m().deviceId;
    Command(row.command);
    FramesUntil(S::kMessage);
    ExpectNotice(row.notice, row.name);
    EXPECT_EQ(m().deviceId, 0u) << "forgotten";
    EXPECT_EQ(m().previousDeviceId, device);
    Frame();
    EXPECT_EQ(m().base.state, S::kMessage) << "until the notice is acknowledged";
    // One frame after the acknowledgement is enough to reach the idle state, so the notice waits
    // for this call and not for its count of 180 to pass.
    StateBlock::ClearMessagePending();
    Frame();
    EXPECT_EQ(m().base.state, S::kIdle);
  }
  // Set back after the loop too, so that a last row which scripts an answer or narrows the quota
  // would not leave it to the tests that follow.
  PlatformClearRequestScripts();
  tol::cvar::SetFlag("content_quota_mb", "512");
}

// Reaches state `state` of a save or load, then hands the frame to `swap`.
template <typename Swap>
void Intervene(StorageManagerTest& t, u32 command, S state, Swap swap) {
  StorageManagerTest::Command(command);
  // The wait ends with the frame that entered `state`, before an update has done that state's
  // work. So in the write state the file is open but the write is not yet issued, and `swap` can
  // still change what the next update will use.
  ASSERT_GT(StorageManagerTest::FramesUntil(state), 0);
  // The wait after the swap is not asserted; the caller's ExpectNotice tells whether the message
  // state was reached and with which notice.
  swap(t);
  StorageManagerTest::FramesUntil(S::kMessage);
}

// Another handle on the save file in place of the manager's own.
void SwapHandle(u32 access, u32 attributes) {
  StorageManager& s = GetStorageManager();
  // The manager's handle is closed before the same file is opened again, so it is not leaked and
  // cannot conflict with the new one's sharing mode. The new handle then belongs to the manager,
  // which closes it along with its notice.
  PlatformCloseHandle(s.fileHandle);
  s.fileHandle = PlatformCreateFile(SaveFilePath(), access, kFileShareRead, 0, kOpenExisting, attributes, 0);
}

TEST_F(StorageManagerTest, TransfersThatCannotStartOrFailEndInTheirNotices) {
  ChooseDevice();
  Save();
  // The handle is valid but opened for reading, so the write is turned down when it is issued.
  // That is a different notice from a write that starts and then fails, which the last part of
  // this test provokes.
  Intervene(*this, c::kSave, S::kWriteSave,
            [](StorageManagerTest&) { SwapHandle(kGenericRead, kFileAttributeNormal); });
  ExpectNotice(n::kWriteNotStarted, "write on a handle that cannot write");
  StateBlock::ClearMessagePending();
  Frame();

  ChooseDevice();
  Intervene(*this, c::kLoad, S::kReadSave, [](StorageManagerTest&) {
    // The real handle is closed before its value is overwritten; otherwise the file would stay
    // open with nothing left that knows its handle.
    PlatformCloseHandle(GetStorageManager().fileHandle);
    GetStorageManager().fileHandle = 0x7777;
  });
  ExpectNotice(n::kReadNotStarted, "read on a handle that is gone");
  StateBlock::ClearMessagePending();
  Frame();

  ChooseDevice();
  Intervene(*this, c::kSave, S::kWriteSave, [](StorageManagerTest& t) {
    // The write is issued and held; its folder goes before it runs.
    PlatformHoldFileRequests(true);
    // The update runs on its own and not as part of a frame, so no request is advanced or drained
    // between the issue of the write and the removal of its folder. Once the hold is lifted, the
    // remaining frames let the write run and fail.
    SignInMonitor::Update(kStateBlockAddress);
    ASSERT_EQ(GetStorageManager().operationInFlight(), 1u);
    fs::remove_all(t.SaveFile().parent_path());
    PlatformHoldFileRequests(false);
  });
  ExpectNotice(n::kWriteFailed, "the overlapped write fails");
}

// A damaged save is refused with its check's notice and a line naming the
// file, the check and where it is kept; it moves aside (each to a name of
// its own), so that later saves write a new one beside it.
TEST_F(StorageManagerTest, DamagedSavesAreRefusedNamedAndKeptWhenASaveReplacesThem) {
  ChooseDevice();
  Save();
  const std::string good = ScopedFileRoots::Read(SaveFile());
  // Works on a copy of the good save, so each row differs from it in one place. The value is
  // stored big-endian as in the file, and the checksum is left as it was unless the row changes it
  // too.
  auto with_word = [&](size_t at, u32 value) {
    std::string bytes = good;
    tol::StoreBigEndian32(reinterpret_cast<u8*>(bytes.data()) + at, value);
    return bytes;
  };
  // Version 18 with the checksum the image would then have.
  const std::string version18 = with_word(4, 18);
  // The rows show the order of the checks. Version 18 carries a checksum lowered by one, matching
  // 19 becoming 18, so the version alone is wrong. The size of 499 leaves the checksum stale as
  // well, yet the header notice is expected, so the size is judged first. The kept names count up
  // over the rows, so moving a row means renumbering them.
  const struct {
    const char* name;
    std::string bytes;
    u32 notice;
    // What the one line says, and where the save is kept (none: an empty
    // file has nothing to keep and stays for the next save).
    const char* says;
    const char* kept;
  } rows[] = {
      {"2047 bytes", good.substr(0, 2047), state_message::kSaveHeaderMismatch, "byte count", ".damaged"},
      {"version 18", with_word(0, Word(good, 0) - 1).replace(4, 4, version18.substr(4, 4)),
       state_message::kSaveWrongVersion, "format version", ".damaged2"},
      {"an empty file", "", state_message::kSaveHeaderMismatch, "it is empty (0 bytes), so there is nothing to keep",
       nullptr},
      {"a payload word flipped", with_word(16 + 40, ~Word(good, 16 + 40)), state_message::kSaveChecksumMismatch,
       "checksum", ".damaged3"},
      {"a payload size not its own", with_word(12, 499), state_message::kSaveHeaderMismatch, "byte count", ".damaged4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedFileRoots::Write(SaveFile(), row.bytes);
    // A fresh capture for each row, so that the count below covers this load alone and not the
    // lines of earlier rows.
    orv::testing::ScopedLogCapture log;
    ChooseDevice();
    Command(c::kLoad);
    FramesUntil(S::kMessage);
    ExpectNotice(row.notice, row.name);
    size_t lines = 0;
    for (const std::string& line : log.Messages()) {
      const bool names =
          line.find("savedata") != std::string::npos && line.find(row.says) != std::string::npos &&
          (row.kept == nullptr || line.find(std::string("kept as save:\\savedata") + row.kept) != std::string::npos);
      lines += names ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u) << "one line names the file, what is wrong and where it is kept";
    if (row.kept != nullptr) {
      EXPECT_FALSE(fs::exists(SaveFile())) << "the refused save is moved aside";
      // `+=` appends to the last name without a separator, giving "savedata.damaged" beside the
      // save, where `/` would give an entry below it. The read also settles the exact name, with
      // its number, which the search in the log line does not.
      EXPECT_EQ(ScopedFileRoots::Read(fs::path(SaveFile()) += row.kept), row.bytes) << "the refused save is kept whole";
    } else {
      EXPECT_EQ(ScopedFileRoots::Read(SaveFile()), "") << "the empty file stays for the next save";
    }
    StateBlock::ClearMessagePending();
    Frame();
  }
  ChooseDevice();
  Save();
  // The same game data gives the same 2048 bytes, so the refused loads before it left no trace in
  // what is saved. The loop after it checks that the save did not touch the files kept aside
  // either.
  EXPECT_EQ(ScopedFileRoots::Read(SaveFile()), good);
  for (const auto& row : rows) {
    if (row.kept != nullptr) {
      EXPECT_EQ(ScopedFileRoots::Read(fs::path(SaveFile()) += row.kept), row.bytes) << "a new save leaves " << row.kept;
    }
  }
  EXPECT_FALSE(fs::exists(fs::path(SaveFile()) += ".prev")) << "the file before the new save was empty";
}

// Damaged or missing metadata beside an intact save costs nothing of it:
// the load reads the save, the metadata is written anew, the damaged file
// kept aside, and each is said once.
TEST_F(StorageManagerTest, AnIntactSaveIsReadWhateverBefellTheMetadataBesideIt) {
  ChooseDevice();
  Save();
  const fs::path package = SaveFile().parent_path().parent_path();
  const fs::path metadata = package / "metadata.toml";
  const std::string written = ScopedFileRoots::Read(metadata);
  const std::string save = ScopedFileRoots::Read(SaveFile());
  // The first text is not TOML at all, since its array is never closed. The second parses, but its
  // display name is a number and not a text. Each damaged file gets a kept name of its own, while
  // a removed file leaves nothing to keep.
  const struct {
    const char* name;
    const char* damage;  // none: the file is removed
    const char* kept;
  } rows[] = {
      {"not toml", "display_name = [", "metadata.toml.damaged"},
      {"a wrong type", "display_name = 5\ncontent_type = 1\nfile_name = \"SaveData\"\n", "metadata.toml.damaged2"},
      {"missing", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.damage != nullptr) {
      ScopedFileRoots::Write(metadata, row.damage);
    } else {
      fs::remove(metadata);
    }
    // Cleared for each row, since the row before has already loaded the same save into this
    // buffer.
    tol::memory::Fill(buffer().image, 0xEE, buffer().storedSize);
    orv::testing::ScopedLogCapture log;
    ChooseDevice();
    Command(c::kLoad);
    ASSERT_GT(FramesUntil(S::kIdle), 0) << std::hex << m().base.messageId;
    std::string loaded(save.size(), '\0');
    tol::memory::Read(loaded.data(), buffer().image, static_cast<u32>(loaded.size()));
    EXPECT_EQ(loaded, save) << "the save was read";
    size_t lines = 0;
    for (const std::string& line : log.Messages()) {
      lines += line.find("metadata") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u) << "said once";
    // Compared with the text the first save wrote, so the repair must restore the package's own
    // names and not just some valid metadata.
    EXPECT_EQ(ScopedFileRoots::Read(metadata), written) << "written anew as the package's own";
    if (row.kept != nullptr) {
      EXPECT_EQ(ScopedFileRoots::Read(package / row.kept), row.damage);
    }
  }
}

// A run cut off between a save's write and its replace leaves the written
// copy beside the save: the save stays the old one, whole, the next load
// reads it, and the copy goes at the mount.
TEST_F(StorageManagerTest, ASaveCutOffBeforeItsReplaceLeavesTheOldSave) {
  ChooseDevice();
  Save();
  const std::string old_save = ScopedFileRoots::Read(SaveFile());
  std::string written = old_save;
  // Changes the first payload byte, at offset 16 right behind the header, from 0x01 to 0x7E. The
  // copy now differs from the save, so the load shows which of the two it read.
  written[16] = static_cast<char>(written[16] ^ 0x7F);
  const fs::path copy = fs::path(SaveFile()) += ".tmp";
  ScopedFileRoots::Write(copy, written);

  tol::memory::Fill(buffer().image, 0xEE, buffer().storedSize);
  Command(c::kLoad);
  ASSERT_GT(FramesUntil(S::kIdle), 0) << std::hex << m().base.messageId;
  std::string loaded(old_save.size(), '\0');
  tol::memory::Read(loaded.data(), buffer().image, static_cast<u32>(loaded.size()));
  EXPECT_EQ(loaded, old_save) << "the old save is read";
  EXPECT_EQ(ScopedFileRoots::Read(SaveFile()), old_save);
  EXPECT_FALSE(fs::exists(copy)) << "the copy the cut-off left goes at the mount";
}

TEST_F(StorageManagerTest, DeletingTheSaveOfThePreviousDevice) {
  Command(c::kDeletePrevious);
  EXPECT_EQ(m().base.state, S::kIdle) << "no previous device: nothing";
  ChooseDevice();
  Save();
  // Forgetting moves the device's id into previousDeviceId, and that is the device the delete
  // works on. The command has nothing to do while that id is 0, as the first lines of the test
  // show.
  StorageManager::ForgetDevice(kStateBlockAddress);
  Command(c::kDeletePrevious);
  ExpectNotice(n::kDeleted, "deleted");
  EXPECT_FALSE(fs::exists(SaveFile().parent_path().parent_path()));
  StateBlock::ClearMessagePending();
  Frame();
  // No device is chosen at this point, so there is none to forget and the id is set by hand. The
  // command then finds the drive but no package on it, which is a failure of its own and not the
  // same as a missing drive.
  m().previousDeviceId = kStorageDeviceHardDrive;
  Command(c::kDeletePrevious);
  ExpectNotice(n::kDeleteFailed, "nothing to delete");
  StateBlock::ClearMessagePending();
  Frame();
  m().previousDeviceId = kStorageDeviceHardDrive;
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, false);
  Command(c::kDeletePrevious);
  ExpectNotice(n::kNoDevice, "device gone");
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, true);
}

TEST_F(StorageManagerTest, SelectorsThatEndWithoutADeviceAndFindingTheSave) {
  // A quota of 0 leaves no drive with room, so both selectors run and end without a device. The
  // two commands share that cause but post different notices, which is what the loop tells apart.
  tol::cvar::SetFlag("content_quota_mb", "0");
  for (const auto& [command, notice] :
       {std::pair{c::kSelectDevice, n::kSelectedNoDevice}, std::pair{c::kEnsureDevice, n::kEnsuredNoDevice}}) {
    Command(command);
    EXPECT_EQ(m().base.state, command == c::kSelectDevice ? S::kSelectingDevice : S::kEnsuringDevice);
    FramesUntil(S::kMessage);
    ExpectNotice(notice, "selector without a device");
    EXPECT_EQ(m().deviceChosen, 0u);
    StateBlock::ClearMessagePending();
    Frame();
  }
  tol::cvar::SetFlag("content_quota_mb", "512");

  Command(c::kFindSave);
  // Checked without a frame in between: the find posts its notice within the command, and no later
  // step is needed.
  ExpectNotice(state_message::kNotPermitted, "find without a device");
  StateBlock::ClearMessagePending();
  Frame();

  ChooseDevice();
  Save();
  ChooseDevice();
  Command(c::kFindSave);
  EXPECT_EQ(m().base.state, S::kIdle) << "found among fewer than ten";
  orv::testing::UserDataBuilder user_data(roots_->user());
  // The ten names a0 to a9 come before kSaveFileName, which puts the save in eleventh place,
  // beyond what the search looks through. With fewer packages the same command found it just
  // above.
  for (int i = 0; i < 10; ++i) {
    user_data.Package(kAnn, kTitle, "a" + std::to_string(i), "Other", {{"x", "y"}});
  }
  Command(c::kFindSave);
  EXPECT_EQ(m().base.state, S::kMessage) << "the save is the eleventh package";
  EXPECT_EQ(m().base.messageId, n::kNoSave);
  EXPECT_EQ(m().deviceId, kStorageDeviceHardDrive) << "no-save keeps the device";
  EXPECT_EQ(m().deviceChosen, 1u);
}

// Starts a save and stops with its write issued and held, not yet done.
void HoldAWrite(StorageManagerTest& t) {
  t.ChooseDevice();
  StorageManagerTest::Command(c::kSave);
  ASSERT_GT(StorageManagerTest::FramesUntil(S::kWriteSave), 0);
  // The hold has to be on before the update that issues the write, or the write could complete at
  // once. It is still on when this helper returns; the caller lifts it after arranging the
  // interruption.
  PlatformHoldFileRequests(true);
  SignInMonitor::Update(kStateBlockAddress);
  ASSERT_EQ(GetStorageManager().operationInFlight(), 1u);
  ASSERT_EQ(GetStorageManager().fileRequest.status, kStatusPending);
}

// Frames until the machine rests in 0 or 9; answers the frames it took.
int FramesToRest() {
  // Either resting state ends the count, so the caller has to check which one it was. The number
  // of frames lets a test bound how quickly an interrupted transfer is wound up.
  for (int i = 1; i <= 10; ++i) {
    StorageManagerTest::Frame();
    const S state = GetStorageManager().base.state;
    if (state == S::kIdle || state == S::kMessage) {
      return i;
    }
  }
  return -1;
}

void ExpectWriteTakenAndClosed(const char* what) {
  StorageManager& s = GetStorageManager();
  // A status that is no longer pending shows that the completion was taken before the file was
  // closed, so the platform is done with the request block and the buffer. The handle count covers
  // what a zero fileHandle cannot: a handle that was forgotten but is still open.
  EXPECT_NE(s.fileRequest.status, kStatusPending) << what;
  EXPECT_EQ(s.fileHandle, 0u) << what;
  EXPECT_EQ(s.operationInFlight(), 0u) << what;
  EXPECT_EQ(PlatformOpenHandleCount(), g_listener_handles) << what << ": no file left open";
}

TEST_F(StorageManagerTest, AUserChangeMidWriteTakesTheCompletionAndForgetsTheDevice) {
  const u32 game = image_.Reserve(kGameAppSize, 16);
  GameAppInstance() = game;
  Translate<GameApp>(game)->signInWatch = 1;
  Frame();  // the monitor learns Ann's name
  // Learning the first name raises a request as well. It is cleared here, so that the request
  // checked at the end can only come from the change to Bob.
  Translate<GameApp>(game)->requestState = 0;
  HoldAWrite(*this);
  // The user is changed before the notification is posted, so that the pump of the next frame
  // already finds Bob at the pad when the monitor looks.
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, kBob, "Bob");
  PlatformPostNotification(kNotifySigninChanged, 1);
  PlatformHoldFileRequests(false);
  const int frames = FramesToRest();
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, 2);
  ExpectWriteTakenAndClosed("user change");
  ExpectNotice(n::kNoDevice, "user change");
  EXPECT_EQ(Translate<GameApp>(game)->requestId, 0x0571AB9Au) << "the user's name changed";
  EXPECT_EQ(Translate<GameApp>(game)->requestState, 1u);
  EXPECT_EQ(std::string(m().activeUserName), "Bob");
}

TEST_F(StorageManagerTest, ASignOutMidWriteOrMidOpenEndsTheTransfer) {
  const u32 game = image_.Reserve(kGameAppSize, 16);
  GameAppInstance() = game;
  Translate<GameApp>(game)->signInWatch = 1;
  Frame();  // the monitor learns Ann's name
  HoldAWrite(*this);
  k::ClearLocalUsers();
  PlatformPostNotification(kNotifySigninChanged, 0);
  PlatformHoldFileRequests(false);
  EXPECT_EQ(FramesToRest(), 1);
  ExpectWriteTakenAndClosed("sign-out mid-write");
  ExpectNotice(n::kNoDevice, "sign-out mid-write");
  EXPECT_EQ(m().activeUserEligible(), 0u);

  StateBlock::ClearMessagePending();
  // Storage states wait while the active user is not eligible, so Ann has to be signed in again
  // and seen by a frame before a device can be chosen. The same frame takes the acknowledged
  // notice back to the idle state.
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
  PlatformPostNotification(kNotifySigninChanged, 1);
  Frame();
  ChooseDevice();
  // A request answered with Never keeps running until it is cancelled, which holds the load in its
  // open step. The interruption then has to cancel it, and as a load was under way, the notice is
  // the one for reads: kNoDeviceForRead instead of kNoDevice.
  PlatformScriptRequests("content.create", RequestOutcome::Never());
  Command(c::kLoad);
  Frame();
  ASSERT_EQ(m().base.state, S::kOpenContent);
  ASSERT_EQ(m().contentRequest.words[0], kOnlineRequestPending);
  k::ClearLocalUsers();
  PlatformPostNotification(kNotifySigninChanged, 0);
  EXPECT_EQ(FramesToRest(), 1);
  ExpectNotice(n::kNoDeviceForRead, "sign-out mid-open");
  EXPECT_EQ(m().contentRequest.words[0], kOnlineRequestCancelled);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  PlatformClearRequestScripts();
}

TEST_F(StorageManagerTest, ARemovedDeviceMidWriteTakesTheCompletionAndClosesTheFile) {
  HoldAWrite(*this);
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, false);
  PlatformHoldFileRequests(false);
  const int frames = FramesToRest();
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, 2);
  ExpectWriteTakenAndClosed("device removed");
  ExpectNotice(n::kNoDevice, "device removed");
  EXPECT_EQ(m().deviceRemoved(), 0u) << "the notice clears it";

  // The storage notification of the user manager keeps the flag.
  StateBlock::ClearMessagePending();
  Frame();
  // The drive is still disconnected here and its id is put back by hand. A frame without a storage
  // notification leaves the flag alone, so the flag follows notifications and is not worked out
  // anew in each frame.
  m().deviceId = kStorageDeviceHardDrive;
  Frame();
  EXPECT_EQ(m().deviceRemoved(), 0u) << "no notification, no check";
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, true);
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, false);
  // The pump runs without the monitor's update, so the flag can be read before the manager acts on
  // it and posts a notice that clears it again.
  UserManager::PumpNotifications();
  EXPECT_EQ(m().deviceRemoved(), 1u);
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, true);
  UserManager::PumpNotifications();
  EXPECT_EQ(m().deviceRemoved(), 0u);
  m().deviceId = 0;
  m().deviceRemoved() = 1;
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, false);
  UserManager::PumpNotifications();
  EXPECT_EQ(m().deviceRemoved(), 1u) << "without a chosen device nothing is checked";
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, true);
}

TEST_F(StorageManagerTest, SaveAndLoadCommandsWaitWhileATransferRunsAndAResetEndsIt) {
  HoldAWrite(*this);
  const u32 image = buffer().image;
  for (u32 command : {c::kSave, c::kLoad, c::kSaveDirect, c::kCheckTime}) {
    // These commands are turned away and not queued: the state stays in the write, and each has to
    // be sent again once the transfer is over. Starting one now would reuse the file, the request
    // block and the buffer that the platform still works with.
    Command(command);
    EXPECT_EQ(m().base.status, 240) << std::hex << command;
    EXPECT_EQ(m().base.state, S::kWriteSave) << "the write goes on";
  }
  SignInMonitor::AllocateSaveBuffer();
  SignInMonitor::FreeSaveBuffer();
  EXPECT_EQ(buffer().image, image) << "the buffer the platform writes from stays";
  // Lifted before the reset, because the reset takes the running write to its end and a held write
  // could not complete.
  PlatformHoldFileRequests(false);
  StorageManager::Reset(kStateBlockAddress);
  ExpectWriteTakenAndClosed("reset");
  EXPECT_EQ(m().base.state, S::kIdle);
  EXPECT_EQ(m().deviceId, 0u);
  EXPECT_EQ(m().previousDeviceId, kStorageDeviceHardDrive);
  EXPECT_EQ(m().lastChecksum(), -1);

  // A selector still running is cancelled by the reset and by a new one.
  Command(c::kEnsureDevice);
  ASSERT_EQ(m().selectorRequest.words[0], kOnlineRequestPending);
  StorageManager::Reset(kStateBlockAddress);
  EXPECT_EQ(m().selectorRequest.words[0], kOnlineRequestCancelled);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  Command(c::kEnsureDevice);
  Command(c::kSelectDevice);
  // One running request after two selector commands shows that the second cancelled the first
  // before starting its own; otherwise the count would be 2.
  EXPECT_EQ(PlatformRunningRequestCount(), 1u) << "the first selector was cancelled";
  EXPECT_EQ(m().base.state, S::kSelectingDevice);
}

TEST_F(StorageManagerTest, TheMonitorKeepsTheActiveUsersEligibility) {
  constexpr u64 kGuest = 0x0049000000000001ull;
  constexpr u64 kOnline = 0x0009000000000C0Cull;
  // The online user and the online guest have the same sign-in state and pad, so the difference in
  // eligibility comes from the id. Pad 4 lies outside the four pads 0 to 3, and pad 1 is a valid
  // one where nobody is signed in.
  const struct {
    const char* name;
    k::SigninState state;
    u64 id;
    s32 pad;
    u8 eligible;
  } rows[] = {
      {"local user", k::SigninState::kSignedInLocally, kAnn, 0, 1},
      {"online user", k::SigninState::kSignedInToLive, kOnline, 0, 1},
      {"online guest", k::SigninState::kSignedInToLive, kGuest, 0, 0},
      {"no user pad", k::SigninState::kSignedInLocally, kAnn, 4, 0},
      {"another pad's user", k::SigninState::kSignedInLocally, kAnn, 1, 0},
      {"nobody", k::SigninState::kNotSignedIn, 0, 0, 0},
  };
  for (const auto& row : rows) {
    k::ClearLocalUsers();
    if (row.state != k::SigninState::kNotSignedIn) {
      k::SetLocalUser(0, row.state, row.id, "Ann");
    }
    PlatformPostNotification(kNotifySigninChanged, 1);
    Translate<InputManager>(input_)->primaryController = row.pad;
    // 7 is neither of the two values the monitor writes, so the check below passes only if this
    // frame has set the flag and not because the row before left the right value.
    m().activeUserEligible() = 7;
    Frame();
    EXPECT_EQ(m().activeUserEligible(), row.eligible) << row.name;
    EXPECT_EQ(m().signedIn, row.eligible) << row.name;
  }
  // While not eligible the storage states wait.
  m().base.state = S::kWriteSave;
  Frame();
  EXPECT_EQ(m().base.state, S::kWriteSave);
  EXPECT_EQ(m().base.status, 240);
}

TEST_F(StorageManagerTest, AChangedUserAsksForAStateAndChoosesADeviceAgain) {
  const u32 game = image_.Reserve(kGameAppSize, 16);
  GameAppInstance() = game;
  GameApp& app = *Translate<GameApp>(game);
  app.signInWatch = 1;
  Frame();
  EXPECT_EQ(std::string(m().activeUserName), "Ann");
  app.requestState = 0;
  ChooseDevice();

  Frame();
  EXPECT_EQ(app.requestState, 0u) << "the same user and eligibility: nothing";
  EXPECT_EQ(m().deviceId, kStorageDeviceHardDrive);

  // The system UI is up: eligibility is kept, the rest waits.
  PlatformPostNotification(kNotifySystemUi, 1);
  // While the system UI is up the monitor updates the eligibility but leaves signedIn, the name,
  // the request and the device as they were. They keep the last settled user, against whom the
  // next update without the UI compares.
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, 0x0049000000000001ull, "Guest");
  PlatformPostNotification(kNotifySigninChanged, 1);
  Frame();
  EXPECT_EQ(m().lastSystemUiValue, 1u);
  EXPECT_EQ(m().activeUserEligible(), 0u);
  EXPECT_EQ(m().signedIn, 1u);
  EXPECT_EQ(std::string(m().activeUserName), "Ann");
  EXPECT_EQ(app.requestState, 0u);
  EXPECT_EQ(m().deviceId, kStorageDeviceHardDrive);

  // Another user with the same eligibility: the name changed.
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, kBob, "Bob");
  PlatformPostNotification(kNotifySigninChanged, 1);
  PlatformPostNotification(kNotifySystemUi, 0);
  Frame();
  EXPECT_EQ(app.requestId, 0x0571AB9Au);
  EXPECT_EQ(app.requestState, 1u);
  // A device chosen for one user is not carried over to the next. It moves to previousDeviceId,
  // and selectorMustShow makes the next selection ask instead of taking a device silently.
  EXPECT_EQ(m().deviceId, 0u);
  EXPECT_EQ(m().previousDeviceId, kStorageDeviceHardDrive);
  EXPECT_EQ(m().deviceChosen, 0u);
  EXPECT_EQ(m().selectorMustShow, 1u);

  // Signed out while a request is pending: it stays; the device goes anyway.
  app.requestId = 0x11111111;
  m().deviceId = kStorageDeviceHardDrive;
  k::ClearLocalUsers();
  PlatformPostNotification(kNotifySigninChanged, 0);
  Frame();
  EXPECT_EQ(app.requestId, 0x11111111u);
  EXPECT_EQ(m().deviceId, 0u);
  app.requestState = 0;
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, kBob, "Bob");
  PlatformPostNotification(kNotifySigninChanged, 1);
  Frame();
  EXPECT_EQ(app.requestId, 0x4847527Fu) << "eligible again, the same name";
}

TEST_F(StorageManagerTest, TheUpdateWaitsForTheSaveNamesAndAcknowledgesTheDifficulty) {
  UserManager& users = *Translate<UserManager>(UserManagerInstance().get());
  Store<u32>(kSaveFileNameWord, 0);
  // 5 is a value the monitor does not write, so it shows that the whole update was skipped. The
  // two difficulty values differ for the same reason: they become equal only when the
  // acknowledgement has run.
  m().activeUserEligible() = 5;
  users.difficulty[0] = 1;
  users.acknowledgedDifficulty[0] = 2;
  EXPECT_EQ(SignInMonitor::Update(kStateBlockAddress), 0u);
  EXPECT_EQ(m().activeUserEligible(), 5u) << "nothing before the names";
  EXPECT_EQ(users.acknowledgedDifficulty[0], 2u);
  SetSaveNames(texts().displayNames[0]);
  users.readPending = 1;
  SignInMonitor::Update(kStateBlockAddress);
  EXPECT_EQ(users.acknowledgedDifficulty[0], 2u) << "not while a profile read runs";
  users.readPending = 0;
  EXPECT_EQ(SignInMonitor::Update(kStateBlockAddress), 0u) << "the idle state's step";
  EXPECT_EQ(users.acknowledgedDifficulty[0], 1u);
}

TEST_F(StorageManagerTest, SignInChecksAndTheSignInUi) {
  Command(c::kCheckSignIn);
  EXPECT_EQ(m().signedIn, 1u);
  // Cleared first to show the difference between the two commands: requiring a sign-in sets the
  // flag when a user is found, while the check further down leaves it as it is.
  m().userPresent() = 0;
  Command(c::kRequireSignIn);
  EXPECT_EQ(m().signedIn, 1u);
  EXPECT_EQ(m().userPresent(), 1u);
  EXPECT_EQ(m().base.state, S::kIdle) << "a user is there: no UI";
  EXPECT_EQ(StorageManager::IsActiveUserSignedIn(kStateBlockAddress), 1u);

  k::ClearLocalUsers();
  PlatformPostNotification(kNotifySigninChanged, 0);
  Frame();
  m().userPresent() = 0;
  Command(c::kCheckSignIn);
  EXPECT_EQ(m().signedIn, 0u);
  EXPECT_EQ(m().userPresent(), 0u) << "left as it is";
  EXPECT_EQ(StorageManager::IsActiveUserSignedIn(kStateBlockAddress), 0u);
  // A stale 1, so that the 0 expected after the command shows that signedIn is worked out anew
  // before the UI is opened.
  m().signedIn = 1;
  Command(c::kRequireSignIn);
  EXPECT_EQ(m().base.state, S::kSignInUi);
  EXPECT_EQ(m().signedIn, 0u);
  // The stand-in shows the UI, signs nobody in and closes it: the state
  // waits for the closing notification, then the poll sees who is there.
  EXPECT_EQ(FramesUntil(S::kIdle, 5), 2) << "the UI shown, then closed";

  EXPECT_EQ(ReadKeyboardCharacter(), 0u);
  // A character above 0x7F, to show that its code comes back as 0xE9 and is not widened as a
  // negative byte. The read before it gives 0 because no key was waiting.
  tol::kernel::PushKeystroke(u'\u00E9');
  EXPECT_EQ(ReadKeyboardCharacter(), 0xE9u);
}

TEST_F(StorageManagerTest, TheSavesNamesAreBoundedAndTerminated) {
  const u32 display = image_.Reserve(400, 4);
  // 199 units take 398 of the 400 bytes and leave the last two for the terminator. That is well
  // over the 127 units that are kept.
  for (u32 i = 0; i < 199; ++i) {
    Store<u16>(display + i * 2, 'N');
  }
  SetSaveNames(display);
  // Stored after SetSaveNames, which points this word at the image's own file name and would undo
  // the change if it came later. The 60 letters exceed the 41 bytes that are kept.
  Store<u32>(kSaveFileNameWord, image_.Text(std::string(60, 'a')));
  ChooseDevice();
  Save();
  const fs::path package =
      roots_->user() / "content" / "0009000000000A11" / "4F520001" / "00000001" / std::string(41, 'a');
  ASSERT_TRUE(fs::exists(package / "data" / "savedata")) << "the file name is cut at 41 bytes";
  const std::string metadata = ScopedFileRoots::Read(package / "metadata.toml");
  EXPECT_NE(metadata.find(std::string(127, 'N')), std::string::npos);
  EXPECT_EQ(metadata.find(std::string(128, 'N')), std::string::npos) << "the display name is cut at 127 units";

  // The word still points at 60 letters while the stored package carries 41. The save is found
  // because the comparison uses the bounded name.
  Command(c::kFindSave);
  EXPECT_EQ(m().base.state, S::kIdle) << "the enumerated name is compared within its bytes";
}

}  // namespace

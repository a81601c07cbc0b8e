// The storage manager over the real stack: the content store and the file
// layer below a test's own user-data folder, the kit's local users, the user
// manager and the request model, stepped frame by frame as the game steps
// them (the user manager's pump, then the monitor's update).

#include "port/game/core/signin/storage_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kit/core/big_endian_bytes.h"
#include "kit/host/cvar.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/signin/options_save_buffer.h"
#include "port/game/core/signin/sign_in_monitor.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/world/frame/game_app.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace fs = std::filesystem;
namespace k = tol::kernel;
namespace n = storage_notice;
namespace c = storage_command;
using orv::testing::ScopedFileRoots;

constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kBob = 0x0009000000000B0Bull;
constexpr u32 kTitle = 0x4F520001;
// 500 bytes make 125 whole 32-bit words. With the 0x01 fill from SetUp, the payload sum a save
// must store is 125 x 0x01010101 = 0x7D7D7D7D.
constexpr u32 kPayload = 500;

// The fixture drives the real manager with message ids and then steps frames, so a test sees the
// states the game would see. The kernel users, the singletons and the file roots live outside the
// manager, which is why SetUp builds them first and TearDown takes them down after the manager has
// closed its file.
class StorageManagerTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
    PlatformContentSetTitle(kTitle);
    const u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
    input_ = image_.Reserve(kInputManagerSize, 16);
    SystemServicesInstance() = system;
    Translate<SystemServicesBase>(system)->inputManager = input_;
    // Controller 0 is the slot Ann is signed in on above, so the save belongs to her and lands in
    // her content folder.
    Translate<InputManager>(input_)->primaryController = 0;
    const u32 users = image_.Reserve(kUserManagerSize);
    *UserManagerInstance() = UserManager::Construct(users);
    StorageManager::Construct();
    SetSaveNames(texts().displayNames[0]);
    game_data_ = image_.Reserve(kPayload, 16);
    tol::memory::Fill(game_data_, 0x01, kPayload);
    OptionsSaveBuffer& b = buffer();
    b.dataSize = kPayload;
    b.source = game_data_;
    SignInMonitor::AllocateSaveBuffer();
    // The tests read and overwrite the save image through this address, so setup stops here if the
    // allocation gave none.
    ASSERT_NE(b.image, 0u);
  }
  void TearDown() override {
    // The close comes first and the drain finishes the file requests still queued, while the
    // singletons and the test folder still exist. Clearing the instance words or dropping the
    // roots earlier would pull them from under that work.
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
    // The order matters: requests and file work are advanced after the monitor, so what an update
    // starts can finish in the same frame, but the monitor first reacts to the result in the next
    // one.
    UserManager::PumpNotifications();
    SignInMonitor::Update(kStateBlockAddress);
    PlatformAdvanceRequests();
    PlatformDrainFileRequests();
  }
  // Frames until the state is `state`, at most `limit`; answers the frames run.
  static int FramesUntil(s32 state, int limit = 20) {
    // The state is tested after a frame, never before, so a state already reached still costs one
    // frame and the least answer is 1. A miss answers -1, which is why callers compare with 0.
    for (int i = 1; i <= limit; ++i) {
      Frame();
      if (m().base.state == state) {
        return i;
      }
    }
    return -1;
  }
  static void Command(u32 id) { HandleStateBlockMessage(id); }

  // The command must enter state 6 at once, before a frame runs; the frames then settle the choice
  // back to state 0. A failed ASSERT leaves this helper but not the test that called it.
  void ChooseDevice() {
    Command(c::kEnsureDevice);
    ASSERT_EQ(m().base.state, 6);
    ASSERT_GT(FramesUntil(0), 0);
    ASSERT_EQ(m().deviceId, kStorageDeviceHardDrive);
    ASSERT_EQ(m().deviceChosen, 1u);
  }
  // Needs a chosen device; without one the command ends in the no-device notice and state 0 is not
  // reached. The message id is printed to show which notice came instead.
  void Save() {
    Command(c::kSave);
    ASSERT_GT(FramesUntil(0), 0) << std::hex << m().base.messageId;
  }

  // The path spells out the content store's layout: the first folder is kAnn and the second
  // kTitle, both in hexadecimal. Changing either constant means changing this path too.
  fs::path SaveFile() const {
    return roots_->user() / "content" / "0009000000000A11" / "4F520001" / "00000001" / kSaveFileName / "data" /
           "savedata";
  }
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
  // 2048 bytes are the 16-byte header, the 500 payload bytes and 1532 bytes of zero padding.
  ASSERT_EQ(file.size(), 2048u);
  // The value equals the sum of the other header words and the payload words: 19 + 0x7D7D7D7D +
  // 500 + 0x7D7D7D7D = 0xFAFAFD01, modulo 2^32.
  EXPECT_EQ(Word(file, 0), 0xFAFAFD01u) << "checksum";
  EXPECT_EQ(Word(file, 4), 19u);
  EXPECT_EQ(Word(file, 8), 0x7D7D7D7Du) << "payload sum";
  EXPECT_EQ(Word(file, 12), kPayload);
  EXPECT_EQ(file.substr(16, kPayload), std::string(kPayload, '\x01'));
  EXPECT_EQ(file.substr(16 + kPayload), std::string(2048 - 16 - kPayload, '\0'));
  EXPECT_EQ(static_cast<u32>(m().lastChecksum().value()), 0xFAFAFD01u);
  EXPECT_EQ(m().fileHandle, 0u) << "closed after the save";

  Command(c::kCheckUnchanged);
  // No frame is run between the command and this check, so the comparison has to settle within the
  // command itself.
  EXPECT_EQ(m().base.state, 0) << "unchanged";

  // The image still holds what was just saved. Overwriting it makes the comparison below prove
  // that the load brought the bytes back from the file.
  tol::memory::Fill(buffer().image, 0xEE, buffer().storedSize);
  Command(c::kLoad);
  ASSERT_GT(FramesUntil(0), 0) << std::hex << m().base.messageId;
  EXPECT_EQ(m().bytesRead(), 2048u);
  std::string loaded(2048, '\0');
  tol::memory::Read(loaded.data(), buffer().image, 2048);
  EXPECT_EQ(loaded, file);

  // Moving the file's own time forward avoids waiting for the clock and leaves the contents alone,
  // so the time is the one thing that differs.
  fs::last_write_time(SaveFile(), fs::last_write_time(SaveFile()) + std::chrono::seconds(5));
  Command(c::kCheckTime);
  ASSERT_GT(FramesUntil(9), 0);
  EXPECT_EQ(m().base.messageId, n::kSaveChanged);
}

// A notice as the storage flow posts it: state 9 with the state it left,
// the count of 180, pending, transfer-finished clear, no last checksum.
void ExpectNotice(u32 id, const char* row) {
  StorageManager& s = GetStorageManager();
  EXPECT_EQ(s.base.state, 9) << row;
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
  struct Row {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they reach the fixture
    // through the argument.
    void (*arrange)(StorageManagerTest&);
    u32 command;
    u32 notice;
  };
  // Static so that the captureless lambdas can name it, and assigned apart from its declaration so
  // that a repeated run takes the folder of the current roots.
  static fs::path package;
  package = SaveFile().parent_path().parent_path();
  const Row rows[] = {
      {"no device", [](StorageManagerTest&) {}, c::kSave, n::kNoDevice},
      {"load without a device", [](StorageManagerTest&) {}, c::kLoad, n::kNoDeviceForRead},
      {"full quota",
       [](StorageManagerTest& t) {
         // Set after the device is chosen, so the quota is met by the save and not by the choice.
         t.ChooseDevice();
         tol::cvar::SetFlag("content_quota_mb", "0");
       },
       c::kSave, n::kNotEnoughSpace},
      {"damaged metadata",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         t.Save();
         ScopedFileRoots::Write(package / "metadata.toml", "displayName = 7\n");
       },
       c::kLoad, n::kContentCorrupt},
      {"content open failure",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         PlatformScriptRequests("content.create", RequestOutcome::Error(kErrorAccessDenied));
       },
       c::kSave, n::kContentFailed},
      {"save file open failure",
       [](StorageManagerTest& t) {
         t.ChooseDevice();
         t.Save();
         fs::remove(package / "data" / "savedata");
         // A folder now stands where the file should be. The child keeps it from being empty, so a
         // simple remove could not clear the way.
         fs::create_directories(package / "data" / "savedata" / "blocked");
       },
       c::kSave, n::kFileOpenFailed},
      {"load of a missing save",
       [](StorageManagerTest& t) { t.ChooseDevice(); },
       c::kLoad, n::kContentFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture. Without this block the zero quota, the scripted error or a
    // package of an earlier row would decide the outcome of the next.
    StorageManager::Reset(kStateBlockAddress);
    PlatformClearRequestScripts();
    tol::cvar::SetFlag("content_quota_mb", "512");
    fs::remove_all(roots_->user() / "content");
    row.arrange(*this);
    // Read after the arrangement and before the command, because the notice clears deviceId and
    // moves the old value to previousDeviceId.
    const u32 device = m().deviceId;
    Command(row.command);
    FramesUntil(9);
    ExpectNotice(row.notice, row.name);
    EXPECT_EQ(m().deviceId, 0u) << "forgotten";
    EXPECT_EQ(m().previousDeviceId, device);
    // One more frame with the notice still pending shows that the state holds; clearing the
    // pending flag then lets the next frame return to 0.
    Frame();
    EXPECT_EQ(m().base.state, 9) << "until the notice is acknowledged";
    StateBlock::ClearMessagePending();
    Frame();
    EXPECT_EQ(m().base.state, 0);
  }
  // The fixture's TearDown restores neither the scripts nor the quota, so the last row's settings
  // are undone here.
  PlatformClearRequestScripts();
  tol::cvar::SetFlag("content_quota_mb", "512");
}

}  // namespace

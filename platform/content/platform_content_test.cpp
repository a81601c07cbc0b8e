// The content store over a test's own user-data folder, with the kit's
// local users, the file layer and the request model.

#include "platform/content/platform_content.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/core/guest_memory.h"
#include "kit/host/cvar.h"
#include "kit/system/xam_user.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/user_data_builder.h"

namespace {

namespace fs = std::filesystem;
namespace k = tol::kernel;
namespace cr = content_record;
using orv::testing::ScopedFileRoots;
using tol::u32;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;

// Drives the content store through its guest-facing calls and checks the outcome on the host's
// disk. The fixture signs in one user and sets one title, and its helpers build descriptions in
// guest memory, open packages and write saves through the mounted root. Tests then read the
// package folder directly, so a fault in the mount cannot hide one on disk. Mounts, users and the
// quota flag are shared beyond a single test object, so each test starts from SetUp and TearDown
// puts them back.
constexpr tol::u64 kAnn = 0x0009000000000A11ull;

class PlatformContentTest : public orv::testing::GuestTest {
 protected:
  // The signed-in user and the title are both parts of a package's path, so they are set before a
  // test's first create. The file roots come first, so whatever the store writes lands in the
  // test's own folder.
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
    PlatformContentSetTitle(0x4F520001);
  }
  // Closes both root names the tests mount under, whether or not the test left them open; closing
  // one that is not mounted only answers kOnlineNotFound. This happens while the user folder still
  // exists, and the base class is torn down last because the root names are placed in guest
  // memory.
  void TearDown() override {
    for (const char* root : {"save", "other"}) {
      PlatformContentClose(image_.Text(root), 0);
    }
    k::ClearLocalUsers();
    // Some tests lower the quota to 1 or 0, which would leave a later test in the same process
    // without room for its packages.
    tol::cvar::SetFlag("content_quota_mb", "512");
    roots_.reset();
    GuestTest::TearDown();
  }
  // Builds a zero-filled description, so a file name of up to 41 bytes is terminated by the fill.
  // A longer name is cut at 42 bytes and then has no terminator, which the name checks use. The
  // display name is not cut: callers must keep it within 128 units.
  u32 Description(std::string_view file_name, u32 device = kStorageDeviceHardDrive, std::u16string display = u"Game") {
    const u32 d = image_.Reserve(cr::kSize, 8);
    tol::memory::Fill(d, 0, cr::kSize);
    Store<u32>(d + cr::kDeviceId, device);
    Store<u32>(d + cr::kContentType, kContentSavedGame);
    for (size_t i = 0; i < display.size(); ++i) {
      // Written one unit at a time because the guest's text is big-endian, so a block copy of host
      // units could have its bytes swapped. Unit 6, for instance, lands at 8 + 12 = 20.
      Store<uint16_t>(d + cr::kDisplayName + 2 * static_cast<u32>(i), display[i]);
    }
    tol::memory::Write(d + cr::kFileName, file_name.data(),
                       static_cast<u32>(std::min<size_t>(file_name.size(), cr::kFileNameBytes)));
    return d;
  }
  // Passes no request block, so the answer comes back at once and no tick is needed. A disposition
  // of 0 means the caller does not want it reported.
  u32 Create(u32 description, u32 flags, const char* root = "save", u32 disposition = 0) {
    return PlatformContentCreate(0, image_.Text(root), description, flags, disposition, 0, 0);
  }
  // The host path of a package: the user id as 16 hex digits, then the title and content type as 8
  // each, matching what SetUp and Description use. A change to either must be repeated here. The
  // second device's packages are found by passing "content.device2".
  fs::path Package(std::string_view name, const char* device = "content") {
    return roots_->user() / device / "0009000000000A11" / "4F520001" / "00000001" / std::string(name);
  }
  // Goes through the file layer by guest path, so the root must be mounted. It returns nothing
  // because the ASSERT macros need a void function; a failed one ends this helper but not the
  // calling test. Opening always does not shorten an existing file, so writing fewer bytes over a
  // longer save would leave its tail.
  void WriteSave(std::string_view path, std::string_view bytes) {
    const u32 h = PlatformCreateFile(image_.Text(path), kGenericRead | kGenericWrite, kFileShareRead, 0, kOpenAlways,
                                     kFileAttributeNormal, 0);
    ASSERT_NE(h, kInvalidHandleValue) << path;
    // One byte more than needed, so that an empty save still reserves some memory.
    const u32 buffer = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    tol::memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
    ASSERT_EQ(PlatformWriteFile(h, buffer, static_cast<u32>(bytes.size()), 0, 0), 1u);
    ASSERT_EQ(PlatformCloseHandle(h), 1u);
  }
  // Reads from the host folder and not through the mount, so it also works once the content is
  // closed.
  std::string SaveOnDisk(std::string_view package = "Save1") {
    return ScopedFileRoots::Read(Package(package) / "data" / "game.sav");
  }

  orv::testing::ImageBuilder image_;
  // Held by pointer so that it can be made after the base class's SetUp and destroyed before its
  // TearDown.
  std::unique_ptr<ScopedFileRoots> roots_;
};

TEST_F(PlatformContentTest, APackageIsCreatedMountedAndOpenedAgainWithItsSave) {
  const u32 disposition = image_.Reserve(4, 4);
  ASSERT_EQ(Create(Description("Save1"), kContentCreateAlways, "save", disposition), 0u);
  EXPECT_EQ(Load<u32>(disposition), 1u) << "created";
  WriteSave("save:\\game.sav", "first save");
  EXPECT_EQ(PlatformContentClose(image_.Text("save"), 0), 0u);
  EXPECT_EQ(SaveOnDisk(), "first save");
  EXPECT_TRUE(fs::exists(Package("Save1") / "metadata.toml"));
  EXPECT_EQ(PlatformCreateFile(image_.Text("save:\\game.sav"), kGenericRead, kFileShareRead, 0, kOpenExisting,
                               kFileAttributeNormal, 0),
            kInvalidHandleValue)
      << "closed content is no longer mounted";

  // The same flag that made the package now finds it there, so the disposition turns from 1 to 2
  // and the save must survive.
  ASSERT_EQ(Create(Description("Save1"), kContentCreateAlways, "save", disposition), 0u);
  EXPECT_EQ(Load<u32>(disposition), 2u) << "opened";
  EXPECT_EQ(SaveOnDisk(), "first save") << "creating always never deletes the save";
  EXPECT_EQ(PlatformContentClose(image_.Text("save"), 0), 0u);
  EXPECT_EQ(Create(Description("Save1"), kContentOpenExisting), 0u);
  EXPECT_EQ(PlatformContentClose(image_.Text("save"), 0), 0u);
  // The close before this one already ended the mount, so there is nothing left to close under
  // that name.
  EXPECT_EQ(PlatformContentClose(image_.Text("save"), 0), kOnlineNotFound);
}

TEST_F(PlatformContentTest, CreateAndOpenAnswerAsTheirFlagsSay) {
  ASSERT_EQ(Create(Description("Save1"), kContentCreateNew), 0u);
  PlatformContentClose(image_.Text("save"), 0);
  struct Case {
    const char* name;
    u32 flags;
    u32 answer;
  };
  // Save1 exists before the loop and Missing never does, so each answer follows from the flag
  // alone. Flags 0 and 5 lie just outside the valid range of 1 to 4.
  for (const Case& c :
       {Case{"Save1", kContentCreateNew, kContentErrorExists},
        Case{"Missing", kContentOpenExisting, kErrorFileNotFound}, Case{"Save1", kContentOpenAlways, 0u},
        Case{"Save1", 0, kOnlineBadArguments}, Case{"Save1", 5, kOnlineBadArguments}}) {
    EXPECT_EQ(Create(Description(c.name), c.flags), c.answer) << c.name << " flags " << c.flags;
    // The answer is ignored because the refused cases mounted nothing; the one that succeeds must
    // free the root name for the next row.
    PlatformContentClose(image_.Text("save"), 0);
  }
}

TEST_F(PlatformContentTest, ARequestStartsAt997AndFinishesAtTheNextTick) {
  const u32 request = image_.Reserve(28, 8);
  EXPECT_EQ(PlatformContentCreate(0, image_.Text("save"), Description("Save1"), kContentCreateAlways, 0, 0, request),
            kOnlineRequestPending);
  EXPECT_EQ(Load<u32>(request), kOnlineRequestPending);
  // This is the tick that finishes the request: the block's first word reads 997 before it and the
  // final answer after it.
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(request), 0u);
  EXPECT_EQ(PlatformGetAsyncRequestResult(request, 0, 0), 0u);

  // Arguments are checked when the call is made, so a refused name answers directly instead of
  // 997, and the block holds the same answer without a tick.
  EXPECT_EQ(PlatformContentCreate(0, image_.Text("save"), Description(".."), kContentCreateAlways, 0, 0, request),
            kOnlineBadArguments);
  EXPECT_EQ(Load<u32>(request), kOnlineBadArguments) << "a failed start reads finished";
}

TEST_F(PlatformContentTest, NamesFromTheGuestAreCheckedBeforeAnyFolderIsTouched) {
  // Fills all 42 bytes of the field, leaving no room for the terminating zero; the longest valid
  // name is 41 bytes.
  std::string unterminated(cr::kFileNameBytes, 'a');
  struct Case {
    std::string fileName;
    const char* root;
    u32 answer;
  };
  const Case cases[] = {
      {"..", "save", kOnlineBadArguments},
      {"a\\b", "save", kOnlineBadArguments},
      {"a/b", "save", kOnlineBadArguments},
      {"", "save", kOnlineBadArguments},
      {unterminated, "save", kOnlineBadArguments},
      {"x.tmp", "save", kOnlineBadArguments},
      {"Save1", "sa:ve", kOnlineBadArguments},
      {"Save1", "", kOnlineBadArguments},
      {"Save1", "averyveryverylongroot", kOnlineBadArguments},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(Description(c.fileName), kContentCreateAlways, c.root), c.answer)
        << "'" << c.fileName << "' at '" << c.root << "'";
  }
  // One check after the loop covers every row, since a folder made by any of them would still be
  // there.
  EXPECT_FALSE(fs::exists(roots_->user() / "content")) << "nothing was made";

  // The name and root are valid here, so only the missing user can cause the refusal.
  k::ClearLocalUsers();
  EXPECT_EQ(Create(Description("Save1"), kContentCreateAlways), kContentErrorNoSuchUser);
}

// The metadata is a side file: damaged or missing beside a save, it is
// written anew from the package and the save is opened as it is, the
// damaged file kept aside under a name of its own and the damage said once.
TEST_F(PlatformContentTest, DamagedOrMissingMetadataBesideASaveIsWrittenAnewAndTheSaveOpens) {
  ASSERT_EQ(Create(Description("Save1"), kContentCreateAlways), 0u);
  WriteSave("save:\\game.sav", "kept save");
  PlatformContentClose(image_.Text("save"), 0);
  const fs::path metadata = Package("Save1") / "metadata.toml";
  const std::string written = ScopedFileRoots::Read(metadata);
  // The rows share one package and their order matters: each damaged file is kept beside the
  // earlier ones, so the names run .damaged, .damaged2, .damaged3. A new damaged row must expect
  // the next number. The missing row keeps nothing, as there is no file to set aside.
  const struct {
    const char* name;
    const char* damage;  // none: the file is gone
    u32 flags;
    const char* kept;
  } rows[] = {
      {"a wrong type", "display_name = 5\ncontent_type = 1\nfile_name = \"Save1\"\n", kContentOpenExisting,
       "metadata.toml.damaged"},
      {"not toml", "not = toml = at all", kContentOpenExisting, "metadata.toml.damaged2"},
      {"a type out of range", "display_name = \"x\"\ncontent_type = -1\nfile_name = \"Save1\"\n", kContentCreateAlways,
       "metadata.toml.damaged3"},
      {"missing", nullptr, kContentOpenExisting, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.damage != nullptr) {
      ScopedFileRoots::Write(metadata, row.damage);
    } else {
      fs::remove(metadata);
    }
    // Starts after the damage is done, so the single message counted below comes from the create
    // that repairs it.
    orv::testing::ScopedLogCapture log;
    const u32 disposition = image_.Reserve(4, 4);
    EXPECT_EQ(Create(Description("Save1"), row.flags, "save", disposition), 0u);
    EXPECT_EQ(Load<u32>(disposition), 2u) << "opened, not made anew";
    EXPECT_EQ(log.Messages().size(), 1u) << "said once";
    EXPECT_EQ(SaveOnDisk(), "kept save");
    EXPECT_EQ(ScopedFileRoots::Read(metadata), written) << "written anew from the package";
    if (row.kept != nullptr) {
      EXPECT_EQ(ScopedFileRoots::Read(Package("Save1") / row.kept), row.damage) << "kept whole";
    }
    PlatformContentClose(image_.Text("save"), 0);
    orv::testing::ScopedLogCapture again;
    EXPECT_EQ(Create(Description("Save1"), kContentOpenExisting), 0u);
    EXPECT_TRUE(again.Messages().empty()) << "intact again";
    PlatformContentClose(image_.Text("save"), 0);
  }
  EXPECT_FALSE(fs::exists(Package("Save1") / "metadata.toml.prev")) << "no file before the first metadata";
}

// Damaged metadata with nothing beside it is a damaged package: opening it
// answers 1392 and keeps it as it is; a create-always makes it anew with the
// damaged file kept aside.
TEST_F(PlatformContentTest, APackageOfDamagedMetadataAloneAnswersAsDamagedUntilACreateMakesItAnew) {
  const fs::path metadata = Package("Save1") / "metadata.toml";
  // The package is laid down by hand with no data beside it, which is what separates this case
  // from a repairable one.
  ScopedFileRoots::Write(metadata, "display_name = 5\n");
  // Opening has to be tried before the create-always, which replaces the damaged file and would
  // leave nothing to refuse.
  EXPECT_EQ(Create(Description("Save1"), kContentOpenExisting), kContentErrorCorrupt);
  EXPECT_EQ(ScopedFileRoots::Read(metadata), "display_name = 5\n") << "kept as it is";
  const u32 disposition = image_.Reserve(4, 4);
  EXPECT_EQ(Create(Description("Save1"), kContentCreateAlways, "save", disposition), 0u);
  EXPECT_EQ(Load<u32>(disposition), 1u) << "made anew";
  EXPECT_EQ(ScopedFileRoots::Read(Package("Save1") / "metadata.toml.damaged"), "display_name = 5\n");
  PlatformContentClose(image_.Text("save"), 0);
  EXPECT_EQ(Create(Description("Save1"), kContentOpenExisting), 0u) << "readable again";
}

TEST_F(PlatformContentTest, TheMountRemovesCopiesACrashLeftBehind) {
  ASSERT_EQ(Create(Description("Save1"), kContentCreateAlways), 0u);
  WriteSave("save:\\game.sav", "committed");
  PlatformContentClose(image_.Text("save"), 0);
  // Planted after the close, so only the mount made by the next open can remove it.
  ScopedFileRoots::Write(Package("Save1") / "data" / "game.sav.tmp", "half a save");
  ASSERT_EQ(Create(Description("Save1"), kContentOpenExisting), 0u);
  EXPECT_FALSE(fs::exists(Package("Save1") / "data" / "game.sav.tmp"));
  EXPECT_EQ(SaveOnDisk(), "committed");
}

TEST_F(PlatformContentTest, EnumerationFillsWholeRecordsInBatches) {
  // B-save is made before A-save, yet the batches below return A-save first, so the listing does
  // not follow the order of creation. Two root names are used because both packages stay mounted
  // at once.
  ASSERT_EQ(Create(Description("B-save", kStorageDeviceHardDrive, u"Second"), kContentCreateAlways), 0u);
  ASSERT_EQ(Create(Description("A-save", kStorageDeviceHardDrive, u"First \u00e9"), kContentCreateAlways, "other"), 0u);
  ScopedFileRoots::Write(Package("Broken") / "metadata.toml", "content_type = \"x\"");
  // Damaged metadata beside a save: listed under the package's own name.
  ScopedFileRoots::Write(Package("C-save") / "metadata.toml", "content_type = \"x\"");
  ScopedFileRoots::Write(Package("C-save") / "data" / "game.sav", "a save");
  const u32 size = image_.Reserve(4, 4);
  const u32 handle = image_.Reserve(4, 4);
  ASSERT_EQ(PlatformContentCreateEnumerator(0, kStorageDeviceHardDrive, kContentSavedGame, 0, 1, size, handle), 0u);
  EXPECT_EQ(Load<u32>(size), cr::kSize);
  const u32 h = Load<u32>(handle);
  const u32 buffer = image_.Reserve(2 * cr::kSize, 8);
  const u32 count = image_.Reserve(4, 4);
  // One byte short of a record is refused without using the record up: the next call still returns
  // A-save.
  EXPECT_EQ(PlatformEnumerate(h, buffer, cr::kSize - 1, count, 0), kOnlineBufferTooSmall);

  // Marks both record slots, so a write past the first one shows at byte 308, the first byte after
  // the batch.
  tol::memory::Fill(buffer, 0xEE, 2 * cr::kSize);
  ASSERT_EQ(PlatformEnumerate(h, buffer, 2 * cr::kSize, count, 0), 0u);
  EXPECT_EQ(Load<u32>(count), 1u) << "one record per batch, as the enumerator was made";
  EXPECT_EQ(Load<u32>(buffer + cr::kDeviceId), kStorageDeviceHardDrive);
  EXPECT_EQ(Load<u32>(buffer + cr::kContentType), kContentSavedGame);
  // "First " takes units 0 to 5, so the accented letter is unit 6, at byte 12 of the display name.
  EXPECT_EQ(Load<uint16_t>(buffer + cr::kDisplayName + 12), 0x00E9u);
  EXPECT_EQ(std::string(tol::memory::Translate<char>(buffer + cr::kFileName)), "A-save");
  EXPECT_EQ(Load<u8>(buffer + cr::kSize), 0xEEu) << "nothing past the batch";

  ASSERT_EQ(PlatformEnumerate(h, buffer, 2 * cr::kSize, count, 0), 0u);
  EXPECT_EQ(std::string(tol::memory::Translate<char>(buffer + cr::kFileName)), "B-save");
  ASSERT_EQ(PlatformEnumerate(h, buffer, 2 * cr::kSize, count, 0), 0u);
  EXPECT_EQ(std::string(tol::memory::Translate<char>(buffer + cr::kFileName)), "C-save");
  EXPECT_EQ(Load<u32>(buffer + cr::kContentType), kContentSavedGame);
  EXPECT_EQ(PlatformEnumerate(h, buffer, 2 * cr::kSize, count, 0), kContentErrorNoMoreFiles)
      << "the damaged package that holds nothing is not listed";
  EXPECT_EQ(PlatformCloseHandle(h), 1u);
  EXPECT_EQ(PlatformEnumerate(h, buffer, 2 * cr::kSize, count, 0), kOnlineBadArguments) << "closed";
}

// A package lies in the folder of its content type. Metadata that names
// another type is reported, and the package is listed as what its folder
// holds, so that the title finds it among its saves and can open it.
TEST_F(PlatformContentTest, APackageIsListedByItsFoldersTypeWhateverItsMetadataSays) {
  ASSERT_EQ(Create(Description("Typed"), kContentCreateAlways), 0u);
  ASSERT_EQ(PlatformContentClose(image_.Text("save"), 0), 0u);
  // Replaces the metadata with one that names type 2 while the package stays in the folder of type
  // 1.
  ScopedFileRoots::Write(Package("Typed") / "metadata.toml",
                         orv::testing::UserDataBuilder::MetadataText("Typed", "Typed", 2));
  const u32 handle = image_.Reserve(4, 4);
  // The mismatch is reported while the enumerator is being created, so the capture must already be
  // running.
  orv::testing::ScopedLogCapture logs;
  ASSERT_EQ(PlatformContentCreateEnumerator(0, kStorageDeviceHardDrive, kContentSavedGame, 0, 1, 0, handle), 0u);
  EXPECT_TRUE(logs.Contains("lies in the folder of type"));
  const u32 h = Load<u32>(handle);
  const u32 buffer = image_.Reserve(cr::kSize, 8);
  const u32 count = image_.Reserve(4, 4);
  ASSERT_EQ(PlatformEnumerate(h, buffer, cr::kSize, count, 0), 0u);
  EXPECT_EQ(Load<u32>(count), 1u);
  EXPECT_EQ(Load<u32>(buffer + cr::kContentType), kContentSavedGame) << "the folder's type, not the metadata's";
  EXPECT_EQ(std::string(tol::memory::Translate<char>(buffer + cr::kFileName)), "Typed");
  EXPECT_EQ(PlatformCloseHandle(h), 1u);
  // The enumerated record has the layout of a description, so it is passed back unchanged. This
  // would fail if the record carried the metadata's type, which leads to another folder.
  EXPECT_EQ(Create(buffer, kContentOpenExisting), 0u) << "the listed record opens its package";
}

TEST_F(PlatformContentTest, ARemovedDeviceAnswers1167AndIsAnnounced) {
  // Made before the device goes away, so that the listener is there to receive the notification.
  const u32 listener = PlatformCreateNotificationListener(1);
  ASSERT_EQ(Create(Description("Save1"), kContentCreateAlways), 0u);
  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, false);
  EXPECT_EQ(PlatformGetContentDeviceState(kStorageDeviceHardDrive, 0), kContentErrorNotConnected);
  EXPECT_EQ(Create(Description("Save1"), kContentOpenExisting), kContentErrorNotConnected);
  EXPECT_EQ(PlatformContentDelete(0, Description("Save1"), 0), kContentErrorNotConnected);
  // Opening always would create a missing file, so a failure here means the root itself is gone
  // and not just the file.
  EXPECT_EQ(PlatformCreateFile(image_.Text("save:\\game.sav"), kGenericRead, kFileShareRead, 0, kOpenAlways,
                               kFileAttributeNormal, 0),
            kInvalidHandleValue)
      << "its mounts ended";
  const u32 id = image_.Reserve(4, 4);
  ASSERT_NE(XNotifyGetNext(listener, kNotifyStorageDevices, id, 0), 0u);

  PlatformSetStorageDeviceConnected(kStorageDeviceHardDrive, true);
  EXPECT_EQ(PlatformGetContentDeviceState(kStorageDeviceHardDrive, 0), 0u);
  // The package outlived the disconnection on disk; the delete refused above now succeeds.
  EXPECT_EQ(PlatformContentDelete(0, Description("Save1"), 0), 0u);
  EXPECT_FALSE(fs::exists(Package("Save1")));
  PlatformCloseHandle(listener);
}

TEST_F(PlatformContentTest, ASecondDeviceKeepsItsOwnPackagesAndTheSelectorChoosesOneWithRoom) {
  const u32 device = image_.Reserve(4, 4);
  const u32 listener = PlatformCreateNotificationListener(1);
  EXPECT_EQ(PlatformGetContentDeviceState(kStorageDeviceSecond, 0), kContentErrorNotConnected);
  PlatformSetStorageDeviceConnected(kStorageDeviceSecond, true);
  ASSERT_EQ(Create(Description("Save1", kStorageDeviceSecond), kContentCreateAlways), 0u);
  EXPECT_TRUE(fs::exists(Package("Save1", "content.device2") / "metadata.toml"));
  EXPECT_FALSE(fs::exists(Package("Save1")));

  // Lowered only after the second device's package is made. One megabyte gives 1 << 20 = 1048576
  // bytes in total, and the hard drive's free bytes equal that because its package folder is still
  // empty.
  tol::cvar::SetFlag("content_quota_mb", "1");
  const u32 record = image_.Reserve(24, 8);
  ASSERT_EQ(PlatformContentGetDeviceData(kStorageDeviceHardDrive, record), 0u);
  EXPECT_EQ(Load<tol::u64>(record + 8), 1u << 20);
  EXPECT_EQ(Load<tol::u64>(record + 16), 1u << 20) << "nothing stored on the hard drive yet";
  ASSERT_EQ(PlatformShowDeviceSelectorUI(0, kContentSavedGame, 0, 4096, device, 0), 0u);
  EXPECT_EQ(Load<u32>(device), kStorageDeviceHardDrive);
  // Two megabytes exceed the quota of either device, so the selector answers success but chooses
  // device 0.
  ASSERT_EQ(PlatformShowDeviceSelectorUI(0, kContentSavedGame, 0, 2u << 20, device, 0), 0u);
  EXPECT_EQ(Load<u32>(device), 0u) << "no device has the room";
  const u32 id = image_.Reserve(4, 4);
  const u32 parameter = image_.Reserve(4, 4);
  std::vector<u32> shown;
  // Asks for system UI notifications only, which passes over the storage one posted when the
  // second device was connected. Each of the two selector calls adds 1 then 0.
  while (XNotifyGetNext(listener, kNotifySystemUi, id, parameter) != 0) {
    shown.push_back(Load<u32>(parameter));
  }
  EXPECT_EQ(shown, (std::vector<u32>{1, 0, 1, 0}));
  PlatformCloseHandle(listener);
}

TEST_F(PlatformContentTest, AFullDeviceRefusesANewPackage) {
  tol::cvar::SetFlag("content_quota_mb", "0");
  // With no room at all even an empty package is refused, and the check below shows that no folder
  // is left behind.
  EXPECT_EQ(Create(Description("Save1"), kContentCreateAlways), kContentErrorDiskFull);
  EXPECT_FALSE(fs::exists(Package("Save1")));
}

TEST_F(PlatformContentTest, MetadataReadsBackAsWrittenAndRefusesWrongTypesAndLengths) {
  // The quotes and the accented letter make the round trip depend on correct escaping and UTF-8.
  const ContentMetadata m{"Saved \"game\" \u00e9", 1, "Save1"};
  std::string error;
  std::optional<ContentMetadata> back = ParseContentMetadata(FormatContentMetadata(m), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->displayName, m.displayName);
  EXPECT_EQ(back->fileName, "Save1");
  // Each text breaks one rule: a missing file name, a type of 4294967296, which is one more than
  // 32 bits hold, a display name of 128 units where 127 is the limit, a file name with a path in
  // it, and a list in place of a string.
  for (const std::string& bad :
       {std::string("display_name = \"x\"\ncontent_type = 1\n"),
        std::string("display_name = \"x\"\ncontent_type = 4294967296\nfile_name = \"a\"\n"),
        std::string("display_name = \"") + std::string(128, 'x') + "\"\ncontent_type = 1\nfile_name = \"a\"\n",
        std::string("display_name = \"x\"\ncontent_type = 1\nfile_name = \"../a\"\n"),
        std::string("display_name = [1]\ncontent_type = 1\nfile_name = \"a\"\n")}) {
    EXPECT_FALSE(ParseContentMetadata(bad, &error).has_value()) << bad;
  }
}

}  // namespace

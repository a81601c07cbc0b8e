// The options save image as a storage read delivers it: the input is the
// bytes read into a fresh image buffer, its size the count the read
// reports. Applying it changes the options only when the image's checks
// pass, and then to exactly the image's data; anything else leaves every
// byte of the options as it was.
//
// Then the same bytes are the save file of a content package below a
// user-data folder of the target's own, loaded by the storage manager's
// read path through the file layer: the load ends in state 0 exactly when
// the checks pass, with the buffer holding the file's first 2048 bytes,
// and otherwise in the notice of the check that failed.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/system/file_roots.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/state_block.h"
#include "port/game/net/storage/storage_manager.h"
#include "port/game/script/natives/save_image_natives.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "testing/user_data_builder.h"

namespace {

// NativeApplyLoadedSaveImage, called as scripts call it.
constexpr u32 kApplyLoadedSaveImage = 0x8243C9D0;
constexpr u64 kUser = 0x0009000000000F22ull;
constexpr u32 kTitle = 0x4F520001;
constexpr u32 kLoadCommand = 0x975B6370;

std::filesystem::path g_root;
std::filesystem::path g_save_file;

// The kit's users, file roots and title: its state, which each input's
// reset clears.
void SetUpPlatform() {
  tol::system::SetFileRoots(g_root / "game", g_root / "user");
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, kUser, "Fuzz");
  PlatformContentSetTitle(kTitle);
}

// The user-data folder lives as long as the process.
struct UserData {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("orv-fuzz-save-" + std::to_string(::getpid()));
  ~UserData() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void SetUp() {
  InitGlobalAllocators();
  RunStaticInitialisers();
  StorageManager::Construct();
  GetOptionBlock();
  static UserData user_data;
  g_root = user_data.root;
  std::filesystem::create_directories(g_root / "game");
  SetUpPlatform();
  g_save_file = orv::testing::UserDataBuilder(g_root / "user")
                    .Package(kUser, kTitle, kSaveFileName, "Orvendrake", {{"savedata", ""}}) /
                "savedata";
  orv::testing::ImageBuilder image;
  const u32 system = image.Reserve(kSystemServicesBaseSize, 16);
  const u32 input = image.Reserve(kInputManagerSize, 16);
  SystemServicesInstance() = system;
  Translate<SystemServicesBase>(system)->inputManager = input;
  *UserManagerInstance() = UserManager::Construct(image.Reserve(kUserManagerSize));
}

// The storage manager's load of the save file holding `data`.
void LoadThroughTheStorageManager(const uint8_t* data, size_t size) {
  SetUpPlatform();
  {
    std::ofstream out(g_save_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(std::min<size_t>(size, 4096)));
  }
  StorageManager& m = GetStorageManager();
  auto& image = *Translate<OptionsSaveBuffer>(m.base.saveBuffer);
  image.dataSize = kOptionsSaveDataSize;
  image.source = kOptionsAddress;
  SignInMonitor::AllocateSaveBuffer();
  if (image.allocation == 0) {
    return;
  }
  SetSaveNames(Translate<SaveTexts>(SaveTextsTable())->displayNames[0]);
  m.deviceId = kStorageDeviceHardDrive;
  m.deviceChosen = 1;
  HandleStateBlockMessage(kLoadCommand);
  for (int frame = 0; frame < 8 && m.base.state != StateBlockState::kIdle && m.base.state != StateBlockState::kMessage;
       ++frame) {
    SignInMonitor::Update(kStateBlockAddress);
    PlatformAdvanceRequests();
    PlatformDrainFileRequests();
  }
  const size_t read = std::min<size_t>(size, image.storedSize);
  if (m.base.state == StateBlockState::kIdle) {
    if (read != image.storedSize || std::memcmp(Translate<u8>(image.image), data, read) != 0) {
      orv::fuzz::Fail("a load ended well without the file's bytes");
    }
    if (CheckSaveRecord(kStateBlockAddress, m.bytesRead()) != state_message::kSaveRecordValid) {
      orv::fuzz::Fail("a load ended well with an image its checks refuse");
    }
  } else if (m.base.state == StateBlockState::kMessage) {
    const u32 notice = m.base.messageId;
    // An empty file has nothing to read: its read fails at the end of the
    // file, before any check.
    const bool empty_read = size == 0 && notice == storage_notice::kReadNotStarted;
    if (notice != state_message::kSaveHeaderMismatch && notice != state_message::kSaveWrongVersion &&
        notice != state_message::kSaveChecksumMismatch && !empty_read) {
      orv::fuzz::Fail(fmt::format("a refused load ended in notice {:08X}, of no check", notice));
    }
    if (m.fileHandle != 0u || m.operationInFlight() != 0) {
      orv::fuzz::Fail("a refused load left its file open");
    }
  } else {
    orv::fuzz::Fail("a load neither ended nor was refused");
  }
  StorageManager::CloseFileAndContent(kStateBlockAddress);
}

std::vector<u8> OptionsBytes() {
  return std::vector<u8>(Translate<u8>(kOptionsAddress), Translate<u8>(kOptionsAddress) + sizeof(Options));
}

// The applied options hold the image's data, except the kept identifier
// slots that restoring the recorded identifiers fills; past the stored
// part they are as they were.
bool AppliedAsItIs(const std::vector<u8>& after, const std::vector<u8>& before, const u8* data) {
  constexpr size_t kSlots = offsetof(Options, objectIdSlots);
  constexpr size_t kAfterSlots = offsetof(Options, featureBits);
  return std::memcmp(after.data(), data, kSlots) == 0 &&
         std::memcmp(after.data() + kAfterSlots, data + kAfterSlots, Options::kStoredSize - kAfterSlots) == 0 &&
         std::equal(after.begin() + Options::kStoredSize, after.end(), before.begin() + Options::kStoredSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  StateBlock& monitor = GetStateBlock();
  if (monitor.saveBuffer == 0) {
    return 0;
  }
  auto& image = *Translate<OptionsSaveBuffer>(monitor.saveBuffer);
  image.dataSize = kOptionsSaveDataSize;
  image.source = kOptionsAddress;
  SignInMonitor::AllocateSaveBuffer();
  if (image.allocation == 0) {
    return 0;
  }
  const u32 reported = static_cast<u32>(std::min<size_t>(size, 0xFFFFFFFFu));
  tol::memory::Write(image.image, data, std::min<u32>(reported, image.storedSize));
  monitor.words[1] = reported;
  const bool valid = SignInMonitor::VerifySaveImage(kStateBlockAddress, reported) == state_message::kSaveRecordValid;
  const std::vector<u8> before = OptionsBytes();

  orv::testing::ImageBuilder scratch;
  orv::testing::NativeCallBuilder(scratch).Call(kApplyLoadedSaveImage, 0);

  const std::vector<u8> after = OptionsBytes();
  if (valid) {
    if (!AppliedAsItIs(after, before, Translate<u8>(image.data))) {
      orv::fuzz::Fail("a valid image was not applied as it is");
    }
  } else if (after != before) {
    orv::fuzz::Fail("a refused image changed the options");
  }
  SignInMonitor::FreeSaveBuffer();
  LoadThroughTheStorageManager(data, size);
  return 0;
}

// The child of the storage manager's crash test: saves through the storage
// manager again and again, stepping its frames as the game does, until it
// is killed, and reports on its standard output each generation whose save
// has ended.
//
//   storage_crash_child <user-data folder> <first generation>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/system/file_roots.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/storage_crash_save.h"
#include "port/game/net/storage/storage_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The order within a frame matters: notifications arrive before the state block takes its step,
// and the requests that step started are advanced afterwards, so the next frame's step sees how
// far they got.
void Frame() {
  UserManager::PumpNotifications();
  SignInMonitor::Update(kStateBlockAddress);
  PlatformAdvanceRequests();
  PlatformDrainFileRequests();
}

// Frames until the state is idle; false when a notice ends the flow.
bool UntilIdle() {
  // The limit also turns a flow that neither settles nor posts a notice into a failure after 100
  // frames, so the child cannot hang silently.
  for (int i = 0; i < 100; ++i) {
    Frame();
    const StateBlockState state = GetStorageManager().base.state;
    if (state == StateBlockState::kIdle) {
      return true;
    }
    if (state == StateBlockState::kMessage) {
      return false;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: storage_crash_child <user-data folder> <first generation>\n");
    return 2;
  }
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  tol::system::SetFileRoots({}, argv[1]);
  // The save lands under a folder named after this user and title, and the test spells both out in
  // the path it reads, so the three must agree.
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, storage_crash::kUser, "Crash");
  PlatformContentSetTitle(storage_crash::kTitle);
  const u32 system = image.Reserve(kSystemServicesBaseSize, 16);
  const u32 input = image.Reserve(kInputManagerSize, 16);
  SystemServicesInstance() = system;
  Translate<SystemServicesBase>(system)->inputManager = input;
  *UserManagerInstance() = UserManager::Construct(image.Reserve(kUserManagerSize));
  StorageManager::Construct();
  SetSaveNames(Translate<SaveTexts>(SaveTextsTable())->displayNames[0]);
  const u32 game_data = image.Reserve(storage_crash::kPayloadBytes, 16);
  OptionsSaveBuffer& buffer = *Translate<OptionsSaveBuffer>(GetStorageManager().base.saveBuffer);
  // The size and the source are set before the buffer is allocated: a save is refused unless the
  // stored size matches the one derived from dataSize, and the image is built from source.
  buffer.dataSize = storage_crash::kPayloadBytes;
  buffer.source = game_data;
  SignInMonitor::AllocateSaveBuffer();
  HandleStateBlockMessage(storage_command::kEnsureDevice);
  if (buffer.image == 0 || !UntilIdle()) {
    return 3;
  }
  // The loop has no end of its own. The payload is written before the save command because that
  // command builds the image from it.
  for (u32 generation = static_cast<u32>(std::strtoul(argv[2], nullptr, 10));; ++generation) {
    const std::string payload = storage_crash::Payload(generation);
    tol::memory::Write(game_data, payload.data(), storage_crash::kPayloadBytes);
    HandleStateBlockMessage(storage_command::kSave);
    if (!UntilIdle()) {
      return 4;
    }
    const std::string line = std::to_string(generation) + "\n";
    // The line goes straight to the descriptor, without stdio buffering, so a kill cannot lose a
    // generation that was already reported. It is written after the state is idle again, hence a
    // reported generation is a finished save.
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 6;
    }
  }
}

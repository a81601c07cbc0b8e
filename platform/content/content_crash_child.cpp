// The child of the content store's crash test: saves through the content
// store again and again, each save in two transfers, until it is killed, and reports on its standard
// output each generation whose close has returned.
//
//   content_crash_child <user-data folder> <first generation>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/core/guest_memory.h"
#include "kit/system/file_roots.h"
#include "kit/system/xam_user.h"
#include "platform/content/content_crash_save.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: content_crash_child <user-data folder> <first generation>\n");
    return 2;
  }
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  tol::system::SetFileRoots({}, argv[1]);
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, content_crash::kUser, "Crash");
  const tol::u32 description = content_crash::Description(image);
  if (PlatformContentCreate(0, image.Text(content_crash::kRoot), description, kContentCreateAlways, 0, 0, 0) != 0) {
    return 3;
  }
  const tol::u32 path = image.Text(content_crash::kGuestPath);
  const tol::u32 buffer = image.Reserve(content_crash::kSaveBytes, 2048);
  const tol::u32 request = image.Reserve(sizeof(PlatformAsyncRequest), 8);
  for (tol::u32 generation = static_cast<tol::u32>(std::strtoul(argv[2], nullptr, 10));; ++generation) {
    const std::string bytes = content_crash::Save(generation);
    tol::memory::Write(buffer, bytes.data(), content_crash::kSaveBytes);
    const tol::u32 h =
        PlatformCreateFile(path, kGenericRead | kGenericWrite, kFileShareRead, 0, kOpenAlways, kFileFlagOverlapped, 0);
    if (h == kInvalidHandleValue) {
      return 4;
    }
    // Two transfers, so that a file written in place would show a kill
    // between them as a save of two generations.
    for (tol::u32 half = 0; half < 2; ++half) {
      constexpr tol::u32 kHalf = content_crash::kSaveBytes / 2;
      tol::memory::Fill(request, 0, sizeof(PlatformAsyncRequest));
      tol::memory::Store<tol::u32>(request + 8, half * kHalf);
      PlatformWriteFile(h, buffer + half * kHalf, kHalf, 0, request);
      if (PlatformGetOverlappedResult(h, request, 0, 1) == 0) {
        return 5;
      }
    }
    if (PlatformCloseHandle(h) == 0) {
      return 5;
    }
    const std::string line = std::to_string(generation) + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 6;
    }
  }
}

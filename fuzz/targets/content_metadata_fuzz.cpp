// A content package's metadata file as it comes from the user's disk: the
// input is the file's bytes. A file that reads writes back to a text that
// reads the same and names a package the store takes; a damaged one is
// refused with a reason, and opening its package, whose save is intact,
// keeps the damaged file aside as it was and writes the metadata anew.

#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "testing/file_roots.h"
#include "testing/image_builder.h"
#include "testing/user_data_builder.h"

namespace {

constexpr tol::u64 kUser = 0x0009000000000001ull;

tol::u32 Description(orv::testing::ImageBuilder& image) {
  const tol::u32 d = image.Reserve(content_record::kSize, 8);
  tol::memory::Fill(d, 0, content_record::kSize);
  tol::memory::Store<tol::u32>(d + content_record::kDeviceId, kStorageDeviceHardDrive);
  tol::memory::Store<tol::u32>(d + content_record::kContentType, kContentSavedGame);
  tol::memory::Write(d + content_record::kFileName, "Save1", 5);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto parsed = ParseContentMetadata(text, &error);
  if (parsed) {
    if (!IsContentFileName(parsed->fileName)) {
      orv::fuzz::Fail("metadata that read names a package the store does not take");
    }
    const std::string written = FormatContentMetadata(*parsed);
    const auto again = ParseContentMetadata(written, &error);
    if (!again || FormatContentMetadata(*again) != written) {
      orv::fuzz::Fail("metadata that read does not read back as it was written");
    }
  } else if (error.empty()) {
    orv::fuzz::Fail("damaged metadata was refused without a reason");
  }

  orv::testing::ScopedFileRoots roots;
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, kUser, "Fuzz");
  orv::testing::UserDataBuilder builder(roots.user());
  const auto folder = builder.Package(kUser, 0, "Save1", "Game", {{"game.sav", "save"}});
  const auto metadata = folder.parent_path() / "metadata.toml";
  orv::testing::ScopedFileRoots::Write(metadata, text);
  orv::testing::ImageBuilder image;
  const tol::u32 answer =
      PlatformContentCreate(0, image.Text("save"), Description(image), kContentOpenExisting, 0, 0, 0);
  PlatformContentClose(image.Text("save"), 0);
  // Damaged metadata beside an intact save is written anew from what is
  // intact, and the damaged bytes are kept aside as they were.
  if (!parsed) {
    const auto aside = metadata.parent_path() / "metadata.toml.damaged";
    if (answer != 0 || orv::testing::ScopedFileRoots::Read(aside) != text) {
      orv::fuzz::Fail("damaged metadata beside a save was not kept aside with the package opened");
    }
    if (!ParseContentMetadata(orv::testing::ScopedFileRoots::Read(metadata), &error)) {
      orv::fuzz::Fail("the metadata written anew does not read");
    }
  }
  if (orv::testing::ScopedFileRoots::Read(folder / "game.sav") != "save") {
    orv::fuzz::Fail("opening a package changed its save");
  }
  return 0;
}

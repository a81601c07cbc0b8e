// The content store's enumeration of a user's saved games over packages as
// a user's disk holds them: each package lies in the folder of a content
// type with a metadata file of its own. The saved games are listed in
// batches until the enumerator has none left: every record is whole, names
// a package of the saved-game folder whose metadata reads and agrees with
// its folder's name, and says the folder's type; no package is listed
// twice and none is left out.
//
// Input: a byte giving the records per batch (1 to 4), then up to eight
// packages, each a byte choosing its folder (bit 0: the saved-game folder,
// else the folder of type 2), a byte-counted folder name (a name the store
// does not take is replaced by one it does), and a u16-counted metadata
// text (seeds from the user-data builder).

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/content/platform_content.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "testing/file_roots.h"
#include "testing/image_builder.h"

namespace {

constexpr tol::u64 kUser = 0x0009000000000001ull;
constexpr tol::u32 kOtherType = 2;
constexpr tol::u32 kMaxPackages = 8;
constexpr tol::u32 kMaxBatch = 4;

namespace cr = content_record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope;
  orv::fuzz::InputReader in(data, size);
  const tol::u32 batch = in.U8() % kMaxBatch + 1;

  orv::testing::ScopedFileRoots roots;
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, kUser, "Fuzz");
  const auto title = roots.user() / "content" / fmt::format("{:016X}", kUser) / "00000000";
  // The saved games a correct listing names: packages of the saved-game
  // folder whose metadata (the last one written there) reads and names the
  // folder.
  std::map<std::string, bool> saved_folder_packages;
  for (tol::u32 k = 0; k < kMaxPackages && in.left() != 0; ++k) {
    const bool saved_folder = (in.U8() & 1) != 0;
    const auto name_bytes = in.Bytes(in.U8());
    std::string name(name_bytes.begin(), name_bytes.end());
    if (!IsContentFileName(name)) {
      name = fmt::format("Package{}", k);
    }
    const auto text_bytes = in.Bytes(in.U16());
    const std::string_view text(reinterpret_cast<const char*>(text_bytes.data()), text_bytes.size());
    const auto folder = title / fmt::format("{:08X}", saved_folder ? kContentSavedGame : kOtherType) / name;
    orv::testing::ScopedFileRoots::Write(folder / "metadata.toml", text);
    if (saved_folder) {
      std::string error;
      const auto m = ParseContentMetadata(text, &error);
      saved_folder_packages[name] = m && m->fileName == name;
    }
  }
  std::set<std::string> saved;
  for (const auto& [name, listable] : saved_folder_packages) {
    if (listable) {
      saved.insert(name);
    }
  }

  orv::testing::ImageBuilder image;
  const tol::u32 handle = image.Reserve(4, 4);
  const tol::u32 size_word = image.Reserve(4, 4);
  if (PlatformContentCreateEnumerator(0, kStorageDeviceHardDrive, kContentSavedGame, 0, batch, size_word, handle) !=
      0) {
    orv::fuzz::Fail("the enumerator of a signed-in user's saved games was refused");
  }
  const tol::u32 h = tol::memory::Load<tol::u32>(handle);
  const tol::u32 buffer = image.Reserve(kMaxBatch * cr::kSize + 4, 8);
  const tol::u32 count = image.Reserve(4, 4);
  std::set<std::string> listed;
  for (tol::u32 round = 0; round <= kMaxPackages; ++round) {
    tol::memory::Fill(buffer, 0xEE, kMaxBatch * cr::kSize + 4);
    const tol::u32 answer = PlatformEnumerate(h, buffer, batch * cr::kSize, count, 0);
    if (answer == kContentErrorNoMoreFiles) {
      break;
    }
    const tol::u32 n = tol::memory::Load<tol::u32>(count);
    if (answer != 0 || n == 0 || n > batch) {
      orv::fuzz::Fail(fmt::format("a batch answered {:08X} with {} records", answer, n));
    }
    if (tol::memory::Load<tol::u8>(buffer + n * cr::kSize) != 0xEE) {
      orv::fuzz::Fail("a batch wrote past its records");
    }
    for (tol::u32 i = 0; i < n; ++i) {
      const tol::u32 record = buffer + i * cr::kSize;
      const char* file = tol::memory::Translate<char>(record + cr::kFileName);
      const std::string name(file, strnlen(file, cr::kFileNameBytes));
      if (tol::memory::Load<tol::u32>(record + cr::kContentType) != kContentSavedGame ||
          tol::memory::Load<tol::u32>(record + cr::kDeviceId) != kStorageDeviceHardDrive) {
        orv::fuzz::Fail("a listed saved game does not say the saved-game folder's type and device");
      }
      if (!saved.contains(name) || !listed.insert(name).second) {
        orv::fuzz::Fail(fmt::format("the listing named '{}', which is no saved game or was named before", name));
      }
    }
  }
  if (listed != saved) {
    orv::fuzz::Fail("the listing left out a saved game or did not end");
  }
  PlatformCloseHandle(h);
  tol::kernel::ClearLocalUsers();
  return 0;
}

// The players' profile file as it comes from the user's disk: the input is
// the file's bytes. A file that reads is signed in as it says and writes
// back to a text that reads the same; a damaged one leaves the default
// player signed in and the file exactly as it was.

#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_profiles.h"
#include "testing/file_roots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto parsed = ParseProfiles(text, &error);
  if (parsed) {
    const std::string written = FormatProfiles(*parsed);
    const auto again = ParseProfiles(written, &error);
    if (!again || FormatProfiles(*again) != written) {
      orv::fuzz::Fail("a profile file that read does not read back as it was written");
    }
  } else if (error.empty()) {
    orv::fuzz::Fail("a damaged profile file was refused without a reason");
  }

  orv::testing::ScopedFileRoots roots;
  const auto file = roots.user() / "profiles" / "profiles.toml";
  orv::testing::ScopedFileRoots::Write(file, text);
  PlatformLoadProfiles(0x4F520001);
  if (!parsed) {
    if (orv::testing::ScopedFileRoots::Read(file) != text) {
      orv::fuzz::Fail("a damaged profile file was changed by the load");
    }
    if (tol::kernel::XamUserGetSigninState(0) == 0) {
      orv::fuzz::Fail("no default player stands in for a damaged profile file");
    }
  } else {
    for (const UserProfile& p : *parsed) {
      if (p.pad >= 0 && tol::kernel::XamUserGetSigninState(static_cast<tol::u32>(p.pad)) == 0) {
        orv::fuzz::Fail("a profile's pad is not signed in");
      }
    }
  }
  return 0;
}

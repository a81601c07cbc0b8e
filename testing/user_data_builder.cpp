/*
 * Writes a player profile file and content packages under one root folder, so that loaders can be
 * run on real files. Both writers put their text on disk through ScopedFileRoots::Write and answer
 * the path a test goes on with.
 */
#include "testing/user_data_builder.h"

#include <fmt/format.h>

#include "testing/file_roots.h"

namespace orv::testing {

UserProfile RichProfile(tol::u64 user_id, std::string name, int pad) {
  UserProfile p;
  p.userId = user_id;
  p.name = std::move(name);
  p.pad = pad;
  p.privileges = {252, 254};
  p.settings = {{0x10040005, 1}, {0x10040015, 2}, {0x10040029, 1}};
  p.titles[0x4F520001].achievements = {1, 7, 50};
  p.titles[0x4F520001].settings[0x63E83FFF] = {0x00, 0x13, 0xFF};
  return p;
}

std::filesystem::path UserDataBuilder::Profiles(const std::vector<UserProfile>& profiles) const {
  const std::filesystem::path file = root_ / "profiles" / "profiles.toml";
  ScopedFileRoots::Write(file, ProfileText(profiles));
  return file;
}

std::filesystem::path UserDataBuilder::Package(tol::u64 user_id, tol::u32 title, std::string_view file_name,
                                               std::string_view display_name,
                                               const std::vector<std::pair<std::string, std::string>>& files) const {
  // The identifiers are zero-padded upper-case hex: user 1 and title 0x4F520001 give
  // content/0000000000000001/4F520001, then the content type and the file name.
  const std::filesystem::path package = root_ / "content" / fmt::format("{:016X}", user_id) /
                                        fmt::format("{:08X}", title) / fmt::format("{:08X}", kContentSavedGame) /
                                        std::string(file_name);
  ScopedFileRoots::Write(package / "metadata.toml", MetadataText(std::string(display_name), std::string(file_name)));
  // Made explicitly, so a package with no files still has the data folder whose path is returned.
  std::filesystem::create_directories(package / "data");
  for (const auto& [name, bytes] : files) {
    ScopedFileRoots::Write(package / "data" / name, bytes);
  }
  return package / "data";
}

}  // namespace orv::testing

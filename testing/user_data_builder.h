#pragma once

// The files of a user-data folder as the platform writes them: the players'
// profile file and the content store's packages, for tests and for the
// fuzz seeds of their loaders.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "platform/content/platform_content.h"
#include "platform/online/platform_profiles.h"

namespace orv::testing {

// A profile of every kind of field: privileges, settings, a title's binary
// setting and achievements, signed into `pad`.
UserProfile RichProfile(tol::u64 user_id, std::string name, int pad);

class UserDataBuilder {
 public:
  explicit UserDataBuilder(std::filesystem::path root) : root_(std::move(root)) {}

  static std::string ProfileText(const std::vector<UserProfile>& profiles) { return FormatProfiles(profiles); }
  static std::string MetadataText(std::string display_name, std::string file_name, tol::u32 type = kContentSavedGame) {
    return FormatContentMetadata({std::move(display_name), type, std::move(file_name)});
  }

  // profiles/profiles.toml.
  std::filesystem::path Profiles(const std::vector<UserProfile>& profiles) const;
  // A package of the hard drive with its metadata and data files; answers
  // its data folder.
  std::filesystem::path Package(tol::u64 user_id, tol::u32 title, std::string_view file_name,
                                std::string_view display_name,
                                const std::vector<std::pair<std::string, std::string>>& files) const;

 private:
  std::filesystem::path root_;
};

}  // namespace orv::testing

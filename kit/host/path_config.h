#pragma once

#include <filesystem>

namespace tol {

// The folders the runtime is given, and the configuration file.
struct PathConfig {
  std::filesystem::path game_data_root;
  std::filesystem::path user_data_root;
  std::filesystem::path update_data_root;
  std::filesystem::path cache_root;
  std::filesystem::path metadata_root;
  std::filesystem::path config_file;
};

}  // namespace tol

#pragma once

// A game data folder and a user-data folder of a test's own, set as the
// kit's file roots while the object lives and removed afterwards. Create it
// after the guest environment (whose reset clears the roots).

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "kit/system/file_roots.h"

namespace orv::testing {

class ScopedFileRoots {
 public:
  ScopedFileRoots() {
    static std::atomic<int> counter{0};
    base_ = std::filesystem::temp_directory_path() /
            ("orv-files-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(game());
    std::filesystem::create_directories(user());
    tol::system::SetFileRoots(game(), user());
  }
  ~ScopedFileRoots() {
    tol::system::SetFileRoots({}, {});
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  ScopedFileRoots(const ScopedFileRoots&) = delete;
  ScopedFileRoots& operator=(const ScopedFileRoots&) = delete;

  std::filesystem::path game() const { return base_ / "game"; }
  std::filesystem::path user() const { return base_ / "user"; }

  // Writes a file below a root, making its folders.
  static void Write(const std::filesystem::path& path, std::string_view data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  static void Write(const std::filesystem::path& path, const std::vector<tol::u8>& data) {
    Write(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path base_;
};

}  // namespace orv::testing

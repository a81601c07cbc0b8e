// Runs a fuzz target over files without libFuzzer: the regression run of
// every build replays the seeds and the reproducers of mended faults. Each
// argument is a file or a folder (its files, in name order, recursively).
// A crash ends the run with the crash; otherwise it prints how many inputs
// ran and answers 0.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> Inputs(const std::filesystem::path& at) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_directory(at, ec)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(at, ec)) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
  } else if (std::filesystem::is_regular_file(at, ec)) {
    files.push_back(at);
  } else {
    std::fprintf(stderr, "%s: no such file or folder\n", at.string().c_str());
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  bool missing = false;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    missing = missing || !std::filesystem::exists(argv[i], ec);
    std::vector<std::filesystem::path> found = Inputs(argv[i]);
    files.insert(files.end(), found.begin(), found.end());
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", argc > 0 ? argv[0] : "replay");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::getenv("ORV_FUZZ_VERBOSE") != nullptr) {
      std::fprintf(stderr, "%s (%zu bytes)\n", file.string().c_str(), bytes.size());
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu inputs in %.3f s\n", files.size(), seconds);
  // A named file or folder that does not exist is a broken set-up, not a pass.
  return missing ? 1 : 0;
}

#include "platform/crt/crt_stdio.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "kit/system/file_roots.h"

namespace crt {

tol::s32 printf(std::string_view formatted) {
  const size_t written = std::fwrite(formatted.data(), 1, formatted.size(), stdout);
  std::fflush(stdout);
  return static_cast<tol::s32>(written);
}

namespace {

constexpr std::string_view kReportDevice = "devkit:";
constexpr const char* kReportFolder = "reports";

struct OpenFile {
  std::FILE* file = nullptr;
  std::filesystem::path target;
  std::filesystem::path side;
  bool failed = false;
};

struct Streams {
  std::mutex lock;
  std::map<Stream, OpenFile> open;
  Stream next = 1;
};
Streams& AllStreams() {
  static Streams streams;
  return streams;
}

bool SameDevice(std::string_view path) {
  if (path.size() < kReportDevice.size()) {
    return false;
  }
  for (size_t i = 0; i < kReportDevice.size(); ++i) {
    const char c = path[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kReportDevice[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> MapReportPath(std::string_view path) {
  if (!SameDevice(path)) {
    return std::nullopt;
  }
  std::string_view rest = path.substr(kReportDevice.size());
  if (rest.empty() || rest.front() != '\\') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  const std::filesystem::path root = tol::system::UserDataRoot();
  if (root.empty()) {
    return std::nullopt;
  }
  std::filesystem::path out = root / kReportFolder;
  while (true) {
    const size_t cut = rest.find('\\');
    const std::string_view part = rest.substr(0, cut);
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view(":/\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    out /= std::string(part);
    if (cut == std::string_view::npos) {
      return out;
    }
    rest.remove_prefix(cut + 1);
  }
}

Stream fopen(std::string_view path, std::string_view mode) {
  if (mode != "w" && mode != "wb") {
    return 0;
  }
  const std::optional<std::filesystem::path> target = MapReportPath(path);
  if (!target) {
    return 0;
  }
  std::error_code error;
  std::filesystem::create_directories(target->parent_path(), error);
  if (error) {
    return 0;
  }
  std::filesystem::path side = *target;
  side += ".partial";
  std::FILE* file = std::fopen(side.c_str(), "wb");
  if (file == nullptr) {
    return 0;
  }
  Streams& s = AllStreams();
  std::lock_guard guard(s.lock);
  const Stream id = s.next++;
  s.open[id] = OpenFile{file, *target, side, false};
  return id;
}

size_t fwrite(const void* data, size_t size, size_t count, Stream stream) {
  Streams& s = AllStreams();
  std::lock_guard guard(s.lock);
  auto it = s.open.find(stream);
  if (it == s.open.end() || size == 0 || count == 0) {
    return 0;
  }
  const size_t written = std::fwrite(data, size, count, it->second.file);
  if (written != count) {
    it->second.failed = true;
  }
  return written;
}

tol::s32 fputc(tol::s32 c, Stream stream) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return fwrite(&byte, 1, 1, stream) == 1 ? byte : -1;
}

tol::s32 fclose(Stream stream) {
  OpenFile f;
  {
    Streams& s = AllStreams();
    std::lock_guard guard(s.lock);
    auto it = s.open.find(stream);
    if (it == s.open.end()) {
      return -1;
    }
    f = it->second;
    s.open.erase(it);
  }
  bool kept = !f.failed;
  kept = std::fflush(f.file) == 0 && kept;
  kept = std::fclose(f.file) == 0 && kept;
  std::error_code error;
  if (kept) {
    std::filesystem::rename(f.side, f.target, error);
    kept = !error;
  }
  if (!kept) {
    std::filesystem::remove(f.side, error);
    return -1;
  }
  return 0;
}

}  // namespace crt

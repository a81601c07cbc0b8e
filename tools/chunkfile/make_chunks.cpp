// orv-make-chunks: writes the game's chunk files from payload files.
//
//   orv-make-chunks asset PRIMARY COMPANION CODE=PAYLOAD[,COMPANION_DATA][@PARAMETER] ...
//   orv-make-chunks scene OUTPUT CODE=PAYLOAD,DATA[@PARAMETER] ...
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tools/chunkfile/chunk_file_builder.h"

namespace {

using orv::tools::Bytes;

// Returns the exit status, so callers can write "return Usage(...)". Status 2 stands for bad
// arguments or an unreadable input file, while main returns 1 when the output cannot be written.
int Usage(const std::string& problem) {
  fmt::print(stderr, "orv-make-chunks: {}\n", problem);
  fmt::print(stderr,
             "usage: orv-make-chunks asset PRIMARY COMPANION CODE=PAYLOAD[,COMPANION_DATA][@PARAMETER] ...\n"
             "       orv-make-chunks scene OUTPUT CODE=PAYLOAD,DATA[@PARAMETER] ...\n");
  return 2;
}

// An empty file gives an empty vector; nullopt means the file could not be opened.
std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

struct Entry {
  tol::u32 code = 0;
  Bytes payload;
  Bytes second;
  // Left unset when the argument has no '@', so that main can choose the default of the mode.
  std::optional<tol::u32> parameter;
};

// CODE=FIRST[,SECOND][@PARAMETER]
std::optional<Entry> ParseEntry(const std::string& arg, std::string& problem) {
  size_t eq = arg.find('=');
  // A missing '=' gives npos, which also differs from 4. Past this test the substr(5) below stays
  // in range, even for "SCNE=".
  if (eq != 4) {
    problem = fmt::format("'{}': the code must be four characters before '='", arg);
    return std::nullopt;
  }
  Entry e;
  e.code = orv::tools::FourCc(arg.substr(0, 4));
  std::string files = arg.substr(5);
  if (size_t at = files.rfind('@'); at != std::string::npos) {
    char* end = nullptr;
    // Base 0 reads decimal, 0x hexadecimal and leading-zero octal: "@16", "@0x10" and "@020" all
    // give 16.
    unsigned long v = std::strtoul(files.c_str() + at + 1, &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) {
      problem = fmt::format("'{}': bad parameter", arg);
      return std::nullopt;
    }
    e.parameter = static_cast<tol::u32>(v);
    files = files.substr(0, at);
  }
  std::string first = files;
  std::string second;
  // The first comma splits the two paths; without one, second stays empty and no companion or data
  // file is read.
  if (size_t comma = files.find(','); comma != std::string::npos) {
    first = files.substr(0, comma);
    second = files.substr(comma + 1);
  }
  std::optional<Bytes> payload = ReadFile(first);
  if (!payload) {
    problem = fmt::format("cannot read {}", first);
    return std::nullopt;
  }
  e.payload = std::move(*payload);
  if (!second.empty()) {
    std::optional<Bytes> data = ReadFile(second);
    if (!data) {
      problem = fmt::format("cannot read {}", second);
      return std::nullopt;
    }
    e.second = std::move(*data);
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage("no mode given");
  }
  std::string mode = argv[1];
  // "asset" has two output paths, in argv[2] and argv[3], so its chunks start at 4; "scene" has
  // one and starts at 3. An unknown mode also gets 3 but is refused just below.
  int first_entry = mode == "asset" ? 4 : 3;
  if ((mode != "asset" && mode != "scene") || argc <= first_entry) {
    return Usage("expected 'asset' or 'scene', the output files and at least one chunk");
  }
  orv::tools::AssetChunkFileBuilder asset;
  orv::tools::SceneDataChunkFileBuilder scene;
  // Every entry is parsed and read before any output is opened, so a bad argument leaves existing
  // output files as they were.
  for (int i = first_entry; i < argc; ++i) {
    std::string problem;
    std::optional<Entry> e = ParseEntry(argv[i], problem);
    if (!e) {
      return Usage(problem);
    }
    if (mode == "asset") {
      // Without '@', an asset chunk's parameter is its payload length, while a scene entry gets 0.
      asset.Add(e->code, e->parameter.value_or(static_cast<tol::u32>(e->payload.size())), e->payload, e->second);
    } else {
      scene.Add(e->code, e->parameter.value_or(0), e->payload, e->second);
    }
  }
  // The companion is written only once the primary file has succeeded.
  bool ok = mode == "asset" ? WriteFile(argv[2], asset.primary()) && WriteFile(argv[3], asset.companion())
                            : WriteFile(argv[2], scene.bytes());
  if (!ok) {
    fmt::print(stderr, "orv-make-chunks: cannot write the output\n");
    return 1;
  }
  return 0;
}

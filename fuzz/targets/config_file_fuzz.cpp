// The configuration file: a TOML text from the input, applied to a set of
// flags of every kind and read for its log-category levels. A malformed
// file is refused with a message; no text ends the process.

#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "testing/file_roots.h"

namespace {

struct Flags {
  bool flag = false;
  long long number = 0;
  double real = 0;
  std::string text;
};

Flags& Values() {
  static Flags flags;
  return flags;
}

// Registered afresh for every input, so that no value or source carries over.
void RegisterFlags() {
  using tol::cvar::FlagEntry;
  Flags& v = Values();
  v = Flags{};
  auto add = [](const char* name, const char* category, tol::u32 kind, std::function<bool(const std::string&)> set) {
    FlagEntry e;
    e.name = name;
    e.kind = kind;
    e.category = category;
    e.setter = std::move(set);
    e.getter = [] { return std::string(); };
    tol::cvar::RegisterFlag(std::move(e));
  };
  add("fuzz_flag", "Fuzz", tol::cvar::kKindBool, [&v](const std::string& t) {
    v.flag = t == "true";
    return t == "true" || t == "false";
  });
  add("fuzz_number", "Fuzz", tol::cvar::kKindInt64, [&v](const std::string& t) {
    try {
      v.number = std::stoll(t);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
  add("fuzz_real", "Other", tol::cvar::kKindDouble, [&v](const std::string& t) {
    try {
      v.real = std::stod(t);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
  add("fuzz_text", "Other", tol::cvar::kKindString, [&v](const std::string& t) {
    v.text = t;
    return true;
  });
}

void UnregisterFlags() {
  for (const char* name : {"fuzz_flag", "fuzz_number", "fuzz_real", "fuzz_text"}) {
    tol::cvar::UnregisterFlag(name);
  }
}

// The file lives in a folder of the process's own, which goes with the
// process: a run of many processes leaves nothing in the temporary folder.
struct ConfigFolder {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orv-fuzz-config-" + std::to_string(::getpid()));
  ConfigFolder() {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
  }
  ~ConfigFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

const std::filesystem::path& ConfigPath() {
  static const ConfigFolder folder;
  static const std::filesystem::path path = folder.root / "orvendrake.toml";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::EnsureGuest(nullptr);
  RegisterFlags();
  orv::testing::ScopedFileRoots::Write(ConfigPath(), std::string_view(reinterpret_cast<const char*>(data), size));
  tol::cvar::LoadConfig(ConfigPath());
  tol::ParseCategoryLevelsFromConfig(ConfigPath());
  UnregisterFlags();
  return 0;
}

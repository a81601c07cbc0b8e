/*
 * Keeps content packages as host folders and lets the guest mount, delete, list and measure them.
 * A package lies under device, user identifier, title, content type and file name, and holds a
 * metadata file beside the data folder that is mounted under the guest's root name. Calls check
 * the guest's description, turn it into that path, and end through Answer or Refuse, which serve
 * both direct calls and request blocks. Connected devices, title, mounts and enumerators share one
 * State behind a mutex, which is released before files or mounts are touched.
 */
#include "platform/content/platform_content.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/system/file_roots.h"
#include "kit/system/xam_user.h"
#include "platform/files/file_commit.h"
#include "platform/files/guest_path.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

namespace fs = std::filesystem;
namespace cr = content_record;

tol::cvar::Flag<u32> g_content_quota_mb("content_quota_mb", 512,
                                        "Size of each storage device of the content store, in megabytes", "Storage");

tol::LogCategoryId Content() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("content");
  return id;
}

constexpr const char* kMetadataFile = "metadata.toml";
constexpr const char* kDataFolder = "data";
// Space is charged in blocks of 16384 bytes, both when a device's use is measured and when a guest
// asks what a save will need.
constexpr u64 kBlock = 16 << 10;
constexpr size_t kMaxRootName = 15;

// A listing taken in full when the enumerator is created. Reads only move next forward, so
// packages made or deleted later do not change it.
struct Enumerator {
  std::vector<std::vector<u8>> records;
  size_t next = 0;
  u32 perBatch = 1;
};

// The device is kept with the root so that disconnecting a device can find and unmount what lies
// on it.
struct Mounted {
  std::string root;
  u32 device;
};

struct State {
  std::mutex lock;
  u32 title = 0;
  bool secondConnected = false;
  bool hardDriveConnected = true;
  std::vector<Mounted> mounts;
  // Weak pointers, so this map never keeps an enumerator alive by itself; an entry whose object is
  // gone simply fails to lock.
  std::map<u32, std::weak_ptr<Enumerator>> enumerators;
};

State& TheState() {
  static State state;
  return state;
}

// Returns to the starting values: no title, and the hard drive as the one connected device.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.title = 0;
  s.secondConnected = false;
  s.hardDriveConnected = true;
  s.mounts.clear();
  s.enumerators.clear();
}
const tol::StateResetRegistrar kReset("content store", &Reset);

// The caller must hold the lock. An identifier other than the two known devices counts as not
// connected.
bool ConnectedLocked(const State& s, u32 device) {
  return (device == kStorageDeviceHardDrive && s.hardDriveConnected) ||
         (device == kStorageDeviceSecond && s.secondConnected);
}

// Gives an empty path when there is no user-data root. Callers that go on to build package paths
// check the root first, since appending to an empty path would give one relative to the working
// directory.
fs::path DeviceFolder(u32 device) {
  const fs::path root = tol::system::UserDataRoot();
  if (root.empty()) {
    return {};
  }
  return device == kStorageDeviceHardDrive ? root / "content" : root / fmt::format("content.device{}", device);
}

// A guest text of at most `limit` bytes; none when it runs longer.
std::optional<std::string> GuestText(u32 address, size_t limit) {
  if (address == 0) {
    return std::nullopt;
  }
  std::string text;
  // Runs up to and including limit so that a text of exactly that length still reaches its
  // terminator: with a limit of 15, the zero may be at index 15.
  for (size_t i = 0; i <= limit; ++i) {
    const char c = static_cast<char>(tol::memory::Load<u8>(address + static_cast<u32>(i)));
    if (c == 0) {
      return text;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

// Only letters, digits and underscores pass, so neither a colon nor a path separator can get into
// a device name.
bool IsRootName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxRootName && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

void AppendUtf8(std::string& out, u32 cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9, for example, has 3 in its upper bits and 0x29 in its lower six, giving the bytes C3
    // A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    u32 cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // The increment consumes the low half too. D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
      // is U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// UTF-8 to UTF-16 units; none for text that is not UTF-8.
std::optional<std::vector<uint16_t>> Utf8ToUtf16(std::string_view text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size();) {
    const u8 b = static_cast<u8>(text[i]);
    u32 cp;
    size_t n;
    if (b < 0x80) {
      cp = b, n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, n = 4;
    } else {
      return std::nullopt;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused and not read past.
    if (i + n > text.size()) {
      return std::nullopt;
    }
    for (size_t k = 1; k < n; ++k) {
      const u8 c = static_cast<u8>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        return std::nullopt;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // The least code point that needs n bytes, which rules out overlong forms: C0 80 decodes to 0
    // with n = 2, below 0x80, and is refused.
    static constexpr u32 kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      return std::nullopt;
    }
    if (cp >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: U+1F600 leaves 0xF600, whose upper part 0x3D
      // gives D83D and whose lower ten bits 0x200 give DE00.
      out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
    i += n;
  }
  return out;
}

struct Description {
  u32 device;
  u32 type;
  std::string displayName;
  std::string fileName;
};

// The guest description, checked; 87 for one the store does not take.
std::optional<Description> ReadDescription(u32 description) {
  if (description == 0) {
    return std::nullopt;
  }
  Description d;
  d.device = tol::memory::Load<u32>(description + cr::kDeviceId);
  d.type = tol::memory::Load<u32>(description + cr::kContentType);
  std::vector<uint16_t> units;
  // Stops one unit short of the field, so a display name without a terminator is cut there. The
  // file name below is treated more strictly, because it decides which package is meant.
  for (u32 i = 0; i < cr::kDisplayNameUnits - 1; ++i) {
    const uint16_t unit = tol::memory::Load<uint16_t>(description + cr::kDisplayName + 2 * i);
    if (unit == 0) {
      break;
    }
    units.push_back(unit);
  }
  d.displayName = Utf16ToUtf8(units);
  char name[cr::kFileNameBytes];
  tol::memory::Read(name, description + cr::kFileName, cr::kFileNameBytes);
  const size_t length = strnlen(name, sizeof(name));
  // No zero within the field means the name is unterminated, and the description is refused.
  if (length == sizeof(name)) {
    return std::nullopt;
  }
  d.fileName.assign(name, length);
  // The name becomes a host folder, so it has to pass this check before a path is built from it.
  // Type 0 is refused here just as ParseContentMetadata refuses it.
  if (!IsContentFileName(d.fileName) || d.type == 0) {
    return std::nullopt;
  }
  return d;
}

std::optional<std::string> UserFolder(u32 user) {
  tol::be<u64> xuid{};
  if (user >= tol::kernel::kMaxLocalUsers || tol::kernel::XamUserGetXUID(user, &xuid) != 0) {
    return std::nullopt;
  }
  // The identifier arrives in big-endian form; the cast brings it to host order, so the folder is
  // its sixteen hex digits, such as 0009000000C0FFEE.
  return fmt::format("{:016X}", static_cast<u64>(xuid));
}

fs::path TypeFolder(u32 device, const std::string& user, u32 type) {
  State& s = TheState();
  u32 title;
  {
    // Takes the lock itself, and the mutex is not recursive: calling TypeFolder with the lock held
    // would deadlock.
    std::lock_guard guard(s.lock);
    title = s.title;
  }
  return DeviceFolder(device) / user / fmt::format("{:08X}", title) / fmt::format("{:08X}", type);
}

// The package's folder for the user's described content: 0, or the refusal
// when the user has no identifier or the device is not connected.
u32 PackageFolder(u32 user, const Description& d, fs::path* package) {
  const std::optional<std::string> owner = UserFolder(user);
  if (!owner) {
    return kContentErrorNoSuchUser;
  }
  {
    State& s = TheState();
    // This scope has to end before TypeFolder is called below, because that takes the same mutex.
    std::lock_guard guard(s.lock);
    if (!ConnectedLocked(s, d.device)) {
      return kContentErrorNotConnected;
    }
  }
  *package = TypeFolder(d.device, *owner, d.type) / d.fileName;
  return 0;
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

u64 UsedBytes(u32 device) {
  u64 used = 0;
  std::error_code ec;
  const fs::path folder = DeviceFolder(device);
  // A device folder that does not exist yet sets ec, so the loop is skipped and the device counts
  // as empty.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      // Each file is rounded up to whole blocks: 1 byte counts as 16384 and 16385 bytes count as
      // 32768.
      used += (it->file_size(ec) + kBlock - 1) / kBlock * kBlock;
    }
  }
  return used;
}

// Widened to 64 bits before the shift, since 4096 megabytes or more would not fit in 32.
u64 QuotaBytes() { return u64{g_content_quota_mb.value()} << 20; }

// Ends a call: with a request block through the request model, else at once.
u32 Answer(const char* kind, u32 request, u32 code, std::vector<u8> reply = {}, u32 out = 0, u32 out_size = 0,
           u32 result = 0) {
  // Without a request block the reply bytes are not delivered, so a caller that has data must
  // write it to guest memory itself, as PlatformEnumerate does.
  if (request == 0) {
    return code;
  }
  // An error outcome carries the code alone; the reply and the result count are dropped.
  RequestOutcome outcome = code == 0 ? RequestOutcome::Success(result, std::move(reply)) : RequestOutcome::Error(code);
  return PlatformStartRequest(RequestStart{kind, request, out, out_size, 0, std::move(outcome)});
}

// Fails the start of the request, where Answer starts one whose outcome carries the code. Without
// a request block the two behave alike.
u32 Refuse(u32 request, u32 code) { return request != 0 ? PlatformFailRequestStart(request, code) : code; }

// What a package's metadata file holds, as read.
struct MetadataRead {
  std::optional<ContentMetadata> metadata;  // none: missing or damaged
  bool damaged = false;
  std::string error;  // why it is damaged
};

MetadataRead ReadMetadata(const fs::path& package) {
  MetadataRead read;
  std::optional<std::string> text = ReadFile(package / kMetadataFile);
  if (!text) {
    // A file that cannot be opened leaves metadata empty and damaged false, which callers treat as
    // missing; text that does not parse sets damaged together with the reason.
    return read;
  }
  read.metadata = ParseContentMetadata(*text, &read.error);
  read.damaged = !read.metadata.has_value();
  return read;
}

// The save's data of a package: what is intact whatever befell the
// metadata beside it.
bool HasData(const fs::path& package) {
  std::error_code ec;
  return fs::is_directory(package / kDataFolder, ec);
}

// A package whose metadata is damaged or missing while its data is there:
// the metadata is written anew from what is intact (the package's own
// names and the description the title opens it with), the damaged file
// kept aside as damaged saves are, and said once. None when it cannot be
// written; the package is then answered as damaged.
std::optional<ContentMetadata> RebuildMetadata(const fs::path& package, const MetadataRead& read,
                                               const ContentMetadata& made) {
  const fs::path file = package / kMetadataFile;
  std::string kept;
  if (read.damaged) {
    u32 error = 0;
    // Moved away before the new file takes its name, so the damaged bytes are not overwritten. If
    // the move fails, nothing is written.
    const std::optional<fs::path> aside = platform_files::KeepDamagedAside(file, &error);
    if (!aside) {
      TOL_LOG_WARN(Content(),
                   "The metadata of {} is damaged ({}) and cannot be moved aside ({:08X}); the package "
                   "is answered as damaged",
                   package.string(), read.error, error);
      return std::nullopt;
    }
    kept = aside->filename().string();
  }
  if (platform_files::CommitWholeFile(file, FormatContentMetadata(made)) != 0) {
    TOL_LOG_WARN(Content(), "The metadata of {} is {} and cannot be written anew; the package is answered as damaged",
                 package.string(), read.damaged ? "damaged" : "missing");
    return std::nullopt;
  }
  if (read.damaged) {
    TOL_LOG_WARN(Content(),
                 "The metadata of {} was damaged ({}): kept as {} and written anew; the save beside it "
                 "is read as it is",
                 package.string(), read.error, kept);
  } else {
    TOL_LOG_WARN(Content(), "The metadata of {} was missing: written anew; the save beside it is read as it is",
                 package.string());
  }
  return made;
}

// The record of a package in the folder of content type `type`: the folder
// says what the package is, whatever its metadata says.
std::vector<u8> RecordOf(u32 device, u32 type, const ContentMetadata& m) {
  // Zeroed first, so the unused part of both name fields reads as zero.
  std::vector<u8> record(cr::kSize, 0);
  auto put32 = [&](u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) {
      // High byte first, the guest's order: a value of 1 is stored as 00 00 00 01.
      record[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    }
  };
  put32(cr::kDeviceId, device);
  put32(cr::kContentType, type);
  std::vector<uint16_t> units = Utf8ToUtf16(m.displayName).value_or(std::vector<uint16_t>{});
  // Leaves at least the last unit of the field zero as the terminator. Text that could not be
  // converted gives an empty display name.
  units.resize(std::min<size_t>(units.size(), cr::kDisplayNameUnits - 1));
  for (size_t i = 0; i < units.size(); ++i) {
    record[cr::kDisplayName + 2 * i] = static_cast<u8>(units[i] >> 8);
    record[cr::kDisplayName + 2 * i + 1] = static_cast<u8>(units[i]);
  }
  std::memcpy(record.data() + cr::kFileName, m.fileName.data(), std::min<size_t>(m.fileName.size(), 41));
  return record;
}

}  // namespace

// Decides which names may become package folders. "." and ".." would lead out of the package's own
// place, separators are not in the permitted set, and the length limit leaves room for a
// terminator in the guest's field. The pending suffix is kept for the file layer's own use.
bool IsContentFileName(std::string_view name) {
  if (name.empty() || name.size() >= cr::kFileNameBytes || name == "." || name == "..") {
    return false;
  }
  if (name.back() == '.' || name.back() == ' ' || name.ends_with(platform_files::kPendingSuffix)) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
           c == '_' || c == '-';
  });
}

// The error pointer must not be null: every refusal writes its reason there, and a parse exception
// is turned into one as well.
std::optional<ContentMetadata> ParseContentMetadata(std::string_view text, std::string* error) {
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {
    *error = std::string(e.description());
    return std::nullopt;
  }
  ContentMetadata m;
  const toml::node* display = parsed.get("display_name");
  const toml::node* type = parsed.get("content_type");
  const toml::node* file = parsed.get("file_name");
  if (display == nullptr || !display->is_string() || type == nullptr || !type->is_integer() || file == nullptr ||
      !file->is_string()) {
    *error = "display_name, content_type and file_name are needed, as text, number and text";
    return std::nullopt;
  }
  m.displayName = display->value<std::string>().value_or("");
  const std::optional<std::vector<uint16_t>> units = Utf8ToUtf16(m.displayName);
  // Counts UTF-16 units, not bytes or characters, because that is what the guest record holds; a
  // character above U+FFFF takes two.
  if (!units || units->size() >= cr::kDisplayNameUnits) {
    *error = "display_name is longer than 127 units";
    return std::nullopt;
  }
  const int64_t t = type->value<int64_t>().value_or(-1);
  // Checked at 64 bits before narrowing, so that 0x100000001 is refused and does not turn into
  // type 1.
  if (t <= 0 || t > 0xFFFFFFFFll) {
    *error = "content_type is not a 32-bit number above 0";
    return std::nullopt;
  }
  m.contentType = static_cast<u32>(t);
  m.fileName = file->value<std::string>().value_or("");
  if (!IsContentFileName(m.fileName)) {
    *error = "file_name is not a package name";
    return std::nullopt;
  }
  return m;
}

// Writes the same three keys ParseContentMetadata requires. Changing a key in only one of the two
// would make newly written packages read as damaged.
std::string FormatContentMetadata(const ContentMetadata& m) {
  toml::table t{{"display_name", m.displayName},
                {"content_type", static_cast<int64_t>(m.contentType)},
                {"file_name", m.fileName}};
  std::ostringstream out;
  out << t << "\n";
  return out.str();
}

// Checks the arguments, locates the package, settles its metadata, then creates what is needed and
// mounts the data folder. Once the metadata is settled, having a value means that the package
// exists, and the creation flags are judged by that.
u32 PlatformContentCreate(u32 user, u32 root_name, u32 description, u32 flags, u32 disposition, u32, u32 request) {
  const std::optional<std::string> root = GuestText(root_name, kMaxRootName);
  const std::optional<Description> d = ReadDescription(description);
  if (!root || !IsRootName(*root) || !d || flags < kContentCreateNew || flags > kContentOpenAlways ||
      tol::system::UserDataRoot().empty()) {
    return Refuse(request, kOnlineBadArguments);
  }
  fs::path package;
  if (const u32 refusal = PackageFolder(user, *d, &package); refusal != 0) {
    return Refuse(request, refusal);
  }
  const MetadataRead read = ReadMetadata(package);
  std::optional<ContentMetadata> metadata = read.metadata;
  bool made_anew = false;
  const ContentMetadata made{d->displayName, d->type, d->fileName};
  // Comes before the flags are considered, so intact data wins over them: even create-always keeps
  // the save and only has its metadata written anew.
  if (!metadata && HasData(package)) {
    metadata = RebuildMetadata(package, read, made);
    if (!metadata) {
      return Answer("content.create", request, kContentErrorCorrupt);
    }
  } else if (read.damaged && flags != kContentCreateAlways) {
    // Nothing of the package is intact: it answers as a damaged package,
    // and is kept as it is until a save makes it anew.
    TOL_LOG_WARN(Content(), "The metadata of {} is damaged ({}) and the package holds no save; answered as damaged",
                 package.string(), read.error);
    return Answer("content.create", request, kContentErrorCorrupt);
  } else if (read.damaged) {
    // Creating always makes the package anew; the damaged file goes aside
    // first.
    u32 error = 0;
    const std::optional<fs::path> aside = platform_files::KeepDamagedAside(package / kMetadataFile, &error);
    if (!aside || platform_files::CommitWholeFile(package / kMetadataFile, FormatContentMetadata(made)) != 0) {
      TOL_LOG_WARN(Content(), "The damaged metadata of {} ({}) cannot be replaced", package.string(), read.error);
      return Answer("content.create", request, kContentErrorCorrupt);
    }
    TOL_LOG_WARN(Content(),
                 "The metadata of {} was damaged ({}) and the package held no save: kept as {}; the "
                 "package is made anew",
                 package.string(), read.error, aside->filename().string());
    metadata = made;
    // The metadata now has a value, so the package would pass for an existing one; this marks it
    // as created for the disposition below.
    made_anew = true;
  }
  const bool exists = metadata.has_value();
  if (!exists && flags == kContentOpenExisting) {
    return Answer("content.create", request, kErrorFileNotFound);
  }
  if (exists && flags == kContentCreateNew) {
    return Answer("content.create", request, kContentErrorExists);
  }
  if (!exists) {
    // A new package must have room for 32768 bytes, one metadata block and one file block.
    // Existing packages skip this test and open even on a full device.
    if (UsedBytes(d->device) + PlatformContentCalculateSize(0, 1) > QuotaBytes()) {
      return Answer("content.create", request, kContentErrorDiskFull);
    }
    std::error_code ec;
    // The data folder comes before the metadata. If the work stops between the two, the next call
    // finds data without metadata and RebuildMetadata completes the package.
    fs::create_directories(package / kDataFolder, ec);
    if (ec || platform_files::CommitWholeFile(package / kMetadataFile, FormatContentMetadata(made)) != 0) {
      TOL_LOG_WARN(Content(), "Cannot create the package {}", package.string());
      return Answer("content.create", request, kErrorAccessDenied);
    }
  } else {
    // Create-always on an existing package opens it: the save stays.
    std::error_code ec;
    // Metadata can be present without a data folder, and the mount below needs one.
    fs::create_directories(package / kDataFolder, ec);
  }
  // Done before mounting, so copies left by an interrupted save are gone before the guest can
  // reach the folder.
  platform_files::RemoveStaleCopies(package / kDataFolder);
  platform_files::MountDevice(*root, package / kDataFolder);
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    // Mounting a root again replaces its entry, whatever the case of its letters, so the list
    // holds a root at most once.
    std::erase_if(s.mounts, [&](const Mounted& m) { return platform_files::EqualsIgnoringCase(m.root, *root); });
    s.mounts.push_back({*root, d->device});
  }
  if (disposition != 0) {
    // 2 tells the guest that an existing package was opened, 1 that it was created.
    tol::memory::Store<u32>(disposition, exists && !made_anew ? 2u : 1u);
  }
  return Answer("content.create", request, 0);
}

u32 PlatformContentClose(u32 root_name, u32 request) {
  const std::optional<std::string> root = GuestText(root_name, kMaxRootName);
  if (!root) {
    return Refuse(request, kOnlineBadArguments);
  }
  bool was = false;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    // The list decides what may be unmounted here, so a root this store did not mount is answered
    // as not found. The same happens for a root already ended by disconnecting its device.
    was = std::erase_if(s.mounts,
                        [&](const Mounted& m) { return platform_files::EqualsIgnoringCase(m.root, *root); }) != 0;
  }
  if (was) {
    platform_files::UnmountDevice(*root);
  }
  return Answer("content.close", request, was ? 0 : kOnlineNotFound);
}

u32 PlatformContentDelete(u32 user, u32 description, u32 request) {
  const std::optional<Description> d = ReadDescription(description);
  if (!d || tol::system::UserDataRoot().empty()) {
    return Refuse(request, kOnlineBadArguments);
  }
  fs::path package;
  if (const u32 refusal = PackageFolder(user, *d, &package); refusal != 0) {
    return Refuse(request, refusal);
  }
  std::error_code ec;
  if (!fs::exists(package / kMetadataFile, ec)) {
    return Answer("content.delete", request, kErrorFileNotFound);
  }
  // Takes metadata and data together; a failure partway through is answered as access denied.
  fs::remove_all(package, ec);
  return Answer("content.delete", request, ec ? kErrorAccessDenied : 0);
}

u32 PlatformContentCreateEnumerator(u32 user, u32 device, u32 type, u32, u32 count, u32 size, u32 handle) {
  // The upper bound on count keeps count * kSize within 32 bits for the size stored below.
  if (count == 0 || handle == 0 || count > 0xFFFFFFFFu / cr::kSize || tol::system::UserDataRoot().empty()) {
    return kOnlineBadArguments;
  }
  const std::optional<std::string> owner = UserFolder(user);
  if (!owner) {
    return kContentErrorNoSuchUser;
  }
  std::vector<u32> devices;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    // Device 0 stands for every connected device. Records follow this order, so the hard drive's
    // packages come first.
    for (u32 id : {kStorageDeviceHardDrive, kStorageDeviceSecond}) {
      if ((device == 0 || device == id) && ConnectedLocked(s, id)) {
        devices.push_back(id);
      }
    }
  }
  if (devices.empty()) {
    return kContentErrorNotConnected;
  }
  auto e = std::make_shared<Enumerator>();
  e->perBatch = count;
  for (u32 id : devices) {
    std::vector<std::pair<std::string, std::vector<u8>>> found;
    std::error_code ec;
    // A type folder that does not exist sets ec and adds no records. The enumerator is still
    // created, and its first read reports that there are no more files.
    for (fs::directory_iterator it(TypeFolder(id, *owner, type), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::optional<ContentMetadata> m = ReadMetadata(it->path()).metadata;
      if (!m && IsContentFileName(name) && HasData(it->path())) {
        // Its save is intact: it is listed under its own names, and the
        // open that follows writes its metadata anew.
        m = ContentMetadata{name, type, name};
      }
      // The guest opens a package by the file name in its record, so metadata naming a different
      // folder would lead it to the wrong package; such an entry is left out.
      if (!m || m->fileName != name) {
        continue;
      }
      if (m->contentType != type) {
        TOL_LOG_WARN(Content(),
                     "The metadata of {} gives content type {:08X}; it lies in the folder of type {:08X} "
                     "and is listed as that",
                     it->path().string(), m->contentType, type);
      }
      found.emplace_back(m->fileName, RecordOf(id, type, *m));
    }
    // Directory order depends on the host; sorting by name gives each device a repeatable listing.
    std::sort(found.begin(), found.end());
    for (auto& [name, record] : found) {
      e->records.push_back(std::move(record));
    }
  }
  if (size != 0) {
    // The buffer size in bytes for one full batch.
    tol::memory::Store<u32>(size, count * cr::kSize);
  }
  const u32 h = PlatformOpenObjectHandle(e);
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.enumerators[h] = e;
  }
  tol::memory::Store<u32>(handle, h);
  return 0;
}

u32 PlatformEnumerate(u32 handle, u32 buffer, u32 size, u32 count, u32 request) {
  std::shared_ptr<void> object = PlatformObjectOfHandle(handle);
  std::shared_ptr<Enumerator> e;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    auto it = s.enumerators.find(handle);
    if (it != s.enumerators.end()) {
      e = it->second.lock();
    }
  }
  // The map's enumerator must be the very object the handle refers to now, or a stale entry could
  // answer for a handle number that has since been given to something else.
  if (e == nullptr || e.get() != object.get()) {
    // The online services' enumerators (friends) read their own records.
    if (std::optional<u32> answer = PlatformEnumerateRecords(handle, buffer, size, count, request)) {
      return *answer;
    }
    return Refuse(request, kOnlineBadArguments);
  }
  if (buffer == 0) {
    return Refuse(request, kOnlineBadArguments);
  }
  // Only whole records are handed out, and never more than a batch: room for three with a batch of
  // two gives 2.
  const size_t fit = std::min<size_t>(size / cr::kSize, e->perBatch);
  const size_t left = e->records.size() - e->next;
  // Tested before the buffer size, so a finished listing reports its end even when the buffer is
  // too small for a record.
  if (left == 0) {
    return Refuse(request, kContentErrorNoMoreFiles);
  }
  if (fit == 0) {
    return Refuse(request, kOnlineBufferTooSmall);
  }
  const size_t n = std::min(fit, left);
  std::vector<u8> bytes;
  for (size_t i = 0; i < n; ++i) {
    // The position advances as records are gathered, so with a request block they count as read
    // before the request completes.
    const std::vector<u8>& r = e->records[e->next++];
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  if (request == 0) {
    tol::memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
    if (count != 0) {
      tol::memory::Store<u32>(count, static_cast<u32>(n));
    }
    return 0;
  }
  return Answer("content.enumerate", request, 0, std::move(bytes), buffer, size, static_cast<u32>(n));
}

u64 PlatformContentCalculateSize(u64 bytes, u32 files) {
  // The metadata block, then each file rounded up to whole blocks.
  const u64 data = (bytes + kBlock - 1) / kBlock * kBlock;
  // The extra block per file covers the rounding of each one, however the bytes are divided. For
  // 20000 bytes in 2 files: 16384 + 32768 + 32768 = 81920.
  return kBlock + data + u64{files} * kBlock;
}

u32 PlatformContentGetDeviceData(u32 device, u32 record) {
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    if (!ConnectedLocked(s, device)) {
      return kContentErrorNotConnected;
    }
  }
  if (record == 0) {
    return kOnlineBadArguments;
  }
  const u64 total = QuotaBytes();
  const u64 used = UsedBytes(device);
  tol::memory::Store<u32>(record, device);
  tol::memory::Store<u32>(record + 4, 1);  // a hard drive or memory unit: both store content the same way
  tol::memory::Store<u64>(record + 8, total);
  // Use can exceed the quota, for instance after the flag is lowered; free space then reads 0
  // where the unsigned subtraction would wrap around.
  tol::memory::Store<u64>(record + 16, used < total ? total - used : 0);
  return 0;
}

u32 PlatformGetContentDeviceState(u32 device, u32 request) {
  bool connected;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    connected = ConnectedLocked(s, device);
  }
  return Answer("content.device_state", request, connected ? 0 : kContentErrorNotConnected);
}

// Asks nobody: it picks the first connected device with room for the bytes, hard drive first, and
// posts the system UI notification with 1 before and 0 after, as if a selector had been shown.
u32 PlatformShowDeviceSelectorUI(u32 user, u32, u32, u64 bytes, u32 device, u32 request) {
  if (device == 0 || user >= tol::kernel::kMaxLocalUsers) {
    return Refuse(request, kOnlineBadArguments);
  }
  PlatformPostNotification(kNotifySystemUi, 1);
  u32 chosen = 0;
  std::vector<u32> connected;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    for (u32 id : {kStorageDeviceHardDrive, kStorageDeviceSecond}) {
      if (ConnectedLocked(s, id)) {
        connected.push_back(id);
      }
    }
  }
  for (u32 id : connected) {
    const u64 used = UsedBytes(id);
    if (used + bytes <= QuotaBytes()) {
      chosen = id;
      break;
    }
  }
  // Stays 0 when no device has room. The call still succeeds, so the guest learns of it from this
  // value alone.
  tol::memory::Store<u32>(device, chosen);
  PlatformPostNotification(kNotifySystemUi, 0);
  return Answer("ui.device_selector", request, 0);
}

void PlatformContentSetTitle(u32 title_id) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // Later package paths use this title; roots already mounted keep the folder they were given.
  s.title = title_id;
}

void PlatformSetStorageDeviceConnected(u32 device, bool connected) {
  // Roots are gathered under the lock and unmounted after it is released, so the file layer is not
  // entered with the lock held.
  std::vector<std::string> ended;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    if (device == kStorageDeviceHardDrive) {
      s.hardDriveConnected = connected;
    } else if (device == kStorageDeviceSecond) {
      s.secondConnected = connected;
    } else {
      // An unknown device changes nothing and posts no notification.
      return;
    }
    if (!connected) {
      for (auto it = s.mounts.begin(); it != s.mounts.end();) {
        if (it->device == device) {
          ended.push_back(it->root);
          it = s.mounts.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  for (const std::string& root : ended) {
    platform_files::UnmountDevice(root);
  }
  // Posted for both known devices, even when the device was already in the state asked for.
  PlatformPostNotification(kNotifyStorageDevices, 0);
}

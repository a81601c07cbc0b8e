/*
 * Expands guest format strings into host text and writes report files through stream handles. The
 * formatter walks the guest format byte by byte, rebuilds each conversion as a host spec, takes
 * its values from 8-byte slots and lets snprintf do the layout; the two buffer writers then store
 * the finished text in guest memory. Streams live in one table behind a mutex: opening maps the
 * path and fills a side file, writes record failures in the table entry, and closing either
 * renames the side file over the target or removes it.
 */
#include "platform/crt/crt_stdio.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "kit/core/guest_memory.h"
#include "kit/system/file_roots.h"

namespace crt {

tol::s32 printf(std::string_view formatted) {
  // Written by length, so a zero byte inside the text does not end the output.
  const size_t written = std::fwrite(formatted.data(), 1, formatted.size(), stdout);
  std::fflush(stdout);
  return static_cast<tol::s32>(written);
}

namespace {

using tol::memory::Load;
using tol::memory::Store;

// Reads the list's slots one after the other.
class GuestList {
 public:
  explicit GuestList(tol::u32 list) : next_(list) {}
  tol::u64 Slot() {
    const tol::u64 value = Load<tol::u64>(next_);
    next_ += 8;
    return value;
  }

 private:
  tol::u32 next_;
};

// Stops at the terminator, at the limit, or when the address is 0, which covers both a null text
// and a wrap past the top of the address space. The limit is tested before the load, so "%.4s"
// reads at most 4 bytes and its text needs no terminator.
std::string GuestText(tol::u32 text, std::optional<size_t> limit) {
  std::string out;
  for (tol::u32 p = text; (!limit || out.size() < *limit) && p != 0; ++p) {
    const char c = static_cast<char>(Load<tol::u8>(p));
    if (c == 0) {
      break;
    }
    out.push_back(c);
  }
  return out;
}

template <typename... Args>
void AppendFormatted(std::string& out, const std::string& spec, Args... args) {
  // The first call only measures, the second writes. snprintf also stores a terminator, hence the
  // extra byte, which the last resize cuts off again. An error or an empty result adds nothing.
  const int n = std::snprintf(nullptr, 0, spec.c_str(), args...);
  if (n <= 0) {
    return;
  }
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, spec.c_str(), args...);
  out.resize(at + static_cast<size_t>(n));
}

}  // namespace

std::string FormatGuestList(tol::u32 format, tol::u32 list) {
  GuestList values(list);
  std::string out;
  tol::u32 f = format;
  auto peek = [&]() { return static_cast<char>(Load<tol::u8>(f)); };
  while (true) {
    const char c = peek();
    if (c == 0) {
      return out;
    }
    if (c != '%') {
      out.push_back(c);
      ++f;
      continue;
    }
    const tol::u32 start = f++;
    std::string spec = "%";
    // strchr also finds the terminator of its own search string, so without the second test the
    // end of the format would count as a flag and the loop would run past it.
    while (std::strchr("-+ #0", peek()) != nullptr && peek() != 0) {
      spec.push_back(peek());
      ++f;
    }
    // Width and precision; '*' takes its value from the list.
    auto number = [&]() {
      if (peek() == '*') {
        ++f;
        // The value goes into the spec as decimal text, so a width of -5 from the list turns "%*d"
        // into "%-5lld", which is left-justified in 5 columns, as C asks for a negative width.
        spec += std::to_string(static_cast<tol::s32>(static_cast<tol::u32>(values.Slot())));
        return;
      }
      while (peek() >= '0' && peek() <= '9') {
        spec.push_back(peek());
        ++f;
      }
    };
    number();
    // Kept apart from the spec because %s needs it to bound its read of guest memory. A bare '.'
    // counts as precision 0.
    std::optional<size_t> precision;
    if (peek() == '.') {
      spec.push_back('.');
      ++f;
      const size_t digits_at = spec.size();
      number();
      const std::string digits = spec.substr(digits_at);
      const long p = digits.empty() ? 0 : std::strtol(digits.c_str(), nullptr, 10);
      precision = p < 0 ? 0 : static_cast<size_t>(p);
    }
    int length = 0;  // -2 hh, -1 h, 1 l, 2 ll
    while (peek() == 'h' || peek() == 'l') {
      length += peek() == 'h' ? -1 : 1;
      ++f;
    }
    const char conversion = peek();
    // f stands on the terminator here, so a format "ab%-5" comes out as "ab%-5", without a zero
    // byte at its end.
    if (conversion == 0) {
      // A format that ends inside a conversion keeps what it has.
      for (tol::u32 p = start; p < f; ++p) {
        out.push_back(static_cast<char>(Load<tol::u8>(p)));
      }
      return out;
    }
    ++f;
    switch (conversion) {
      case '%':
        out.push_back('%');
        break;
      case 'd':
      case 'i': {
        const tol::u64 slot = values.Slot();
        // Without "ll" only the low 32 bits count, even with a single 'l', and they are
        // sign-extended: a low word of 0xFFFFFFFF prints -1. The h lengths then narrow further, so
        // "%hhd" of 0x1FF also prints -1. Everything is printed as long long, which is why the
        // guest's own length letters never enter the spec.
        long long v = length >= 2 ? static_cast<long long>(slot) : static_cast<tol::s32>(static_cast<tol::u32>(slot));
        if (length == -1) {
          v = static_cast<tol::s16>(v);
        } else if (length <= -2) {
          v = static_cast<tol::s8>(v);
        }
        AppendFormatted(out, spec + "lld", v);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const tol::u64 slot = values.Slot();
        // The same narrowing without a sign: "%hx" of 0x12345 prints 2345.
        unsigned long long v = length >= 2 ? slot : static_cast<tol::u32>(slot);
        if (length == -1) {
          v = static_cast<tol::u16>(v);
        } else if (length <= -2) {
          v = static_cast<tol::u8>(v);
        }
        AppendFormatted(out, spec + "ll" + conversion, v);
        break;
      }
      case 'c':
        AppendFormatted(out, spec + "c", static_cast<int>(static_cast<tol::u8>(values.Slot())));
        break;
      case 'p':
        AppendFormatted(out, spec + "08X", static_cast<unsigned>(static_cast<tol::u32>(values.Slot())));
        break;
      case 's': {
        const tol::u32 text = static_cast<tol::u32>(values.Slot());
        const std::string kept = text == 0 ? std::string("(null)") : GuestText(text, precision);
        AppendFormatted(out, spec + "s", kept.c_str());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': {
        const tol::u64 bits = values.Slot();
        double v;
        // The slot holds the bit pattern of a double, so it is copied bit for bit; a cast would
        // convert the integer's value instead.
        std::memcpy(&v, &bits, sizeof(v));
        AppendFormatted(out, spec + conversion, v);
        break;
      }
      default:
        // Not one of the run time's conversions (%n among them): as it stands.
        for (tol::u32 p = start; p < f; ++p) {
          out.push_back(static_cast<char>(Load<tol::u8>(p)));
        }
        break;
    }
  }
}

tol::s32 vsnprintf(tol::u32 buffer, tol::u32 size, tol::u32 format, tol::u32 list) {
  // The whole text is built before the first store, so an argument that points into the buffer is
  // read before it is overwritten.
  const std::string text = FormatGuestList(format, list);
  // size - 1 would wrap for size 0. With size 5, "abcdef" is stored as "abcd" and a terminator,
  // and the answer is still 6.
  if (size != 0) {
    const size_t kept = text.size() < size - 1 ? text.size() : size - 1;
    for (size_t i = 0; i < kept; ++i) {
      Store<tol::u8>(buffer + static_cast<tol::u32>(i), static_cast<tol::u8>(text[i]));
    }
    Store<tol::u8>(buffer + static_cast<tol::u32>(kept), 0);
  }
  return static_cast<tol::s32>(text.size());
}

tol::s32 vsprintf(tol::u32 buffer, tol::u32 format, tol::u32 list) {
  const std::string text = FormatGuestList(format, list);
  // The last round, where i equals the length, stores the terminator.
  for (size_t i = 0; i <= text.size(); ++i) {
    Store<tol::u8>(buffer + static_cast<tol::u32>(i), i < text.size() ? static_cast<tol::u8>(text[i]) : 0);
  }
  return static_cast<tol::s32>(text.size());
}

namespace {

// Must stay in lower case: SameDevice lowers only the letters of the path before it compares.
constexpr std::string_view kReportDevice = "devkit:";
constexpr const char* kReportFolder = "reports";

// One open stream. `failed` stays set once a write came up short, and fclose then drops the side
// file.
struct OpenFile {
  std::FILE* file = nullptr;
  std::filesystem::path target;
  std::filesystem::path side;
  bool failed = false;
};

// The lock guards both the table and the counter. Handles start at 1 because 0 means no stream.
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
    // Each part is checked before it is appended, so the result stays below the reports folder. A
    // doubled or trailing '\' gives an empty part and is refused. The explicit length 3 keeps the
    // zero byte in the search set.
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
  // += extends the file name instead of adding a folder: r.txt becomes r.txt.partial beside it, so
  // the later rename stays within one folder.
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
  // Size 0 has to leave here: the host's fwrite would answer 0, which differs from the count and
  // would mark the stream as failed.
  if (it == s.open.end() || size == 0 || count == 0) {
    return 0;
  }
  // Written under the lock, so an fclose on another thread cannot close the file in the middle of
  // a write.
  const size_t written = std::fwrite(data, size, count, it->second.file);
  if (written != count) {
    it->second.failed = true;
  }
  return written;
}

tol::s32 fputc(tol::s32 c, Stream stream) {
  // Goes through unsigned char, so a written 0xFF answers 255 and stays distinct from -1.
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
    // Once the entry is gone no other call can find the file, so the slow flush, close and rename
    // run without the lock, and a second close answers -1.
    s.open.erase(it);
  }
  bool kept = !f.failed;
  // The call stands left of && so that it runs even after a failure; otherwise the file would stay
  // open. Buffered bytes may fail to reach the disk only here, so both results count.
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

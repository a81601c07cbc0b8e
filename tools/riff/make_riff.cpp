// orv-make-riff: writes RIFF sound files and sound banks as the game's
// loaders read them.
//
//   orv-make-riff pcm OUT [channels=N] [rate=N] [samples=N] [fmt=16|18]
//   orv-make-riff adpcm OUT [channels=N] [rate=N] [block=N] [blocks=N] [order=file|game]
//   orv-make-riff xwma OUT [channels=N] [rate=N] [bytes=N] [block=N] [packets=N] [decoded=N]
//   orv-make-riff xma2 OUT [channels=N] [rate=N] [samples=N] [block=N] [blocks=N]
//   orv-make-riff bank OUT SOUND... [align=N]
//
// A bank prints each sound's decimal offset, the name the game binds it by.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/riff/riff_builder.h"

namespace {

using orv::tools::RiffBytes;

// Returns the exit status 2, so that callers can report and leave in one statement; a failed write
// gives 1 instead. The text goes to stderr because stdout carries a bank's offsets.
int Usage(const std::string& problem) {
  fmt::print(stderr, "orv-make-riff: {}\n", problem);
  fmt::print(stderr,
             "usage: orv-make-riff pcm OUT [channels=N] [rate=N] [samples=N] [fmt=16|18]\n"
             "       orv-make-riff adpcm OUT [channels=N] [rate=N] [block=N] [blocks=N] [order=file|game]\n"
             "       orv-make-riff xwma OUT [channels=N] [rate=N] [bytes=N] [block=N] [packets=N] [decoded=N]\n"
             "       orv-make-riff xma2 OUT [channels=N] [rate=N] [samples=N] [block=N] [blocks=N]\n"
             "       orv-make-riff bank OUT SOUND... [align=N]\n");
  return 2;
}

// Gives nullopt when the file cannot be opened; an empty file gives an empty buffer.
std::optional<RiffBytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return RiffBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed open leaves the stream in its fail state, so the one test at the end covers both the
// open and the write.
bool WriteFile(const std::string& path, const RiffBytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// The key=value settings of a command; each known key has its default.
class Settings {
 public:
  // The keys of the defaults are also the set of keys Take accepts, so a kind's defaults must list
  // every setting Build reads for it.
  explicit Settings(std::map<std::string, std::string> defaults) : values_(std::move(defaults)) {}

  // Takes "key=value"; false (with the problem) for an unknown key.
  bool Take(const std::string& arg, std::string& problem) {
    const size_t eq = arg.find('=');
    // The npos test has to come first: substr(0, npos) is the whole argument, so a bare "rate"
    // would otherwise pass as a known key.
    if (eq == std::string::npos || !values_.contains(arg.substr(0, eq))) {
      problem = fmt::format("'{}' is not a setting of this kind", arg);
      return false;
    }
    // The split is at the first '=', so any later one belongs to the value. A key given twice
    // keeps its last value.
    values_[arg.substr(0, eq)] = arg.substr(eq + 1);
    return true;
  }
  const std::string& Text(const std::string& key) const { return values_.at(key); }
  // A number up to `max`; false (with the problem) for anything else.
  bool Number(const std::string& key, tol::u64 max, tol::u32& out, std::string& problem) const {
    const std::string& text = values_.at(key);
    char* end = nullptr;
    // Base 0 takes C notation: "0x10" is 16 and "010" is 8. A number too large for the type comes
    // back as its maximum, which is over every `max` used here.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // strtoull reads an empty text as 0 and accepts a minus sign by wrapping the value round, so
    // both are refused by hand. A character left at `end` means trailing text, as in "12k".
    if (text.empty() || *end != '\0' || text[0] == '-' || v > max) {
      problem = fmt::format("{}={}: not a number up to {}", key, text, max);
      return false;
    }
    // Lossless, because no caller passes a `max` above kU32.
    out = static_cast<tol::u32>(v);
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

constexpr tol::u64 kU16 = 0xFFFF;
constexpr tol::u64 kU32 = 0xFFFFFFFF;
// Sizes that keep a written file well below what a RIFF size can say.
constexpr tol::u64 kMaxCount = 1u << 24;

// Turns checked settings into a file; on nullopt `problem` has been set. `s` must come from
// DefaultsFor of the same kind, since the lookups throw for a key that is not there.
std::optional<RiffBytes> Build(const std::string& kind, const Settings& s, std::string& problem) {
  tol::u32 channels = 0, rate = 0;
  if (!s.Number("channels", kU16, channels, problem) || !s.Number("rate", kU32, rate, problem)) {
    return std::nullopt;
  }
  // Number has already held the value to 16 bits.
  const auto ch = static_cast<tol::u16>(channels);
  if (kind == "pcm") {
    tol::u32 samples = 0, format = 0;
    if (!s.Number("samples", kMaxCount, samples, problem) || !s.Number("fmt", 18, format, problem)) {
      return std::nullopt;
    }
    if (format != 16 && format != 18) {
      problem = "fmt must be 16 or 18";
      return std::nullopt;
    }
    std::vector<tol::s16> values(tol::u64{samples} * channels);
    for (size_t i = 0; i < values.size(); ++i) {
      // A ramp in steps of 97 that wraps in 16 bits: 337 * 97 is 32689, and the next value is
      // 32786 - 65536 = -32750. The samples are thus predictable but not constant.
      values[i] = static_cast<tol::s16>(i * 97);
    }
    return orv::tools::PcmWaveFile(ch, rate, values, format);
  }
  if (kind == "adpcm") {
    tol::u32 block = 0, blocks = 0;
    // At most 256 blocks of at most 65535 bytes, so the sound data stays under kMaxCount.
    if (!s.Number("block", kU16, block, problem) || !s.Number("blocks", kMaxCount / 65536, blocks, problem)) {
      return std::nullopt;
    }
    if (s.Text("order") != "file" && s.Text("order") != "game") {
      problem = "order must be file or game";
      return std::nullopt;
    }
    // 0 means the headers do not fit: two channels need 14 bytes, so a block of 13 is refused and
    // one of 14 is accepted.
    if (orv::tools::AdpcmSamplesPerBlock(ch, static_cast<tol::u16>(block)) == 0) {
      problem = "a block must hold 7 header bytes per channel";
      return std::nullopt;
    }
    return orv::tools::AdpcmWaveFile(ch, rate, static_cast<tol::u16>(block), blocks, s.Text("order") == "game");
  }
  if (kind == "xwma") {
    tol::u32 bytes = 0, block = 0, packets = 0, decoded = 0;
    // `bytes` is only a header field and may be any 32-bit value, while `packets` and `block` set
    // the data size. With 256 packets of 65535 decoded bytes, the running total in the packet
    // table still fits 32 bits.
    if (!s.Number("bytes", kU32, bytes, problem) || !s.Number("block", kU16, block, problem) ||
        !s.Number("packets", kMaxCount / 65536, packets, problem) || !s.Number("decoded", kU16, decoded, problem)) {
      return std::nullopt;
    }
    return orv::tools::XwmaFile(ch, rate, bytes, static_cast<tol::u16>(block), packets, decoded);
  }
  if (kind == "xma2") {
    tol::u32 samples = 0, block = 0, blocks = 0;
    // `samples` is only recorded in the format. The data is `block` times `blocks`, at most
    // 1048576 * 16 bytes, which is kMaxCount.
    if (!s.Number("samples", kU32, samples, problem) || !s.Number("block", kMaxCount / 16, block, problem) ||
        !s.Number("blocks", 16, blocks, problem)) {
      return std::nullopt;
    }
    return orv::tools::Xma2WaveFile(ch, rate, samples, block, static_cast<tol::u16>(blocks));
  }
  problem = fmt::format("'{}' is not a kind", kind);
  return std::nullopt;
}

// Each kind adds its own keys to the two common ones, so a setting of another kind, such as
// `order` for xwma, is refused by Take.
Settings DefaultsFor(const std::string& kind) {
  std::map<std::string, std::string> d{{"channels", "1"}, {"rate", "22050"}};
  if (kind == "pcm") {
    d.insert({{"samples", "256"}, {"fmt", "16"}});
  } else if (kind == "adpcm") {
    d.insert({{"block", "512"}, {"blocks", "4"}, {"order", "file"}});
  } else if (kind == "xwma") {
    d.insert({{"bytes", "6000"}, {"block", "2230"}, {"packets", "4"}, {"decoded", "4096"}});
  } else if (kind == "xma2") {
    d.insert({{"samples", "4096"}, {"block", "2048"}, {"blocks", "1"}});
  }
  return Settings(std::move(d));
}

int MakeBank(const std::string& out, const std::vector<std::string>& args) {
  Settings s(std::map<std::string, std::string>{{"align", "4"}});
  std::vector<RiffBytes> sounds;
  std::string problem;
  for (const std::string& arg : args) {
    // Settings may stand anywhere among the sounds; an argument with '=' in it is not read as a
    // path.
    if (arg.find('=') != std::string::npos) {
      if (!s.Take(arg, problem)) {
        return Usage(problem);
      }
      continue;
    }
    std::optional<RiffBytes> sound = ReadFile(arg);
    if (!sound) {
      return Usage(fmt::format("cannot read {}", arg));
    }
    sounds.push_back(std::move(*sound));
  }
  tol::u32 align = 0;
  if (sounds.empty()) {
    return Usage("a bank needs at least one sound");
  }
  // 0 and 1 are accepted too, and then the sounds are packed without padding.
  if (!s.Number("align", 4096, align, problem)) {
    return Usage(problem);
  }
  const orv::tools::RiffBank bank = orv::tools::BankOf(sounds, align);
  // The bank is written before anything is printed, so offsets appear on stdout only for a bank
  // whose write succeeded, one per sound in argument order.
  if (!WriteFile(out, bank.bytes)) {
    fmt::print(stderr, "orv-make-riff: cannot write {}\n", out);
    return 1;
  }
  for (tol::u32 offset : bank.offsets) {
    fmt::print("{}\n", offset);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage("a kind and an output file are needed");
  }
  const std::string kind = argv[1];
  const std::string out = argv[2];
  std::vector<std::string> args(argv + 3, argv + argc);
  // Handled before the settings loop, which would refuse the sound paths.
  if (kind == "bank") {
    return MakeBank(out, args);
  }
  // DefaultsFor would give an unknown kind just the common settings, so the kind is checked first
  // and the message names it rather than one of its settings.
  if (kind != "pcm" && kind != "adpcm" && kind != "xwma" && kind != "xma2") {
    return Usage(fmt::format("'{}' is not a kind", kind));
  }
  Settings settings = DefaultsFor(kind);
  std::string problem;
  for (const std::string& arg : args) {
    if (!settings.Take(arg, problem)) {
      return Usage(problem);
    }
  }
  // The whole file is built before the output is opened, since opening truncates it; a refused
  // setting leaves an existing file as it was.
  std::optional<RiffBytes> file = Build(kind, settings, problem);
  if (!file) {
    return Usage(problem);
  }
  if (!WriteFile(out, *file)) {
    fmt::print(stderr, "orv-make-riff: cannot write {}\n", out);
    return 1;
  }
  return 0;
}

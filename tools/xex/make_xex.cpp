// orv-make-xex: writes an XEX2 file the kit's loader reads, from a raw
// image and its entry address.
//
//   orv-make-xex --image image.bin --entry 0x82110000 --output default.xex
//                [--base 0x82000000] [--title-id 0x4F520001] [--uncompressed]
//                [--import xboxkrnl.exe:0x82000100,0x82000104 ...]
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/xex_image.h"

namespace {

// Base 0 lets the text choose its radix: "0x10" gives 16, "16" gives 16 and "010" gives 8. The
// whole string must be consumed, so "12z" fails. Empty text needs its own test because strtoul
// returns 0 for it with end on the terminator. On failure out keeps its old value.
bool ParseNumber(const std::string& text, tol::u32& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul) {
    return false;
  }
  out = static_cast<tol::u32>(v);
  return true;
}

// Returns 2 so that main can report and exit in one statement; file errors exit with 1 instead,
// and the tests check the difference.
int Usage(const std::string& problem) {
  fmt::print(stderr, "orv-make-xex: {}\n", problem);
  fmt::print(stderr,
             "usage: orv-make-xex --image FILE --entry ADDRESS --output FILE [--base ADDRESS] [--title-id ID]\n"
             "                    [--uncompressed] [--import LIBRARY:ADDRESS[,ADDRESS...]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path;
  std::string output_path;
  tol::system::XexWriteOptions options;
  bool have_entry = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances i past the value it takes, so the loop doesn't read that value as an option. With
    // nothing left it returns an empty string, which ParseNumber, the colon check or the
    // required-options check then refuses.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--image") {
      image_path = value();
    } else if (arg == "--output") {
      output_path = value();
    } else if (arg == "--entry") {
      if (!ParseNumber(value(), options.entry_point)) return Usage("--entry needs an address");
      have_entry = true;
    } else if (arg == "--base") {
      if (!ParseNumber(value(), options.load_address)) return Usage("--base needs an address");
    } else if (arg == "--title-id") {
      if (!ParseNumber(value(), options.title_id)) return Usage("--title-id needs a number");
    } else if (arg == "--uncompressed") {
      options.basic_compression = false;
    } else if (arg == "--import") {
      std::string spec = value();
      auto colon = spec.find(':');
      if (colon == std::string::npos || colon == 0) return Usage("--import needs LIBRARY:ADDRESS[,ADDRESS...]");
      std::vector<tol::u32> records;
      std::string rest = spec.substr(colon + 1);
      size_t start = 0;
      // The bound is inclusive so that an empty last item is still parsed and refused: for "0x10,"
      // the second pass has start 5, equal to the size, and item is empty. An empty list fails the
      // same way on the first pass.
      while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        tol::u32 address;
        if (!ParseNumber(item, address)) return Usage(fmt::format("bad import address '{}'", item));
        records.push_back(address);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      // Each --import appends its own entry, so naming a library twice gives two entries, in
      // command-line order.
      options.import_libraries.emplace_back(spec.substr(0, colon), std::move(records));
    } else {
      return Usage(fmt::format("unknown argument '{}'", arg));
    }
  }
  // A flag records that --entry was given, since 0 parses as a valid address and can't mark
  // absence.
  if (image_path.empty() || output_path.empty() || !have_entry) {
    return Usage("--image, --entry and --output are required");
  }
  std::ifstream in(image_path, std::ios::binary);
  if (!in) {
    fmt::print(stderr, "orv-make-xex: cannot open {}\n", image_path);
    return 1;
  }
  std::vector<tol::u8> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    fmt::print(stderr, "orv-make-xex: {} is empty\n", image_path);
    return 1;
  }
  std::vector<tol::u8> file = tol::system::WriteXex(image, options);
  // Truncates an existing output, so it is opened only once the image has been read and converted.
  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // A failed open leaves the stream in a failed state through the write, so this test covers that
  // case too.
  if (!out) {
    fmt::print(stderr, "orv-make-xex: cannot write {}\n", output_path);
    return 1;
  }
  return 0;
}

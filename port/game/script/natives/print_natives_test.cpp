/*
 * Checks the script print natives at two levels: the formatter run directly over words laid out in
 * guest memory, and the natives called by their guest addresses with the log captured. Formatter
 * cases go from host strings to guest texts, a word list, a marked output buffer and back to a
 * host string. The host's own snprintf supplies the expected text for flags, widths and
 * precisions. The native cases depend on the script log level, since nothing is formatted while
 * debug text is off, so their fixture raises the level and puts it back afterwards.
 */
#include "port/game/script/natives/print_natives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "port/game/script/vm/script_log.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::GuardedInput;
using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using orv::testing::ScopedLogCapture;

class ScriptTextFormatterTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Conversions past the word list read this text, so it must be placed before the first Format
    // or Run call.
    empty_ = image_.Text("");
  }
  // The formatter over a format text and value texts, each placed by the
  // builder; the output buffer is filled with a marker first.
  std::string Format(const std::string& format, const std::vector<std::string>& values = {}) {
    // Word 0 is the format, and the conversions take the words from 1 on, in order: "%d,%d" with
    // two values makes a list of three words.
    std::vector<u32> words{image_.Text(format)};
    for (const std::string& v : values) {
      words.push_back(image_.Text(v));
    }
    const u32 list = image_.Reserve(4 * static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
      Store<u32>(list + 4 * static_cast<u32>(i), words[i]);
    }
    return Run(list, static_cast<u32>(words.size()));
  }
  std::string Run(u32 list, u32 count) {
    // Sixteen bytes more than the formatter may use, all set to a nonzero marker. The last byte it
    // may write is offset 511, where the zero goes when the text is full, so offset 512 must still
    // hold the marker.
    const u32 output = image_.Reserve(kScriptTextCapacity + 16);
    for (u32 i = 0; i < kScriptTextCapacity + 16; ++i) {
      Store<u8>(output + i, 0xEE);
    }
    FormatScriptTextWithin(list, count, empty_, output);
    EXPECT_EQ(Load<u8>(output + kScriptTextCapacity), 0xEE) << "nothing past the 512-byte buffer";
    return std::string(Translate<const char>(output));
  }
  ImageBuilder image_;
  u32 empty_ = 0;
};

TEST_F(ScriptTextFormatterTest, TheGamesOwnCases) {
  struct Row {
    const char* what;
    std::string format;
    std::vector<std::string> values;
    std::string expected;
  };
  // "%ld" ends at its first lower-case letter, so the directive is "%l": it takes the word "7",
  // yields nothing, and the "d" is copied as plain text. With the byte 0xC3 the directive runs on
  // to the "s" and is then refused, because that byte is neither a flag nor a digit.
  const Row rows[] = {
      {"a doubled percent sign consumes no word", "a%%b%s", {"x"}, "a%bx"},
      {"a width pads the text", "%5s|", {"xy"}, "   xy|"},
      {"%d takes the text's leading integer", "%d", {"42abc"}, "42"},
      {"%x formats the text's integer in hex", "%x", {"255"}, "ff"},
      {"an unlisted letter consumes a word and yields nothing", "%q%s", {"skipped", "shown"}, "shown"},
      {"a length letter ends the directive", "%ld", {"7"}, "d"},
      {"an empty format", "", {}, ""},
      {"negative and blank-led integers", "%d,%d,%x", {"  -12", "+3", "-1"}, "-12,3,ffffffff"},
      {"integers past the range saturate", "%d|%d", {"99999999999", "-99999999999"}, "2147483647|-2147483648"},
      {"conversions past the words read the empty text", "[%s][%d]", {}, "[][0]"},
      {"a byte from 0x80 does not end a directive", "%\xC3s", {"t"}, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Format(row.format, row.values), row.expected) << row.what;
  }
}

TEST_F(ScriptTextFormatterTest, WidthsAndPrecisionsMatchTheHostFormatter) {
  struct Row {
    const char* format;
    const char* value;
  };
  const Row rows[] = {
      {"%-8s|", "left"},   {"%.2s", "truncated"}, {"%8.3s|", "abcdef"}, {"%05d", "42"},    {"%+d", "42"},
      {"% d", "-7"},       {"%-6d|", "13"},       {"%#x", "4096"},      {"%08x", "48879"}, {"%f", "3.25"},
      {"%.3f", "2.71828"}, {"%10.1f|", "-0.05"},  {"%e", "1"},          {"%f", "1e300"},   {"%.0f", "2.5"},
  };
  for (const Row& row : rows) {
    char expected[kScriptTextCapacity];
    const char letter = row.format[std::string(row.format).find_first_of("sdxfe")];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (letter == 's') {
      std::snprintf(expected, sizeof expected, row.format, row.value);
    } else if (letter == 'd' || letter == 'x') {
      std::snprintf(expected, sizeof expected, row.format, std::atoi(row.value));
    } else if (letter == 'f') {
      std::snprintf(expected, sizeof expected, row.format, std::atof(row.value));
    } else {
      expected[0] = 0;  // %e is not one of the four letters
    }
#pragma GCC diagnostic pop
    EXPECT_EQ(Format(row.format, {row.value}), std::string(expected)) << row.format << " of " << row.value;
  }
}

TEST_F(ScriptTextFormatterTest, TheOutputStopsAt511Characters) {
  EXPECT_EQ(Format(std::string(600, 'a')), std::string(511, 'a'));
  // snprintf reports 600 characters here but stores 511 and a zero. Only a negative result empties
  // the text, so the padding is kept and the "x" is lost.
  EXPECT_EQ(Format("%600s", {"x"}), std::string(511, ' ')) << "a conversion is cut at the buffer's end";
  // 505 characters leave room for 6: all of "0123" and the first two of "4567".
  EXPECT_EQ(Format(std::string(505, 'b') + "%s%s", {"0123", "4567"}), std::string(505, 'b') + "012345");
}

// A refused directive is still consumed up to its letter, which is why the ">" after it is printed
// in each case.
TEST_F(ScriptTextFormatterTest, DirectivesThatCouldReadUnpassedArgumentsFormatNothing) {
  EXPECT_EQ(Format("<%*s>", {"5", "x"}), "<>") << "a star width";
  EXPECT_EQ(Format("<%1$s>", {"x"}), "<>") << "a positional argument";
  EXPECT_EQ(Format("<%Lf>", {"1.5"}), "<>") << "a long double";
  // The directive buffer takes 31 characters and a zero. The 40 digits overflow it, so the
  // directive is dropped, though the scan still goes on to the "s".
  EXPECT_EQ(Format("<%" + std::string(40, '1') + "s>", {"x"}), "<>") << "past the directive buffer";
}

// The format texts end on a no-access page: nothing may read past them.
TEST_F(ScriptTextFormatterTest, MalformedEndingsStayInsideTheText) {
  struct Row {
    const char* format;
    const char* expected;
  } rows[] = {
      {"ab%", "ab"},
      {"ab%5", "ab"},
      {"%99999s", nullptr},  // the width pads up to the buffer's end
      {"x%s%", "xv"},
  };
  const u32 value = image_.Text("v");
  for (const Row& row : rows) {
    const std::string format(row.format);
    // The size includes the final zero, which makes that zero the last readable byte: a scan that
    // steps over it faults.
    GuardedInput text(std::span(reinterpret_cast<const u8*>(format.c_str()), format.size() + 1), 1);
    const u32 list = image_.Words({text.address(), value});
    const std::string out = Run(list, 2);
    if (row.expected != nullptr) {
      EXPECT_EQ(out, row.expected) << row.format;
    } else {
      EXPECT_EQ(out, std::string(511, ' ')) << row.format;
    }
  }
}

class PrintNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    spdlog::logger* logger = tol::GetLoggerRaw(GetScriptLogCategory());
    saved_ = logger->level();
    // PrintFrom formats and logs only when the script logger accepts debug messages. The logger is
    // shared beyond this test, so its earlier level is kept for TearDown.
    logger->set_level(spdlog::level::debug);
  }
  void TearDown() override {
    tol::GetLoggerRaw(GetScriptLogCategory())->set_level(saved_);
    GuestTest::TearDown();
  }
  std::vector<std::string> Printed(const ScopedLogCapture& log) {
    std::vector<std::string> printed;
    for (const std::string& m : log.Messages()) {
      if (m.rfind("print: ", 0) == 0) {
        printed.push_back(m.substr(7));
      }
    }
    return printed;
  }
  ImageBuilder image_;
  spdlog::level::level_enum saved_ = spdlog::level::info;
};

TEST_F(PrintNativesTest, EachNativeTakesItsFormatFromItsOwnArgumentAndAnswersZero) {
  struct Row {
    u32 native;
    u32 format_index;
  } rows[] = {{0x824CD0D0, 3}, {0x824CD128, 2}, {0x824CD180, 2}, {0x824CD1D8, 0}};
  for (const Row& row : rows) {
    NativeCallBuilder call(image_);
    for (u32 i = 0; i < row.format_index; ++i) {
      call.Text("not read");
    }
    call.Text("n=%s;%d").Text("one").Text("12");
    ScopedLogCapture log;
    const u32 record = call.Call(row.native, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), orv::testing::script_type::kInt);
    EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
    EXPECT_EQ(Printed(log), std::vector<std::string>{"n=one;12"}) << std::hex << row.native;
  }
}

TEST_F(PrintNativesTest, WordsThatAreNotTextsAndMissingOnesReadAsTheEmptyText) {
  ScopedLogCapture log;
  NativeCallBuilder call(image_);
  // The format and three arguments give four words. The integer and the id are replaced by the
  // empty text, "7" is read as an integer, and the fourth conversion asks for word 4, which is
  // past the list.
  call.Text("[%s][%d][%s][%s]").Int(0x1234).Text("7").Id(0x90000000);
  const u32 record = call.Call(0x824CD1D8, 0);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
  EXPECT_EQ(Printed(log), std::vector<std::string>{"[][7][][]"});

  NativeCallBuilder none(image_);
  // One argument against a format index of 3 gives a count of 0, so even the format is read as the
  // empty text.
  EXPECT_EQ(NativeCallBuilder::ResultType(none.Int(1).Call(0x824CD0D0, 0)), orv::testing::script_type::kInt)
      << "without a format argument the native still answers 0";
}

TEST_F(PrintNativesTest, NothingIsFormattedWhileScriptDebugTextIsOff) {
  tol::GetLoggerRaw(GetScriptLogCategory())->set_level(spdlog::level::info);
  ScopedLogCapture log;
  NativeCallBuilder call(image_);
  const u32 record = call.Text("%s").Text("hidden").Call(0x824CD1D8, 0);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), orv::testing::script_type::kInt);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
  EXPECT_TRUE(Printed(log).empty());
}

}  // namespace

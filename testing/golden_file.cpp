/*
 * Compares recorded lines with lines a test made. Both readers share one filter, and the
 * comparison passes each side through the optional normaliser. Only a mismatch writes a file, and
 * it does so before the failure is reported.
 */
#include "testing/golden_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/host/filesystem.h"

namespace orv::testing {

std::optional<std::vector<std::string>> ReadGoldenLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Only a '#' in the first column counts: " # note" is kept and compared.
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string ReadGoldenText(const std::filesystem::path& path) {
  std::string text;
  // value_or returns a new vector here, which the range-for keeps alive for the whole loop; a
  // reference into the temporary optional would dangle.
  for (const std::string& line : ReadGoldenLines(path).value_or(std::vector<std::string>{})) {
    text += line + "\n";
  }
  return text;
}

std::filesystem::path TestOutputFolder() { return tol::filesystem::GetExecutableFolder(); }

void ExpectGoldenLines(const std::filesystem::path& golden, const std::vector<std::string>& lines,
                       const std::string& what, const GoldenNormaliser& normalise) {
  const std::optional<std::vector<std::string>> read = ReadGoldenLines(golden);
  // This returns from ExpectGoldenLines alone, so the calling test runs on after a missing file.
  ASSERT_TRUE(read.has_value()) << "no golden file " << golden.string();
  const std::vector<std::string> expected = normalise ? normalise(*read) : *read;
  const std::vector<std::string> made = normalise ? normalise(lines) : lines;
  if (expected == made) {
    return;
  }
  const std::filesystem::path actual = TestOutputFolder() / (golden.filename().string() + ".actual");
  std::ofstream out(actual);
  for (const std::string& line : lines) {
    out << line << "\n";
  }
  EXPECT_EQ(expected, made) << what << " differs from " << golden.string() << " (see " << actual.string() << ")";
}

}  // namespace orv::testing

#pragma once

// Golden files: recorded output (a draw log, a call log) kept under a
// folder's testdata/. Lines that start with '#' say how the file was made;
// they and blank lines are not compared.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::testing {

// The compared lines of a golden file; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadGoldenLines(const std::filesystem::path& path);
// The same lines as one text, each ending in a newline; "" when the file
// cannot be read.
std::string ReadGoldenText(const std::filesystem::path& path);

// Where a test leaves what it made: beside the test program, in the build
// tree, wherever the test is run from.
std::filesystem::path TestOutputFolder();

// Maps the lines of both sides before they are compared (heap addresses to
// names, say).
using GoldenNormaliser = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// Expects `lines` to be the golden file's. On a difference the lines go to
// <golden file name>.actual in TestOutputFolder() (as made, before any
// normaliser), and the failure names that file; `what` says what differs.
void ExpectGoldenLines(const std::filesystem::path& golden, const std::vector<std::string>& lines,
                       const std::string& what = "the log", const GoldenNormaliser& normalise = {});

}  // namespace orv::testing

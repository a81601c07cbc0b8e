/*
 * Checks the printing and report-stream side of the run time from the host. Printed text is
 * compared with captured standard output. The stream tests put a scoped user folder in place
 * first, then compare mapped paths or read the files back to see what each open, write and close
 * left on disk.
 */
#include "platform/crt/crt_stdio.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(CrtStdioTest, PrintfWritesTheTextToStandardOutput) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(crt::printf("node 3\n"), 7);
  EXPECT_EQ(crt::printf(""), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "node 3\n");
}

}  // namespace

#include <fstream>
#include <iterator>
#include <string>

#include "testing/file_roots.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrtStdioTest, ReportPathsMapIntoTheReportsFolderAndNothingElse) {
  orv::testing::ScopedFileRoots roots;
  const std::filesystem::path reports = roots.user() / "reports";
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> mapped;
  };
  // The first two show the device matching in either case and '\' splitting folders. The rest fail
  // on a dot part, an empty part, a missing '\' after the device, a '/' or ':' inside a part, or
  // another device or none.
  const Case cases[] = {
      {"devkit:\\report0003.txt", reports / "report0003.txt"},
      {"DEVKIT:\\a\\b.txt", reports / "a" / "b.txt"},
      {"devkit:\\..\\secret", std::nullopt},
      {"devkit:\\a\\..\\..\\b", std::nullopt},
      {"devkit:\\.", std::nullopt},
      {"devkit:\\a\\\\b", std::nullopt},
      {"devkit:\\", std::nullopt},
      {"devkit:report", std::nullopt},
      {"devkit:\\a/../../b", std::nullopt},
      {"devkit:\\c:x", std::nullopt},
      {"game:\\report.txt", std::nullopt},
      {"hdd:\\report.txt", std::nullopt},
      {"report.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crt::MapReportPath(c.path), c.mapped) << c.path;
  }
}

TEST(CrtStdioTest, AStreamReplacesItsFileOnlyWhenItIsClosed) {
  orv::testing::ScopedFileRoots roots;
  const std::filesystem::path file = roots.user() / "reports" / "r.txt";
  std::filesystem::create_directories(file.parent_path());
  // Earlier content makes it visible whether the target changes before the close.
  orv::testing::ScopedFileRoots::Write(file, "the earlier report");

  const crt::Stream s = crt::fopen("devkit:\\r.txt", "wb");
  ASSERT_NE(s, 0u);
  EXPECT_EQ(crt::fwrite("abc", 1, 3, s), 3u);
  // fwrite counts items, not bytes: one item of 2 bytes answers 1.
  EXPECT_EQ(crt::fwrite("de", 2, 1, s), 1u);
  EXPECT_EQ(crt::fputc('!', s), '!');
  EXPECT_EQ(Contents(file), "the earlier report") << "an open stream leaves the file as it was";
  EXPECT_EQ(crt::fclose(s), 0);
  EXPECT_EQ(Contents(file), "abcde!");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));

  // The close took the handle out of the table, so the later calls find no stream and cannot alter
  // the finished file.
  EXPECT_EQ(crt::fclose(s), -1) << "a closed stream is no stream";
  EXPECT_EQ(crt::fwrite("x", 1, 1, s), 0u);
  EXPECT_EQ(crt::fputc('x', s), -1);
  EXPECT_EQ(crt::fwrite("x", 1, 1, 0), 0u);
  EXPECT_EQ(Contents(file), "abcde!");
}

TEST(CrtStdioTest, RefusedOpensMakeNoFile) {
  orv::testing::ScopedFileRoots roots;
  EXPECT_EQ(crt::fopen("devkit:\\..\\x.txt", "wb"), 0u);
  EXPECT_EQ(crt::fopen("game:\\x.txt", "wb"), 0u);
  EXPECT_EQ(crt::fopen("devkit:\\x.txt", "rb"), 0u) << "only writes are offered";
  // This is where "..\x.txt" would land if it were resolved from the reports folder.
  EXPECT_FALSE(std::filesystem::exists(roots.user() / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(roots.user() / "reports" / "x.txt"));
}

}  // namespace

/*
 * Reads the project's files and folders from disk and reduces them to what the checks compare:
 * paths, concept folders and includes. Paths are relative to the root with forward slashes, the
 * form includes are written in, so the two can be compared as strings. Lists read from directories
 * are sorted, because directory iteration has no fixed order.
 */
#include "tools/concepts/source_tree.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orv::concepts {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsProjectPath(const std::string& path) {
  // The end slash matters: "portable/x.h" must not match "port/".
  for (const char* folder : {"port/", "kit/", "platform/", "testing/", "tools/", "fuzz/", "bench/"}) {
    if (path.rfind(folder, 0) == 0) return true;
  }
  return false;
}

std::vector<Include> QuotedIncludes(const std::string& text) {
  std::vector<Include> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Conditions are not evaluated, so an include under an #if counts as well.
  while (std::getline(in, line)) {
    ++number;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
    size_t open = line.find_first_not_of(" \t", at + 7);
    // Drops a macro as the include's argument, and also "include_next", whose first seven letters
    // pass the test above.
    if (open == std::string::npos || (line[open] != '"' && line[open] != '<')) continue;
    size_t close = line.find(line[open] == '"' ? '"' : '>', open + 1);
    if (close == std::string::npos) continue;
    std::string path = line.substr(open + 1, close - open - 1);
    // A header of the project's own folders counts however it is spelled.
    if (line[open] == '<' && !IsProjectPath(path)) continue;
    out.push_back(Include{number, path});
  }
  return out;
}

// "port/game/a/b/x.h" and "port/game/a/b/c/x.h" both give "a/b". A file right in a group,
// "port/game/a/x.h", gives an empty string because the second slash is missing.
std::string GameFolderOf(const std::string& path) {
  static const std::string kPrefix = "port/game/";
  if (path.rfind(kPrefix, 0) != 0) return {};
  size_t group_end = path.find('/', kPrefix.size());
  if (group_end == std::string::npos) return {};
  size_t folder_end = path.find('/', group_end + 1);
  if (folder_end == std::string::npos) return {};
  return path.substr(kPrefix.size(), folder_end - kPrefix.size());
}

std::vector<SourceFile> ReadGameSources(const fs::path& root) {
  std::vector<SourceFile> out;
  fs::path game = root / "port" / "game";
  // Without this test the iterator would throw on a missing folder.
  if (!fs::is_directory(game)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
    SourceFile f;
    f.path = fs::relative(entry.path(), root).generic_string();
    f.folder = GameFolderOf(f.path);
    f.includes = QuotedIncludes(ReadFile(entry.path()));
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return out;
}

// Looks exactly two levels down and builds "group/folder", the same form GameFolderOf returns, so
// that both can be looked up in one map.
std::vector<std::string> GameFolders(const fs::path& root) {
  std::vector<std::string> out;
  fs::path game = root / "port" / "game";
  if (!fs::is_directory(game)) return out;
  for (const auto& group : fs::directory_iterator(game)) {
    if (!group.is_directory()) continue;
    for (const auto& folder : fs::directory_iterator(group.path())) {
      if (!folder.is_directory()) continue;
      out.push_back(group.path().filename().string() + "/" + folder.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orv::concepts

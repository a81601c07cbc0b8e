#pragma once

// The game's source files as the checks see them: each file of port/game
// with the concept folder it lies in and the project headers it includes.

#include <filesystem>
#include <string>
#include <vector>

namespace orv::concepts {

struct Include {
  int line = 0;
  std::string path;  // as written, relative to the project's root
};

struct SourceFile {
  std::string path;    // relative to the project's root
  std::string folder;  // "group/folder" below port/game; empty when the file lies in no folder
  std::vector<Include> includes;
};

// The includes in quotes of a file's text, and those in angle brackets of
// the project's own folders (system headers are left out).
std::vector<Include> QuotedIncludes(const std::string& text);

// Whether a path starts with one of the project's own top folders.
bool IsProjectPath(const std::string& path);

// "group/folder" of a path below port/game/, or empty.
std::string GameFolderOf(const std::string& path);

// Every .h, .cpp and .inc below <root>/port/game, sorted by path.
std::vector<SourceFile> ReadGameSources(const std::filesystem::path& root);

// The concept folders below <root>/port/game: the group folders' sub-folders.
std::vector<std::string> GameFolders(const std::filesystem::path& root);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace orv::concepts

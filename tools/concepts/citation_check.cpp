/*
 * Walks the rows and notes of a parsed document and tests the folders, paths and names they cite
 * against the tree on disk, collecting a message for each one that fails. A citation is sorted
 * first: numbers are passed over, paths are looked up as files, and other text must be a name that
 * occurs as a whole word in the files of the row's places. Those places come from the row's
 * folders, so the folders decide where bare file names and identifiers are searched. File texts
 * are cached across rows for the length of one check.
 */
#include "tools/concepts/citation_check.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <map>

#include "tools/concepts/source_tree.h"

namespace orv::concepts {

namespace fs = std::filesystem;

namespace {

// Folders a path may start from at the project's root; any other path is
// below port/game.
constexpr std::array<const char*, 10> kRootFolders = {"kit/",  "platform/", "testing/", "tools/", "port/",
                                                      "docs/", "scripts/",  "bench/",   "fuzz/",  "cmake/"};
// ".*" is in the list so that a bare "block_heap.*" is taken for a path and not refused as a name.
constexpr std::array<const char*, 10> kFileSuffixes = {".h",   ".cpp", ".inc",  ".md", ".txt",
                                                       ".png", ".sh",  ".toml", ".ld", ".*"};

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool LooksLikePath(const std::string& s) {
  if (s.find('/') != std::string::npos) return true;
  for (const char* suffix : kFileSuffixes) {
    if (EndsWith(s, suffix)) return true;
  }
  return false;
}

// rfind(r, 0) == 0 is a prefix test: "docs/none.md" stays below the root, while "core/maps/"
// becomes port/game/core/maps/.
fs::path Resolve(const fs::path& root, const std::string& cited) {
  for (const char* r : kRootFolders) {
    if (cited.rfind(r, 0) == 0) return root / cited;
  }
  return root / "port" / "game" / cited;
}

// A file or folder, or for "stem.*" a file with that stem.
bool Exists(const fs::path& p) {
  // The generic form uses '/' on every platform, which the suffix tests here rely on.
  std::string s = p.generic_string();
  if (EndsWith(s, ".*")) {
    fs::path dir = p.parent_path();
    std::string stem = p.filename().string();
    // Drops the ".*", leaving "block_heap" to compare with whole stems: block_heap.h and
    // block_heap.cpp match, block_heap_test.cpp does not.
    stem.resize(stem.size() - 2);
    // Iterating over a missing folder would throw, so a citation in one simply counts as not
    // found.
    if (!fs::is_directory(dir)) return false;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().stem().string() == stem) return true;
    }
    return false;
  }
  if (EndsWith(s, "/")) return fs::is_directory(p);
  return fs::exists(p);
}

bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s.rfind("0x", 0) == 0 ? 2 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    // The cast matters because isxdigit is undefined for negative values, which a plain char above
    // 127 can have.
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A cited name: identifiers joined by "::", a program name with dashes.
bool IsName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '~')) return false;
  for (char c : s) {
    if (!(IsNameChar(c) || c == ':' || c == '-' || c == '~')) return false;
  }
  return true;
}

// Finds word only where no name character touches it on either side. "AvlTree" is therefore not
// found in "AvlTrees", and the search goes on behind that hit.
bool HasWord(const std::string& text, const std::string& word) {
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    bool left = at == 0 || !IsNameChar(text[at - 1]);
    bool right = at + word.size() >= text.size() || !IsNameChar(text[at + word.size()]);
    if (left && right) return true;
    at += word.size();
  }
  return false;
}

// The text of every file below a row's folders, read once per folder.
class FolderTexts {
 public:
  explicit FolderTexts(fs::path root) : root_(std::move(root)) {}

  const std::vector<std::pair<fs::path, std::string>>& Of(const fs::path& place) {
    std::string key = place.generic_string();
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    // The entry is made before the place is looked at, so a missing place is remembered as an
    // empty list. The reference handed out stays valid when other places are added, since a
    // std::map does not move its elements.
    std::vector<std::pair<fs::path, std::string>>& files = cache_[key];
    if (fs::is_directory(place)) {
      for (const auto& e : fs::recursive_directory_iterator(place)) {
        if (e.is_regular_file()) files.emplace_back(e.path(), ReadFile(e.path()));
      }
    } else if (fs::is_regular_file(place)) {
      files.emplace_back(place, ReadFile(place));
    }
    return files;
  }

 private:
  fs::path root_;
  std::map<std::string, std::vector<std::pair<fs::path, std::string>>> cache_;
};

// The places a row's first cell names: folders, or files ("name.*" stands
// for every file of that stem).
std::vector<fs::path> RowPlaces(const fs::path& root, const Row& row) {
  std::vector<fs::path> places;
  for (const std::string& f : row.folders) {
    fs::path p = Resolve(root, f);
    if (EndsWith(f, ".*")) {
      fs::path dir = p.parent_path();
      std::string stem = p.filename().string();
      stem.resize(stem.size() - 2);
      if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
          if (e.path().stem().string() == stem) places.push_back(e.path());
        }
      }
      places.push_back(dir);  // a bare file name the row cites lies beside it
    } else {
      places.push_back(p);
    }
  }
  return places;
}

// Tries the name in each place and then in every folder below it. Places that are single files are
// skipped; RowPlaces adds their folder for this search.
bool FileBelow(const std::vector<fs::path>& places, const std::string& name) {
  for (const fs::path& place : places) {
    if (!fs::is_directory(place)) continue;
    if (Exists(place / name)) return true;
    for (const auto& e : fs::recursive_directory_iterator(place)) {
      if (!e.is_directory()) continue;
      if (Exists(e.path() / name)) return true;
    }
  }
  return false;
}

}  // namespace

CitationReport CheckCitations(const ConceptsDoc& doc, const fs::path& root) {
  CitationReport report;
  FolderTexts texts(root);
  for (const Section& section : doc.sections) {
    std::vector<const Row*> rows;
    for (const Row& row : section.rows) rows.push_back(&row);
    // Notes take the same checks as table rows, after all rows of their section.
    for (const Row& note : section.notes) rows.push_back(&note);
    for (const Row* each : rows) {
      const Row& row = *each;
      for (const std::string& f : row.folders) {
        ++report.checked;
        if (!Exists(Resolve(root, f))) {
          report.problems.push_back(fmt::format("docs/concepts.md:{}: `{}` does not exist", row.line, f));
        }
      }
      std::vector<fs::path> places = RowPlaces(root, row);
      // Taken by value, since a trailing "()" is cut off below.
      for (std::string cited : row.citations) {
        if (IsNumber(cited)) continue;
        ++report.checked;
        if (LooksLikePath(cited)) {
          // A path with a slash is resolved from the root and may lie outside the row's folders; a
          // bare file name must be somewhere below them.
          bool found = cited.find('/') != std::string::npos ? Exists(Resolve(root, cited)) : FileBelow(places, cited);
          if (!found) {
            report.problems.push_back(
                fmt::format("docs/concepts.md:{}: `{}` is not a file of the row's folders", row.line, cited));
          }
          continue;
        }
        // "Run()" is looked up as "Run". A lone "()" becomes empty and IsName refuses it.
        if (EndsWith(cited, "()")) cited.resize(cited.size() - 2);
        if (!IsName(cited)) {
          report.problems.push_back(
              fmt::format("docs/concepts.md:{}: `{}` is neither a name nor a path: cite one of them", row.line, cited));
          continue;
        }
        // Each part of a qualified name is found in the row's files.
        std::vector<std::string> parts;
        size_t at = 0;
        // Splits "GameApp::Run" into "GameApp" and "Run". Each part is searched on its own, so the
        // two may be found in different files.
        while (true) {
          size_t sep = cited.find("::", at);
          parts.push_back(cited.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
          if (sep == std::string::npos) break;
          at = sep + 2;
        }
        for (std::string part : parts) {
          // A destructor is looked up by its class name: the part "~Foo" is searched as "Foo".
          if (!part.empty() && part[0] == '~') part.erase(0, 1);
          if (part.empty()) continue;
          bool found = false;
          for (const fs::path& place : places) {
            for (const auto& [path, text] : texts.Of(place)) {
              if (HasWord(text, part)) {
                found = true;
                break;
              }
            }
            if (found) break;
          }
          if (!found) {
            report.problems.push_back(
                fmt::format("docs/concepts.md:{}: `{}` is not found in the row's folders", row.line, cited));
            // The message names the whole citation, so one missing part is enough and a citation
            // is reported once.
            break;
          }
        }
      }
    }
  }
  return report;
}

}  // namespace orv::concepts

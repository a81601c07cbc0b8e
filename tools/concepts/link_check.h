#pragma once

// The build graph against the code: each game library links the game
// libraries whose headers its files include and no other, each test and
// program likewise (a whole run of the title links every game library,
// "ALL"), and no game library, nor the program (port/app), takes test code.
//
// The graph comes from the configure step (game_link_graph.txt in the build
// folder), one record per target:
//   library|support|test|program <name> <folder>
//   source <path>          a compiled file, relative to the project's root
//   link <name>            a game library it links (ALL: every one)
//   dep <name>             another library it links
//   call <name>            a game library a test reaches only by guest address

#include <filesystem>
#include <string>
#include <vector>

namespace orv::concepts {

enum class TargetKind { Library, Support, Test, Program };

struct GraphTarget {
  TargetKind kind = TargetKind::Library;
  std::string name;
  std::string folder;
  std::vector<std::string> sources;
  std::vector<std::string> links;
  std::vector<std::string> deps;
  std::vector<std::string> calls;
};

struct LinkGraph {
  std::vector<GraphTarget> targets;
  std::vector<std::string> errors;
};

LinkGraph ParseLinkGraph(const std::string& text);

struct LinkReport {
  std::vector<std::string> problems;
  size_t checkedTargets = 0;
};

// Libraries whose names the code's test support uses: none of them may be
// linked by a game library or reached by the program.
inline const std::vector<std::string> kTestCodeLibraries = {"orv_testing", "GTest::gtest", "GTest::gmock",
                                                            "GTest::gtest_main", "orv_gtest"};

LinkReport CheckLinkGraph(const LinkGraph& graph, const std::filesystem::path& root);

}  // namespace orv::concepts

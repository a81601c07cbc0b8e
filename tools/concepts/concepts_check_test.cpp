/*
 * Tests the reading of the concept document and of include lines, and the layer, citation and link
 * checks built on them. The parsing tests work on strings alone. The fixture tests write a small
 * source tree below root_, run a check on it and compare the messages with the expected text, so
 * the wording, the order and the line numbers of messages are all part of what is tested.
 * Documents and link graphs are literals in the tests, and a reported line number counts from 1
 * within its document or source file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/concepts/citation_check.h"
#include "tools/concepts/concepts_doc.h"
#include "tools/concepts/layer_check.h"
#include "tools/concepts/link_check.h"
#include "tools/concepts/source_tree.h"

namespace orv::concepts {
namespace {

namespace fs = std::filesystem;

// A small project tree in the build folder, one per test.
class ConceptsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite and test name make the folder unique to the test, so tests run side by side do not
    // touch each other's files.
    root_ = fs::path(ORV_CONCEPTS_TEST_OUT) / (std::string(info->test_suite_name()) + "." + info->name());
    // Clears what an earlier run left behind; a stale source file would otherwise be found by the
    // checks and change the messages.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  // The path is relative to root_ and its parent folders are made as needed. The stream is a
  // temporary, so the file is complete when Write returns, and binary mode keeps the text's bytes
  // unchanged on every platform.
  void Write(const std::string& path, const std::string& text) {
    fs::path p = root_ / path;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path root_;
};

const char kTwoLayers[] =
    "# Where each concept lives\n"
    "\n"
    "## 1. Foundation\n"
    "\n"
    "| folder | what it holds | start with |\n"
    "|---|---|---|\n"
    "| `core/memory/` | the heaps | `BlockHeap` (`block_heap.h`) |\n"
    "| `core/maps/` | the trees | `AvlTree` (`avl_tree.h`) |\n"
    "\n"
    "## 2. The world\n"
    "\n"
    "| folder | what it holds | start with |\n"
    "|---|---|---|\n"
    "| `world/frame/` | the frame | `GameApp::Run` (`game_app.h`) |\n"
    "\n"
    "## Beside the game\n"
    "\n"
    "| folder | what it holds | start with |\n"
    "|---|---|---|\n"
    "| `tools/asm/` | the assembler | `orv-asm` |\n";

TEST(ConceptsDocTest, ReadsNumberedSectionsAsLayersAndTheirRowsFolders) {
  ConceptsDoc doc = ParseConceptsDoc(kTwoLayers);
  ASSERT_TRUE(doc.errors.empty()) << doc.errors.front();
  LayerMap map = ReadLayerMap(doc);
  EXPECT_TRUE(map.errors.empty());
  // The document writes `core/memory/`, but the keys of layerOf have no trailing slash.
  EXPECT_EQ(map.layerOf.at("core/memory"), 1);
  EXPECT_EQ(map.layerOf.at("core/maps"), 1);
  EXPECT_EQ(map.layerOf.at("world/frame"), 2);
  EXPECT_FALSE(map.layerOf.contains("tools/asm")) << "a row outside the numbered sections is in no layer";
  EXPECT_EQ(map.names.at(2), "The world");
}

// Each document breaks one rule of the layer map. The problems are read from the map's errors,
// which the parser's result is passed into, so it does not matter here which of the two steps
// notices them.
TEST(ConceptsDocTest, RefusesLayersOutOfOrderAndFoldersNamedTwice) {
  struct Case {
    const char* what;
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"a layer number skipped",
       "## 1. A\n\n| f | w |\n|---|---|\n| `core/a/` | x |\n\n## 3. C\n\n| f | w |\n|---|---|\n| `core/c/` | x |\n",
       "layer 3 where layer 2 comes next"},
      {"a folder in two layers",
       "## 1. A\n\n| f | w |\n|---|---|\n| `core/a/` | x |\n\n## 2. B\n\n| f | w |\n|---|---|\n| `core/a/` | x |\n",
       "`core/a/` is named a second time"},
      {"a row naming no folder", "## 1. A\n\n| f | w |\n|---|---|\n| the heaps | x |\n", "names no folder"},
      {"a file where a folder belongs", "## 1. A\n\n| f | w |\n|---|---|\n| `core/a/b.h` | x |\n",
       "is not a folder of port/game"},
  };
  for (const Case& c : cases) {
    LayerMap map = ReadLayerMap(ParseConceptsDoc(c.text));
    bool found = false;
    // Looks for a part of the message in any of the errors, so a case still passes when its
    // document gives rise to further errors or the message has more text around that part.
    for (const std::string& e : map.errors) found = found || e.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": no error says \"" << c.problem << "\"";
  }
}

// Three includes show the three directions. block_heap.h includes a folder of its own layer and
// game_app.h a lower layer, which are both allowed. Only avl_tree.h, of layer 1, reaches up to
// layer 2, and the include stands on its third line, hence the ":3" in the message.
TEST_F(ConceptsTree, AnIncludeOfAHigherLayerIsReportedWithItsFileAndLine) {
  Write("docs/concepts.md", kTwoLayers);
  Write("port/game/core/memory/block_heap.h", "#pragma once\n#include \"port/game/core/maps/avl_tree.h\"\n");
  Write("port/game/core/maps/avl_tree.h",
        "#pragma once\n#include <vector>\n#include \"port/game/world/frame/game_app.h\"\n");
  Write("port/game/world/frame/game_app.h", "#pragma once\n#include \"port/game/core/memory/block_heap.h\"\n");
  LayerReport r = CheckLayers(ReadLayerMap(ParseConceptsDoc(kTwoLayers)), GameFolders(root_), ReadGameSources(root_));
  ASSERT_EQ(r.upwardIncludes, 1u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0],
            "port/game/core/maps/avl_tree.h:3: includes port/game/world/frame/game_app.h: layer 1 (Foundation) "
            "includes layer 2 (The world)");
}

// An include in angle brackets counts when its path lies in the project, while <vector> is passed
// over. Files of port/app rank above all layers, so even layer 2 may not include them. Test
// sources are held to the same rule as the rest.
TEST_F(ConceptsTree, TheProgramsShellAndHeadersInAngleBracketsCountAsIncludes) {
  Write("port/game/core/memory/block_heap.h", "#pragma once\n#include <port/game/world/frame/game_app.h>\n");
  Write("port/game/core/maps/avl_tree_test.cpp", "#include <vector>\n#include \"port/app/orvendrake_app.h\"\n");
  Write("port/game/world/frame/game_app.h", "#pragma once\n#include \"port/app/tol_app.h\"\n");
  LayerReport r = CheckLayers(ReadLayerMap(ParseConceptsDoc(kTwoLayers)), GameFolders(root_), ReadGameSources(root_));
  // The messages come in path order, core/maps before core/memory, and not in the order in which
  // the files were written above.
  std::vector<std::string> expected = {
      "port/game/core/maps/avl_tree_test.cpp:2: includes port/app/orvendrake_app.h: layer 1 (Foundation) includes "
      "the program's shell",
      "port/game/core/memory/block_heap.h:2: includes port/game/world/frame/game_app.h: layer 1 (Foundation) includes "
      "layer 2 (The world)",
      "port/game/world/frame/game_app.h:2: includes port/app/tol_app.h: layer 2 (The world) includes the program's "
      "shell",
  };
  EXPECT_EQ(r.problems, expected);
  EXPECT_EQ(r.upwardIncludes, 3u);
}

TEST_F(ConceptsTree, FoldersOfOneLayerIncludeEachOtherWithoutACircle) {
  const char doc[] =
      "## 1. Foundation\n"
      "\n"
      "| folder | what it holds | start with |\n"
      "|---|---|---|\n"
      "| `core/a/` | a | |\n"
      "| `core/b/` | b | |\n"
      "| `core/c/` | c | |\n"
      "| `core/d/` | d | |\n";
  // Each pair in files is an including file and the file it includes, both relative to port/game.
  // circles holds the complete expected list, empty where the folders form no circle.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> circles;
  };
  const Case cases[] = {
      {"a chain has no circle",
       {{"core/a/a.h", "core/b/b.h"}, {"core/b/b.h", "core/c/c.h"}, {"core/c/c.h", "core/d/d.h"}},
       {}},
      {"two folders including each other",
       {{"core/a/a.h", "core/b/b.h"}, {"core/b/b.h", "core/a/a.h"}},
       {"layer 1 (Foundation): core/a/, core/b/ include each other in a circle (port/game/core/a/a.h:1 includes "
        "core/b/; port/game/core/b/b.h:1 includes core/a/)"}},
      {"a circle of three beside a folder outside it",
       {{"core/a/a.h", "core/b/b.h"},
        {"core/b/b.h", "core/c/c.h"},
        {"core/c/c.h", "core/a/a.h"},
        {"core/d/d.h", "core/a/a.h"}},
       {"layer 1 (Foundation): core/a/, core/b/, core/c/ include each other in a circle (port/game/core/a/a.h:1 "
        "includes core/b/; port/game/core/b/b.h:1 includes core/c/; port/game/core/c/c.h:1 includes core/a/)"}},
  };
  // The tree is built anew for each case, with a file in all four folders, so that no include of
  // an earlier case survives. In the last case core/d/ includes core/a/ but nothing includes
  // core/d/, so it is left out of the reported circle.
  for (const Case& c : cases) {
    fs::remove_all(root_);
    for (const char* f : {"core/a/a.h", "core/b/b.h", "core/c/c.h", "core/d/d.h"}) {
      std::string text = "#pragma once\n";
      for (const auto& [from, to] : c.files) {
        if (from == f) text = "#include \"port/game/" + to + "\"\n";
      }
      Write(std::string("port/game/") + f, text);
    }
    LayerReport r = CheckLayers(ReadLayerMap(ParseConceptsDoc(doc)), GameFolders(root_), ReadGameSources(root_));
    EXPECT_EQ(r.circles, c.circles) << c.what;
    // Includes within one layer are no upward includes, even when they form a circle; circles are
    // reported in a list of their own.
    EXPECT_EQ(r.upwardIncludes, 0u) << c.what;
  }
}

// Covers three mismatches between document and tree: a folder on disk that no row names, a row
// whose folder is not on disk, and a file lying directly in core/, one level too high to belong to
// a concept folder.
TEST_F(ConceptsTree, EveryFolderLiesInOneLayerAndEveryNamedFolderExists) {
  Write("port/game/core/memory/block_heap.h", "#pragma once\n");
  Write("port/game/world/frame/game_app.h", "#pragma once\n");
  // This folder is in no layer, so its include of another folder without a layer has nothing to be
  // compared with. The folder itself is reported once and the include adds no message.
  Write("port/game/net/session/session.h", "#pragma once\n#include \"port/game/sound/mix/mix.h\"\n");
  Write("port/game/core/loose.h", "#pragma once\n");
  LayerReport r = CheckLayers(ReadLayerMap(ParseConceptsDoc(kTwoLayers)), GameFolders(root_), ReadGameSources(root_));
  std::vector<std::string> expected = {
      "port/game/net/session/: in no layer of docs/concepts.md",
      "docs/concepts.md: `core/maps/` of layer 1 does not exist",
      "port/game/core/loose.h: lies in no concept folder",
  };
  EXPECT_EQ(r.problems, expected);
  EXPECT_EQ(r.upwardIncludes, 0u);
}

// The file avl_tree.h exists, so that citation holds, but it contains just "AvlTrees", and names
// must match as whole words. `GameApp::Run` is found part by part, and `orv-asm` is found in the
// CMakeLists.txt of tools/asm/, which is resolved from the root.
TEST_F(ConceptsTree, CitationsAreFoundInTheRowsFolders) {
  Write("port/game/core/memory/block_heap.h", "struct BlockHeap {};\n");
  Write("port/game/core/maps/avl_tree.h", "// no tree here: the name is only in a comment of AvlTrees\n");
  Write("port/game/world/frame/game_app.h", "struct GameApp { void Run(); };\n");
  Write("tools/asm/CMakeLists.txt", "orv_executable(orv-asm SOURCES main.cpp)\n");
  CitationReport r = CheckCitations(ParseConceptsDoc(kTwoLayers), root_);
  std::vector<std::string> expected = {
      "docs/concepts.md:8: `AvlTree` is not found in the row's folders",
  };
  EXPECT_EQ(r.problems, expected);
}

// Sorts citations into their kinds. `heap_links.h` has a file suffix, so it is searched as a file;
// `m.state = 3` has neither slash nor suffix and contains characters no name may have. The last
// row also holds two citations that pass: block_heap.* matches block_heap.h by its stem, and the
// hexadecimal number is skipped.
TEST_F(ConceptsTree, CitationsOfMissingFilesAndFoldersAndOfTextThatIsNoName) {
  const char doc[] =
      "## 1. Foundation\n"
      "\n"
      "| folder | what it holds | start with |\n"
      "|---|---|---|\n"
      "| `core/memory/` | the heaps | `BlockHeap` (`block_heap.h`), `heap_links.h` |\n"
      "| `core/gone/` | nothing | |\n"
      "| `core/memory/` | again | `m.state = 3`, `core/memory/block_heap.*`, `0x82443D48` |\n";
  Write("port/game/core/memory/block_heap.h", "struct BlockHeap {};\n");
  CitationReport r = CheckCitations(ParseConceptsDoc(doc), root_);
  std::vector<std::string> expected = {
      "docs/concepts.md:5: `heap_links.h` is not a file of the row's folders",
      "docs/concepts.md:6: `core/gone/` does not exist",
      "docs/concepts.md:7: `m.state = 3` is neither a name nor a path: cite one of them",
  };
  EXPECT_EQ(r.problems, expected);
}

TEST_F(ConceptsTree, ListItemsCiteFilesAndNamesOfTheFoldersTheyName) {
  const char doc[] =
      "## 1. Foundation\n"
      "\n"
      "| folder | what it holds | start with |\n"
      "|---|---|---|\n"
      "| `core/memory/` | the heaps | `BlockHeap` |\n"
      "\n"
      "- `BlockHeap` (`core/memory/`): its first fit in `block_heap.cpp`, its\n"
      "  free list in `free_list.cpp` and `FreeList`.\n"
      "- `Tree` (`core/gone/`): see `docs/none.md`.\n";
  Write("port/game/core/memory/block_heap.h", "struct BlockHeap {};\n");
  Write("port/game/core/memory/block_heap.cpp", "// BlockHeap's fit\n");
  ConceptsDoc parsed = ParseConceptsDoc(doc);
  LayerMap map = ReadLayerMap(parsed);
  // Folders named in list items are checked for existence but assigned no layer. That is why
  // `core/memory/` can appear in both the table and the item without counting as named twice.
  EXPECT_TRUE(map.errors.empty()) << "a list item's folders are in no layer";
  EXPECT_EQ(map.layerOf.size(), 1u);
  CitationReport r = CheckCitations(parsed, root_);
  // For each item the folders are checked before the other citations, so `core/gone/` comes ahead
  // of `Tree`, although the text names `Tree` first. A missing folder has no files to search, so
  // `Tree` is reported as well.
  std::vector<std::string> expected = {
      "docs/concepts.md:7: `free_list.cpp` is not a file of the row's folders",
      "docs/concepts.md:7: `FreeList` is not found in the row's folders",
      "docs/concepts.md:9: `core/gone/` does not exist",
      "docs/concepts.md:9: `Tree` is not found in the row's folders",
      "docs/concepts.md:9: `docs/none.md` is not a file of the row's folders",
  };
  EXPECT_EQ(r.problems, expected);
}

// Compares the links each target declares with the includes found in its sources. Both directions
// count: an include needs its link, and a link needs an include. The files are written once and
// shared by all cases, which differ just in the graph text.
TEST_F(ConceptsTree, TheLinkGraphMustFollowTheIncludes) {
  Write("port/game/core/memory/heap.h", "#pragma once\n");
  Write("port/game/core/memory/heap.cpp", "#include \"port/game/core/memory/heap.h\"\n");
  Write("port/game/core/maps/tree.h", "#pragma once\n#include \"port/game/core/memory/heap.h\"\n");
  Write("port/game/core/maps/tree.cpp", "#include \"port/game/core/maps/tree.h\"\n");
  Write("port/game/core/maps/tree_test.cpp", "#include \"port/game/core/maps/tree.h\"\n#include \"testing/t.h\"\n");
  // This file includes tree.h, which in turn includes heap.h. The include inside the library
  // header is the business of game_maps, so a frame library that links game_memory as well is told
  // that none of its files include it.
  Write("port/game/world/frame/app.cpp", "#include \"port/game/core/maps/tree.h\"\n");
  Write("testing/t.h", "#pragma once\n");
  // The tests' support beside a library is no part of it.
  Write("port/game/core/maps/tree_test_support.h",
        "#pragma once\n#include \"testing/t.h\"\n#include \"port/game/world/frame/app.h\"\n");
  // A program's own header below its folder, of no library.
  Write("tools/viewer/viewer_view.h", "#pragma once\n#include \"port/game/core/maps/tree.h\"\n");
  // The source's one include is the program's own header, which no library owns. The check follows
  // it and counts its includes as the program's, so the message points at viewer_view.h:2 and not
  // at this file.
  Write("tools/viewer/viewer.cpp", "#include \"tools/viewer/viewer_view.h\"\n");
  // A test of another folder built on that support.
  Write("port/game/world/frame/app_test.cpp", "#include \"port/game/core/maps/tree_test_support.h\"\n");
  // graph is appended to the two libraries in libs, and problems is the full list expected for the
  // combined text.
  struct Case {
    const char* what;
    const char* graph;
    std::vector<std::string> problems;
  };
  // The base of every graph. A target opens with its kind, name and folder, and the source, link,
  // dep and call lines after it belong to it until the next target. game_maps links game_memory
  // because tree.h includes heap.h, so these two targets add no problem of their own to any case.
  const char* libs =
      "library game_memory port/game/core/memory\nsource port/game/core/memory/heap.cpp\n"
      "library game_maps port/game/core/maps\nsource port/game/core/maps/tree.cpp\nlink game_memory\n";
  // A game library named by dep is treated as a link, both for satisfying an include and for being
  // unused, while fmt is left alone. A call line must name a known game library that the test does
  // not include: game_viewer and game_memory pass, game_nothing is unknown, and game_maps is
  // refused because tree_test.cpp includes it. ALL raises no complaint about unused libraries, but
  // a support target linked by a program is still reported as test code.
  const Case cases[] = {
      {"a graph that follows the code",
       "test game_maps_test port/game/core/maps\nsource port/game/core/maps/tree_test.cpp\nlink game_maps\n"
       "dep orv_testing\n"
       "library game_frame port/game/world/frame\nsource port/game/world/frame/app.cpp\nlink game_maps\n",
       {}},
      {"a link no file asks for",
       "library game_frame port/game/world/frame\nsource port/game/world/frame/app.cpp\nlink game_maps\n"
       "link game_memory\n",
       {"library game_frame: links game_memory, whose headers none of its files include"}},
      {"an include of a library not linked",
       "test game_maps_test port/game/core/maps\nsource port/game/core/maps/tree_test.cpp\n",
       {"test game_maps_test: includes a header of game_maps (port/game/core/maps/tree_test.cpp:1) but does not "
        "link it"}},
      {"a library taking test code",
       "library game_frame port/game/world/frame\nsource port/game/world/frame/app.cpp\nlink game_maps\n"
       "dep orv_testing\n",
       {"library game_frame: links test code: orv_testing"}},
      {"a test reaching a library by guest address names it apart",
       "library game_viewer port/game/world/viewer\n"
       "test game_maps_test port/game/core/maps\nsource port/game/core/maps/tree_test.cpp\nlink game_maps\n"
       "call game_viewer\ncall game_memory\ncall game_nothing\n",
       {"test game_maps_test: its guest call game_nothing is no game library"}},
      {"a guest call on a library the test includes",
       "test game_maps_test port/game/core/maps\nsource port/game/core/maps/tree_test.cpp\n"
       "call game_maps\n",
       {"test game_maps_test: includes a header of game_maps (port/game/core/maps/tree_test.cpp:1) but does not "
        "link it",
        "test game_maps_test: names game_maps among its guest calls, but includes it "
        "(port/game/core/maps/tree_test.cpp:1)"}},
      {"a game library named among the other libraries is linked",
       "test game_maps_test port/game/core/maps\nsource port/game/core/maps/tree_test.cpp\ndep game_maps\n",
       {}},
      {"a game library named among the other libraries and never included",
       "library game_frame port/game/world/frame\nsource port/game/world/frame/app.cpp\nlink game_maps\n"
       "dep game_memory\ndep fmt\n",
       {"library game_frame: links game_memory, whose headers none of its files include"}},
      {"a program's own header asks for what it includes",
       "program orv-viewer tools/viewer\nsource tools/viewer/viewer.cpp\n",
       {"program orv-viewer: includes a header of game_maps (tools/viewer/viewer_view.h:2) but does not link it"}},
      {"a program's own header satisfied",
       "program orv-viewer tools/viewer\nsource tools/viewer/viewer.cpp\nlink game_maps\n",
       {}},
      {"a test built on another folder's test support asks for what that includes",
       "library game_frame port/game/world/frame\nsource port/game/world/frame/app.cpp\nlink game_maps\n"
       "test game_frame_test port/game/world/frame\nsource port/game/world/frame/app_test.cpp\nlink game_maps\n",
       {"test game_frame_test: includes a header of game_frame (port/game/core/maps/tree_test_support.h:3) but does "
        "not link it"}},
      {"a whole run links everything, but no test code",
       "support game_testing_x testing\n"
       "program orvendrake port/app\nlink ALL\nlink game_testing_x\n",
       {"program orvendrake: links game_testing_x, whose headers none of its files include",
        "program orvendrake: links test code: game_testing_x"}},
  };
  for (const Case& c : cases) {
    LinkGraph g = ParseLinkGraph(std::string(libs) + c.graph);
    // A graph that does not parse ends the whole test here, since comparing the problems of a
    // half-read graph would only mislead.
    ASSERT_TRUE(g.errors.empty()) << c.what;
    // Only the graph is passed as text; the includes are read from the files below root_, which is
    // why the sources named in the graphs are written first.
    LinkReport r = CheckLinkGraph(g, root_);
    EXPECT_EQ(r.problems, c.problems) << c.what;
  }
}

// Of five lines two are includes in quotes. Spaces before and after the '#' are accepted and a
// trailing comment is ignored, while "#include" inside a comment or a string literal does not
// count because the line does not begin with it.
TEST(SourceTreeTest, QuotedIncludesTakeOnlyIncludeLinesInQuotes) {
  const char text[] =
      "#include <vector>\n"
      "#include \"port/game/core/memory/heap.h\"\n"
      "  #  include \"kit/core/memory.h\"  // with a comment\n"
      "// #include is not at the start\n"
      "const char* s = \"#include \\\"x.h\\\"\";\n";
  std::vector<Include> incs = QuotedIncludes(text);
  ASSERT_EQ(incs.size(), 2u);
  EXPECT_EQ(incs[0].path, "port/game/core/memory/heap.h");
  EXPECT_EQ(incs[0].line, 2);
  EXPECT_EQ(incs[1].path, "kit/core/memory.h");
  EXPECT_EQ(GameFolderOf("port/game/core/memory/heap.h"), "core/memory");
  // A concept folder is two levels below port/game, such as core/memory. A file directly in core/
  // has none and gives an empty string, as does a path outside port/game.
  EXPECT_EQ(GameFolderOf("port/game/core/heap.h"), "");
  EXPECT_EQ(GameFolderOf("kit/core/memory.h"), "");
}

}  // namespace
}  // namespace orv::concepts

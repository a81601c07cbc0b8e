// The whole chain on the real program: orv-make-title writes the synthetic
// title, the program boots it headless, runs exactly the frames the
// start-up script counts and ends with main's answer as its exit code.
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "port/game/system/services/startup.h"
#include "tools/title/front_end.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::kFaultMarks;
using orv::title::testing::RunCommand;

struct Step {
  const char* what;
  std::string log_text;
};

// In the order the run takes them.
const Step kSteps[] = {
    {"the runtime loads the image", "Loaded game:\\default.xex"},
    {"the run time's start-up runs the initialiser table and calls main", "Static initialisation done"},
    {"the system object starts", "System start-up done"},
    {"GameApp::Init spawns the start-up script from the files it loaded", "Script instance 0 runs module"},
    // The front end is spawned by the start-up script and waits for its
    // bundle within its first run, which GameApp::Init gives it.
    {"the front end loads its bundle and activates its layout",
     fmt::format("UI layout {:08X} activated", orv::title::front_end::kLayoutId)},
    {"GameApp::Init ends", "Game initialised"},
    {"the frame loop runs frames until the script asks to end", "A script asks the game to end on frame"},
    {"GameApp::Run returns and main ends", "main answered 0"},
    {"the host sees the guest main thread end", "Execution complete"},
};

// The draws the graphics runtime counts in a front-end frame of the
// program: the frame renderer's nine screen rectangles (the depth restores,
// the downsamples and the composite), the footer's bar and the logo's quad,
// and the prompt's glyphs while its key track shows them (the prompt
// blinks, and the frame a run ends on falls where it falls).
constexpr unsigned long kFrontEndFrameDrawsLeast = 11;
constexpr unsigned long kFrontEndFrameDrawsMost = 12;

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("end_to_end_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes the title for `frames` frames and runs it at debug level, with
  // `environment` (NAME=value words) set for the program.
  std::string Run(unsigned frames, const std::string& flags, int* status, const std::string& environment = {}) {
    std::string made = RunCommand(std::string(ORV_MAKE_TITLE) + " --output " + (root_ / "game").string() +
                                      " --quit-after-frames " + std::to_string(frames) + " 2>&1",
                                  status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << made;
    // A hang must fail the test, not the CI run.
    std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + environment + " timeout 300 " +
                          std::string(ORVENDRAKE_BINARY) + " --game_data_root=" + (root_ / "game").string() +
                          " --user_data_root=" + (root_ / "user").string() + " --log_level=debug " + flags + " 2>&1";
    return RunCommand(command, status);
  }

  // The steps in order, the frame the game ended on, exit code 0 and no
  // fault line but, when given, the one expected line (exactly once).
  void ExpectCleanRun(const std::string& log, int status, unsigned frames, const std::string& expected_fault = {}) {
    size_t at = 0;
    for (const Step& step : kSteps) {
      size_t found = log.find(step.log_text, at);
      ASSERT_NE(found, std::string::npos) << "missing step: " << step.what << " (\"" << step.log_text << "\")\n" << log;
      at = found;
    }
    std::smatch ended;
    ASSERT_TRUE(std::regex_search(log, ended, std::regex("end on frame ([0-9]+)"))) << log;
    EXPECT_EQ(std::stoul(ended[1]), frames) << "the game ends on the frame the script counted to";
    ASSERT_TRUE(WIFEXITED(status)) << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    size_t expected_seen = 0;
    for (const char* mark : kFaultMarks) {
      for (size_t found = log.find(mark); found != std::string::npos; found = log.find(mark, found + 1)) {
        size_t line = log.rfind('\n', found);
        line = line == std::string::npos ? 0 : line + 1;
        const std::string text = log.substr(line, log.find('\n', found) - line);
        if (!expected_fault.empty() && text.find(expected_fault) != std::string::npos) {
          ++expected_seen;
          continue;
        }
        ADD_FAILURE() << "a fault on the way: " << text;
        break;
      }
    }
    if (!expected_fault.empty()) {
      EXPECT_EQ(expected_seen, 1u) << "expected once: " << expected_fault << "\n" << log;
    }
  }

  std::filesystem::path root_;
};

// Under the "gl" GPU system on SDL's offscreen driver (no display) the
// frames are drawn on the host GPU through the window's shared context, and
// the program ends as cleanly as with "sdl", its end-of-run line saying how
// many draws of the last frame the host skipped: regression, its end let go of
// a render context through a GPU system already gone and crashed.
TEST_F(EndToEndTest, UnderTheGlSystemOffScreenTheFramesAreDrawnOnTheHostAndTheProgramEndsCleanly) {
  int status = 0;
  std::string log = Run(20, "--gpu_plugin=gl", &status, "SDL_VIDEODRIVER=offscreen");
  if (log.find("Presenting through OpenGL 4.5 core") == std::string::npos) {
    const std::string why = "no OpenGL 4.5 core context under SDL's offscreen driver";
    if (std::getenv("CI") != nullptr) FAIL() << why << "\n" << log;
    GTEST_SKIP() << why;
  }
  ExpectCleanRun(log, status, 20);
  std::smatch drawn;
  ASSERT_TRUE(std::regex_search(log, drawn, std::regex("Host GPU after 1 frames: ([0-9]+) draws"))) << log;
  EXPECT_GT(std::stoul(drawn[1]), 0u) << "the first frame drew nothing on the host";
  std::smatch ends;
  ASSERT_TRUE(std::regex_search(log, ends,
                                std::regex("([0-9]+) draws in the last frame \\(([0-9]+) skipped on the host GPU\\)")))
      << "missing step: the run's counts at its end\n"
      << log;
  EXPECT_GT(std::stoul(ends[1]), 0u);
  EXPECT_EQ(std::stoul(ends[2]), 0u) << "the title's last frame skipped draws on the host";
  EXPECT_NE(log.find("not carried out on the host GPU: nothing"), std::string::npos)
      << "the run's end names what the host GPU did not carry out\n"
      << log;
}

// An idle front end under "gl" at the display's pace: the window's counts
// of live host textures, render targets and buffers at 3 and 9 seconds of
// the game's frames are the same, and its resident size grows by no more
// than a few pages of the heap.
TEST_F(EndToEndTest, UnderTheGlSystemAnIdleRunKeepsItsHostObjectsAndMemoryFlat) {
  int status = 0;
  // Ten seconds of frames at sixty a second, and more where the software
  // rasterizer draws them slower.
  std::string log = Run(660, "--gpu_plugin=gl", &status, "SDL_VIDEODRIVER=offscreen");
  if (log.find("Presenting through OpenGL 4.5 core") == std::string::npos) {
    const std::string why = "no OpenGL 4.5 core context under SDL's offscreen driver";
    if (std::getenv("CI") != nullptr) FAIL() << why << "\n" << log;
    GTEST_SKIP() << why;
  }
  ExpectCleanRun(log, status, 660);
  const std::regex figures("After ([39]) s of the game's frames: (.*) live; resident memory ([0-9]+) KiB");
  std::map<std::string, std::pair<std::string, long>> at;
  for (std::sregex_iterator it(log.begin(), log.end(), figures), end; it != end; ++it) {
    at.emplace((*it)[1], std::pair{(*it)[2].str(), std::stol((*it)[3])});
  }
  ASSERT_EQ(at.size(), 2u) << "the window did not report its live objects at 3 s and 9 s\n" << log;
  EXPECT_EQ(at["3"].first, at["9"].first) << "live host objects at 3 s and at 9 s";
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed blocks back from reuse, so under it
  // the resident size grows with every block the run frees.
  EXPECT_LE(at["9"].second - at["3"].second, 4096)
      << "resident memory grew from " << at["3"].second << " KiB to " << at["9"].second << " KiB";
#endif
}

// Where "gl" cannot get its context (here the request asks for a version
// no driver gives), the program says so in its one warning line, starts
// "sdl" and runs the title to its end as cleanly as with "sdl" asked for.
TEST_F(EndToEndTest, AGlSystemWithoutItsContextFallsBackToSdlAndRunsTheTitleToItsEnd) {
  int status = 0;
  const std::string log = Run(20, "--gpu_plugin=gl", &status, "SDL_VIDEODRIVER=offscreen TOL_GL_REQUEST_VERSION=9.9");
  ExpectCleanRun(log, status, 20, "GPU system 'gl' cannot start (no OpenGL 4.5 core context: asking for 9.9 core");
  EXPECT_NE(log.find("starting 'sdl' instead"), std::string::npos) << log;
  EXPECT_EQ(log.find("Presenting through OpenGL 4.5 core"), std::string::npos) << log;
}

TEST_F(EndToEndTest, TwentyPacedFramesEndOnFrameTwenty) {
  int status = 0;
  std::string log = Run(20, "", &status);
  ExpectCleanRun(log, status, 20);
}

// At trace level the run lists the image's initialisers as the start-up
// calls them, in the table's ascending order before main, and the
// destructors after main, the later registration first.
TEST_F(EndToEndTest, TheTraceListsTheInitialisersBeforeMainAndTheDestructorsAfterIt) {
  int status = 0;
  std::string log = Run(20, "--log_level=trace", &status);
  ExpectCleanRun(log, status, 20);
  const size_t main_starts = log.find("Static initialisation done");
  const size_t main_ends = log.find("main answered 0");
  ASSERT_NE(main_starts, std::string::npos);
  ASSERT_NE(main_ends, std::string::npos);
  auto listed = [&](const char* what, size_t from, size_t to) {
    std::vector<unsigned long> addresses;
    const std::regex line(std::string(what) + " ([0-9A-F]{8})");
    const std::string part = log.substr(from, to - from);
    for (std::sregex_iterator it(part.begin(), part.end(), line), end; it != end; ++it) {
      addresses.push_back(std::stoul((*it)[1], nullptr, 16));
    }
    return addresses;
  };
  const std::vector<unsigned long> initialisers = listed("Initialiser", 0, main_starts);
  ASSERT_FALSE(initialisers.empty()) << log;
  EXPECT_TRUE(std::is_sorted(initialisers.begin(), initialisers.end()));
  EXPECT_EQ(std::adjacent_find(initialisers.begin(), initialisers.end()), initialisers.end()) << "each once";
  for (unsigned long expected : {0x824DEFB8ul, 0x824E0550ul, 0x824E1708ul, 0x824E2110ul}) {
    EXPECT_NE(std::find(initialisers.begin(), initialisers.end(), expected), initialisers.end())
        << std::hex << expected;
  }
  EXPECT_TRUE(listed("Initialiser", main_starts, log.size()).empty()) << "none after main starts";

  const std::vector<unsigned long> destructors = listed("Destructor", main_ends, log.size());
  ASSERT_FALSE(destructors.empty()) << log;
  EXPECT_TRUE(listed("Destructor", 0, main_ends).empty()) << "none before main ends";
  // The model type registers its destructor before the list type does.
  auto at = [&](unsigned long address) { return std::find(destructors.begin(), destructors.end(), address); };
  ASSERT_NE(at(0x824E2810), destructors.end());
  ASSERT_NE(at(0x824E27A8), destructors.end());
  EXPECT_LT(at(0x824E2810), at(0x824E27A8));
}

TEST_F(EndToEndTest, SixHundredFramesEndOnFrameSixHundred) {
  int status = 0;
  std::string log = Run(600, "--present_pacing=false", &status);
  ExpectCleanRun(log, status, 600);
}

TEST_F(EndToEndTest, ResidentMemoryStaysFlatOverALongRun) {
  int status = 0;
  // Under the address sanitizer, freed memory waits in its quarantine and
  // the resident size grows without a leak; with no quarantine it measures
  // what the program holds. Other builds ignore the setting.
  std::string log = Run(3000, "--present_pacing=false", &status, "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\"");
  ExpectCleanRun(log, status, 3000);
  auto resident = [&](const char* frames) -> long {
    std::smatch m;
    if (!std::regex_search(log, m,
                           std::regex(std::string("Resident memory after ") + frames + " frames: ([0-9]+) KiB"))) {
      ADD_FAILURE() << "no resident size logged at frame " << frames << "\n" << log;
      return -1;
    }
    return std::stol(m[1]);
  };
  long early = resident("300");
  long late = resident("3000");
  EXPECT_LE(late - early, 4096) << "resident memory grew from " << early << " KiB to " << late << " KiB";
}

// The counts every run ends with, checked on a run that stays in the front
// end until its frame limit: the frames it was told to run, the instances
// the title's scripts make, the draws the graphics runtime counted in the
// last frame (the front end's) and a resident size within the title's
// budget.
TEST_F(EndToEndTest, TheIdleFrontEndEndsWithTheCountsTheTitleDescribes) {
  constexpr unsigned kFrames = 120;
  // The real program with the whole guest image mapped: well below this.
  // The address sanitizer's shadow memory and freed-block quarantine come
  // on top.
#if defined(__SANITIZE_ADDRESS__)
  constexpr unsigned long kResidentBudgetKiB = 2 * 512 * 1024;
#else
  constexpr unsigned long kResidentBudgetKiB = 512 * 1024;
#endif
  int status = 0;
  std::string log = Run(kFrames, "--pad_script=idle", &status);
  ExpectCleanRun(log, status, kFrames);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m,
                                std::regex("Run ends after ([0-9]+) frames: ([0-9]+) script instances live, ([0-9]+) "
                                           "draws in the last frame \\(no host GPU\\), ([0-9]+) KiB resident")))
      << "missing step: the run's counts at its end\n"
      << log;
  EXPECT_LT(m.position(0), static_cast<long>(log.find("main answered 0"))) << "counted before main ends";
  EXPECT_EQ(std::stoul(m[1]), kFrames) << "frames";
  EXPECT_EQ(std::stoul(m[2]), orv::title::kLiveInstances) << "live script instances";
  EXPECT_GE(std::stoul(m[3]), kFrontEndFrameDrawsLeast) << "draws in the last frame";
  EXPECT_LE(std::stoul(m[3]), kFrontEndFrameDrawsMost) << "draws in the last frame";
  // The start-up shader set's two cache files were added whole on the
  // shader worker.
  for (bool pixel : {true, false}) {
    const std::string added =
        fmt::format("Shader cache file '{}': {} {} shaders added", orv::title::StartupShaderFileName(pixel),
                    orv::title::kStartupShaderRecords, pixel ? "pixel" : "vertex");
    EXPECT_NE(log.find(added), std::string::npos) << "missing: " << added;
  }
  // Every voice and streamed sound of the game's size table is named apart
  // and registers.
  const std::string sound =
      fmt::format("Sound framework set up: {} voices, {} streamed sounds", kSoundSizeTable[3], kSoundSizeTable[4]);
  EXPECT_NE(log.find(sound), std::string::npos) << "missing: " << sound;
  EXPECT_GT(std::stoul(m[4]), 0ul) << "resident memory";
  EXPECT_LT(std::stoul(m[4]), kResidentBudgetKiB) << "resident memory";
  std::smatch registry;
  ASSERT_TRUE(std::regex_search(log, registry, std::regex("sound registry ([0-9A-F]{8})"))) << log;
  EXPECT_NE(std::stoul(registry[1], nullptr, 16), 0ul) << "the sound service is the registry to the end";
}

// An audio output that refuses its voice fails the sound start-up: the
// registry word stays 0, every sound call answers 1, and the title still
// runs all its frames with its scripts and its front end as usual.
TEST_F(EndToEndTest, AFailedSoundStartUpLeavesTheTitleRunningItsFramesSilently) {
  constexpr unsigned kFrames = 120;
  int status = 0;
  std::string log = Run(kFrames, "--pad_script=idle --audio_output_fails=true", &status);
  ExpectCleanRun(log, status, kFrames, "The sound system did not start; the game runs silent");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m,
                                std::regex("Run ends after ([0-9]+) frames: ([0-9]+) script instances live, ([0-9]+) "
                                           "draws in the last frame \\(no host GPU\\), [0-9]+ KiB resident, sound "
                                           "registry ([0-9A-F]{8})")))
      << "missing step: the run's counts at its end\n"
      << log;
  EXPECT_EQ(std::stoul(m[1]), kFrames) << "frames";
  EXPECT_EQ(std::stoul(m[2]), orv::title::kLiveInstances) << "live script instances";
  EXPECT_GE(std::stoul(m[3]), kFrontEndFrameDrawsLeast) << "draws in the last frame";
  EXPECT_LE(std::stoul(m[3]), kFrontEndFrameDrawsMost) << "draws in the last frame";
  EXPECT_EQ(m[4], "00000000") << "no sound registry";
  EXPECT_EQ(log.find("Sound framework set up"), std::string::npos) << "no framework was set up";
}

// The front end reads pad 0 through the input manager in every step; the
// scripted pad holds Start over a few readings, or never presses it. The
// runs are paced: unpaced, the loop takes too few fixed steps for the pads
// to be read.
TEST_F(EndToEndTest, StartOnThePadAsksForTheMatchAndAnIdlePadNever) {
  const std::string request = fmt::format("Mode {:08X} requested", orv::title::front_end::kMatchMode);
  const struct {
    const char* what;
    const char* pad_script;
    bool requests;
  } kCases[] = {
      {"Start held from the 30th reading", "start@30-40", true},
      {"a pad that never presses Start", "idle", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    std::string log = Run(120, std::string("--pad_script=") + c.pad_script, &status);
    ExpectCleanRun(log, status, 120);
    const size_t found = log.find(request);
    if (c.requests) {
      ASSERT_NE(found, std::string::npos) << "missing step: the front end asks for the match on Start\n" << log;
      EXPECT_EQ(log.find(request, found + 1), std::string::npos) << "asked for once";
      EXPECT_LT(found, log.find("A script asks the game to end")) << "before the frame limit";
    } else {
      EXPECT_EQ(found, std::string::npos) << "the front end stays until the frame limit";
    }
  }
}

// The match after the front end's request: Start asks for it (and, held,
// readies it), the confirm button lets it go, the time limit gives its
// result and Start finishes it; the finished match hands back to the front
// end, which ends the title before the frame limit. A pad that never presses
// Start leaves the title in the front end until the limit.
TEST_F(EndToEndTest, AStartedMatchPlaysItsPhasesAndHandsBackToTheFrontEndWhichEndsTheTitle) {
  namespace mt = orv::title::match;
  const char* const kPhaseSteps[] = {
      "the attached match is reset to waiting", "held Start readies it",         "the opened overlay lets it go",
      "the confirm button starts play",         "the time limit gives a result", "Start finishes it",
  };
  static_assert(std::size(kPhaseSteps) + 1 == std::size(mt::kPhases));
  // The run the title is described by: made for 3000 frames, the pad
  // script driving it; the front end ends it long before.
  constexpr unsigned kMadeFrames = 3000;
  int status = 0;
  std::string log = Run(kMadeFrames, std::string("--pad_script=") + mt::kPadScript, &status);
  std::vector<Step> steps(std::begin(kSteps), std::end(kSteps));
  const auto before_end = std::find_if(steps.begin(), steps.end(), [](const Step& step) {
    return step.log_text == "A script asks the game to end on frame";
  });
  std::vector<Step> match_steps = {{"the front end asks for the match on Start",
                                    fmt::format("Mode {:08X} requested", orv::title::front_end::kMatchMode)}};
  for (size_t i = 0; i < std::size(kPhaseSteps); ++i) {
    match_steps.push_back({kPhaseSteps[i], fmt::format("Match phase {} -> {}", mt::kPhases[i], mt::kPhases[i + 1])});
  }
  steps.insert(before_end, match_steps.begin(), match_steps.end());
  size_t at = 0;
  for (const Step& step : steps) {
    const size_t found = log.find(step.log_text, at);
    ASSERT_NE(found, std::string::npos) << "missing step: " << step.what << " (\"" << step.log_text << "\")\n" << log;
    at = found;
  }
  std::smatch ended;
  ASSERT_TRUE(std::regex_search(log, ended, std::regex("end on frame ([0-9]+)"))) << log;
  EXPECT_LT(std::stoul(ended[1]), mt::kFrameLimit) << "the front end ends the title, well before the frame limit";
  // What the match came to, read from the game's memory as it handed back:
  // its result, the players' wins and its node set given back.
  std::smatch outcome;
  ASSERT_TRUE(std::regex_search(log, outcome,
                                std::regex("Match handed back: result flag ([0-9]+), wins ([0-9]+) and ([0-9]+), node "
                                           "set ([a-z]+)")))
      << "missing step: the match's outcome at the hand-back\n"
      << log;
  EXPECT_EQ(std::stoul(outcome[1]), mt::kResultFlag) << "the second side won";
  EXPECT_EQ(std::stol(outcome[2]), mt::kWinsAfter[0]) << "player 0's wins";
  EXPECT_EQ(std::stol(outcome[3]), mt::kWinsAfter[1]) << "player 1's wins";
  EXPECT_EQ(outcome[4], "released") << "the node set is given back";
  // The front end draws again after the hand-back: the last frame's draws
  // are its own.
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(log, counts,
                                std::regex("Run ends after ([0-9]+) frames: ([0-9]+) script instances live, ([0-9]+) "
                                           "draws in the last frame")))
      << "missing step: the run's counts at its end\n"
      << log;
  EXPECT_EQ(std::stoul(counts[1]), std::stoul(ended[1])) << "frames";
  EXPECT_GE(std::stoul(counts[3]), kFrontEndFrameDrawsLeast) << "the front end's draws";
  EXPECT_LE(std::stoul(counts[3]), kFrontEndFrameDrawsMost) << "the front end's draws";
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  for (const char* mark : kFaultMarks) {
    EXPECT_EQ(log.find(mark), std::string::npos) << "a fault on the way (" << mark << ")\n" << log;
  }

  // Idle, paced, for nine seconds: the resident size stays flat from the
  // third second (frame 180) to the end.
  log = Run(mt::kFrameLimit, "--pad_script=idle", &status);
  ExpectCleanRun(log, status, mt::kFrameLimit);
  EXPECT_EQ(log.find("Match phase"), std::string::npos) << "an idle pad never enters the match\n" << log;
  std::smatch early;
  std::smatch late;
  ASSERT_TRUE(std::regex_search(log, early, std::regex("Resident memory after 180 frames: ([0-9]+) KiB"))) << log;
  ASSERT_TRUE(
      std::regex_search(log, late, std::regex("draws in the last frame \\(no host GPU\\), ([0-9]+) KiB resident")))
      << log;
  EXPECT_LE(std::stol(late[1]) - std::stol(early[1]), 4096)
      << "resident memory grew from " << early[1] << " KiB at the third second to " << late[1] << " KiB at the ninth";
}

}  // namespace

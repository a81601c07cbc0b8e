// The debug report viewer over report sources of a test class, a scripted
// controller in the system object's input manager and a frame object whose
// present operation plays the script one frame at a time; and the report
// file it writes, against its golden text.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kit/system/video_mode.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/queries/report_list.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/frame_extras/checkpoint_ring.h"
#include "port/game/render/frame_extras/debug_report_viewer.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
namespace ch = report_viewer_channel;

// The held bit alone stands for an input that went down in an earlier frame. kPressed is this bit
// plus 0x10, so a check for held inputs accepts a fresh press too, while a check for fresh presses
// passes over kHeld.
constexpr u8 kHeld = 0x01;
constexpr u8 kPressed = 0x11;  // newly pressed inputs are held as well

// A report source of the test: the list entry, then its figures, its
// detail lines and how often it was refreshed.
struct TestSource {
  // Must stay the first field: the list links the block by its address as a ReportSource, and the
  // operations receive that same address as a TestSource.
  ReportSource base;
  be<u32> used;
  be<u32> free;
  be<u32> lineCount;
  be<u32> refreshes;
  be<u32> line;  // a text
};

// Fills words 0 to 2 only; words 3 to 5 keep what the caller had in them. Word 2 is not a headline
// figure.
void Summary(TestSource* s, ReportSummary* out) {
  out->words[0] = s->used;
  out->words[1] = s->free;
  out->words[2] = 0xAAAA;
}
// Sends lineCount copies of one line and then one pool through the context's two operations. With
// lineCount 0 the pool still goes out, so a source without lines is a usable case.
void Details(TestSource* s, u32 context) {
  // The operations take guest addresses, so both records live in a guest stack frame and not in
  // host locals. The PoolSummary starts right behind the BlockReport, which is why the frame is
  // the sum of the two sizes.
  GuestStackFrame frame(sizeof(BlockReport) + sizeof(PoolSummary));
  auto* report = frame.as<BlockReport>();
  *report = BlockReport{};
  report->text = s->line;
  for (u32 i = 0; i < s->lineCount; ++i) {
    GuestVirtualCall(context, report_context_slot::kLine, frame.address());
  }
  auto* pool = Translate<PoolSummary>(frame.address() + sizeof(BlockReport));
  pool->blockSize = 16;
  pool->totalBlocks = 8;
  pool->freeBlocks = 3;
  GuestVirtualCall(context, report_context_slot::kPool, frame.address() + sizeof(BlockReport));
}
void Refresh(TestSource* s) { s->refreshes = s->refreshes + 1; }
// Fills the table entries the tests give no behaviour to, so that a call through one of them
// answers 0 and does not go to an unset address.
u32 Unused() { return 0; }

// What the frame object's present operation does: the test's step.
std::function<void()>& OnPresent() {
  // Present is bound as a plain function and can't reach the fixture, so the step, the count and
  // the quit answer are function statics. They outlive a test, and SetUp has to reset them.
  static std::function<void()> f;
  return f;
}
u32& Presents() {
  static u32 n = 0;
  return n;
}
void Present(u32) {
  // Counted before the step runs and also when no step is set, so the tests can count frames
  // without a script.
  ++Presents();
  if (OnPresent()) {
    OnPresent()();
  }
}
u8& QuitAnswer() {
  static u8 q = 0;
  return q;
}
u32 QuitTest(u32) { return QuitAnswer(); }

class DebugReportViewerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    OnPresent() = nullptr;
    Presents() = 0;
    QuitAnswer() = 0;
    const u32 unused = ImageBuilder::Bind(GuestEntry<&Unused>, "Unused");
    // The operations sit at word indexes 3, 4 and 5, which are the byte offsets 12, 16 and 20 of
    // report_source_slot. A change to those offsets has to be made here as well.
    source_table_ = image_.Words({unused, unused, unused, ImageBuilder::Bind(GuestEntry<&Summary>, "Summary"),
                                  ImageBuilder::Bind(GuestEntry<&Details>, "Details"),
                                  ImageBuilder::Bind(GuestEntry<&Refresh>, "Refresh")});
    // The inner call builds the class table and the outer one an object of a single word pointing
    // at it. Present is entry 1 because Run presents through the second operation.
    frame_ = image_.Words({image_.Words({unused, ImageBuilder::Bind(GuestEntry<&Present>, "Present")})});

    // The system object: its quit test, and an input manager whose primary
    // controller is slot 2.
    std::vector<u32> slots(system_slot::kCount, unused);
    // The slot constant is a byte offset, so it is divided by 4 to index the vector of words.
    slots[system_slot::kQuitTest / 4] = ImageBuilder::Bind(GuestEntry<&QuitTest>, "QuitTest");
    const u32 system = AllocateZeroed(kSystemServicesBaseSize);
    const u32 table = AllocateZeroed(4 * system_slot::kCount);
    for (u32 i = 0; i < slots.size(); ++i) {
      Store<u32>(table + 4 * i, slots[i]);
    }
    Translate<SystemServicesBase>(system)->classTable = table;
    SystemServicesInstance() = system;
    const u32 manager = AllocateZeroed(kInputManagerSize);
    pad_ = Translate<InputController>(AllocateZeroed(sizeof(InputController)));
    InputManager& m = *Translate<InputManager>(manager);
    // The controller goes into slot 2 and not slot 0, so code that reads the first slot without
    // looking at primaryController would see no input.
    m.controllers[2] = pad_->address();
    m.hasPrimary = 1;
    m.primaryController = 2;
    Translate<SystemServicesBase>(system)->inputManager = manager;
    // Starts the numbering again for each test; the expectations on report0000.txt and on the
    // counter rely on it.
    InitReportFileNumbering();
  }
  void TearDown() override {
    // The step can hold references to locals of the test body, which are gone by now.
    OnPresent() = nullptr;
    roots_.reset();
    GuestTest::TearDown();
  }

  // Returns a guest address, which callers pass to Translate. The zero fill lets them set only the
  // fields they care about: a source's link and refresh count, for example, start at 0 this way.
  u32 AllocateZeroed(u32 size) {
    const u32 block = AllocatorA().Allocate(size, 0);
    tol::memory::Fill(block, 0, size);
    return block;
  }
  // Sources are appended at the end, so the order of the calls gives the index the viewer selects
  // by: the first one added is 0. The returned reference points into guest memory, so a test can
  // read refreshes through it after a run.
  TestSource& AddSource(const char* name, const char* kind, u32 used, u32 free, u32 lines = 1) {
    const u32 block = AllocateZeroed(sizeof(TestSource));
    TestSource& s = *Translate<TestSource>(block);
    s.base.classTable = source_table_;
    s.base.name = image_.Text(name);
    s.base.secondText = image_.Text(kind);
    s.used = used;
    s.free = free;
    s.lineCount = lines;
    s.line = image_.Text(std::string(name) + " block");
    ReportList::Append(block);
    return s;
  }
  // Replaces the whole input state: channels not listed are released. The state then stays until
  // the next call, so a press that isn't replaced counts as a fresh press again in the following
  // frame.
  void Press(const std::vector<std::pair<u32, u8>>& inputs) {
    for (auto& row : pad_->buttonFlags[0]) {
      row = 0;
    }
    for (const auto& [channel, flags] : inputs) {
      pad_->buttonFlags[0][channel] = flags;
    }
  }
  // Reads the file from the host folder behind the viewer's report directory; number 7 gives
  // report0007.txt. A file that can't be opened reads as an empty string, which the tests use to
  // tell that none was written.
  std::string Report(u32 number) {
    char name[32];
    std::snprintf(name, sizeof(name), "report%04u.txt", number);
    std::ifstream in(roots_->user() / "reports" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 source_table_ = 0;
  u32 frame_ = 0;
  InputController* pad_ = nullptr;
};

// The frames run in order on one viewer state, so each row's expectations build on the rows before
// it. Inserting or moving a row changes the selection, offset and timer expected further down.
TEST_F(DebugReportViewerTest, InputScrollsPagesWritesAndTogglesOneThingAFrame) {
  AddSource("a", "k", 1, 2);
  AddSource("b", "k", 1, 2);
  AddSource("c", "k", 1, 2);
  auto* context = Translate<ReportScreenContext>(AllocateZeroed(sizeof(ReportScreenContext)));
  u8 exit = 0;
  u8 write = 0;
  u8 detail = 0;
  ReportViewerState& v = ReportViewer();
  struct Frame {
    const char* what;
    std::vector<std::pair<u32, u8>> inputs;
    s32 lines;  // left by the source's drawing
    u32 selected;
    s32 offset;
    s32 timer;
    u8 exit;
    u8 write;
    u8 detail;
  };
  // A fresh scroll moves one line and sets the timer to 10. Held frames count it down 9, 8 and so
  // on to 1; the tenth brings it to 0, moves a line and reloads it with 2, hence a move every
  // second frame. With the page button and lines at -20, the step is 20 - 3 = 17, taking offset 2
  // to 19 and the timer to 30. Frames without a scroll input leave the timer alone, so it stays at
  // 29 while paging.
  const std::vector<Frame> frames = {
      {"scrolling up at 0 stays at 0", {{ch::kScrollUp, kPressed}}, 0, 0, 0, 10, 0, 0, 0},
      {"scroll down: one line at once", {{ch::kScrollDown, kPressed}}, 0, 0, 1, 10, 0, 0, 0},
      {"held: nothing for 9 frames", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 9, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 8, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 7, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 6, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 5, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 4, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 3, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 2, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 1, 1, 0, 0, 0},
      {"the tenth held frame moves", {{ch::kScrollDown, kHeld}}, 0, 0, 2, 2, 0, 0, 0},
      {"then every second frame", {{ch::kScrollDown, kHeld}}, 0, 0, 2, 1, 0, 0, 0},
      {"", {{ch::kScrollDown, kHeld}}, 0, 0, 3, 2, 0, 0, 0},
      {"scroll up moves back", {{ch::kScrollUp, kPressed}}, 0, 0, 2, 10, 0, 0, 0},
      {"with the page button the step is -L - 3",
       {{ch::kScrollDown, kPressed}, {ch::kPage, kHeld}},
       -20,
       0,
       19,
       30,
       0,
       0,
       0},
      {"and held it repeats after 30", {{ch::kScrollDown, kHeld}, {ch::kPage, kHeld}}, -20, 0, 19, 29, 0, 0, 0},
      {"previous from the first wraps to the last", {{ch::kPrevious, kPressed}}, 0, 2, 0, 29, 0, 0, 0},
      {"next from the last wraps to the first", {{ch::kNext, kPressed}}, 0, 0, 19, 29, 0, 0, 0},
      {"next", {{ch::kNext, kPressed}}, 0, 1, 0, 29, 0, 0, 0},
      {"scroll up comes before next", {{ch::kScrollUp, kPressed}, {ch::kNext, kPressed}}, 0, 1, 0, 10, 0, 0, 0},
      {"detail", {{ch::kDetail, kPressed}}, 0, 1, 0, 10, 0, 0, 1},
      {"write while held", {{ch::kWrite, kHeld}}, 0, 1, 0, 10, 0, 1, 1},
      {"detail again", {{ch::kDetail, kPressed}}, 0, 1, 0, 10, 0, 1, 0},
      {"exit comes before write", {{ch::kExit, kPressed}, {ch::kWrite, kHeld}}, 0, 1, 0, 10, 1, 1, 0},
      {"nothing pressed", {}, 0, 1, 0, 10, 1, 1, 0},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(testing::Message() << "frame " << i << " " << f.what);
    Press(f.inputs);
    // No source is drawn here, so the value that drawing would leave behind is set by hand before
    // the input is handled.
    context->lines = f.lines;
    // The three flags are declared outside the loop on purpose: HandleInput changes them on a
    // press and doesn't clear them, so write stays 1 in the rows after it was requested, and
    // detail flips back only on its second press.
    DebugReportViewer::HandleInput(context, &exit, &write, &detail);
    EXPECT_EQ(v.selected, f.selected);
    EXPECT_EQ(v.shownOffset, f.offset);
    EXPECT_EQ(v.repeatTimer, f.timer);
    EXPECT_EQ(exit, f.exit);
    EXPECT_EQ(write, f.write);
    EXPECT_EQ(detail, f.detail);
  }
  // Source 0 was left at 19 when the later frames paged on to source 1, whose own offset is still
  // 0.
  EXPECT_EQ(v.offsets[0], 19) << "each source keeps its own offset";
  EXPECT_EQ(v.offsets[1], 0);
}

TEST_F(DebugReportViewerTest, SourcesPastTheSixteenthDoNotScroll) {
  for (int i = 0; i < 18; ++i) {
    AddSource("s", "k", 0, 0);
  }
  auto* context = Translate<ReportScreenContext>(AllocateZeroed(sizeof(ReportScreenContext)));
  u8 exit = 0, write = 0, detail = 0;
  // Index 17 has no entry among the 16 offsets. Using it unchecked would reach past the array into
  // the fields behind it: an index of 16 lands on repeatTimer and 17 on shownOffset.
  ReportViewer().selected = 17;
  Press({{ch::kScrollDown, kPressed}});
  DebugReportViewer::HandleInput(context, &exit, &write, &detail);
  EXPECT_EQ(ReportViewer().shownOffset, 0);
  for (s32 o : ReportViewer().offsets) {
    EXPECT_EQ(o, 0);
  }
  // The last index that has an offset. The press from above is still in place, so the same input
  // now moves one line.
  ReportViewer().selected = 15;
  DebugReportViewer::HandleInput(context, &exit, &write, &detail);
  EXPECT_EQ(ReportViewer().offsets[15], 1);
}

TEST_F(DebugReportViewerTest, WithoutSourcesTheViewerReturnsAtOnce) {
  DebugReportViewer::Run(frame_);
  EXPECT_EQ(Presents(), 0u);
}

TEST_F(DebugReportViewerTest, WithoutASystemObjectTheViewerLeavesAfterOneFrame) {
  AddSource("heap A", "inline heap", 1, 2);
  // No pads and no quit test could end the loop.
  SystemServicesInstance() = 0;
  DebugReportViewer::Run(frame_);
  EXPECT_EQ(Presents(), 1u);
}

TEST_F(DebugReportViewerTest, TheViewerRunsUntilExitOrQuitAndWritesOnRequest) {
  TestSource& a = AddSource("heap A", "inline heap", 1234567, 1000);
  TestSource& b = AddSource("pools", "pool set", 0, 999);
  struct Case {
    const char* what;
    // Entry 0 is set before Run, and entry n by the n-th present. In the first case exit is read
    // in the third frame, and that frame is still presented, which makes 3.
    std::vector<std::vector<std::pair<u32, u8>>> script;  // per presented frame
    bool quit;
    u32 presents;
    u32 files;
  };
  const Case cases[] = {
      {"exit on the third frame", {{}, {}, {{ch::kExit, kPressed}}}, false, 3, 0},
      {"the quit test ends it", {{}, {}}, true, 1, 0},
      {"a write takes two more frames", {{{ch::kWrite, kHeld}}, {}, {}, {{ch::kExit, kPressed}}}, false, 4, 1},
  };
  u32 files = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Presents() = 0;
    a.refreshes = 0;
    b.refreshes = 0;
    QuitAnswer() = c.quit ? 1 : 0;
    size_t step = 0;
    Press({});
    if (!c.script.empty()) {
      Press(c.script[0]);
    }
    // Captures step and c by reference, which are valid for this case only; the next case installs
    // its own step before it calls Run.
    OnPresent() = [&] {
      ++step;
      if (step < c.script.size()) {
        Press(c.script[step]);
      } else {
        // Past the end of the script exit is pressed, so a viewer that misses its cue fails the
        // count below and does not loop forever.
        Press({{ch::kExit, kPressed}});
      }
    };
    // The first frame's input is read before the first present.
    DebugReportViewer::Run(frame_);
    EXPECT_EQ(Presents(), c.presents);
    EXPECT_GE(u32{a.refreshes}, 1u) << "every source is refreshed at the start";
    EXPECT_GE(u32{b.refreshes}, 1u);
    // The numbering is reset in SetUp and not between cases, so the counter is compared with a
    // running total: 0, 0, then 1.
    files += c.files;
    EXPECT_EQ(ReportNumbering().counter, files);
  }
  EXPECT_NE(Report(0).find("heap A"), std::string::npos);
}

TEST_F(DebugReportViewerTest, TheReportFileMatchesItsGoldenText) {
  AddSource("heap A", "inline heap", 1234567, 1000, 2);
  // The free figure is the largest u32, which would come out as -1 if it were printed as signed.
  // This source also has no detail lines, where the first has two.
  AddSource("pools", "pool set", 0, 4294967295u, 0);
  const u32 label = image_.Text("mark");
  const u32 other = image_.Text("late");
  // Set to a fixed value before the first record, so the golden text doesn't depend on what was
  // counted earlier.
  TraceSequence() = 100;
  for (u32 i = 0; i < 70; ++i) {
    // The first 64 records fill the ring with one label; the other 70 - 64 = 6 carry the second
    // label, which shows where the ring wrapped.
    Checkpoint::Record(i < 64 ? label : other);
  }
  WriteReportFile();
  // Positions 0..5 hold the last six records, which overwrote them.
  std::ifstream golden(std::filesystem::path(FRAME_EXTRAS_TESTDATA) / "two_sources.report", std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(golden), {});
  // A missing golden file reads as empty, and so does a report that wasn't written. Without this
  // check the two would compare equal and the test would pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Report(0), expected);
  EXPECT_EQ(ReportNumbering().counter, 1u);
}

TEST_F(DebugReportViewerTest, AFailedOpenStillUsesUpItsNumber) {
  AddSource("heap A", "inline heap", 1, 2);
  // A folder in the way of the first report file.
  std::filesystem::create_directories(roots_->user() / "reports" / "report0000.txt.partial");
  // The folder has the name with .partial added, under which the file is first opened. As
  // report0000.txt itself doesn't exist, the number isn't passed over as taken: the open is tried
  // and fails.
  WriteReportFile();
  EXPECT_EQ(ReportNumbering().counter, 1u);
  WriteReportFile();
  EXPECT_EQ(ReportNumbering().counter, 2u);
  EXPECT_EQ(Report(0), "");
  EXPECT_NE(Report(1).find("heap A"), std::string::npos);
}

TEST_F(DebugReportViewerTest, AReportAnEarlierRunLeftIsNotReplaced) {
  AddSource("heap A", "inline heap", 1, 2);
  const std::filesystem::path folder = roots_->user() / "reports";
  std::filesystem::create_directories(folder);
  for (const char* name : {"report0000.txt", "report0001.txt"}) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before WriteReportFile looks for it.
    std::ofstream(folder / name) << "an earlier run's report";
  }
  WriteReportFile();
  EXPECT_EQ(Report(0), "an earlier run's report");
  EXPECT_EQ(Report(1), "an earlier run's report");
  EXPECT_NE(Report(2).find("heap A"), std::string::npos) << "the first number without a file";
  // Numbers 0 and 1 are passed over and 2 is written, so the counter ends one past the number
  // used.
  EXPECT_EQ(ReportNumbering().counter, 3u);
}

// The used figure written for the source with this name, -1 without one.
long long UsedFigure(const std::string& report, const std::string& name) {
  // The line break belongs to the search text, so a name that is only the start of a longer one
  // doesn't match.
  const std::string head = "  name: " + name + "\n";
  const size_t at = report.find(head);
  if (at == std::string::npos) {
    return -1;
  }
  const size_t used = report.find("  used: ", at);
  // 8 is the length of "  used: ", and stoll stops at the first character after the digits. The
  // result is a long long because a u32 figure may not fit in 32 signed bits and -1 has to stay
  // distinct.
  return used == std::string::npos ? -1 : std::stoll(report.substr(used + 8));
}

TEST_F(DebugReportViewerTest, TheAllocatorsReportTheirRealUsage) {
  AppendAllocatorReportSources();
  AppendAllocatorReportSources();
  ASSERT_EQ(ReportList::Count(), 2u) << "each allocator is listed once";
  WriteReportFile();
  // Allocated between the two reports, so that the difference of their figures shows these blocks.
  const u32 big_a = AllocatorA().Allocate(200000, 0);
  const u32 big_b = AllocatorB().Allocate(300000, 0);
  ASSERT_NE(big_a, 0u);
  ASSERT_NE(big_b, 0u);
  WriteReportFile();

  const std::string before = Report(0);
  const std::string after = Report(1);
  EXPECT_NE(after.find("  name: Allocator A\n  kind: inline heap\n"), std::string::npos) << after.substr(0, 2000);
  EXPECT_NE(after.find("  name: Allocator B\n  kind: block heap\n"), std::string::npos);
  EXPECT_LT(after.find("Allocator A"), after.find("Allocator B")) << "list order";
  ASSERT_GT(UsedFigure(before, "Allocator A"), 0) << "A's pools are in use from the start";
  // Zero is allowed for B, as it may have nothing in use yet; a source absent from the report
  // would give -1 and stop the test here.
  ASSERT_GE(UsedFigure(before, "Allocator B"), 0);
  // Compared with at least and not with equality, since a block can take up more than the size
  // asked for.
  EXPECT_GE(UsedFigure(after, "Allocator A") - UsedFigure(before, "Allocator A"), 200000);
  EXPECT_GE(UsedFigure(after, "Allocator B") - UsedFigure(before, "Allocator B"), 300000);
  // The details are the allocator's own walk: its pools, then its blocks.
  EXPECT_NE(after.find("    pool of 4-byte blocks: 8192 in all"), std::string::npos);
  char line[32];
  std::snprintf(line, sizeof(line), "used %08X", big_a);
  EXPECT_NE(after.find(line), std::string::npos) << line;
  // The same line must be absent from the first report, which ties it to the block allocated in
  // between.
  EXPECT_EQ(before.find(line), std::string::npos);
  AllocatorA().Free(big_a);
  AllocatorB().Free(big_b);
}

TEST_F(DebugReportViewerTest, TheTitleColourFollowsTheVideoMode) {
  auto* context = Translate<ReportScreenContext>(AllocateZeroed(sizeof(ReportScreenContext)));
  // The video mode is shared by the whole process, so it is saved here and put back at the end.
  // The checks in the loop are EXPECTs, which don't leave the test early and skip that.
  const tol::kernel::VideoModeSettings before = tol::kernel::GetVideoModeSettings();
  struct Case {
    bool interlaced;
    bool hi_def;
    u32 title;
  };
  // Only interlaced output without high definition changes the title colour; either flag on its
  // own terms, as in the second and third rows, keeps the usual one.
  const Case cases[] = {{false, true, kTitleColour},
                        {true, true, kTitleColour},
                        {false, false, kTitleColour},
                        {true, false, kTitleColourInterlacedSd}};
  for (const Case& c : cases) {
    tol::kernel::VideoModeSettings mode = before;
    mode.interlaced = c.interlaced;
    mode.hi_def = c.hi_def;
    tol::kernel::SetVideoModeSettings(mode);
    // The colour is chosen during construction, so the context is built again after each change of
    // mode.
    ReportScreenContext::Construct(context, 1);
    EXPECT_EQ(context->colours[0], c.title) << c.interlaced << c.hi_def;
    EXPECT_EQ(context->colours[3], kTextColour);
    EXPECT_EQ(context->detail, 1);
  }
  tol::kernel::SetVideoModeSettings(before);
}

}  // namespace

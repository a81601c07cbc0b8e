#pragma once

// The debug report viewer: a modal loop over the report list's sources
// (paging between them, scrolling inside each, a detail switch) that on
// request writes every source, then the checkpoint ring, into the next
// numbered report file.

#include "port/game/render/frame_extras/report_file.h"
#include "port/generated/default/orvendrake_pch.h"

// An entry of the report list.
struct ReportSource {
  be<u32> classTable;  // +0
  be<u32> next;        // +4: the report list's link
  be<u32> name;        // +8: text
  be<u32> secondText;  // +12: text
};

// Byte offsets of a report source's operations.
namespace report_source_slot {
inline constexpr u32 kSummary = 12;  // (ReportSummary*)
inline constexpr u32 kDetails = 16;  // (ReportContext*)
inline constexpr u32 kRefresh = 20;  // ()
}  // namespace report_source_slot

// Words 0 and 1 are the headline figures.
struct ReportSummary {
  be<u32> words[6];
};
static_assert(sizeof(ReportSummary) == 24);

// What a source writes its details through: the visitor of the memory
// walks, whose two operations take one stretch (a BlockReport with its
// line) and one pool (a PoolSummary) and answer non-zero to go on.
namespace report_context_slot {
inline constexpr u32 kLine = 0;
inline constexpr u32 kPool = 4;
}  // namespace report_context_slot

struct ReportScreenContext {
  be<u32> classTable;  // +0
  be<u32> colours[4];  // +4: title, second, third, text (ARGB)
  be<u32> zero[2];     // +20
  be<s32> scroll;      // +28: lines of the source scrolled past
  be<s32> lines;       // +32: left behind by the source's drawing
  be<u32> zero2;       // +36
  u8 detail;           // +40
  u8 padding[3];

  static ReportScreenContext* Construct(ReportScreenContext* context, u8 detail);
};
static_assert(sizeof(ReportScreenContext) == 44);

struct ReportFileContext {
  be<u32> classTable;  // +0
  be<u32> file;        // +4: the ReportFile

  static void Construct(ReportFileContext* context, u32 file);
};

inline constexpr u32 kTitleColour = 0xFFFF0000;
inline constexpr u32 kTitleColourInterlacedSd = 0xFF00FFFF;
inline constexpr u32 kSecondColour = 0xFF4040FF;
inline constexpr u32 kThirdColour = 0xFF00FF00;
inline constexpr u32 kTextColour = 0xFFFFFFFF;

// The sources whose scroll offsets are kept.
inline constexpr u32 kScrolledSources = 16;

// The active controller's channels the viewer reads.
namespace report_viewer_channel {
inline constexpr u32 kPage = 30;
inline constexpr u32 kScrollUp = 23;
inline constexpr u32 kScrollDown = 24;
inline constexpr u32 kPrevious = 25;
inline constexpr u32 kNext = 26;
inline constexpr u32 kExit = 32;
inline constexpr u32 kDetail = 33;
inline constexpr u32 kWrite = 31;
}  // namespace report_viewer_channel

// The viewer's state, kept between runs.
struct ReportViewerState {
  be<u32> selected;
  be<s32> offsets[kScrolledSources];
  be<s32> repeatTimer;
  be<s32> shownOffset;  // the selected source's offset as the screen context reads it
  u8 offsetsCleared;
  u8 padding[3];
};
ReportViewerState& ReportViewer();

// The report files' names: the prefix and the counter of files written.
struct ReportFileNumbering {
  be<u32> prefix;
  be<u32> counter;
};
ReportFileNumbering& ReportNumbering();
void InitReportFileNumbering();

// The game's texts for the report file's path.
inline constexpr const char* kReportPathFormat = "%s\\%s%04u.txt";
inline constexpr const char* kReportDirectory = "devkit:";
inline constexpr const char* kReportPrefix = "report";
inline constexpr u32 kReportPathSize = 256;
// How many numbers a write passes over when earlier runs left their files.
inline constexpr u32 kReportNumbersTried = 10000;

struct DebugReportViewer {
  // `frame`'s second operation presents one frame.
  static void Run(u32 frame);
  static void HandleInput(ReportScreenContext* context, u8* exit, u8* write, u8* detail);
  static u32 IsWritePressed();
};

// Writes every report source and the checkpoint ring into the next
// numbered file; a failed open still uses up the number.
void WriteReportFile();

// Links the two global allocators' report sources at the end of the report
// list, each once; start-up runs it before main.
void AppendAllocatorReportSources();

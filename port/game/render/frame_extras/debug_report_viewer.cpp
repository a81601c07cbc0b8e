/*
 * Shows the listed report sources one at a time in a loop of its own and writes them all to a
 * numbered text file on request. Each pass of Run builds a screen context, has the selected source
 * go through its details with it, reads the pad and presents the frame. A source reports through
 * two callbacks in the context's class table, so the same call counts lines for the screen or
 * writes them to the file. Selection, scroll offsets and repeat timer lie in a guest global and
 * outlast a run. A static initialiser adds the allocators' two sources to the list.
 */
#include "port/game/render/frame_extras/debug_report_viewer.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/system/video_mode.h"
#include "platform/crt/crt_stdio.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocator_report.h"
#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/queries/report_list.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/frame_extras/checkpoint_ring.h"
#include "port/game/render/frame_extras/report_format.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u8 kHeldBit = 0x01;
constexpr u8 kPressedBit = 0x10;
// The frame object's operation that presents one frame.
constexpr u32 kPresentSlot = 4;

const GuestGlobal<ReportViewerState> g_viewer("ReportViewerState");
const GuestGlobal<ReportFileNumbering> g_numbering("ReportFileNumbering");

struct PrefixText {
  char text[16];
};
// The text is cut to 15 characters and always ends in a zero, as the structure is copied whole
// into guest memory.
PrefixText Prefix() {
  PrefixText p{};
  std::snprintf(p.text, sizeof(p.text), "%s", kReportPrefix);
  return p;
}
const GuestGlobal<PrefixText> g_prefix("ReportFile prefix", Prefix());

// The report file's fixed texts.
constexpr std::array<const char*, 12> kHeader = {"==================================================\n",
                                                 "Debug report\n",
                                                 "==================================================\n",
                                                 "\n",
                                                 "The sources follow in list order. Each gives its\n",
                                                 "name, its kind and its two headline figures, then\n",
                                                 "one line per block or pool of its details.\n",
                                                 "The checkpoints follow the sources, by ring\n",
                                                 "position (not in time order).\n",
                                                 "\n",
                                                 "--------------------------------------------------\n",
                                                 "\n"};
constexpr const char* kSourceOpen = "[source]\n";
constexpr const char* kNameField = "  name: ";
constexpr const char* kKindField = "  kind: ";
constexpr const char* kFirstField = "  used: ";
constexpr const char* kSecondField = "  free: ";
constexpr const char* kLineEnd = "\n";
constexpr const char* kSourceClose = "[end of source]\n\n";
constexpr const char* kSourcesEnd = "\n";
constexpr const char* kCheckpointsOpen = "[checkpoints]\n";
constexpr const char* kCheckpointBefore = "  #";
constexpr const char* kCheckpointBetween = "  ";
constexpr const char* kCheckpointsClose = "[end of checkpoints]\n\n";
constexpr const char* kReportEnd = "End of report\n";

InputController* ActivePad() {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return nullptr;
  }
  InputManager* manager = Translate<SystemServicesBase>(system)->Manager();
  return manager != nullptr ? manager->ActiveController() : nullptr;
}

// A missing pad reads as no button at all, so callers can pass on what ActivePad answers without a
// test for null.
u8 Flags(const InputController* pad, u32 channel) { return pad != nullptr ? pad->buttonFlags[0][channel] : 0; }

// Just the low byte of the guest's answer is meaningful. Without a system object the result is
// false, which is why Run tests for that case separately.
bool QuitRequested() {
  const u32 system = SystemServicesInstance();
  return system != 0 && (GuestVirtualCall<u32>(system, system_slot::kQuitTest) & 0xFF) != 0;
}

void Present(u32 frame) { GuestVirtualCall(frame, kPresentSlot); }

// The screen context counts the lines the source draws; the text itself
// goes to the game's empty debug print.
u8 ScreenLine(ReportScreenContext* context, BlockReport*) {
  context->lines = context->lines + 1;
  return 1;
}
u8 ScreenPool(ReportScreenContext* context, PoolSummary*) {
  context->lines = context->lines + 1;
  return 1;
}
// A source calls these by position, the line callback first and the pool callback second; the file
// context's table has to keep the same order.
const GuestClassTable<2> kScreenTable("ReportScreenContext class table",
                                      {GUEST_CLASS_ENTRY(ScreenLine), GUEST_CLASS_ENTRY(ScreenPool)});

ReportFile* FileOf(ReportFileContext* context) { return Translate<ReportFile>(context->file); }
// The report's text is a guest address and goes through WriteText, while the fixed pieces are host
// strings and need WriteHostText.
u8 FileLine(ReportFileContext* context, BlockReport* report) {
  ReportFile::WriteHostText(FileOf(context), "    ");
  ReportFile::WriteText(FileOf(context), report->text);
  ReportFile::WriteHostText(FileOf(context), kLineEnd);
  return 1;
}
u8 FilePool(ReportFileContext* context, PoolSummary* pool) {
  // With three ten-digit numbers the line has 71 characters, so 96 bytes hold the longest one.
  char line[96];
  std::snprintf(line, sizeof(line), "    pool of %u-byte blocks: %u in all, %u free\n", u32{pool->blockSize},
                u32{pool->totalBlocks}, u32{pool->freeBlocks});
  ReportFile::WriteHostText(FileOf(context), line);
  return 1;
}
const GuestClassTable<2> kFileTable("ReportFileContext class table",
                                    {GUEST_CLASS_ENTRY(FileLine), GUEST_CLASS_ENTRY(FilePool)});

// Only the first kScrolledSources entries of the list have a stored scroll offset; a source beyond
// them gets null, cannot be scrolled and is shown from 0.
be<s32>* OffsetOf(u32 index) { return index < kScrolledSources ? &g_viewer.get().offsets[index] : nullptr; }

// The source refreshes before it is asked, so the figures are current. It writes through a guest
// address, which means the summary must lie in guest memory, as both callers arrange with a guest
// stack frame.
void Summarise(u32 source, ReportSummary* summary) {
  GuestVirtualCall(source, report_source_slot::kRefresh);
  GuestVirtualCall(source, report_source_slot::kSummary, tol::memory::HostToGuest(summary));
}

}  // namespace

ReportViewerState& ReportViewer() { return g_viewer.get(); }
ReportFileNumbering& ReportNumbering() { return g_numbering.get(); }

void InitReportFileNumbering() {
  g_numbering.get().prefix = g_prefix.address();
  g_numbering.get().counter = 0;
}

// Rebuilt for every pass, because the line count has to start at 0 and the scroll position is the
// one HandleInput left behind on the pass before.
ReportScreenContext* ReportScreenContext::Construct(ReportScreenContext* c, u8 detail) {
  c->classTable = kScreenTable.address();
  tol::kernel::X_VIDEO_MODE mode{};
  tol::kernel::XGetVideoMode(&mode);
  const bool interlaced_sd = mode.is_hi_def == 0 && mode.is_interlaced != 0;
  c->colours[0] = interlaced_sd ? kTitleColourInterlacedSd : kTitleColour;
  c->colours[1] = kSecondColour;
  c->colours[2] = kThirdColour;
  c->colours[3] = kTextColour;
  c->zero[0] = 0;
  c->zero[1] = 0;
  c->scroll = g_viewer.get().shownOffset;
  c->lines = 0;
  c->zero2 = 0;
  c->detail = detail;
  return c;
}

void ReportFileContext::Construct(ReportFileContext* c, u32 file) {
  c->classTable = kFileTable.address();
  c->file = file;
}

// Tests the held bit and not the pressed one, so the answer is 1 for as long as the button stays
// down.
u32 DebugReportViewer::IsWritePressed() {
  return (Flags(ActivePad(), report_viewer_channel::kWrite) & kHeldBit) != 0 ? 1 : 0;
}

// Carries out at most one action a call, in the order of the chain below: while a scroll button is
// down, the other buttons are not looked at. It needs the line count of the current pass, so the
// source's details must have run first. Exit and write are only ever set here, never cleared.
void DebugReportViewer::HandleInput(ReportScreenContext* context, u8* exit, u8* write, u8* detail) {
  namespace ch = report_viewer_channel;
  ReportViewerState& v = g_viewer.get();
  // The offsets are zeroed once, on the first call, and from then on keep each source's place
  // between runs.
  if (v.offsetsCleared == 0) {
    for (auto& o : v.offsets) {
      o = 0;
    }
    v.offsetsCleared = 1;
  }
  const u32 count = ReportList::Count();
  if (v.selected < count) {
    GuestStackFrame frame(sizeof(ReportSummary));
    GuestVirtualCall(ReportList::GetAt(static_cast<s32>(v.selected)), report_source_slot::kSummary, frame.address());
  }
  const InputController* pad = ActivePad();
  const bool page = (Flags(pad, ch::kPage) & kHeldBit) != 0;
  const s32 step = page ? -context->lines - 3 : 1;
  const s32 first_delay = page ? 30 : 10;
  const s32 repeat_delay = page ? 15 : 2;
  // Taken for the source selected on entry; the scroll actions below change this offset and leave
  // the selection alone.
  be<s32>* offset = OffsetOf(v.selected);
  auto up = [&] {
    if (offset != nullptr) {
      *offset = std::max<s32>(0, *offset - step);
    }
  };
  auto down = [&] {
    if (offset != nullptr) {
      *offset = *offset + step;
    }
  };
  // Counts calls while a button is held. After a press sets the timer to 10, the tenth held call
  // moves again and sets it to 2, so every second call moves from there on; with the page button
  // the delays are 30 and 15.
  auto repeat = [&](auto move) {
    v.repeatTimer = v.repeatTimer - 1;
    if (v.repeatTimer <= 0) {
      move();
      v.repeatTimer = repeat_delay;
    }
  };
  // Pressed is tested before held, so that the first call moves at once and starts the long delay.
  if ((Flags(pad, ch::kScrollUp) & kPressedBit) != 0) {
    up();
    v.repeatTimer = first_delay;
  } else if ((Flags(pad, ch::kScrollUp) & kHeldBit) != 0) {
    repeat(up);
  } else if ((Flags(pad, ch::kScrollDown) & kPressedBit) != 0) {
    down();
    v.repeatTimer = first_delay;
  } else if ((Flags(pad, ch::kScrollDown) & kHeldBit) != 0) {
    repeat(down);
  } else if ((Flags(pad, ch::kPrevious) & kPressedBit) != 0) {
    if (count != 0) {
      // Steps back with wrap-round: of three sources, 0 goes to 2. An index left past the end of a
      // shorter list also lands on the last one.
      v.selected = v.selected == 0 || v.selected >= count ? count - 1 : v.selected - 1;
    }
  } else if ((Flags(pad, ch::kNext) & kPressedBit) != 0) {
    if (count != 0) {
      v.selected = v.selected + 1 >= count ? 0 : v.selected + 1;
    }
  } else if ((Flags(pad, ch::kExit) & kPressedBit) != 0) {
    *exit = 1;
  } else if (IsWritePressed() != 0) {
    *write = 1;
  } else if ((Flags(pad, ch::kDetail) & kPressedBit) != 0) {
    *detail = *detail == 0 ? 1 : 0;
  }
  // Looked up again because the selection may just have changed; the next context then scrolls to
  // the new source's own offset.
  be<s32>* shown = OffsetOf(v.selected);
  v.shownOffset = shown != nullptr ? s32{*shown} : 0;
}

void WriteReportFile() {
  ReportFileNumbering& n = g_numbering.get();
  // One guest block holds the path, the file, the context and the summary one after another, since
  // the guest calls below take guest addresses. The pointers further down add up the same sizes in
  // this order.
  GuestStackFrame frame(kReportPathSize + sizeof(ReportFile) + sizeof(ReportFileContext) + sizeof(ReportSummary));
  const u32 path = frame.address();
  // Falls back on the built-in prefix when InitReportFileNumbering has not set one.
  const u32 prefix = n.prefix != 0 ? u32{n.prefix} : g_prefix.address();
  std::string prefix_text;
  for (u32 i = 0; i < sizeof(PrefixText) && Load<u8>(prefix + i) != 0; ++i) {
    prefix_text.push_back(static_cast<char>(Load<u8>(prefix + i)));
  }
  // The numbers start again with every run: a number whose file an earlier
  // run left is passed over, so that no report replaces another.
  for (u32 tries = 0;; ++tries) {
    FormatBounded(path, kReportPathSize, kReportPathFormat, kReportDirectory, prefix_text.c_str(), u32{n.counter});
    // Stepped before the name is tested, so the next report begins after this number even if the
    // file cannot be opened. With 0 and 1 taken, the third try uses 2 and leaves the counter at 3.
    n.counter = n.counter + 1;
    const std::optional<std::filesystem::path> host = crt::MapReportPath(Translate<const char>(path));
    std::error_code error;
    // A path that cannot be mapped ends the search as well, and so does a failed look at the disk,
    // which reports through the error code and counts as no file. The limit on tries keeps the
    // loop finite.
    if (!host || !std::filesystem::exists(*host, error) || tries + 1 >= kReportNumbersTried) {
      break;
    }
  }

  auto* file = Translate<ReportFile>(path + kReportPathSize);
  auto* context = Translate<ReportFileContext>(path + kReportPathSize + sizeof(ReportFile));
  auto* summary = Translate<ReportSummary>(path + kReportPathSize + sizeof(ReportFile) + sizeof(ReportFileContext));
  ReportFile::Construct(file);
  if (ReportFile::Open(file, path) == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "The debug report file {} could not be opened; nothing was written",
                 Translate<const char>(path));
    ReportFile::DestructBase(file);
    return;
  }
  for (const char* text : kHeader) {
    ReportFile::WriteHostText(file, text);
  }
  for (u32 i = 0; i < ReportList::Count(); ++i) {
    const u32 source = ReportList::GetAt(static_cast<s32>(i));
    *summary = ReportSummary{};
    // The summary is cleared for each source, so a figure that a source does not fill in shows as
    // 0 and not as its predecessor's.
    Summarise(source, summary);
    const ReportSource& s = *Translate<ReportSource>(source);
    ReportFile::WriteHostText(file, kSourceOpen);
    ReportFile::WriteHostText(file, kNameField);
    ReportFile::WriteText(file, s.name);
    ReportFile::WriteHostText(file, kLineEnd);
    ReportFile::WriteHostText(file, kKindField);
    ReportFile::WriteText(file, s.secondText);
    ReportFile::WriteHostText(file, kLineEnd);
    ReportFile::WriteHostText(file, kFirstField);
    ReportFile::WriteNumber(file, summary->words[0]);
    ReportFile::WriteHostText(file, kLineEnd);
    ReportFile::WriteHostText(file, kSecondField);
    ReportFile::WriteNumber(file, summary->words[1]);
    ReportFile::WriteHostText(file, kLineEnd);
    // The context carries the file's guest address, which is how the line and pool callbacks reach
    // the open file from inside the source's call.
    ReportFileContext::Construct(context, file->address());
    GuestVirtualCall(source, report_source_slot::kDetails, tol::memory::HostToGuest(context));
    ReportFile::WriteHostText(file, kSourceClose);
  }
  ReportFile::WriteHostText(file, kSourcesEnd);
  const u32 written = TraceWriteIndex();
  if (written != 0) {
    ReportFile::WriteHostText(file, kCheckpointsOpen);
    // Stops at the write index while the ring is not yet full: 5 marks give 5 lines. After 70
    // marks all 64 are listed, and position 0 holds the 65th, which its sequence number shows.
    for (u32 k = 0; k < kTraceRingEntries && k < written; ++k) {
      const TraceEntry& e = TraceRingEntry(k);
      ReportFile::WriteHostText(file, kCheckpointBefore);
      ReportFile::WriteNumber(file, e.sequence);
      ReportFile::WriteHostText(file, kCheckpointBetween);
      ReportFile::WriteText(file, e.text);
      ReportFile::WriteHostText(file, kLineEnd);
    }
    ReportFile::WriteHostText(file, kCheckpointsClose);
  }
  ReportFile::WriteHostText(file, kReportEnd);
  ReportFile::Close(file);
  ReportFile::DestructBase(file);
}

// Looks for each source in the list before adding it, so running this a second time adds nothing.
void AppendAllocatorReportSources() {
  for (u32 which = 0; which < 2; ++which) {
    const u32 source = AllocatorReportSourceOf(which);
    bool listed = false;
    for (u32 i = 0; i < ReportList::Count() && !listed; ++i) {
      listed = ReportList::GetAt(static_cast<s32>(i)) == source;
    }
    if (!listed) {
      ReportList::Append(source);
    }
  }
}
GUEST_FUNCTION(orv::addr::kAllocatorReportSourcesInit, AppendAllocatorReportSources);

namespace {
// The allocators' static initialisation links their sources in before main.
const StaticInitialiserRegistrar g_report_sources_init(orv::addr::kAllocatorReportSourcesInit,
                                                       &AppendAllocatorReportSources);
}  // namespace

// guest 0x8248C430
void DebugReportViewer::Run(u32 frame) {
  // An empty list has no source to select, and the loop below always reads one.
  if (ReportList::Count() == 0) {
    return;
  }
  u8 detail = 0;
  u8 write = 0;
  u8 exit = 0;
  // Brings every source up to date once on entry; inside the loop only the selected one is
  // refreshed.
  for (u32 i = 0; i < ReportList::Count(); ++i) {
    GuestVirtualCall(ReportList::GetAt(static_cast<s32>(i)), report_source_slot::kRefresh);
  }
  GuestStackFrame locals(sizeof(ReportScreenContext) + sizeof(ReportSummary));
  auto* context = Translate<ReportScreenContext>(locals.address());
  auto* summary = Translate<ReportSummary>(locals.address() + sizeof(ReportScreenContext));
  ReportViewerState& v = g_viewer.get();
  while (true) {
    ReportScreenContext::Construct(context, detail);
    // The selection is kept from the last run and the list may be shorter now, so it is checked
    // before it is used as an index.
    if (v.selected >= ReportList::Count()) {
      v.selected = 0;
    }
    const u32 source = ReportList::GetAt(static_cast<s32>(v.selected));
    *summary = ReportSummary{};
    Summarise(source, summary);
    // The two figures are prepared for the game's empty debug print.
    FormatWithThousands(summary->words[0]);
    FormatWithThousands(summary->words[1]);
    GuestVirtualCall(source, report_source_slot::kDetails, tol::memory::HostToGuest(context));
    HandleInput(context, &exit, &write, &detail);
    // The detail switch lives outside the context, which is built anew on each pass and takes its
    // value from there.
    context->detail = detail;
    if (write != 0) {
      // Cleared at once, so that one request from HandleInput writes one file.
      write = 0;
      Present(frame);
      Present(frame);
      WriteReportFile();
    }
    Present(frame);
    // Without a controller or window the exit button never comes; the
    // system object's quit test ends the loop as well, and without a
    // system object nothing could end it.
    if (exit != 0 || QuitRequested() || SystemServicesInstance() == 0) {
      break;
    }
  }
}
GUEST_FUNCTION(0x8248C430, DebugReportViewer::Run);

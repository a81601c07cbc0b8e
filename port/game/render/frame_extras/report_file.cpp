/*
 * Writes report text, numbers and raw bytes taken from guest memory to a run-time stream. Open
 * sets the stream that every writer tests before it does anything, and Close clears it again.
 * Append gathers text in one shared buffer and Flush empties it into the stream of the file it is
 * given. Pending text therefore goes to whichever file flushes next, so only one file should
 * collect text at a time.
 */
#include "port/game/render/frame_extras/report_file.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/crt/crt_stdio.h"
#include "port/game/render/frame_extras/report_format.h"

namespace {

const GuestGlobal<std::array<u8, kReportBufferSize>> g_buffer("ReportFile buffer");
const GuestGlobal<be<u32>> g_count("ReportFile buffer count");
// The classes' operations are not reached through their tables.
const GuestGlobal<std::array<be<u32>, 4>> g_class_table("ReportFile class table");
const GuestGlobal<std::array<be<u32>, 4>> g_base_class_table("ReportFile base class table");

// The longest text a guest pointer is followed for.
constexpr u32 kMaxTextLength = 1u << 20;

// Copies byte by byte up to the terminator, so the result never holds a 0 byte; a text with no
// terminator is cut at kMaxTextLength.
std::string GuestText(u32 text) {
  std::string out;
  for (u32 i = 0; i < kMaxTextLength; ++i) {
    const char c = static_cast<char>(Load<u8>(text + i));
    if (c == 0) {
      break;
    }
    out.push_back(c);
  }
  return out;
}

void Flush(ReportFile* file) {
  const u32 count = g_count.get();
  if (count != 0) {
    crt::fwrite(g_buffer.get().data(), 1, count, file->stream);
  }
  g_count.get() = 0;
}

// Keeps the fill count below kReportBufferSize: with 4000 bytes held, 95 more are just copied,
// while 96 would reach 4096 and force a flush first. The sum is taken in 64 bits so that it cannot
// wrap.
void Append(ReportFile* file, const std::string& text) {
  const u32 n = static_cast<u32>(text.size());
  if (u64{g_count.get()} + n >= kReportBufferSize) {
    Flush(file);
  }
  // A text the buffer cannot hold goes straight through after it.
  if (n >= kReportBufferSize) {
    // A text this long has always triggered the flush above, so the output keeps its order.
    crt::fwrite(text.data(), 1, n, file->stream);
    return;
  }
  std::copy(text.begin(), text.end(), g_buffer.get().begin() + g_count.get());
  g_count.get() = g_count.get() + n;
}

}  // namespace

be<u32>& ReportBufferCount() { return g_count.get(); }
u32 ReportFile::ClassTable() { return g_class_table.address(); }
u32 ReportFile::BaseClassTable() { return g_base_class_table.address(); }

// The count belongs to all files, so constructing one also drops any text still pending for
// another.
void ReportFile::Construct(ReportFile* file) {
  file->classTable = ClassTable();
  file->stream = 0;
  g_count.get() = 0;
}

u32 ReportFile::Open(ReportFile* file, u32 path) {
  file->stream = crt::fopen(GuestText(path), kReportOpenMode);
  return file->stream != 0 ? 1 : 0;
}

void ReportFile::WriteText(ReportFile* file, u32 text) {
  if (text == 0 || file->stream == 0) {
    return;
  }
  Append(file, GuestText(text));
}

void ReportFile::WriteNumber(ReportFile* file, u32 value) {
  if (file->stream == 0) {
    return;
  }
  // The longest result, -2147483648, needs 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof(text), kReportIntegerFormat, static_cast<s32>(value));
  Append(file, text);
}

void ReportFile::WriteU32(ReportFile* file, u32 value) {
  if (file->stream == 0) {
    return;
  }
  // Shifts put the low byte first whatever the host's byte order: 0x11223344 is written as 44 33
  // 22 11.
  const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                       static_cast<u8>(value >> 24)};
  crt::fwrite(bytes, 1, 4, file->stream);
}

void ReportFile::WriteCString(ReportFile* file, u32 text) {
  if (file->stream == 0) {
    return;
  }
  const std::string s = text != 0 ? GuestText(text) : std::string();
  // The extra byte is the terminator, so a null text still writes a single 0.
  crt::fwrite(s.c_str(), 1, s.size() + 1, file->stream);
}

void ReportFile::Close(ReportFile* file) {
  if (file->stream == 0) {
    return;
  }
  // The flush needs the open stream, so it comes before fclose. The zeroed stream then makes later
  // writes and a second Close do nothing.
  Flush(file);
  crt::fclose(file->stream);
  file->stream = 0;
}

void ReportFile::WriteHostText(ReportFile* file, std::string_view text) {
  if (file->stream == 0) {
    return;
  }
  Append(file, std::string(text));
}

void ReportFile::DestructBase(ReportFile* file) { file->classTable = BaseClassTable(); }

#pragma once

// The debug report's file writer. Every ReportFile shares one 4096-byte
// text buffer; texts and numbers collect there and reach the stream when
// the buffer would fill or the file closes, while the raw writes
// (WriteU32, WriteCString) go straight to the stream.

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kReportBufferSize = 4096;
// The game's open mode for report files.
inline constexpr const char* kReportOpenMode = "wb";

struct ReportFile {
  be<u32> classTable;  // +0
  be<u32> stream;      // +4: the run time's stream, 0 when closed

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(ReportFile* file);
  // Answers 1 when the path was opened, else 0.
  static u32 Open(ReportFile* file, u32 path);
  static void WriteText(ReportFile* file, u32 text);
  static void WriteNumber(ReportFile* file, u32 value);
  static void WriteU32(ReportFile* file, u32 value);
  static void WriteCString(ReportFile* file, u32 text);
  static void Close(ReportFile* file);
  // WriteText for a text of the port's own (the report's fixed texts).
  static void WriteHostText(ReportFile* file, std::string_view text);
  static void DestructBase(ReportFile* file);

  static u32 ClassTable();
  static u32 BaseClassTable();
};
static_assert(sizeof(ReportFile) == 8);

// The shared buffer's fill count.
be<u32>& ReportBufferCount();

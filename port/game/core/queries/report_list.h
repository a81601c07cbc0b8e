#pragma once

// The list that collects entries for the debug report, and the query the
// report's sources answer through a scratch word.

#include "port/generated/default/orvendrake_pch.h"

// The debug report's list: a head word, each entry's second word linking
// the next. The list owns nothing.
struct ReportList {
  static be<u32>& Head();
  static u32 GetAt(s32 index);
  static u32 Count();
  static void Append(u32 entry);
};

// The object's fourth virtual operation, called with the address of a
// scratch word that is not read afterwards.
u32 QueryThroughScratchWord(u32 object);

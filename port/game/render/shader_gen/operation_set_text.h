#pragma once

// The operation-set text of body entry 46 that the dual-mode and
// packed-constant pixel generators share, each with its own formats and
// tables: the set's words as operations, the slots they mark as
// declarations, one snippet carrying both. The words are read within the
// allocation that holds them, the floats within theirs; marks of slots
// past the eight are ignored.

#include "port/generated/default/orvendrake_pch.h"

struct OperationSetFormats {
  u32 prefix;
  u32 operand1[12];  // by kind 0..11; 0 where the kind writes nothing
  u32 operand2[12];
  u32 extraSet2;
  u32 extraOther;
  u32 separator;
  u32 slot;
  u32 assembly;
  u32 operationFormats;  // sixteen format addresses
  u32 componentTexts;    // T3
  u32 setWords;          // T2
};

// T2[w]; 0 for a set number past the parameter block's six.
u32 OperationSetWord(const OperationSetFormats& f, u32 w);

void EmitOperationSet(const OperationSetFormats& f, u32 description, u32 set, u32 cursor);

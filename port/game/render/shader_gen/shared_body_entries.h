#pragma once

// Body entry 69 as the dual-mode and packed-constant pixel generators both
// write it: the same choices over the description's word at +64 and byte
// at +65, each generator with its own snippets and component texts.

#include "port/generated/default/orvendrake_pch.h"

struct BodyEntry69Formats {
  u32 componentTexts;  // T3
  // Bit 29 set: the short form.
  u32 shortRegister;
  u32 shortFloat;
  u32 shortByteRegister;
  u32 shortByteFloat;
  u32 shortEndBit30;
  u32 shortEnd;
  u32 shortClose;
  // The long form.
  u32 longOpen;
  u32 longRegister;
  u32 longFloats;
  u32 longByteRegister;
  u32 longByteFloat;
  u32 longEndBit30;
  u32 longEnd;
  u32 tailBit31Staged;
  u32 tailBit31;
  u32 tailStaged;
  u32 tail;
};

void EmitBodyEntry69(const BodyEntry69Formats& f, u32 description, u32 cursor);

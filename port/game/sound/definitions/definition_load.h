#pragma once

// The step-wise load of one sound definition file, driven by the command
// queue: the file read whole with one overlapped read, turned into objects
// (parsed as text, or handed to the registry's record-block loader as a
// binary image), then the data of the first bank waiting for it and the
// preparation of every sound-data record of the members list not yet
// prepared. A step never waits:
// a read still pending or a record still preparing returns at once and is
// taken up by the next step.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DefinitionLoad {
  // The game's record gives the file record this much room; the port's
  // AsyncFile is larger, so the part past it (its path text) is kept only
  // as far as the room holds.
  static constexpr u32 kFileRoom = 180;

  be<u32> owner;       // +0: the service object, 0 until the queue sets it
  be<u32> state;       // +4: kTextOpened .. kIdle
  u8 file[kFileRoom];  // +8: the definition file (an AsyncFile)
  be<u32> buffer;      // +188: the file's bytes, or 0
  be<u32> bufferSize;  // +192: the padded request, then the file's size
  be<u32> dataItem;    // +196: the bank whose data the data phase loads
  be<u32> listEntry;   // +200: the members-list record being prepared
  u8 errorFlag;        // +204: the data phase failed: remove, don't prepare
  u8 asynchronous;     // +205: overlapped reads into whole 2048-byte units
  u8 binary;           // +206
  u8 bufferFromHeap;   // +207: a binary buffer from the heap, not an arena

  enum State : u32 {
    kTextOpened = 0,
    kTextReading = 1,
    kTextParse = 2,
    kBinaryOpened = 3,
    kBinaryReading = 4,
    kBinaryRead = 5,
    kDataStart = 6,
    kDataWait = 7,
    kDataEnd = 8,
    kPrepareNext = 9,
    kPrepareWait = 10,
    kPrepareEnd = 11,
    kIdle = 12,
  };

  // Where a bank keeps its data file's name, size and buffer, and where a
  // sound-data record of the members list keeps the word its preparation is
  // given (its name) and its prepared byte (the port's place: the record's
  // free byte after the format-applied byte).
  static constexpr u32 kItemName = 12;
  static constexpr u32 kItemSize = 16;
  static constexpr u32 kItemBuffer = 20;
  static constexpr u32 kEntryWord = 40;
  static constexpr u32 kEntryPrepared = 55;
  static constexpr u32 kPadUnit = 2048;

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 fileRecord() const { return address() + offsetof(DefinitionLoad, file); }

  // Idle, no owner, the file record set up, no item or entry, every flag
  // 0; the buffer words are left as they are.
  static u32 Construct(u32 load);
  // The file record back to its plain class (its request block stays).
  static void Destruct(u32 load);
  static u32 IsIdle(u32 load);
  // Opens the named text definition: 0, or 1 when the load is busy
  // (nothing changes) or the file is not found (idle again).
  static u32 Start(u32 load, u32 name);
  // The same for a binary definition image.
  static u32 StartBinary(u32 load, u32 name);
  // Runs the states until one waits or the load is idle: 0, or the code
  // of the failure (1 for the file phase, the parser's, the data load's or
  // a preparation's). A set cancel flag of the owner ends the load first,
  // once a read in flight has settled.
  static u32 Step(u32 load);
};
static_assert(offsetof(DefinitionLoad, buffer) == 188 && offsetof(DefinitionLoad, dataItem) == 196);
static_assert(offsetof(DefinitionLoad, errorFlag) == 204 && offsetof(DefinitionLoad, binary) == 206);
static_assert(sizeof(DefinitionLoad) == 208);
static_assert(std::is_trivially_copyable_v<DefinitionLoad>);

namespace CommandQueue {
// The handlers of the queue's table (owner, loader, slot, done byte): the
// text begin and the binary begin (done at once, the start's answer), and
// the step (done once the load is idle again, the step's answer).
u32 HandleBeginLoad(u32 owner, u32 loader, u32 slot, u32 done);
u32 HandleBeginBinaryLoad(u32 owner, u32 loader, u32 slot, u32 done);
u32 HandleStepLoad(u32 owner, u32 loader, u32 slot, u32 done);
inline constexpr u32 kBeginBinary = 1;
}  // namespace CommandQueue

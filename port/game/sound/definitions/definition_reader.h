#pragma once

// The event-driven reader of the game's element-and-attribute definition
// texts. The base parses the text, keeps the stack of open elements and
// the name of the attribute being read, and raises events through its
// class table; the readers derived from it build their data in those
// events.
//
// Text form: elements <name attr="value" ...> ... </name> or <name ... />,
// attribute values in double or single quotes; text between elements,
// comments <!-- --> and declarations <? ?> / <! > raise no events.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DefinitionReader {
  static constexpr u32 kNameSize = 128;
  static constexpr u32 kMaxRecords = 12;

  be<u32> classTable;                  // +0
  char scratch[kNameSize];             // +4: the attribute name or value being handed over
  be<s32> depth;                       // +132: open elements, pushed or not
  be<u32> recordCount;                 // +136: element records held
  char names[kMaxRecords][kNameSize];  // +140
  be<s32> recordDepths[kMaxRecords];   // +1676: the depth each record was opened at, -1 unused
  char currentChild[kNameSize];        // +1724: the attribute being read

  u32 address() const { return tol::memory::HostToGuest(this); }

  // What the object readers derived from this base keep after it: the
  // object they fill, then eight words for the objects under construction.
  static constexpr u32 kTargetOffset = 1852;
  static constexpr u32 kObjectSlotsOffset = 1856;
  static constexpr u32 kObjectSlotCount = 8;
  // The bytes ConstructBase writes: a reader object is at least this large.
  static constexpr u32 kConstructedSize = kObjectSlotsOffset + 4 * kObjectSlotCount;

  // Depth 0, no records, every name empty, every recorded depth -1, the
  // current child empty, the target stored and the object slots cleared;
  // the root table while the fields are set, then the object reader's.
  // Answers the reader.
  static u32 ConstructBase(u32 reader, u32 target);

  // Reads `length` bytes of text at `text`, raising the events of every
  // element and attribute: 0 when the text was read, 1 when it is malformed
  // (the events of what came before have been raised).
  static u32 Parse(u32 reader, u32 text, u32 length);

  // Copies at most 128 characters of the name into the current child name,
  // zero-padded.
  static void SetCurrentChild(u32 reader, u32 name);

  // 1 when the innermost open element is a held record named `element` and
  // the current child is `child`.
  static u32 IsCurrentElementAndChild(u32 reader, u32 element, u32 child);

  // The same tests with host texts, for the derived readers.
  bool IsCurrentElement(std::string_view element) const;
  bool IsCurrentElementAndChild(std::string_view element, std::string_view child) const;
  // The element that encloses the innermost open one is a held record of
  // that name (false at the outermost level).
  bool IsEnclosingElement(std::string_view element) const;
};
static_assert(offsetof(DefinitionReader, depth) == 132 && offsetof(DefinitionReader, names) == 140);
static_assert(offsetof(DefinitionReader, recordDepths) == 1676);
static_assert(offsetof(DefinitionReader, currentChild) == 1724);
static_assert(sizeof(DefinitionReader) == 1852);
static_assert(std::is_trivially_copyable_v<DefinitionReader>);

// Byte offsets of the event operations in a reader's class table.
namespace reader_slot {
inline constexpr u32 kDestruct = 0x00;        // (flags)
inline constexpr u32 kElementStart = 0x04;    // (name)
inline constexpr u32 kElementEnd = 0x0C;      // ()
inline constexpr u32 kAttributeName = 0x18;   // (name)
inline constexpr u32 kAttributeValue = 0x1C;  // (value)
inline constexpr u32 kCount = 8;
}  // namespace reader_slot

// The base class table: every event ignored but the attribute name, which
// becomes the current child.
u32 DefinitionReaderClassTable();
// The object reader's table, which ConstructBase leaves: the same events;
// its destructor puts the root table back.
u32 ObjectDefinitionReaderClassTable();

#pragma once

// The event-driven reader of the game's element-and-attribute definition
// texts. The base parses the text, keeps the stack of open elements and
// the name of the attribute being read, and raises events through its
// class table; the readers derived from it build their data in those
// events.
//
// Text form (definition_syntax.h holds the texts): a declaration at the
// first byte, "<?xml ... ?>", whose encoding must not be the refused one,
// then one character that is never read, then elements <name attr="value"
// ...> ... </name> or <name ... />, attribute values in double or single
// quotes. Text between elements raises no events; comment tags run from
// their opener to the first '>'. An element's content ends at the first
// "</name>" after it, so an element cannot hold one of its own name.
//
// Elements the stack cannot keep (a thirteenth level, or a name of 128
// characters or more) are skipped with their content: no events, nothing
// pushed or popped, one log line with the offset.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DefinitionReader {
  static constexpr u32 kNameSize = 128;
  static constexpr u32 kMaxRecords = 12;
  // A pushed name keeps this many characters (its record's next byte stays 0).
  static constexpr u32 kKeptNameLength = 32;
  // The closing text of an element is built from this many of its characters.
  static constexpr u32 kClosingNameLength = 28;

  be<u32> classTable;                  // +0
  char scratch[kNameSize];             // +4: the name or value being handed over
  be<s32> depth;                       // +132: open elements
  be<u32> recordCount;                 // +136: element records held
  char names[kMaxRecords][kNameSize];  // +140
  be<s32> recordDepths[kMaxRecords];   // +1676: the depth each record was opened at, -1 unused
  char currentChild[kNameSize];        // +1724: the attribute being read

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Depth 0, no records, every name empty, every recorded depth -1, the
  // current child empty; the base table.
  static void Construct(u32 reader);
  // Puts the base table back.
  static void Destruct(u32 reader);

  // Reads `length` bytes of text at `text`, raising the events of every
  // element and attribute: 0 when the text was read, 1 when it has no
  // declaration, its declaration is refused, or it is malformed (the events
  // of what came before have been raised).
  static u32 Parse(u32 reader, u32 text, u32 length);
  // Reads the declaration at `text`: the address after its closer, or 0
  // when it has none. The version goes to `number` and the encoding's index
  // in the name table to `index`; either is left alone when it is missing.
  static u32 ParseDeclaration(u32 text, u32 length, u32 number, u32 index);
  // Reads the sibling elements of `length` bytes at `text` and their
  // content: the address where reading stopped, or 0 when the text ends
  // inside a tag or an element has no closing text.
  static u32 ParseElements(u32 reader, u32 text, u32 length);

  // 0 after keeping the name on the stack at the current depth; 1 when
  // twelve elements are open.
  static u32 PushElement(u32 reader, u32 name);
  // 0 after taking the innermost record off; 1 when none is open.
  static u32 PopElement(u32 reader);
  // The record at stack index depth + offset - 1 (0: the innermost, -1 its
  // parent), or 0 outside the stack.
  static u32 ElementAt(u32 reader, s32 offset);
  // Raises one event through the class table: 0 and 1 the two
  // notifications, 2 element start (with its push), 3 the third
  // notification, 4 element end (with its pop), 5 attribute name, 6
  // attribute value. The handler's answer; 1 when the stack refuses.
  static u32 DispatchEvent(u32 reader, u32 kind, u32 data);

  // Copies at most 128 characters of the name into the current child name,
  // zero-padded; answers 0.
  static u32 StoreChildName(u32 reader, u32 name);
  static u32 IgnoreEvent(u32 reader, u32 data);

  // 1 when the innermost open element is `element`.
  static u32 IsCurrentElement(u32 reader, u32 element);
  // 1 when the current child is `child`.
  static u32 IsCurrentChild(u32 reader, u32 child);
  // 1 when the innermost open element is `element` and the current child
  // is `child`.
  static u32 IsCurrentElementAndChild(u32 reader, u32 element, u32 child);

  // The same tests with host texts, for the derived readers.
  bool IsCurrentElement(std::string_view element) const;
  bool IsCurrentElementAndChild(std::string_view element, std::string_view child) const;
  // The element that encloses the innermost open one is `element` (false
  // at the outermost level).
  bool IsEnclosingElement(std::string_view element) const;
};
static_assert(offsetof(DefinitionReader, depth) == 132 && offsetof(DefinitionReader, names) == 140);
static_assert(offsetof(DefinitionReader, recordDepths) == 1676);
static_assert(offsetof(DefinitionReader, currentChild) == 1724);
static_assert(sizeof(DefinitionReader) == 1852);
static_assert(std::is_trivially_copyable_v<DefinitionReader>);

// The scanners over [text, text + length).
// 1 for the digits, the letters and '_'.
u32 IsNameChar(u32 c);
// The first character that is not a name character, or 0 when all are.
u32 SkipIdentifier(u32 text, u32 length);
// The first character that is not white space, or 0 when all are.
u32 SkipWhiteSpace(u32 text, u32 length);
// The name that starts after the white space of [text, text + length): its
// address, its length in `out_length`; 0 and length 0 when only white
// space is there.
u32 ScanName(u32 text, u32 length, u32 out_length);
// The quoted value after the white space of [text, end): the address after
// its opening quote, its length in `out_length`; 0 and length 0 without an
// opening quote or without the same quote again before `end`.
u32 ScanQuotedValue(u32 text, u32 end, u32 out_length);
// The first occurrence of the pattern in the text, or 0.
u32 FindSubstring(u32 text, u32 length, u32 pattern, u32 pattern_length);

// The reader of the object framework, between the base and the document
// readers: the registry its objects go to, then eight words for the objects
// under construction (object_definition_reader.cpp; the texts are
// object_definition_texts.h).
struct ObjectDefinitionReader {
  static constexpr u32 kSlotCount = 8;
  // The slots' indices.
  enum Slot : u32 {
    kCategory = 0,     // LevelControl of the open category
    kSubCategory = 1,  // LevelControl of the open sub-category
    kMix = 2,          // LevelControl of the open mix
    kBank = 3,         // DataReference: a bank, its file and size
    kBankRecord = 4,   // WaveData: a sound's data record
    kVoicePool = 5,    // VoicePool
    kChain = 6,        // FadeSet, cleared when its element ends
    kChainRecord = 7,  // FadeSetEntry, cleared when its element ends
  };

  DefinitionReader base;      // +0
  be<u32> registry;           // +1852
  be<u32> slots[kSlotCount];  // +1856

  // The base's construction, the registry stored, the current child and
  // the slots cleared; the base table while the fields are set, then the
  // object reader's. Answers the reader.
  static u32 Construct(u32 reader, u32 registry);
  // The base table back; the objects made belong to the registry.
  static void Destruct(u32 reader);
  // The object reader's own events: every one answers 0, so the document
  // readers see each of them as well.
  static u32 OnElementStart(u32 reader, u32 name);
  static u32 OnElementEnd(u32 reader, u32 data);
  static u32 OnAttributeName(u32 reader, u32 name);
  static u32 OnAttributeValue(u32 reader, u32 value);

  // The element tests: the innermost open element is `element`, or the one
  // around it is (false with no element open, or deeper than the stack).
  bool InElement(std::string_view element) const;
  bool InsideElement(std::string_view element) const;
  // The innermost open element's name, empty with none open (or deeper
  // than the stack): a handler's chain of tests reads it once, as no
  // handler opens or closes elements.
  std::string_view CurrentElement() const;
};
static_assert(offsetof(ObjectDefinitionReader, registry) == 1852 && sizeof(ObjectDefinitionReader) == 1888);
static_assert(std::is_trivially_copyable_v<ObjectDefinitionReader>);

// Byte offsets of the operations in a reader's class table.
namespace reader_slot {
inline constexpr u32 kDestruct = 0x00;        // (flags)
inline constexpr u32 kElementStart = 0x04;    // (name)
inline constexpr u32 kNotify3 = 0x08;         // (data)
inline constexpr u32 kElementEnd = 0x0C;      // (0)
inline constexpr u32 kNotify0 = 0x10;         // (data)
inline constexpr u32 kNotify1 = 0x14;         // (data)
inline constexpr u32 kAttributeName = 0x18;   // (name)
inline constexpr u32 kAttributeValue = 0x1C;  // (value)
inline constexpr u32 kCount = 8;
}  // namespace reader_slot

// The base class table: every event ignored but the attribute name, which
// becomes the current child.
u32 DefinitionReaderClassTable();
// The object reader's table, which its construction leaves: the same
// events; its destructor puts the base table back.
u32 ObjectDefinitionReaderClassTable();

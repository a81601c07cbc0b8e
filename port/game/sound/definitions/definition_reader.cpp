/*
 * Reads tagged definition text from guest memory and turns it into events on a reader object.
 * Parse checks the declaration, then an ElementScan walks sibling elements recursively and sends
 * each name, attribute and element end through DispatchEvent, which keeps the reader's element
 * stack and calls the handler in its class table. Names and values travel in one shared scratch
 * buffer inside the reader, so a text is valid only until the next one is handed over. Handlers
 * learn where they are from the stack, through tests such as IsCurrentElement, so pushes, pops and
 * depth must stay in step. The guest entry points wrap the same scanning helpers and translate
 * addresses on the way in and out.
 */
#include "port/game/sound/definitions/definition_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/guest_call_inline.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/sound/definitions/definition_syntax.h"
#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace syntax = definition_syntax;

DefinitionReader& R(u32 reader) { return *Translate<DefinitionReader>(reader); }

// Stops at size when there is no terminator, because a stored child name may fill its whole
// buffer.
std::string_view Bounded(const char* text, u32 size) { return {text, strnlen(text, size)}; }

u32 Guest(const char* p) { return tol::memory::HostToGuest(p); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsName(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

const char* SkipName(const char* p, const char* end) {
  while (p < end && IsName(*p)) ++p;
  return p;
}
const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

const char* Find(const char* text, const char* end, char c) {
  // An empty or reversed range yields null here, so callers may pass a start one past their last
  // hit without testing it first.
  return text < end ? static_cast<const char*>(std::memchr(text, c, static_cast<size_t>(end - text))) : nullptr;
}

const char* FindText(const char* text, const char* end, std::string_view pattern) {
  // A start beyond the end counts as zero characters; the plain unsigned difference would wrap to
  // a huge size.
  const size_t n = text < end ? static_cast<size_t>(end - text) : 0;
  if (pattern.empty() || pattern.size() > n) {
    return nullptr;
  }
  // The last place where the whole pattern still fits: for 10 characters and a pattern of 3 it is
  // offset 7, so the memcmp below never reads past the end.
  const char* last = end - pattern.size();
  for (const char* p = text; p <= last;) {
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) {
      return nullptr;
    }
    if (std::memcmp(p, pattern.data(), pattern.size()) == 0) {
      return p;
    }
    ++p;
  }
  return nullptr;
}

// A view into the scanned text, neither owned nor terminated. Null text means nothing was found; a
// set text with length 0 means an empty item was found, and callers rely on that difference.
struct Span {
  const char* text = nullptr;
  u32 length = 0;
};

// The identifier after the white space of [text, end).
Span ReadName(const char* text, const char* end) {
  if (text == nullptr || text >= end) return {};
  const char* start = SkipSpace(text, end);
  if (start >= end) return {};
  // The length is 0 when the first character after the white space is no name character, although
  // text is set. Callers that need a name must test the length.
  return {start, static_cast<u32>(SkipName(start, end) - start)};
}

// The quoted value after the white space of [text, end).
Span ReadQuoted(const char* text, const char* end) {
  if (text == nullptr || end == nullptr || text > end) return {};
  const char* open = SkipSpace(text, end);
  if (open >= end || (*open != '"' && *open != '\'')) return {};
  // The value ends at the same kind of quote that opened it, so 'a"b' gives the three characters
  // a"b.
  const char* close = Find(open + 1, end, *open);
  if (close == nullptr) return {};
  return {open + 1, static_cast<u32>(close - open - 1)};
}

// The quoted text after `key` in [text, end), with double quotes only.
Span KeyedValue(const char* text, const char* end, std::string_view key) {
  const char* at = FindText(text, end, key);
  if (at == nullptr) return {};
  const char* first = Find(at + key.size(), end, '"');
  const char* second = first != nullptr ? Find(first + 1, end, '"') : nullptr;
  if (second == nullptr) return {};
  return {first + 1, static_cast<u32>(second - first - 1)};
}

const char* ReadDeclaration(const char* text, u32 length, f32* number, u32* index) {
  const char* end = text + length;
  // The keys are looked up only in front of the closer, so a matching key in the elements that
  // follow is not taken for part of the declaration.
  const char* closer = FindText(text, end, syntax::kDeclarationCloser);
  if (closer == nullptr) {
    return nullptr;
  }
  // number and index are written only when their keys are found, so the caller's preset values act
  // as defaults. The copy supplies the terminator that atof needs.
  if (const Span version = KeyedValue(text, closer, syntax::kVersionKey); version.text != nullptr) {
    *number = static_cast<f32>(std::atof(std::string(version.text, version.length).c_str()));
  }
  if (const Span encoding = KeyedValue(text, closer, syntax::kEncodingKey); encoding.text != nullptr) {
    // Over the quoted text's own length: a name that only begins a table
    // entry matches it, the empty name the first entry.
    for (u32 i = 0; i < syntax::kEncodingNames.size(); ++i) {
      const std::string_view entry = syntax::kEncodingNames[i];
      if (encoding.length <= entry.size() && std::memcmp(encoding.text, entry.data(), encoding.length) == 0) {
        *index = i;
        break;
      }
    }
  }
  return closer + syntax::kDeclarationCloser.size();
}

// The length must be below kNameSize, since the terminator goes in behind the text. Callers check
// this beforehand; nothing is cut here.
void HandOver(u32 reader, const char* text, u32 length) {
  char* scratch = R(reader).scratch;
  std::memcpy(scratch, text, length);
  scratch[length] = 0;
}
// Handlers take guest addresses, so the buffer is passed as the reader's address plus the field
// offset, not as a host pointer.
u32 Scratch(u32 reader) { return reader + offsetof(DefinitionReader, scratch); }

// One parse: the document's start for the offsets of log lines, and
// whether anything was malformed.
class ElementScan {
 public:
  ElementScan(u32 reader, const char* document) : reader_(reader), document_(document) {}

  bool failed() const { return failed_; }

  // The siblings of [text, end) and their content: where reading stopped,
  // or null when a tag or an element's content does not end.
  const char* Siblings(const char* text, const char* end) {
    if (text == nullptr || text >= end) {
      return nullptr;
    }
    const char* pos = text;
    while (true) {
      const char* open = Find(pos, end, '<');
      if (open == nullptr) {
        // This null does not set failed_: trailing text, or an element holding only text, is
        // ordinary. Callers tell it from an error through failed().
        return nullptr;  // only text is left
      }
      const char* close = Find(open + 1, end, '>');
      if (close == nullptr) {
        return Fail(open, "tag without '>'");
      }
      if (static_cast<size_t>(end - open) >= syntax::kCommentOpener.size() &&
          std::memcmp(open, syntax::kCommentOpener.data(), syntax::kCommentOpener.size()) == 0) {
        pos = close + 1;
      } else {
        pos = Element(open, close, end);
        // Null here means an element without its closing text. Nothing after it can be placed, so
        // the siblings behind it are given up as well.
        if (pos == nullptr) {
          return nullptr;
        }
      }
      if (pos >= end) {
        return pos;
      }
    }
  }

 private:
  // The element whose start tag is [open, close]: the position after it.
  const char* Element(const char* open, const char* close, const char* end) {
    const char* name = open + 1;
    const u32 length = static_cast<u32>(SkipName(name, close) - name);
    const bool empty = close[-1] == '/' && close - 1 > open;
    if (length == 0) {
      Fail(open, "tag without an element name");
      // Scanning goes on after the bad tag, but failed_ stays set and Parse will report it. A
      // stray end tag such as </b> lands here, because '/' is not a name character.
      return close + 1;
    }
    DefinitionReader& r = R(reader_);
    // Must come before HandOver, which would write past the scratch buffer. A skipped element
    // sends no events and does not by itself make the parse fail.
    if (length >= DefinitionReader::kNameSize) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Definition text: element name at offset {} has {} characters; skipped",
                   Offset(open), length);
      return Skip({name, length}, close, end, empty);
    }
    // Tested before the start event, because DispatchEvent raises depth before PushElement can
    // refuse, and the two counts would then disagree.
    if (r.recordCount >= DefinitionReader::kMaxRecords) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Definition text: element '{}' at offset {} opens more than {} levels deep; skipped",
                   std::string_view(name, length), Offset(open), DefinitionReader::kMaxRecords);
      return Skip({name, length}, close, end, empty);
    }
    HandOver(reader_, name, length);
    // Start, attributes, content, end: handlers depend on this order. Their return values are
    // ignored here, so a handler cannot stop the scan by its answer.
    DefinitionReader::DispatchEvent(reader_, 2, Scratch(reader_));
    Attributes(name + length, close);
    if (empty) {
      DefinitionReader::DispatchEvent(reader_, 4, 0);
      return close + 1;
    }
    const u32 kept = std::min(length, DefinitionReader::kClosingNameLength);
    // Room for the name plus "</" and ">". No terminator is written, so the search gets an
    // explicit length: "bank" gives </bank> with 4 + 3 = 7 characters.
    char closing[DefinitionReader::kClosingNameLength + 3];
    closing[0] = '<';
    closing[1] = '/';
    std::memcpy(closing + 2, name, kept);
    closing[kept + 2] = '>';
    // From after the start tag: a closing text inside the tag would give
    // content that ends before it begins.
    const char* closer = FindText(close + 1, end, {closing, kept + 3});
    if (closer == nullptr) {
      // No end event; the record goes, so the enclosing elements' events
      // see their own names.
      DefinitionReader::PopElement(reader_);
      // PopElement leaves depth alone. DispatchEvent normally lowers it after the end event, and
      // since that event is not sent, it is lowered here; otherwise ElementAt would point one
      // record too far for the rest of the reader's use.
      r.depth = r.depth - 1;
      return Fail(open, "element without its closing text");
    }
    // The result is not needed: null is usual for content that ends in text, errors are remembered
    // in failed_, and the position after the element comes from closer.
    Siblings(close + 1, closer);
    DefinitionReader::DispatchEvent(reader_, 4, 0);
    return closer + kept + 3;
  }

  // Past an element the stack cannot keep, with its content.
  const char* Skip(Span name, const char* close, const char* end, bool empty) {
    if (empty) {
      return close + 1;
    }
    // Builds the closing text from the full name, which can be longer than the fixed array in
    // Element allows. The content is passed over as a whole, so nested elements send no events
    // either.
    const std::string closing = "</" + std::string(name.text, name.length) + ">";
    const char* closer = FindText(close + 1, end, closing);
    if (closer == nullptr) {
      return Fail(name.text - 1, "element without its closing text");
    }
    return closer + closing.size();
  }

  void Attributes(const char* pos, const char* close) {
    while (pos < close) {
      const char* equals = Find(pos, close, '=');
      if (equals == nullptr) {
        return;
      }
      const Span name = ReadName(pos, equals);
      const Span value = ReadQuoted(equals + 1, close);
      // Both lengths are tested before either text is sent, so a handler never gets a name event
      // without the value event that belongs to it.
      if (name.length >= DefinitionReader::kNameSize || value.length >= DefinitionReader::kNameSize) {
        // Both texts are handed over in the 128-character buffer.
        TOL_LOG_WARN(GetCoreLogCategory(),
                     "Definition text: attribute at offset {} is longer than {} characters; skipped",
                     Offset(name.text != nullptr ? name.text : pos), DefinitionReader::kNameSize - 1);
      } else if (name.length != 0) {
        HandOver(reader_, name.text, name.length);
        DefinitionReader::DispatchEvent(reader_, 5, Scratch(reader_));
        // A missing or unquoted value still goes out as an empty string, so the handler sees the
        // name/value pair completed before the loop ends.
        HandOver(reader_, value.text != nullptr ? value.text : "", value.length);
        DefinitionReader::DispatchEvent(reader_, 6, Scratch(reader_));
      }
      if (value.text == nullptr) {
        return;  // an unquoted value ends the tag's attributes
      }
      // Continues behind the closing quote, so an '=' inside a value is not mistaken for the next
      // attribute.
      pos = value.text + value.length + 1;
    }
  }

  // Returns null so that callers can pass the failure straight on. failed_ is never reset, so one
  // error marks the whole scan.
  const char* Fail(const char* at, std::string_view what) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Definition text malformed at offset {}: {}", Offset(at), what);
    failed_ = true;
    return nullptr;
  }

  // The position must lie in the text given to the constructor; ParseElements therefore logs
  // offsets from the start of its own fragment.
  size_t Offset(const char* at) const { return static_cast<size_t>(at - document_); }

  u32 reader_;
  const char* document_;
  bool failed_ = false;
};

// The destructor entry of the base class table: it tears the reader down first and leaves the
// handling of flags to FinishDeletingDestructor.
u32 DestructBase(u32 reader, u32 flags) {
  DefinitionReader::Destruct(reader);
  return FinishDeletingDestructor(reader, flags);
}

u32 DestructObjectReader(u32 reader, u32 flags) {
  // Sets this class's own table before the teardown, as a C++ destructor does, so that virtual
  // calls made during it resolve to this class.
  StoreClassTable(reader, ObjectDefinitionReaderClassTable());
  ObjectDefinitionReader::Destruct(reader);
  return FinishDeletingDestructor(reader, flags);
}

// The order of entries must match reader_slot, since DispatchEvent calls by slot number. The base
// reader only remembers the latest attribute name and answers 0 to the other events.
const GuestClassTable<reader_slot::kCount> g_base_table(
    "DefinitionReader class table",
    {GUEST_CLASS_ENTRY(DestructBase), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(DefinitionReader::StoreChildName), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent)});

// Same slot order as the base table. OnAttributeName takes the place of StoreChildName here, so
// the base version does not run unless it is called explicitly.
const GuestClassTable<reader_slot::kCount> g_object_reader_table(
    "ObjectDefinitionReader class table",
    {GUEST_CLASS_ENTRY(DestructObjectReader), GUEST_CLASS_ENTRY(ObjectDefinitionReader::OnElementStart),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(ObjectDefinitionReader::OnElementEnd),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(ObjectDefinitionReader::OnAttributeName),
     GUEST_CLASS_ENTRY(ObjectDefinitionReader::OnAttributeValue)});

}  // namespace

u32 DefinitionReaderClassTable() { return g_base_table.address(); }
u32 ObjectDefinitionReaderClassTable() { return g_object_reader_table.address(); }

// Leaves an empty stack: depth and recordCount both 0, and every record with an empty name and
// depth -1, the same state PopElement restores for a freed record.
void DefinitionReader::Construct(u32 reader) {
  DefinitionReader& r = R(reader);
  r.classTable = DefinitionReaderClassTable();
  r.depth = 0;
  r.recordCount = 0;
  for (u32 i = 0; i < kMaxRecords; ++i) {
    r.names[i][0] = 0;
    r.recordDepths[i] = -1;
  }
  r.currentChild[0] = 0;
  r.scratch[0] = 0;
}
GUEST_FUNCTION(orv::addr::kDefinitionReaderConstruct, DefinitionReader::Construct);

// guest 0x823E3268
void DefinitionReader::Destruct(u32 reader) { R(reader).classTable = DefinitionReaderClassTable(); }
GUEST_FUNCTION(0x823E3268, DefinitionReader::Destruct);

// guest 0x823E3C08
u32 DefinitionReader::Parse(u32 reader, u32 text, u32 length) {
  const std::string_view opener = definition_syntax::kDeclarationOpener;
  // The length test has to come before the memcmp, which would otherwise read beyond a short text.
  // Parse answers 1 for refused or malformed text and 0 for text it read.
  if (text == 0 || length < opener.size() || std::memcmp(Translate<char>(text), opener.data(), opener.size()) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Definition text without its declaration; not read");
    return 1;
  }
  const char* document = Translate<char>(text);
  const char* end = document + length;
  f32 version = Load<f32>(kFrameworkUnit);
  // Starts from the accepted value, so a declaration that names no encoding passes the test below.
  u32 encoding = definition_syntax::kAcceptedEncoding;
  const char* after = ReadDeclaration(document, length, &version, &encoding);
  if (after == nullptr || encoding != definition_syntax::kAcceptedEncoding) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Definition text: declaration {}; not read",
                 after == nullptr ? "without its end" : "of a refused encoding");
    return 1;
  }
  // The one character after the declaration is never read.
  const char* pos = after + 1;
  ElementScan scan(reader, document);
  // When the declaration ends the text, pos is already past end; the loop does not run and the
  // result is 0.
  while (pos < end) {
    pos = SkipSpace(pos, end);
    if (pos >= end) {
      break;
    }
    pos = scan.Siblings(pos, end);
    // Null covers both harmless trailing text and a real error, so it only ends the loop; the
    // result is taken from failed().
    if (pos == nullptr) {
      break;
    }
  }
  return scan.failed() ? 1 : 0;
}
GUEST_FUNCTION(0x823E3C08, DefinitionReader::Parse);

// guest 0x823E3A98
u32 DefinitionReader::ParseDeclaration(u32 text, u32 length, u32 number, u32 index) {
  if (text == 0 || length == 0) {
    return 0;
  }
  // The current guest values are loaded first, so a key absent from the declaration leaves its
  // value as it was. Either address may be 0 when the caller does not want that value.
  f32 version = number != 0 ? Load<f32>(number) : 0.0f;
  u32 encoding = index != 0 ? Load<u32>(index) : 0;
  const char* after = ReadDeclaration(Translate<char>(text), length, &version, &encoding);
  if (after == nullptr) {
    return 0;
  }
  // Stored only after the closer was found; a declaration without its end leaves both guest values
  // untouched.
  if (number != 0) Store<f32>(number, version);
  if (index != 0) Store<u32>(index, encoding);
  return Guest(after);
}
GUEST_FUNCTION(0x823E3A98, DefinitionReader::ParseDeclaration);

// guest 0x823E3770
u32 DefinitionReader::ParseElements(u32 reader, u32 text, u32 length) {
  if (text == 0 || length == 0) {
    return 0;
  }
  const char* start = Translate<char>(text);
  ElementScan scan(reader, start);
  const char* reached = scan.Siblings(start, start + length);
  // 0 stands for malformed text and also for content that ends in plain text, so callers cannot
  // tell the two apart from this result alone.
  return reached != nullptr ? Guest(reached) : 0;
}
GUEST_FUNCTION(0x823E3770, DefinitionReader::ParseElements);

// guest 0x823E3438
u32 DefinitionReader::PushElement(u32 reader, u32 name) {
  DefinitionReader& r = R(reader);
  const u32 count = r.recordCount;
  if (count >= kMaxRecords) {
    return 1;
  }
  char* record = r.names[count];
  const char* text = Translate<char>(name);
  // Longer names are cut when stored: one of 40 characters keeps its first 32, and
  // IsCurrentElement with all 40 then answers false.
  const size_t n = strnlen(text, kKeptNameLength);
  std::memcpy(record, text, n);
  std::memset(record + n, 0, kKeptNameLength + 1 - n);  // the 33rd byte too: every name ends
  // DispatchEvent has already raised depth, so after Construct the outermost element is recorded
  // with depth 1.
  r.recordDepths[count] = r.depth.value();
  r.recordCount = count + 1;
  return 0;
}
GUEST_FUNCTION(0x823E3438, DefinitionReader::PushElement);

// guest 0x823E3100
u32 DefinitionReader::PopElement(u32 reader) {
  DefinitionReader& r = R(reader);
  const u32 count = r.recordCount;
  // An empty stack or a count out of range is refused without any change, which keeps count - 1
  // inside the arrays.
  if (count == 0 || count > kMaxRecords) {
    return 1;
  }
  r.recordCount = count - 1;
  r.names[count - 1][0] = 0;
  r.recordDepths[count - 1] = -1;
  return 0;
}
GUEST_FUNCTION(0x823E3100, DefinitionReader::PopElement);

u32 DefinitionReader::ElementAt(u32 reader, s32 offset) {
  const DefinitionReader& r = R(reader);
  // Offset 0 is the innermost element and -1 the one around it: depth 3 gives record 2 and record
  // 1. The 64-bit sum cannot overflow for extreme offsets.
  const s64 index = static_cast<s64>(r.depth.value()) + offset - 1;
  if (index < 0 || index >= kMaxRecords) {
    return 0;
  }
  // The range test covers the array, not the records in use, so the address may be that of a freed
  // record, whose name is empty.
  return reader + static_cast<u32>(offsetof(DefinitionReader, names) + index * kNameSize);
}
GUEST_FUNCTION(orv::addr::kDefinitionElementAt, DefinitionReader::ElementAt);

u32 DefinitionReader::DispatchEvent(u32 reader, u32 kind, u32 data) {
  switch (kind) {
    case 0:
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kNotify0, data);
    case 1:
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kNotify1, data);
    case 2: {
      DefinitionReader& r = R(reader);
      // Depth rises first because PushElement stores it, and the push precedes the handler so that
      // the handler finds its own element as the current one.
      r.depth = r.depth + 1;
      if (PushElement(reader, data) != 0) {
        return 1;
      }
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kElementStart, data);
    }
    case 3:
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kNotify3, data);
    case 4: {
      // The handler runs before the pop, so it can still ask for the name of the element that is
      // ending.
      const u32 answer = tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kElementEnd, data);
      // If the pop is refused, the handler's answer gives way to 1 and depth is not lowered.
      if (PopElement(reader) != 0) {
        return 1;
      }
      DefinitionReader& r = R(reader);
      r.depth = r.depth - 1;
      return answer;
    }
    case 5:
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kAttributeName, data);
    case 6:
      return tol::abi::GuestVirtualCallInline<u32>(reader, reader_slot::kAttributeValue, data);
    default:
      return 0;
  }
}
GUEST_FUNCTION(orv::addr::kDefinitionDispatchEvent, DefinitionReader::DispatchEvent);

// guest 0x823E33E0
u32 DefinitionReader::StoreChildName(u32 reader, u32 name) {
  // At most 128 characters, zero-padded: a name of 128 has no terminator.
  char* child = R(reader).currentChild;
  const char* text = Translate<char>(name);
  const size_t n = strnlen(text, kNameSize);
  std::memcpy(child, text, n);
  // The padding clears what a longer earlier name left behind. DispatchEvent itself never clears
  // currentChild, so a name stays until another replaces it, even past the end of its element.
  std::memset(child + n, 0, kNameSize - n);
  return 0;
}
GUEST_FUNCTION(0x823E33E0, DefinitionReader::StoreChildName);

// guest 0x823E33D8, 0x823E3410, 0x823E3420, 0x823E3430
u32 DefinitionReader::IgnoreEvent(u32 /*reader*/, u32 /*data*/) { return 0; }
GUEST_FUNCTION(0x823E33D8, DefinitionReader::IgnoreEvent);
GUEST_FUNCTION(0x823E3410, DefinitionReader::IgnoreEvent);
GUEST_FUNCTION(0x823E3420, DefinitionReader::IgnoreEvent);
GUEST_FUNCTION(0x823E3430, DefinitionReader::IgnoreEvent);

bool DefinitionReader::IsCurrentElement(std::string_view element) const {
  // Reads the top record by recordCount, not by depth; the bounds keep a stale or empty stack from
  // indexing outside names.
  return recordCount > 0 && recordCount <= kMaxRecords && Bounded(names[recordCount - 1], kNameSize) == element;
}

bool DefinitionReader::IsCurrentElementAndChild(std::string_view element, std::string_view child) const {
  return IsCurrentElement(element) && Bounded(currentChild, kNameSize) == child;
}

bool DefinitionReader::IsEnclosingElement(std::string_view element) const {
  // Needs two records, so it is false while the outermost element is the current one.
  return recordCount >= 2 && recordCount <= kMaxRecords && Bounded(names[recordCount - 2], kNameSize) == element;
}

// guest 0x823E32F0
u32 DefinitionReader::IsCurrentElement(u32 reader, u32 element) {
  return R(reader).IsCurrentElement(Bounded(Translate<char>(element), kNameSize)) ? 1 : 0;
}
namespace {
// The guest entries of the tests that have host-text overloads.
u32 IsCurrentElementEntry(u32 reader, u32 element) { return DefinitionReader::IsCurrentElement(reader, element); }
u32 IsCurrentElementAndChildEntry(u32 reader, u32 element, u32 child) {
  return DefinitionReader::IsCurrentElementAndChild(reader, element, child);
}
}  // namespace
GUEST_FUNCTION(0x823E32F0, IsCurrentElementEntry);

// guest 0x823E32B8
u32 DefinitionReader::IsCurrentChild(u32 reader, u32 child) {
  // Both sides are bounded the same way, so a child name that fills all its characters without a
  // terminator still compares correctly.
  return Bounded(R(reader).currentChild, kNameSize) == Bounded(Translate<char>(child), kNameSize) ? 1 : 0;
}
GUEST_FUNCTION(0x823E32B8, DefinitionReader::IsCurrentChild);

// guest 0x823E3348
u32 DefinitionReader::IsCurrentElementAndChild(u32 reader, u32 element, u32 child) {
  return R(reader).IsCurrentElementAndChild(Bounded(Translate<char>(element), kNameSize),
                                            Bounded(Translate<char>(child), kNameSize))
             ? 1
             : 0;
}
GUEST_FUNCTION(0x823E3348, IsCurrentElementAndChildEntry);

// Larger codes are rejected before the narrowing cast; otherwise 0x141 would become 0x41 and pass
// as 'A'.
u32 IsNameChar(u32 c) { return c <= 0xFF && IsName(static_cast<char>(c)) ? 1 : 0; }
GUEST_FUNCTION(orv::addr::kDefinitionIsNameChar, IsNameChar);

// guest 0x823E31A0
u32 SkipIdentifier(u32 text, u32 length) {
  if (text == 0 || length == 0) return 0;
  const char* start = Translate<char>(text);
  const char* p = SkipName(start, start + length);
  // Reaching the end counts as finding nothing: "abc" with length 3 gives 0, while "abc=" with
  // length 4 gives the address of '='.
  return p < start + length ? Guest(p) : 0;
}
GUEST_FUNCTION(0x823E31A0, SkipIdentifier);

// guest 0x823E3218
u32 SkipWhiteSpace(u32 text, u32 length) {
  if (text == 0 || length == 0) return 0;
  const char* start = Translate<char>(text);
  const char* p = SkipSpace(start, start + length);
  // As in SkipIdentifier, 0 means that no other character follows, so text made up only of white
  // space gives 0.
  return p < start + length ? Guest(p) : 0;
}
GUEST_FUNCTION(0x823E3218, SkipWhiteSpace);

// guest 0x823E36B0
u32 ScanName(u32 text, u32 length, u32 out_length) {
  Span name;
  if (text != 0 && length != 0) {
    const char* start = Translate<char>(text);
    name = ReadName(start, start + length);
  }
  // The length is written on every path, 0 when there is no name, so out_length must be a valid
  // address even for null text.
  Store<u32>(out_length, name.length);
  return name.text != nullptr ? Guest(name.text) : 0;
}
GUEST_FUNCTION(0x823E36B0, ScanName);

// guest 0x823E35D8
u32 ScanQuotedValue(u32 text, u32 end, u32 out_length) {
  Span value;
  // The second argument is an end address here, not a length as in ScanName, and the order is
  // checked before the unsigned subtraction.
  if (text != 0 && end != 0 && text <= end) {
    value = ReadQuoted(Translate<char>(text), Translate<char>(text) + (end - text));
  }
  Store<u32>(out_length, value.length);
  // An empty quoted value gives a non-zero address with length 0; a missing quote gives 0 for
  // both.
  return value.text != nullptr ? Guest(value.text) : 0;
}
GUEST_FUNCTION(0x823E35D8, ScanQuotedValue);

// guest 0x823E2FB0
u32 FindSubstring(u32 text, u32 length, u32 pattern, u32 pattern_length) {
  // An empty pattern is not found rather than found at the start. The lengths are explicit, so
  // neither text needs a terminator.
  if (text == 0 || pattern == 0 || pattern_length == 0 || pattern_length > length) {
    return 0;
  }
  const char* start = Translate<char>(text);
  const char* at = FindText(start, start + length, {Translate<char>(pattern), pattern_length});
  return at != nullptr ? Guest(at) : 0;
}
GUEST_FUNCTION(0x823E2FB0, FindSubstring);

#include "port/game/sound/definitions/definition_reader.h"

#include <array>
#include <cstring>

#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

DefinitionReader& R(u32 reader) { return *Translate<DefinitionReader>(reader); }

std::string_view Bounded(const char* text, u32 size) { return {text, strnlen(text, size)}; }

u32 IgnoreEvent(u32 /*reader*/) { return 0; }

u32 DestructBase(u32 reader, u32 flags) {
  StoreClassTable(reader, DefinitionReaderClassTable());
  return FinishDeletingDestructor(reader, flags);
}

u32 DestructObjectReader(u32 reader, u32 flags) {
  StoreClassTable(reader, ObjectDefinitionReaderClassTable());
  StoreClassTable(reader, DefinitionReaderClassTable());
  return FinishDeletingDestructor(reader, flags);
}

void SetCurrentChildEntry(u32 reader, u32 name) { DefinitionReader::SetCurrentChild(reader, name); }

const GuestClassTable<reader_slot::kCount> g_base_table(
    "DefinitionReader class table",
    {GUEST_CLASS_ENTRY(DestructBase), GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent),
     GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent),
     GUEST_CLASS_ENTRY(SetCurrentChildEntry), GUEST_CLASS_ENTRY(IgnoreEvent)});

const GuestClassTable<reader_slot::kCount> g_object_reader_table(
    "ObjectDefinitionReader class table",
    {GUEST_CLASS_ENTRY(DestructObjectReader), GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent),
     GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent), GUEST_CLASS_ENTRY(IgnoreEvent),
     GUEST_CLASS_ENTRY(SetCurrentChildEntry), GUEST_CLASS_ENTRY(IgnoreEvent)});

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// One pass over the text. Events go through the reader's class table, so a
// derived reader sees them; the records and depth are the base's own.
class TextParser {
 public:
  TextParser(u32 reader, const char* text, u32 length) : reader_(reader), text_(text), end_(length) {}

  bool Run() {
    while (true) {
      const char* open = static_cast<const char*>(std::memchr(text_ + pos_, '<', end_ - pos_));
      if (open == nullptr) {
        return R(reader_).depth == 0 || Fail(end_, "end of text inside an element");
      }
      pos_ = static_cast<u32>(open - text_);
      if (!Markup()) {
        return false;
      }
    }
  }

 private:
  bool Markup() {
    if (Starts("<!--")) return SkipPast("-->");
    if (Starts("<?")) return SkipPast("?>");
    if (Starts("<!")) return SkipPast(">");
    if (Starts("</")) return ClosingTag();
    return StartTag();
  }

  bool StartTag() {
    ++pos_;
    const std::string_view name = Name();
    if (name.empty()) {
      return Fail(pos_, "element without a name");
    }
    const bool pushed = Open(name);
    while (true) {
      SkipSpace();
      if (pos_ >= end_) {
        return Fail(pos_, "unterminated tag");
      }
      if (text_[pos_] == '>') {
        ++pos_;
        return true;
      }
      if (text_[pos_] == '/') {
        if (pos_ + 1 >= end_ || text_[pos_ + 1] != '>') {
          return Fail(pos_, "stray '/' in a tag");
        }
        pos_ += 2;
        Close();
        return true;
      }
      if (!Attribute(pushed)) {
        return false;
      }
    }
  }

  bool Attribute(bool pushed) {
    const std::string_view name = Name();
    if (name.empty()) {
      return Fail(pos_, "attribute without a name");
    }
    SkipSpace();
    if (pos_ >= end_ || text_[pos_] != '=') {
      return Fail(pos_, "attribute without '='");
    }
    ++pos_;
    SkipSpace();
    if (pos_ >= end_ || (text_[pos_] != '"' && text_[pos_] != '\'')) {
      return Fail(pos_, "attribute value without quotes");
    }
    const char quote = text_[pos_++];
    const char* close = static_cast<const char*>(std::memchr(text_ + pos_, quote, end_ - pos_));
    if (close == nullptr) {
      return Fail(pos_, "unterminated attribute value");
    }
    const std::string_view value(text_ + pos_, static_cast<size_t>(close - (text_ + pos_)));
    pos_ = static_cast<u32>(close - text_) + 1;
    if (!pushed) {
      return true;
    }
    // Both texts are handed over in the 128-character buffer; longer ones
    // would run past it, so they are reported and the attribute skipped.
    if (name.size() >= DefinitionReader::kNameSize || value.size() >= DefinitionReader::kNameSize) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Definition text: attribute at offset {} is longer than {} characters; skipped", pos_,
                   DefinitionReader::kNameSize - 1);
      return true;
    }
    HandOver(name);
    GuestVirtualCall<u32>(reader_, reader_slot::kAttributeName, Scratch());
    HandOver(value);
    GuestVirtualCall<u32>(reader_, reader_slot::kAttributeValue, Scratch());
    return true;
  }

  bool ClosingTag() {
    pos_ += 2;
    SkipSpace();
    const std::string_view name = Name();
    SkipSpace();
    if (pos_ >= end_ || text_[pos_] != '>') {
      return Fail(pos_, "unterminated closing tag");
    }
    ++pos_;
    DefinitionReader& r = R(reader_);
    if (r.depth <= 0) {
      return Fail(pos_, "closing tag without an open element");
    }
    if (TopIsCurrent() && Bounded(r.names[r.recordCount - 1], DefinitionReader::kNameSize) != name) {
      return Fail(pos_, "closing tag does not match its element");
    }
    Close();
    return true;
  }

  // Depth + 1, then the element's record when it fits; answers whether it
  // was pushed (only pushed elements raise events).
  bool Open(std::string_view name) {
    DefinitionReader& r = R(reader_);
    r.depth = r.depth + 1;
    if (name.size() >= DefinitionReader::kNameSize) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Definition text: element name at offset {} has {} characters; skipped", pos_,
                   name.size());
      return false;
    }
    if (r.recordCount >= DefinitionReader::kMaxRecords) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Definition text: element '{}' opens more than {} levels deep; skipped", name,
                   DefinitionReader::kMaxRecords);
      return false;
    }
    const u32 index = r.recordCount;
    std::memset(r.names[index], 0, DefinitionReader::kNameSize);
    std::memcpy(r.names[index], name.data(), name.size());
    r.recordDepths[index] = r.depth.value();
    r.recordCount = index + 1;
    GuestVirtualCall<u32>(reader_, reader_slot::kElementStart, tol::memory::HostToGuest(r.names[index]));
    return true;
  }

  void Close() {
    DefinitionReader& r = R(reader_);
    if (TopIsCurrent()) {
      GuestVirtualCall<u32>(reader_, reader_slot::kElementEnd);
      const u32 index = r.recordCount - 1;
      r.names[index][0] = 0;
      r.recordDepths[index] = -1;
      r.recordCount = index;
    }
    r.depth = r.depth - 1;
  }

  bool TopIsCurrent() const {
    const DefinitionReader& r = R(reader_);
    return r.recordCount > 0 && r.recordDepths[r.recordCount - 1] == r.depth;
  }

  std::string_view Name() {
    const u32 start = pos_;
    while (pos_ < end_ && !EndsName(text_[pos_])) {
      ++pos_;
    }
    return {text_ + start, pos_ - start};
  }

  void HandOver(std::string_view text) {
    char* scratch = R(reader_).scratch;
    std::memcpy(scratch, text.data(), text.size());
    scratch[text.size()] = 0;
  }
  u32 Scratch() const { return reader_ + offsetof(DefinitionReader, scratch); }

  bool Starts(std::string_view prefix) const {
    return end_ - pos_ >= prefix.size() && std::memcmp(text_ + pos_, prefix.data(), prefix.size()) == 0;
  }

  bool SkipPast(std::string_view terminator) {
    const std::string_view rest(text_ + pos_, end_ - pos_);
    const size_t at = rest.find(terminator);
    if (at == std::string_view::npos) {
      return Fail(pos_, "unterminated comment or declaration");
    }
    pos_ += static_cast<u32>(at + terminator.size());
    return true;
  }

  void SkipSpace() {
    while (pos_ < end_ && IsSpace(text_[pos_])) {
      ++pos_;
    }
  }

  bool Fail(u32 at, std::string_view what) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Definition text malformed at offset {}: {}", at, what);
    failed_ = true;
    return false;
  }

 public:
  bool failed() const { return failed_; }

 private:
  u32 reader_;
  const char* text_;
  u32 end_;
  u32 pos_ = 0;
  bool failed_ = false;
};

}  // namespace

u32 DefinitionReaderClassTable() { return g_base_table.address(); }
u32 ObjectDefinitionReaderClassTable() { return g_object_reader_table.address(); }

// guest 0x824C3CC8
u32 DefinitionReader::ConstructBase(u32 reader, u32 target) {
  DefinitionReader& r = R(reader);
  r.classTable = DefinitionReaderClassTable();
  r.depth = 0;
  r.recordCount = 0;
  for (u32 i = 0; i < kMaxRecords; ++i) {
    r.names[i][0] = 0;
    r.recordDepths[i] = -1;
  }
  Store<u32>(reader + kTargetOffset, target);
  r.currentChild[0] = 0;
  r.scratch[0] = 0;
  for (u32 i = 0; i < kObjectSlotCount; ++i) {
    Store<u32>(reader + kObjectSlotsOffset + 4 * i, 0);
  }
  r.classTable = ObjectDefinitionReaderClassTable();
  return reader;
}
GUEST_FUNCTION(0x824C3CC8, DefinitionReader::ConstructBase);

u32 DefinitionReader::Parse(u32 reader, u32 text, u32 length) {
  if (length != 0 && text == 0) {
    return 1;
  }
  TextParser parser(reader, Translate<char>(text), length);
  parser.Run();
  return parser.failed() ? 1 : 0;
}

void DefinitionReader::SetCurrentChild(u32 reader, u32 name) {
  // At most 128 characters, zero-padded: a name of 128 has no terminator.
  char* child = R(reader).currentChild;
  const char* text = Translate<char>(name);
  const size_t n = strnlen(text, kNameSize);
  std::memcpy(child, text, n);
  std::memset(child + n, 0, kNameSize - n);
}

bool DefinitionReader::IsCurrentElement(std::string_view element) const {
  return recordCount > 0 && recordCount <= kMaxRecords && recordDepths[recordCount - 1] == depth &&
         Bounded(names[recordCount - 1], kNameSize) == element;
}

bool DefinitionReader::IsCurrentElementAndChild(std::string_view element, std::string_view child) const {
  return IsCurrentElement(element) && Bounded(currentChild, kNameSize) == child;
}

bool DefinitionReader::IsEnclosingElement(std::string_view element) const {
  if (recordCount < 2 || recordCount > kMaxRecords || recordDepths[recordCount - 1] != depth) {
    return false;
  }
  return recordDepths[recordCount - 2] == depth - 1 && Bounded(names[recordCount - 2], kNameSize) == element;
}

u32 DefinitionReader::IsCurrentElementAndChild(u32 reader, u32 element, u32 child) {
  return R(reader).IsCurrentElementAndChild(Bounded(Translate<char>(element), kNameSize),
                                            Bounded(Translate<char>(child), kNameSize))
             ? 1
             : 0;
}

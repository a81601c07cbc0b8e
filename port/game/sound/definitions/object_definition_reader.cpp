// The object reader's events: the elements make the framework's objects
// into the reader's slots (level controls, banks, sound-data records, voice
// pools, fade sets and their entries), the attributes fill, name and link
// them, and the ends hand them to the registry or to their fade set.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/definition_reader.h"
#include "port/game/sound/definitions/object_definition_texts.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/record_chain.h"
#include "port/game/sound/objects/fade_set.h"
#include "port/game/sound/objects/sound_records.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"

namespace {

namespace def = object_definition;
using Reader = ObjectDefinitionReader;

Reader& R(u32 reader) { return *Translate<Reader>(reader); }

// The length is limited to the buffer's size, so a name that fills its buffer without a terminator
// is not read past the end.
std::string_view Bounded(const char* text, u32 size) { return {text, strnlen(text, size)}; }
// Values come through the parser's 128-byte buffer.
std::string_view Text(u32 address) { return Bounded(Translate<char>(address), DefinitionReader::kNameSize); }

// The string copy supplies the terminator that strtol needs. Text that does not begin with a
// number gives 0, so a bad value cannot be told from a written "0".
s32 Integer(u32 value) { return static_cast<s32>(std::strtol(std::string(Text(value)).c_str(), nullptr, 10)); }
f32 Number(u32 value) { return static_cast<f32>(std::strtod(std::string(Text(value)).c_str(), nullptr)); }
u32 Identifier(u32 value) { return NameId(Text(value)); }

// Folds only the letters A to Z, and texts of different length never match. It serves the mode and
// format keywords; element and attribute names are compared exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void NameIt(u32 object, u32 value) { NamedObject::SetName(object, value, 1); }

// A private copy by the framework's allocation rule, or 0.
u32 CopyText(u32 value) {
  const std::string_view text = Text(value);
  // One byte more than the text for the terminator: "abc" takes 4 bytes, and an empty text still
  // gets a copy of 1 byte.
  const u32 copy = AllocateFrameworkMemory(static_cast<u32>(text.size()) + 1);
  if (copy != 0) {
    std::memcpy(Translate<char>(copy), text.data(), text.size());
    Store<u8>(copy + static_cast<u32>(text.size()), 0);
  }
  return copy;
}

// Code 0 stands for any text that is neither of the two known modes.
u8 ModeCode(std::string_view text) {
  if (EqualNoCase(text, def::kStreamedMode)) return def::kStreamedModeCode;
  if (EqualNoCase(text, def::kResidentMode)) return def::kResidentModeCode;
  return 0;
}

// The first keyword that matches decides, and a text that matches none gives 0.
u8 FormatCode(std::string_view text) {
  for (const def::Keyword& k : def::kFormatKeywords) {
    if (EqualNoCase(text, k.text)) return k.code;
  }
  return 0;
}

// Only ever lowers: with a limit of 300, a counter at 500 becomes 300 and one at 100 stays.
void LowerTo(be<u32>& counter, u32 limit) {
  if (counter.value() > limit) counter = limit;
}

// The chain walks reset a fade set's entries in place: the set's fade time
// is the chain's reset value, and an entry's durations and elapsed times are
// the walks' positions and limits.
static_assert(offsetof(FadeSet, entries) == offsetof(RecordChain, list));
static_assert(offsetof(FadeSet, fadeTime) == offsetof(RecordChain, resetValue));
static_assert(offsetof(FadeSet, applied) == offsetof(RecordChain, enabled) && sizeof(FadeSet) == RecordChain::kSize);
static_assert(offsetof(FadeSetEntry, levelRamp.duration) == RecordChain::kFirstPosition);
static_assert(offsetof(FadeSetEntry, levelRamp.elapsed) == RecordChain::kFirstLimit);
static_assert(offsetof(FadeSetEntry, floatRamp.duration) == RecordChain::kSecondPosition);
static_assert(offsetof(FadeSetEntry, floatRamp.elapsed) == RecordChain::kSecondLimit);
// A level control's link to another one is the registry's link word.
static_assert(offsetof(LevelControl, controlWord) == ObjectRegistry::kLinkWord);
// A bank keeps its data size and buffer where the data-file load fills them.
static_assert(offsetof(DataReference, dataWord) == kPendingDataSize);
static_assert(offsetof(DataReference, runtimeWord) == kPendingDataBuffer);

}  // namespace

// guest 0x824C3CC8
u32 ObjectDefinitionReader::Construct(u32 reader, u32 registry) {
  DefinitionReader::Construct(reader);
  Reader& r = R(reader);
  r.registry = registry;
  // One zero byte makes the stored attribute name an empty text, so no attribute counts as current
  // before the first name event.
  r.base.currentChild[0] = 0;
  // 0 means that nothing has been made for a slot. The event handlers test for it before they use
  // an object, which also covers failed allocations.
  for (u32 i = 0; i < kSlotCount; ++i) {
    r.slots[i] = 0;
  }
  // Goes in last, over whatever the base construction stored. A derived reader does the same after
  // calling this one, as the entry-table reader does.
  r.base.classTable = ObjectDefinitionReaderClassTable();
  return reader;
}
GUEST_FUNCTION(0x824C3CC8, ObjectDefinitionReader::Construct);

void ObjectDefinitionReader::Destruct(u32 reader) { DefinitionReader::Destruct(reader); }

// Depth counts open elements from 1, so at depth 3 the innermost name is names[2]. A depth outside
// the name array gives an empty view, which matches no element.
std::string_view ObjectDefinitionReader::CurrentElement() const {
  const s32 depth = base.depth;
  if (depth < 1 || depth > static_cast<s32>(DefinitionReader::kMaxRecords)) {
    return {};
  }
  return Bounded(base.names[depth - 1], DefinitionReader::kNameSize);
}

// No element's name is empty, so none is open where the name is.
bool ObjectDefinitionReader::InElement(std::string_view element) const {
  return !element.empty() && CurrentElement() == element;
}

// Looks at the direct parent only, not at ancestors further out: at depth 3 it compares names[1].
// At depth 1 there is no parent and the answer is false.
bool ObjectDefinitionReader::InsideElement(std::string_view element) const {
  const s32 depth = base.depth;
  return depth >= 2 && depth <= static_cast<s32>(DefinitionReader::kMaxRecords) &&
         Bounded(base.names[depth - 2], DefinitionReader::kNameSize) == element;
}

// Makes the object an element stands for, still unnamed, for the attribute events to fill. Chains
// and their records are not made here: they may exist already, which can be known only once their
// name attribute has been read.
u32 ObjectDefinitionReader::OnElementStart(u32 reader, u32 name) {
  Reader& r = R(reader);
  const std::string_view element = Text(name);
  if (element == def::kRootElement || element == def::kLibraryElement) {
    return 0;
  }
  // The order must match the slots that follow kCategory, because the index found here is added to
  // it to choose the slot.
  const std::string_view categories[3] = {def::kCategoryElement, def::kSubCategoryElement, def::kMixElement};
  for (u32 i = 0; i < 3; ++i) {
    if (element == categories[i]) {
      const u32 object = AllocateFrameworkMemory(sizeof(LevelControl));
      r.slots[kCategory + i] = object != 0 ? LevelControl::Construct(object) : 0;
      return 0;
    }
  }
  if (element == def::kBankElement) {
    const u32 object = AllocateFrameworkMemory(sizeof(DataReference));
    r.slots[kBank] = object != 0 ? DataReference::ConstructDefault(object) : 0;
  } else if (element == def::kBankRecordElement) {
    const u32 object = AllocateFrameworkMemory(sizeof(WaveData));
    if (object != 0) WaveData::Construct(object);
    r.slots[kBankRecord] = object;
  } else if (element == def::kVoicePoolElement) {
    // A voice pool anywhere but directly inside a library makes nothing.
    if (r.InsideElement(def::kLibraryElement)) {
      const u32 object = AllocateFrameworkMemory(sizeof(VoicePool));
      r.slots[kVoicePool] = object != 0 ? VoicePool::Construct(object, r.registry) : 0;
    }
  }
  return 0;
}

// Hands over banks, bank records and voice pools at their end, when their attributes have all been
// read. Level controls do not appear here, since their name attribute registers them at once.
u32 ObjectDefinitionReader::OnElementEnd(u32 reader, u32 /*data*/) {
  Reader& r = R(reader);
  const u32 registry = r.registry;
  const std::string_view element = r.CurrentElement();
  if (element == def::kBankElement) {
    if (r.slots[kBank] != 0) ObjectRegistry::AddBank(registry, r.slots[kBank]);
  } else if (element == def::kBankRecordElement) {
    if (r.slots[kBankRecord] != 0) ObjectRegistry::AddLinkedRecord(registry, r.slots[kBankRecord]);
  } else if (element == def::kVoicePoolElement) {
    if (r.InsideElement(def::kLibraryElement) && r.slots[kVoicePool] != 0) {
      ObjectRegistry::AddVoicePool(registry, r.slots[kVoicePool]);
    }
  } else if (element == def::kChainElement) {
    // Outside a library the chain stays in its slot, and the next chain's
    // name renames and refills it.
    const u32 chain = r.slots[kChain];
    if (r.InsideElement(def::kLibraryElement) && chain != 0) {
      // A chain its name found in the registry is there already.
      if (ObjectList::FindById(registry, Translate<NamedObject>(chain)->identifier) == 0) {
        ObjectRegistry::AddToFifthSlotList(registry, chain);
      }
      // Emptied so that the next chain's name looks up or makes its own object instead of renaming
      // this one.
      r.slots[kChain] = 0;
    }
  } else if (element == def::kChainRecordElement) {
    const u32 chain = r.slots[kChain];
    const u32 record = r.slots[kChainRecord];
    if (chain != 0 && record != 0) {
      // A record that its name found in this chain is already listed there, and adding it again
      // would list it twice.
      if (FadeSet::FindEntry(chain, Translate<NamedObject>(record)->identifier) == 0) {
        FadeSet::AddEntry(chain, record);
      }
      // With the slot empty, the next record's name searches the chain again; left filled, it
      // would rename this record.
      r.slots[kChainRecord] = 0;
    }
  }
  return 0;
}

// Has to come before the value event, because OnAttributeValue recognises an attribute by the name
// stored here.
u32 ObjectDefinitionReader::OnAttributeName(u32 reader, u32 name) {
  return DefinitionReader::StoreChildName(reader, name);
}

// Chooses the action by the open element together with the stored attribute name, since names such
// as Name or File mean different things on different elements. Attributes act in the order they
// are read, and those that link or fill an object need it to be in its slot already.
u32 ObjectDefinitionReader::OnAttributeValue(u32 reader, u32 value) {
  Reader& r = R(reader);
  const u32 registry = r.registry;
  const std::string_view child = Bounded(r.base.currentChild, DefinitionReader::kNameSize);
  const std::string_view current = r.CurrentElement();
  // Each test below is for an attribute of one of these elements: the
  // attributes of any other (every sound's, in a sound definition) are
  // told apart from them once, not by every test in turn.
  static constexpr std::string_view kOwnElements[] = {
      def::kCategoryElement, def::kSubCategoryElement, def::kMixElement,   def::kVoicePoolElement,
      def::kBankElement,     def::kBankRecordElement,  def::kChainElement, def::kChainRecordElement};
  if (std::find(std::begin(kOwnElements), std::end(kOwnElements), current) == std::end(kOwnElements)) {
    return 0;
  }
  auto is = [&](std::string_view element, std::string_view attribute) {
    return current == element && child == attribute;
  };
  auto slot = [&](Slot s) { return r.slots[s].value(); };

  if (is(def::kCategoryElement, def::kNameAttribute)) {
    if (const u32 o = slot(kCategory); o != 0) {
      // Named before it is added to the list, so that it already has its identifier when the
      // registry receives it.
      NameIt(o, value);
      ObjectRegistry::AddToSecondSlotList(registry, o);
    }
  } else if (is(def::kSubCategoryElement, def::kNameAttribute)) {
    if (const u32 o = slot(kSubCategory); o != 0) {
      NameIt(o, value);
      ObjectRegistry::AddToSecondSlotList(registry, o);
    }
  } else if (is(def::kSubCategoryElement, def::kParentAttribute) || is(def::kSubCategoryElement, def::kLinkAttribute)) {
    // Either of the two attributes makes the same link. Links go by identifier, so the element's
    // name has to be read before them.
    if (const u32 o = slot(kSubCategory); o != 0) {
      ObjectRegistry::LinkSecondSlotEntries(registry, Translate<NamedObject>(o)->identifier, Identifier(value));
    }
  } else if (is(def::kMixElement, def::kNameAttribute)) {
    if (const u32 o = slot(kMix); o != 0) {
      NameIt(o, value);
      ObjectRegistry::AddToFirstSlotList(registry, o);
    }
  } else if (is(def::kMixElement, def::kLinkAttribute)) {
    if (const u32 o = slot(kMix); o != 0) {
      // Ties this control to one in the second list, where categories and sub-categories are kept;
      // the parent attribute below links two controls of the first list instead.
      ObjectRegistry::LinkFirstToSecond(registry, Translate<NamedObject>(o)->identifier, Identifier(value));
    }
  } else if (is(def::kMixElement, def::kMixParentAttribute)) {
    if (const u32 o = slot(kMix); o != 0) {
      ObjectRegistry::LinkFirstSlotEntries(registry, Translate<NamedObject>(o)->identifier, Identifier(value));
    }
  } else if (is(def::kVoicePoolElement, def::kNameAttribute)) {
    if (const u32 o = slot(kVoicePool); o != 0) NameIt(o, value);
  } else if (is(def::kVoicePoolElement, def::kVoicesAttribute)) {
    // The pool's count is 16 bits wide; one that is negative there would
    // ask for nearly 4 GB of entries.
    if (const u32 o = slot(kVoicePool); o != 0) {
      // The cast keeps the low 16 bits before the sign is tested: 40000 becomes -25536 and is
      // refused, while 65537 becomes 1 and makes one voice.
      const s16 count = static_cast<s16>(Integer(value));
      if (count < 0) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Voice pool {:08X}: voice count {} refused; no voices made", o, count);
      } else {
        VoicePool::CreateVoices(o, count);
      }
    }
  } else if (is(def::kBankElement, def::kFileAttribute)) {
    if (const u32 o = slot(kBank); o != 0) {
      Translate<DataReference>(o)->dataPointer = CopyText(value);
      NameIt(o, value);  // named also when the copy failed
    }
  } else if (is(def::kBankElement, def::kSizeAttribute)) {
    if (const u32 o = slot(kBank); o != 0) Translate<DataReference>(o)->dataWord = static_cast<u32>(Integer(value));
  } else if (is(def::kBankRecordElement, def::kNameAttribute)) {
    if (const u32 o = slot(kBankRecord); o != 0) NameIt(o, value);
  } else if (is(def::kBankRecordElement, def::kModeAttribute)) {
    if (const u32 o = slot(kBankRecord); o != 0) Translate<WaveData>(o)->sourceKind = ModeCode(Text(value));
  } else if (is(def::kBankRecordElement, def::kFormatAttribute)) {
    // An unknown format text stores 0 over whatever code was there before.
    if (const u32 o = slot(kBankRecord); o != 0) Translate<WaveData>(o)->formatCode = FormatCode(Text(value));
  } else if (is(def::kBankRecordElement, def::kCommentAttribute)) {
    // Read and ignored.
  } else if (is(def::kBankRecordElement, def::kFileAttribute)) {
    // The file text goes into the record's own copy, separate from the object name that NameIt
    // sets.
    if (const u32 o = slot(kBankRecord); o != 0) Translate<WaveData>(o)->name = CopyText(value);
  } else if (is(def::kBankRecordElement, def::kStartAttribute)) {
    if (const u32 o = slot(kBankRecord); o != 0) {
      Translate<WaveData>(o)->basePosition = static_cast<u32>(Integer(value));
    }
  } else if (is(def::kBankRecordElement, def::kStreamAttribute)) {
    // Only a leading digit 0 clears it; an empty text sets it.
    if (const u32 o = slot(kBankRecord); o != 0) {
      // Only the first character is looked at, so "01" clears the flag and "false" sets it.
      Translate<WaveData>(o)->streamedFlag = Text(value).starts_with('0') ? 0 : 1;
    }
  } else if (is(def::kChainElement, def::kNameAttribute)) {
    // Three sources in turn: the chain still in the slot, one of this identifier in the registry,
    // and last a new one. A chain found in the registry is changed in place, so a later definition
    // with the same name adds to it.
    if (slot(kChain) == 0) {
      r.slots[kChain] = ObjectList::FindById(registry, Identifier(value));
    }
    if (slot(kChain) == 0) {
      const u32 chain = AllocateFrameworkMemory(sizeof(FadeSet));
      r.slots[kChain] = chain != 0 ? FadeSet::Construct(chain, registry) : 0;
    }
    if (const u32 chain = slot(kChain); chain != 0) NameIt(chain, value);
  } else if (is(def::kChainElement, def::kEnabledAttribute)) {
    if (const u32 chain = slot(kChain); chain != 0) Translate<FadeSet>(chain)->applied = Integer(value) != 0 ? 1 : 0;
  } else if (is(def::kChainElement, def::kLimitAttribute)) {
    // The fade time; any but none also shortens the entries already there.
    if (const u32 chain = slot(kChain); chain != 0) {
      const s32 limit = Integer(value);
      // Must be stored before the walk below, which takes this field as its reset value.
      Translate<FadeSet>(chain)->fadeTime = limit;
      if (limit != FadeSet::kNoFadeTime) RecordChain::ResetCursors(chain);
    }
  } else if (is(def::kChainRecordElement, def::kNameAttribute)) {
    // A record still in its slot is just renamed. Otherwise the current chain is searched for the
    // identifier and a new record is made if none is found. Without a chain, nothing is made and
    // the slot stays 0.
    if (const u32 record = slot(kChainRecord); record != 0) {
      NameIt(record, value);
    } else if (const u32 chain = slot(kChain); chain != 0) {
      u32 found = FadeSet::FindEntry(chain, Identifier(value));
      if (found == 0) {
        const u32 object = AllocateFrameworkMemory(sizeof(FadeSetEntry));
        found = object != 0 ? FadeSetEntry::Construct(object) : 0;
      }
      r.slots[kChainRecord] = found;
      if (found != 0) NameIt(found, value);
    }
  } else if (is(def::kChainRecordElement, def::kCountAttribute)) {
    if (const u32 record = slot(kChainRecord); record != 0) {
      FadeSetEntry& e = *Translate<FadeSetEntry>(record);
      // Keeps 16 bits of the number: 70000 would be stored as 4464.
      e.levelRamp.end = static_cast<u16>(Integer(value));
      // A new end value starts the ramp from its beginning; the value attribute does the same for
      // the other ramp.
      e.levelRamp.elapsed = 0;
    }
  } else if (is(def::kChainRecordElement, def::kValueAttribute)) {
    if (const u32 record = slot(kChainRecord); record != 0) {
      FadeSetEntry& e = *Translate<FadeSetEntry>(record);
      e.floatRamp.end = Number(value);
      e.floatRamp.elapsed = 0;
    }
  } else if (is(def::kChainRecordElement, def::kLimitAttribute)) {
    if (const u32 record = slot(kChainRecord); record != 0) {
      FadeSetEntry& e = *Translate<FadeSetEntry>(record);
      const u32 n = static_cast<u32>(Integer(value));
      // The new duration replaces the old one in both ramps, but elapsed time is only cut down to
      // it, so a ramp keeps its progress and never stands past its end. With 400 elapsed, a limit
      // of 250 leaves 250 and a limit of 1000 leaves 400.
      e.levelRamp.duration = n;
      LowerTo(e.levelRamp.elapsed, n);
      e.floatRamp.duration = n;
      LowerTo(e.floatRamp.elapsed, n);
    }
  }
  return 0;
}

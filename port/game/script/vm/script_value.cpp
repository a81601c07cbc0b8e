#include "port/game/script/vm/script_value.h"

#include <cstring>

#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/script_type.h"

namespace {

// Longest guest text read in one piece: far beyond any block of the 1 MiB
// small-block region or any text of the image.
constexpr size_t kMaxGuestText = 1u << 24;

// A block's count saturates instead of wrapping to 0: once it reaches the
// sticky value the true number of holders is lost, so the block is never
// freed (it leaks rather than being freed under a live holder).
inline void AddRefString(u32 text) {
  if (text == 0) [[unlikely]] {
    return;
  }
  u32 block = text - ScriptString::kTextOffset;
  u16 count = Load<u16>(block);
  if (count != kScriptStringStickyCount) {
    Store<u16>(block, static_cast<u16>(count + 1));
  }
}

inline void ReleaseString(u32 text) {
  if (text == 0) [[unlikely]] {
    return;
  }
  u32 block = text - ScriptString::kTextOffset;
  u16 count = Load<u16>(block);
  if (count == kScriptStringStickyCount) {
    return;
  }
  // A count already at 0 becomes the sticky value and the block stays.
  count = static_cast<u16>(count - 1);
  Store<u16>(block, count);
  if (count == 0) {
    SmallBlockFree(block);
  }
}

inline void CallDescriptor(s32 type, u32 slot, u32 payload) {
  if (!ScriptTypeRegistry::CheckCode(type)) [[unlikely]] {
    return;
  }
  if (u32 descriptor = ScriptTypeRegistry::DescriptorOf(type)) {
    GuestVirtualCall(descriptor, slot, payload);
  }
}

// The reference rules in line: natives assign and set results on every
// call, and most values need no reference work.
[[gnu::always_inline]] inline void AddRefInline(u32 payload, s32 type) {
  if (type == ScriptType::String) {
    AddRefString(payload);
  } else {
    CallDescriptor(type, ScriptTypeSlot::AddRef, payload);
  }
}

[[gnu::always_inline]] inline void ReleaseInline(u32 payload, s32 type) {
  if (type == ScriptType::String) {
    ReleaseString(payload);
  } else {
    CallDescriptor(type, ScriptTypeSlot::Release, payload);
  }
}

u32 BlockForText(u32 n) {
  u32 block = SmallBlockAlloc(n + ScriptString::kTextOffset);
  if (block != 0) {
    Store<u16>(block, 0);
    Store<u8>(block + ScriptString::kTextOffset, 0);
  }
  return block;
}

u32 BlockWithBytes(const char* bytes, u32 n) {
  u32 block = ScriptString::Allocate(n + 1);
  if (block != 0) {
    if (n != 0) {
      tol::memory::Write(block + ScriptString::kTextOffset, bytes, n);
    }
    Store<u8>(block + ScriptString::kTextOffset + n, 0);
  }
  return block;
}

}  // namespace

std::string_view GuestTextAt(u32 text) {
  if (text == 0) {
    return {};
  }
  const char* p = Translate<const char>(text);
  return {p, strnlen(p, kMaxGuestText)};
}

// --- references -------------------------------------------------------------

void ScriptValue::AddRefPayload(u32 payload, s32 type) { AddRefInline(payload, type); }

void ScriptValue::ReleasePayload(u32 payload, s32 type) { ReleaseInline(payload, type); }

// guest 0x823ECA90
void ScriptValue::AddRef() { AddRefPayload(payload, type); }
GUEST_FUNCTION(0x823ECA90, ScriptValue::AddRef);

// guest 0x823ED958
void ScriptValue::Release() { ReleasePayload(payload, type); }
GUEST_FUNCTION(0x823ED958, ScriptValue::Release);

// guest 0x823EDEB0
void ScriptValue::Assign(const ScriptValue* source) {
  if (source == this) {
    return;
  }
  ReleaseInline(payload, type);
  type = source->type.value();
  payload = source->payload.value();
  AddRefInline(payload, type);
}
GUEST_FUNCTION(0x823EDEB0, ScriptValue::Assign);

void ScriptValue::CopyConstruct(const ScriptValue* source) {
  type = source->type.value();
  payload = source->payload.value();
  AddRef();
}

void ScriptValue::Destroy() { Release(); }

// guest 0x8212F3B0
ScriptValue* ScriptValue::Construct(u32 new_payload, s32 new_type) {
  type = new_type;
  payload = new_payload;
  AddRef();
  return this;
}
GUEST_FUNCTION(0x8212F3B0, ScriptValue::Construct);

// guest 0x8212F320
ScriptValue* ScriptValue::ConstructAlt(u32 new_payload, s32 new_type) {
  payload = new_payload;
  type = new_type;
  AddRef();
  return this;
}
GUEST_FUNCTION(0x8212F320, ScriptValue::ConstructAlt);

// guest 0x821348C8
ScriptValue* ScriptValue::ConstructByteType(u32 new_payload, u32 type_byte) {
  return Construct(new_payload, static_cast<s32>(type_byte & 0xFF));
}
GUEST_FUNCTION(0x821348C8, ScriptValue::ConstructByteType);

// --- setters ------------------------------------------------------------------

void ScriptValue::SetInt(s32 value) {
  ReleaseInline(payload, type);
  payload = static_cast<u32>(value);
  type = ScriptType::Int;
}

void ScriptValue::SetUInt(u32 value) {
  ReleaseInline(payload, type);
  payload = value;
  type = ScriptType::UInt;
}

void ScriptValue::SetFloat(f64 value) {
  Release();
  payload = std::bit_cast<u32>(static_cast<f32>(value));
  type = ScriptType::Float;
}

void ScriptValue::SetStaticString(u32 text) {
  Release();
  payload = text;
  type = ScriptType::StaticString;
}

// The new content takes its reference before the old one is dropped: a
// value set from its own text or block would otherwise free it first.
void ScriptValue::TakeString(u32 block) {
  ScriptValue old = *this;
  if (block == 0) {
    // No memory for the copy: nothing may be written through it.
    payload = 0;
    type = ScriptType::Nil;
  } else {
    ScriptString::AddRefBlock(block);
    payload = block + ScriptString::kTextOffset;
    type = ScriptType::String;
  }
  old.Release();
}

// guest 0x823EDD18
void ScriptValue::SetString(u32 text) { TakeString(ScriptString::CreateFromText(text)); }
GUEST_FUNCTION(0x823EDD18, ScriptValue::SetString);

void ScriptValue::SetStringBlock(u32 block) { TakeString(block); }

void ScriptValue::SetFrom(const be<u32>* payload_word, s32 new_type) {
  ScriptValue old = *this;
  u32 new_payload = *payload_word;
  AddRefPayload(new_payload, new_type);
  type = new_type;
  payload = new_payload;
  old.Release();
}

u32 ScriptValue::GetTypeName() const {
  s32 t = type;
  if (!ScriptTypeRegistry::CheckCode(t)) {
    return ScriptTypeRegistry::UnknownName();
  }
  if (u32 descriptor = ScriptTypeRegistry::Entry(t)) {
    return Load<u32>(descriptor + offsetof(ScriptTypeDescriptor, name));
  }
  return ScriptTypeRegistry::BuiltInName(t);
}

// --- string blocks --------------------------------------------------------------

// guest 0x823ED720
u32 ScriptString::Allocate(u32 n) {
  if (!GuestCheck(n != 0)) {
    return 0;
  }
  return BlockForText(n);
}
GUEST_FUNCTION(0x823ED720, ScriptString::Allocate);

u32 ScriptString::CreateFromText(u32 text) {
  std::string_view t = GuestTextAt(text);
  return BlockWithBytes(t.data(), static_cast<u32>(t.size()));
}

u32 ScriptString::CreateFromTextN(u32 text, u32 n) {
  u32 block = Allocate(n + 1);
  if (block != 0) {
    tol::memory::Copy(block + kTextOffset, text, n);
    Store<u8>(block + kTextOffset + n, 0);
  }
  return block;
}

u32 ScriptString::CreateFromHostText(std::string_view text) {
  return BlockWithBytes(text.data(), static_cast<u32>(text.size()));
}

void ScriptString::CreateInto(be<u32>* out, u32 text) {
  u32 block = CreateFromText(text);
  *out = block != 0 ? block + kTextOffset : 0;
}

void ScriptString::AddRefBlock(u32 block) { AddRefString(block + kTextOffset); }

void ScriptString::ReleaseBlock(u32 block) { ReleaseString(block + kTextOffset); }

// guest 0x8212DAA8
void ScriptString::Duplicate(ScriptValue* out, u32 text) {
  u32 block = CreateFromText(text);
  if (block == 0) {
    out->payload = 0;
    out->type = ScriptType::Nil;
    return;
  }
  out->type = ScriptType::String;
  out->payload = block + kTextOffset;
  AddRefString(out->payload);
}
GUEST_FUNCTION(0x8212DAA8, ScriptString::Duplicate);

#include "port/game/script/natives/text_bank_natives.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_resource_loader.h"

namespace {

// --- the image data of suffixed names -----------------------------------------

// The language-text path with the run time's conversions in place of the
// port's: "{}" becomes "%s".
constexpr std::array<char, sizeof(kLanguageTextPath)> SuffixedNameFormat() {
  std::array<char, sizeof(kLanguageTextPath)> out{};
  size_t o = 0;
  for (size_t i = 0; kLanguageTextPath[i] != 0; ++i) {
    if (kLanguageTextPath[i] == '{' && kLanguageTextPath[i + 1] == '}') {
      out[o++] = '%';
      out[o++] = 's';
      ++i;
    } else {
      out[o++] = kLanguageTextPath[i];
    }
  }
  return out;
}
constexpr std::array<char, sizeof(kLanguageTextPath)> kSuffixedNameFormat = SuffixedNameFormat();
static_assert(std::string_view(kSuffixedNameFormat.data()) == "%s%s.lng");

constexpr u32 kSuffixTextSize = 8;
using SuffixTexts = std::array<char, kResourceNameSuffixCount * kSuffixTextSize>;

SuffixTexts SuffixTextBytes() {
  SuffixTexts texts{};
  for (u32 i = 0; i < kResourceNameSuffixCount; ++i) {
    const std::string_view suffix = LanguageSuffix(i);
    std::memcpy(&texts[i * kSuffixTextSize], suffix.data(), std::min<size_t>(suffix.size(), kSuffixTextSize - 1));
  }
  return texts;
}

// The port's own image: the suffix texts in the globals block, the table
// at its place pointing at them, and the format.
struct SuffixedNameImage {
  GuestGlobal<SuffixTexts> texts{"resource name suffixes", SuffixTextBytes()};
  SuffixedNameImage() {
    std::array<be<u32>, kResourceNameSuffixCount> table;
    for (u32 i = 0; i < kResourceNameSuffixCount; ++i) {
      table[i] = texts.address() + i * kSuffixTextSize;
    }
    tol::memory::RegisterGlobalInitializer(kResourceNameSuffixTable, table.data(), sizeof(table));
    tol::memory::RegisterGlobalInitializer(kSuffixedNameFormatText, kSuffixedNameFormat.data(),
                                           static_cast<u32>(std::string_view(kSuffixedNameFormat.data()).size() + 1));
  }
};
const SuffixedNameImage kSuffixedNameImage;

// --- names --------------------------------------------------------------------

// Argument 0's suffixed name in a frame of the guest stack: address 0 when
// there is no file layer, no name, or the name does not fit.
class SuffixedName {
 public:
  explicit SuffixedName(const NativeCallRecord* record) : frame_(kSuffixedNameSize) {
    manager_ = FileSystemInstance();
    const u32 base = TextArgument(record, 0);
    if (manager_ == 0 || base == 0) {
      return;
    }
    if (!FormatSuffixedName(manager_, base, frame_.address())) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "The suffixed name of '{}' does not fit {} bytes; taken as missing",
                    GuestTextAt(base), kSuffixedNameSize);
      return;
    }
    address_ = frame_.address();
  }

  u32 address() const { return address_; }
  u32 manager() const { return manager_; }
  u32 Identifier() const {
    return HashNameLookup2(address_, static_cast<u32>(std::strlen(Translate<char>(address_))), kNameSeed);
  }
  std::string_view text() const { return GuestTextAt(address_); }

 private:
  GuestStackFrame frame_;
  u32 manager_ = 0;
  u32 address_ = 0;
};

constexpr u32 kWaitSwitchArgumentCount = 2;
constexpr u32 kEntryFlagArgumentCount = 3;
constexpr u32 kAllocationSwitchArgumentCount = 2;
constexpr u32 kSuffixedResourceKind = 1;
constexpr s32 kBankDone = static_cast<s32>(kPackedBlockCount);

bool HasArguments(const NativeCallRecord* record, u32 count) {
  return static_cast<s32>(record->argumentCount.value()) >= static_cast<s32>(count);
}

PackedBlockResource& Bank(u32 node) { return *Translate<PackedBlockResource>(node); }

// Whether the bank holds a reference on the resource of its name: the one
// whose data its file image is. A record of the language-text loader in the
// same list holds none.
bool HoldsReference(u32 manager, u32 identifier, u32 node) {
  const u32 entry = ResourceManager::FindEntry(manager, identifier);
  return entry != 0 && Translate<ResourceEntry>(entry)->data == Bank(node).fileImage;
}

// A new bank over the loaded object, at the tail of the list, with its own
// reference on the resource. Nothing when no node can be had.
void MakeBank(const SuffixedName& name, u32 identifier, u32 object, u8 allocation_mode) {
  const u32 entry = ResourceManager::FindEntry(name.manager(), identifier);
  if (entry == 0) {
    return;
  }
  const u32 node = AllocateMemory(sizeof(PackedBlockResource));
  if (node == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Text bank '{}': no memory for its record", name.text());
    return;
  }
  tol::memory::Fill(node, 0, sizeof(PackedBlockResource));
  const ResourceEntry& e = *Translate<ResourceEntry>(entry);
  ResourceManager::Acquire(name.manager(), name.address(), e.kind, e.allocFlag);
  PackedBlockResource::Begin(node, object, identifier, allocation_mode);
  PackedBlockResource::Append(node);
}

// Takes the bank out of the list, withdraws what it published and frees its
// blocks and itself, then gives its reference back: its file image is not
// read again.
void RemoveBank(const SuffixedName& name, u32 identifier, u32 node) {
  const bool held = HoldsReference(name.manager(), identifier, node);
  PackedBlockResource::RemoveFromList(node);
  UnloadTextResources(node);
  FreeMemory(node);
  if (held) {
    ResourceManager::Release(name.manager(), name.address());
  }
}

}  // namespace

bool FormatSuffixedName(u32 manager, u32 name, u32 out) {
  u32 index = ResourceManager::At(manager).languageVariant;
  if (index >= kResourceNameSuffixCount) {
    index = 0;
  }
  const u32 texts[] = {name, Load<u32>(kResourceNameSuffixTable + index * 4)};
  return FormatStringTexts(out, kSuffixedNameSize, kSuffixedNameFormatText, texts, 2) >= 0;
}

// guest 0x82441F18
void NativeGetSuffixedResource(ScriptVm*, NativeCallRecord* record) {
  const SuffixedName name(record);
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), 0);
  if (name.address() != 0) {
    ResourceManager::GetByName(frame.address(), name.manager(), name.address());
  }
  record->SetResultId(Load<u32>(frame.address()));
}
GUEST_FUNCTION(0x82441F18, NativeGetSuffixedResource);

// guest 0x824422A8
void NativeAcquireSuffixedResource(ScriptVm* vm, NativeCallRecord* record) {
  const SuffixedName name(record);
  if (name.address() == 0) {
    return;
  }
  if (record->firstCall != 0) {
    const u32 flag = HasArguments(record, kEntryFlagArgumentCount) && record->ArgumentPayload(2) != 0 ? 1 : 0;
    ResourceManager::Acquire(name.manager(), name.address(), kSuffixedResourceKind, flag);
  }
  if (HasArguments(record, kWaitSwitchArgumentCount) && record->ArgumentPayload(1) != 0 &&
      ResourceManager::IsPending(name.manager(), name.address()) != 0) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x824422A8, NativeAcquireSuffixedResource);

// guest 0x82442628
void NativeReleaseSuffixedResource(ScriptVm*, NativeCallRecord* record) {
  const SuffixedName name(record);
  if (name.address() != 0) {
    ResourceManager::Release(name.manager(), name.address());
  }
}
GUEST_FUNCTION(0x82442628, NativeReleaseSuffixedResource);

// guest 0x82442458
void NativeLoadTextBank(ScriptVm* vm, NativeCallRecord* record) {
  const SuffixedName name(record);
  if (name.address() == 0) {
    return;
  }
  const u32 identifier = name.Identifier();
  if (record->firstCall != 0) {
    GuestStackFrame frame(4);
    ResourceManager::GetByHash(frame.address(), name.manager(), identifier);
    if (const u32 object = Load<u32>(frame.address()); object != 0) {
      const bool switched = HasArguments(record, kAllocationSwitchArgumentCount) && record->ArgumentPayload(1) != 0;
      MakeBank(name, identifier, object, switched ? 1 : 0);
    }
  }
  // An older bank of the name comes first.
  const u32 node = PackedBlockResource::FindById(identifier);
  if (node == 0) {
    return;
  }
  if (Bank(node).currentBlock >= kBankDone) {
    PackedBlockResource::Publish(node);
    return;
  }
  if (PackedBlockResource::InflateStep(node) != 0) {
    const s32 block = Bank(node).currentBlock;
    // A block the table names that did not unpack (its place, stream, size
    // or buffer failed) ends the bank: nothing of it is published, and the
    // script does not wait for it.
    if (PackedBlockResource::BlockMissing(node, block)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Text bank '{}': block {} is missing or damaged; the bank is removed",
                    name.text(), block);
      RemoveBank(name, identifier, node);
      return;
    }
    PackedBlockResource::LoadCompressedBlock(node, block + 1);
  }
  NativeWait(vm);
}
GUEST_FUNCTION(0x82442458, NativeLoadTextBank);

// guest 0x82442378
void NativeUnloadTextBank(ScriptVm*, NativeCallRecord* record) {
  const SuffixedName name(record);
  if (name.address() == 0) {
    return;
  }
  const u32 identifier = name.Identifier();
  if (const u32 node = PackedBlockResource::FindById(identifier); node != 0) {
    RemoveBank(name, identifier, node);
  }
}
GUEST_FUNCTION(0x82442378, NativeUnloadTextBank);

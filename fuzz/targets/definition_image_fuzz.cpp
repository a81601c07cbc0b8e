// Binary sound definition images from a user's disk: the image from the
// input (optionally in the other byte order) written as a file and loaded
// by the definition load from its binary start to idle, both record
// passes and the data phase included, into a fixture registry whose classes
// relocate their texts and chains as the game's link methods do. The load
// ends idle within a bounded number of steps, and every record registered
// lies inside the loaded image.

#include <chrono>
#include <thread>

#include "fuzz/targets/file_target_support.h"
#include "port/game/sound/definitions/definition_load.h"
#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"
#include "testing/bare_registry.h"
#include "tools/definition_image/definition_image_builder.h"

namespace {

constexpr u32 kRegistry = orv::testing::kScratchStart + 0x10000;
constexpr u32 kTable = kRegistry + 0x400;
constexpr u32 kKindTables = kRegistry + 0x600;
constexpr u32 kArrays = kRegistry + 0x800;
constexpr u32 kLoad = kRegistry + 0x1000;
constexpr u32 kImageName = kRegistry + 0x1200;
constexpr s32 kListCapacity = 64;
constexpr u32 kMaxSteps = 100000;

// The end of the image being registered: the loader's buffer and the
// file's size once its read was taken.
u32 ImageEnd() {
  const DefinitionLoad& l = *Translate<DefinitionLoad>(kLoad);
  return l.buffer + l.bufferSize;
}

void Relocate(u32 word, u32 start) {
  if (const u32 offset = Load<u32>(word); offset != 0) Store<u32>(word, offset + start);
}
u32 LinkBank(u32 record, u32 start) {
  Relocate(record + 12, start);
  return 0;
}
GUEST_FUNCTION(orv::addr::kDefinitionImageFuzzLinkBank, LinkBank);
u32 LinkLinked(u32 record, u32 start, u32 /*registry*/) {
  Relocate(record + 40, start);
  return 0;
}
GUEST_FUNCTION(orv::addr::kDefinitionImageFuzzLinkLinked, LinkLinked);
u32 LinkObject(u32 record, u32 /*start*/, u32 /*registry*/) {
  if (record + 216 > ImageEnd()) {
    orv::fuzz::Fail("an attenuated record past the image's end");
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kDefinitionImageFuzzLinkObject, LinkObject);
u32 LinkGroup(u32 record, u32 start, u32 /*registry*/) {
  Relocate(record + 192, start);
  u32 floor = record + 204;
  const u32 end = ImageEnd();
  for (u32 node = Load<u32>(record + 192); node >= floor && end >= 8 && node <= end - 8; node = Load<u32>(node + 4)) {
    Relocate(node + 4, start);
    floor = node + 8;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kDefinitionImageFuzzLinkGroup, LinkGroup);

void SetUp() {
  file_fuzz::SetUpFiles();
  Store<u8>(kSoundBasePathAddress, 0);
  orv::testing::InstallBareRegistry(kRegistry, kTable);
  ServiceObject& s = *Translate<ServiceObject>(kRegistry);
  s.requestKind = 2;
  u32 array = kArrays;
  for (IndexedList* list : {&s.loading, &s.members, &s.registered}) {
    list->data = array;
    list->capacity = kListCapacity;
    array += kListCapacity * 4;
  }
  const orv::tools::RecordKinds kinds;
  const u32 ids[] = {kinds.bank, kinds.linked, kinds.attenuated, kinds.group};
  const u32 words[] = {kBankTypeWord, kLinkedRecordTypeWord, kAttenuatedObjectTypeWord, kOwnedObjectGroupTypeWord};
  const u32 slots[] = {32, 40, 108, 108};
  const u32 links[] = {orv::addr::kDefinitionImageFuzzLinkBank, orv::addr::kDefinitionImageFuzzLinkLinked,
                       orv::addr::kDefinitionImageFuzzLinkObject, orv::addr::kDefinitionImageFuzzLinkGroup};
  for (u32 i = 0; i < 4; ++i) {
    const u32 table = kKindTables + i * 0x80;
    Store<u32>(table + slots[i], links[i]);
    Store<u32>(words[i], ids[i]);
    FrameworkTypes::RegisterDispatchTable(ids[i], table);
  }
  DefinitionLoad::Construct(kLoad);
  Translate<DefinitionLoad>(kLoad)->owner = kRegistry;
  tol::memory::Write(kImageName, "image.bin", 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  std::vector<u8> image(in.Rest().begin(), in.Rest().end());
  if ((options & 1) != 0) {
    image.resize((image.size() + 3) & ~size_t{3}, 0);
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
      std::swap(image[i], image[i + 3]);
      std::swap(image[i + 1], image[i + 2]);
    }
  }
  file_fuzz::WriteGameFile("image.bin", image);
  DefinitionLoad& l = *Translate<DefinitionLoad>(kLoad);
  if (DefinitionLoad::StartBinary(kLoad, kImageName) != 0) {
    orv::fuzz::Fail("the image's file was not found");
  }
  const auto deadline = std::chrono::steady_clock::now() + file_fuzz::kMaxReadTime;
  for (u32 step = 0; l.state != DefinitionLoad::kIdle; ++step) {
    DefinitionLoad::Step(kLoad);
    if (step == kMaxSteps || std::chrono::steady_clock::now() > deadline) {
      orv::fuzz::Fail("the load never went idle");
    }
    std::this_thread::yield();
  }
  AsyncFile::Close(ObjectRegistry::FileLoadRecord());
  const ServiceObject& s = *Translate<ServiceObject>(kRegistry);
  for (const IndexedList* list : {&s.loading, &s.members, &s.registered}) {
    if (list->size < 0 || list->size > list->capacity) {
      orv::fuzz::Fail("a list count outside its capacity");
    }
    for (s32 i = 0; i < list->size; ++i) {
      const u32 record = Load<u32>(list->data + static_cast<u32>(i) * 4);
      if (l.buffer == 0u || record < l.buffer || record >= l.buffer + l.bufferSize || (record & 3) != 0) {
        orv::fuzz::Fail("a registered record outside the image");
      }
    }
  }
  return 0;
}

/*
 * Brings the sound system up in two stages. InitSoundSystem takes the configuration record, fills
 * the framework globals, builds the sound service and initialises it from the size table, then
 * passes it to ObjectSystem::Setup. Setup stores the service in the registry word, hands it the
 * memory blocks recorded in the globals, allocates the framework objects, and creates the named
 * voices and streamed sounds. The creation helpers read the registry word rather than take a
 * registry argument, so they need that word set first. Results of 0 mean success for the two
 * start-up functions but failure for the functions that return an address.
 */
#include "port/game/sound/service/sound_system.h"

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/streamed_sound.h"

namespace {
GuestGlobal<SoundSystemConfig> g_settings("SoundSystemSettings");

// Upper limits for the counts that Setup loops over. InitSoundSystem applies them to the table,
// not Setup to its arguments, so a direct caller of Setup gets the counts it passes.
constexpr u16 kMostVoices = 128;
constexpr u16 kMostStreams = 8;
// The bounded formatter of the framework's texts, and the room the names
// are formatted into.
constexpr u32 kFormatBounded = 0x823EBAB8;
// Used both as the frame's size and as the bound given to the formatter; the two have to stay
// equal.
constexpr u32 kNameBufferSize = 128;

// One object of the set-up through the allocation switch: its memory, or
// 0 when none could be had.
u32 Allocate(u32 size) { return AllocateFrameworkMemory(size); }

// The set-up's own pooled list: an empty list behind a sentinel of two
// cleared words (none when the sentinel could not be had).
u32 MakePooledList() {
  const u32 record = Allocate(16);
  if (record == 0) {
    return 0;
  }
  Store<u32>(record, 0);
  // If this second allocation fails, the record is still returned with 0 at +4, so a non-zero list
  // address does not prove that there is a sentinel.
  const u32 sentinel = Allocate(8);
  if (sentinel != 0) {
    Store<u32>(sentinel, 0);
    Store<u32>(sentinel + 4, 0);
  }
  Store<u32>(record + 4, sentinel);
  Store<u32>(record + 8, 0);
  return record;
}

// The formatted name of object i into the buffer.
void FormatName(u32 buffer, u32 format, u32 i) { GuestCall<u32>(kFormatBounded, buffer, kNameBufferSize, format, i); }

}  // namespace

GuestGlobal<SoundSystemConfig>& SoundSystemSettings() { return g_settings; }

// guest 0x824DA770
u32 InitSoundSystem(u32 config_address) {
  if (config_address == 0) {
    return 1;
  }
  const SoundSystemConfig& config = *Translate<SoundSystemConfig>(config_address);
  // Tested before the settings are copied, so a record without a secondary block leaves the
  // previously kept settings in place.
  if (config.block == 0u) {
    return 1;
  }
  *g_settings = config;
  // Has to precede Setup, which takes the block addresses and sizes from the framework globals and
  // not from the record.
  if (ObjectSystem::InitGlobals(config.name, config.firstSize, config.blockSize, config.word8, config.block,
                                config.flag) != 0) {
    return 1;
  }
  const u32 memory = AllocateMemory(sizeof(SoundService));
  if (memory == 0) {
    return 1;
  }
  const u32 service = SoundService::Construct(memory);
  if (service == 0) {
    return 1;
  }
  const u32 table = config.sizeTable;
  // The service sees the table's counts before they are clamped. On failure it is destroyed here,
  // since Setup has not yet stored it in the registry word.
  if (GuestVirtualCall<u32>(service, service_slot::kInitialise, table) != 0) {
    GuestVirtualCall<void>(service, framework_slot::kDestroy, 1u);
    return 1;
  }
  // Writes through to the caller's table: 200 voices and 9 streams become 128 and 8 there, and the
  // same reduced values go to Setup.
  ServiceListCounts& counts = *Translate<ServiceListCounts>(table);
  if (counts.voices > kMostVoices) {
    counts.voices = kMostVoices;
  }
  if (counts.streams > kMostStreams) {
    counts.streams = kMostStreams;
  }
  return ObjectSystem::Setup(service, counts.voices, counts.streams);
}
GUEST_FUNCTION(0x824DA770, InitSoundSystem);

// guest 0x823EB530
u32 ObjectSystem::Setup(u32 service, u16 voices, u16 streams) {
  if (service == 0) {
    return 1;
  }
  // Set before anything is built, because CreateVoice and CreateStreamedSound fetch their owner
  // from this word.
  ObjectRegistryInstance() = service;
  // Must come before the first Allocate below: the framework objects are meant to come out of the
  // primary block described by these words.
  GuestVirtualCall<u32>(service, service_slot::kSetupMemory, Load<u32>(FrameworkGlobals::kBlockAPointer),
                        Load<u32>(FrameworkGlobals::kBlockASize), Load<u32>(FrameworkGlobals::kBlockBPointer),
                        Load<u32>(FrameworkGlobals::kBlockBSize), u32{Load<u8>(FrameworkGlobals::kConfigurationByte)});

  const u32 registry = service;
  // A failed allocation leaves 0 in the variable and the set-up carries on with the next object.
  // The one failure that ends it is a missing queue, and that is tested after the other objects
  // have been tried.
  u32 queue = Allocate(kCommandQueueSize);
  queue = queue != 0 ? CommandQueue::Construct(queue) : 0;
  CommandQueue::SetInstance(queue);
  u32 first = Allocate(kObjectListSize);
  first = first != 0 ? ObjectList::Construct(first, kFirstListName, registry, kFirstListCapacity) : 0;
  u32 second = Allocate(kObjectListSize);
  second = second != 0 ? ObjectList::Construct(second, kSecondListName, registry, kSecondListCapacity) : 0;
  u32 third = Allocate(kLinkedListSize);
  // Takes the first list as an argument, so that list has to be made earlier; if it could not be
  // had, 0 is passed on.
  third = third != 0 ? Sequencer::Construct(third, kThirdListName, registry, kThirdListCapacity, first) : 0;
  SetLists(first, second, third);
  u32 record = Allocate(kFrameworkRecordSize);
  record = record != 0 ? SoundInstanceTable::Construct(record) : 0;
  Store<u32>(kFrameworkRecordWord, record);
  Store<u32>(kPooledListWord, MakePooledList());
  u32 frame_object = Allocate(kFrameUpdateObjectSize);
  frame_object = frame_object != 0 ? ObjectCollection::Construct(frame_object) : 0;
  Store<u32>(kFrameUpdateObjectWord, frame_object);

  if (queue == 0) {
    // A framework without its queue cannot run: the game goes on silent.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound framework set-up: no memory for the command queue; sound is off");
    ObjectRegistryInstance() = 0;
    return 1;
  }
  CommandQueue::AttachOwner();

  // The formatter works on guest addresses, so the buffer lies on the guest stack. It is
  // overwritten on every turn and holds a name just for the create call that follows.
  GuestStackFrame frame(kNameBufferSize);
  const u32 name = frame.address();
  for (u32 i = 0; i < voices; ++i) {
    FormatName(name, kVoiceNameFormat, i);
    // A voice that cannot be had is skipped and the loop goes on, so a full arena yields fewer
    // voices without failing the set-up. CreateVoice has already entered the voice in the list;
    // this second call adds no second entry, as 128 voices give a list of 128.
    if (const u32 voice = CreateVoice(name); voice != 0) {
      ServiceObject::AddPositioned(registry, voice);
    }
  }
  for (u32 i = 0; i < streams; ++i) {
    FormatName(name, kStreamNameFormat, i);
    if (const u32 stream = CreateStreamedSound(name); stream != 0) {
      ObjectRegistry::AddStream(registry, stream);
    }
  }
  // Runs one update with zero time elapsed once the voice and stream lists are filled.
  GuestVirtualCall<u32>(registry, service_slot::kUpdate, 0u);
  TOL_LOG_DEBUG(GetCoreLogCategory(), "Sound framework set up: {} voices, {} streamed sounds",
                s32{Translate<ServiceObject>(registry)->voices.size},
                s32{Translate<ServiceObject>(registry)->streams.size});
  return 0;
}
GUEST_FUNCTION(0x823EB530, ObjectSystem::Setup);

// guest 0x824DA620
u32 ObjectSystem::CreateVoice(u32 name) {
  const u32 registry = ObjectRegistryInstance();
  const u32 memory = Allocate(kSoundVoiceSize);
  if (memory == 0) {
    return 0;
  }
  const u32 voice = SoundVoice::Construct(memory, name, registry);
  if (voice != 0) {
    ServiceObject::AddPositioned(ObjectRegistryInstance(), voice);
  }
  return voice;
}
GUEST_FUNCTION(0x824DA620, ObjectSystem::CreateVoice);

// CreateStreamedSound allocates by the constant while the object is laid out by the type, so a
// change to StreamedSound that forgets the constant must stop the build.
static_assert(kStreamedSoundSize == sizeof(StreamedSound));

// guest 0x824DA6C8
u32 ObjectSystem::CreateStreamedSound(u32 name) {
  const u32 registry = ObjectRegistryInstance();
  const u32 memory = Allocate(kStreamedSoundSize);
  if (memory == 0) {
    return 0;
  }
  const u32 stream = StreamedSound::Construct(memory, name, registry);
  if (stream != 0) {
    ObjectRegistry::AddStream(ObjectRegistryInstance(), stream);
  }
  return stream;
}
GUEST_FUNCTION(0x824DA6C8, ObjectSystem::CreateStreamedSound);

// guest 0x824DA5B8
u32 ObjectSystem::AllocateArray(s32 count, s32 size, u32 secondary, u16 alignment) {
  // Multiplied as unsigned: a count of -1 with size 4 gives 0xFFFFFFFC bytes, a request an arena
  // refuses, instead of a negative size.
  const u32 bytes = static_cast<u32>(count) * static_cast<u32>(size);
  // With the switch off, both the choice of arena and the alignment are ignored.
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(bytes);
  }
  const u32 arena = secondary != 0 ? u32{CurrentTemporaryArena()} : u32{CurrentArena()};
  if (arena == 0) {
    return 0;
  }
  // The caller's alignment counts for the primary arena alone; the secondary one uses the shared
  // ArenaAlignment value.
  return MemoryArena::Allocate(arena, bytes, secondary != 0 ? u16{ArenaAlignment()} : alignment);
}
GUEST_FUNCTION(0x824DA5B8, ObjectSystem::AllocateArray);

// guest 0x823EAC98
u32 ObjectSystem::SetBasePath(u32 text) {
  // Measured on the source, since strncpy leaves no terminator when the text fills the buffer.
  // With 63 characters the terminator still lands in the last byte; with 64 it does not, and the
  // last character gives way to it.
  const u32 length = crt::strlen(text);
  crt::strncpy(kBasePathBuffer, text, kBasePathSize);
  // The game copied 64 characters without a terminator when the text
  // filled them; the path is cut to 63 so that it stays a text.
  if (length >= kBasePathSize) {
    Store<u8>(kBasePathBuffer + kBasePathSize - 1, 0);
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound base path has {} characters; cut to {}", length, kBasePathSize - 1);
  }
  return kBasePathBuffer;
}
GUEST_FUNCTION(0x823EAC98, ObjectSystem::SetBasePath);

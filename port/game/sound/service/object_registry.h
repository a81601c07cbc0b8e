#pragma once

// The sound framework's object registry: the role of the service object
// (service_object.h), whose member lists hold the framework's named objects.
// The registry list keeps every named object sorted by identifier; two slot
// lists hold the entries the locked look-up scans. Each list is guarded by
// a lock class, taken and left through the registry's own class operations.
// The registry pointer stays 0 until the sound service exists.

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct ObjectRegistry {
  static constexpr u32 kInstanceWord = 0x8267D6F0;
  // The type-name identifiers of the two playable classes (the attenuated
  // object and the owned object group), computed at start-up.
  static constexpr u32 kTypeWordA = kAttenuatedObjectTypeWord;
  static constexpr u32 kTypeWordB = kOwnedObjectGroupTypeWord;
  // The typed look-up's last hit.
  static constexpr u32 kLastHitIdentifier = 0x8252702C;
  static constexpr u32 kLastHitObject = 0x8267D708;
  static constexpr u32 kLockSlot = service_slot::kLock;
  static constexpr u32 kUnlockSlot = service_slot::kUnlock;
  static constexpr u32 kNoIdentifier = 0xFFFFFFFF;

  // The registry, 0 before start-up made it.
  static u32 Instance();
  // Whether the type-name identifier is one of the two playable classes.
  static bool IsPlayableType(u32 type_name_id);

  // guest 0x823E7388
  // Binary search of the registry list under lock class 5: the object with
  // the identifier, or 0. A registry of 0 answers 0.
  static u32 FindById(u32 registry, u32 identifier);
  // guest 0x823E7718
  // The first entry with the identifier in the second slot list (lock class
  // 4), else in the first (lock class 3), scanned with the lists' own
  // cursors; or 0. Identifier 0 finds an entry made without a name.
  static u32 FindByIdLocked(u32 registry, u32 identifier);
  // guest 0x823E70F0
  // The first class-6 entry (a sound-data record) with the identifier, or
  // 0; scanned under lock class 6 with the list's cursor, nothing removed.
  static u32 FindDataRecord(u32 registry, u32 identifier);
  // The same over the class-0 list of objects waiting for their data.
  static u32 FindPendingById(u32 registry, u32 identifier);
  // guest 0x823EABF8
  // FindById on the global registry, answering only objects of the two
  // playable classes and recording the hit; 0 for the identifier -1.
  static u32 FindTypedCached(u32 identifier);
  // guest 0x823EAB68
  // FindByIdLocked on the global registry behind a one-entry cache.
  static u32 FindCached(u32 identifier);
  // guest 0x823E9330
  // Clears the four state fields of every entry of both slot lists.
  // Answers 0.
  static u32 ResetAllEntryStates();

  // guest 0x823E9AE0
  // The lists reserved from the size and count table, then the service's
  // three further set-up steps. Answers 0.
  static u32 InitialiseLists(u32 registry, u32 table);
  // guest 0x823E9940
  // The registry's type-name identifier and cleared level fields; with a
  // table, every list's capacity from its u16 count (the finishing list
  // always 16).
  static void ReserveLists(u32 registry, u32 table);

  // guest 0x823E7488
  // Into the registry list at its place by identifier (ascending,
  // unsigned) under lock class 5; an identifier already there is not
  // added again, nor anything to a full list. Answers 0.
  static u32 InsertSorted(u32 registry, u32 object);
  // guest 0x823E8A00
  // A playable object for the registered template with the identifier: the
  // template itself on its first acquisition (when its Activate answers 1
  // in its low byte), afterwards an instance from its GetInstance, which
  // the master's use count numbers. The object's identifier, or 0.
  static u32 AcquireById(u32 registry, u32 identifier);
  // The identifier through the selectors of the owner's class-8 list (the
  // trigger sequencer's, sound/actions/sequencer.cpp): the first identifier
  // no selector has, or 0.
  static u32 ResolveChoice(u32 identifier, u32 owner);
  // guest 0x823E8AC0
  // 1 when the global registry holds the identifier, else 0. Callers use it
  // only while the registry exists.
  static u32 IsRegistered(u32 identifier);
  // AcquireById for a playable object found by the typed look-up; 0 when
  // there is none.
  static u32 AcquireTypedById(u32 identifier);
  // guest 0x823E7278
  // Stops every registered object, or, for an arena identifier the arena
  // table knows, those whose record lies inside that arena. Answers 0.
  static u32 StopObjectsInArena(u32 registry, u32 arena_identifier);

  // The free-slot adds: the entry into the lowest empty slot of its list
  // under the list's lock class; a full list keeps it out with a log line
  // and the answer is still 0.
  // guest 0x823E7650: the bank list (class 0); the record also becomes the
  // last bank, added or not.
  static u32 AddBank(u32 registry, u32 bank);
  // guest 0x823E71B0: the linked records (class 6).
  static u32 AddLinkedRecord(u32 registry, u32 record);
  // guest 0x823E6DB0: the fourth slot list (class 8).
  static u32 AddToFourthSlotList(u32 registry, u32 entry);
  // guest 0x823E6C28: the fifth slot list (class 9).
  static u32 AddToFifthSlotList(u32 registry, u32 entry);
  // guest 0x823E6F98: the third slot list, without a lock; 1 for a null
  // entry.
  static u32 AddToThirdSlotList(u32 registry, u32 entry);
  // guest 0x823E6FE8
  // The streamed sound into the stream list (class 7): 1 for a null one or
  // when one with its identifier is listed, else 0 (also when full).
  static u32 AddStream(u32 registry, u32 stream);
  // guest 0x823E6CF0
  // The first entry of the fourth slot list (class 8) with the identifier,
  // or 0.
  static u32 FindInFourthSlotList(u32 registry, u32 identifier);
  // guest 0x823E5C70
  // Takes the record off the linked records (class 6), the cursor stepping
  // back over it. Answers 0, found or not.
  static u32 RemoveLinkedRecord(u32 registry, u32 record);
  // guest 0x823E7960
  // Points the second-slot entry with identifier a at the one with b (its
  // word +12), both found in one scan under class 4: 0, or 2 when either
  // is missing.
  static u32 LinkSecondSlotEntries(u32 registry, u32 a, u32 b);
  // guest 0x823E7A68
  // The same from the first slot list's entry a (class 3, left before
  // class 4 is taken) to the second slot list's entry b.
  static u32 LinkFirstToSecond(u32 registry, u32 a, u32 b);
  // The same as LinkSecondSlotEntries within the first slot list (class 3).
  static u32 LinkFirstSlotEntries(u32 registry, u32 a, u32 b);
  // Where the links are stored: the word after the identifier.
  static constexpr u32 kLinkWord = 12;

  // guest 0x823E7BF8 and 0x823E7C60
  // The entry into the lowest empty slot of the first (class 3) or second
  // (class 4) slot list; a full list keeps it out. Answer 0.
  static u32 AddToFirstSlotList(u32 registry, u32 entry);
  static u32 AddToSecondSlotList(u32 registry, u32 entry);
  // guest 0x823E7D88
  // The voice pool into the pool list (class 2); a full list keeps it out.
  // Answers 0.
  static u32 AddVoicePool(u32 registry, u32 pool);
  // guest 0x823E7F68
  // A voice into the result word: from the pool with the identifier while
  // the mode is not negative (the pool's answer), else the next free voice
  // of the voice list from the round-robin start (0), or 0 stored and 15.
  static u32 AcquireVoice(u32 registry, u32 out, u32 a, u32 b, u32 pool_id, s32 mode);
  // guest 0x823E7E50
  // The voice back to the pool with the identifier (0 when it took it), or
  // through the voice's own release when the voice list holds it; else 10.
  static u32 ReleaseVoice(u32 registry, u32 voice, u32 pool_id);
  // guest 0x823E8C90
  // Links and registers the framework records stored in [start, end): the
  // banks in the bank pass (pass nonzero), the other kinds in pass 0. A
  // record that does not fit the block, or a text or chain that leaves it,
  // ends the walk with a log line.
  static void LoadRecordBlock(u32 registry, u32 start, u32 end, u32 pass);
  // guest 0x823E8BC8
  // The per-update step: the elapsed time and its rate, the list passes,
  // the registered objects and the update object. 1 when any answered
  // nonzero, else 0.
  static u32 UpdateFramework(u32 registry, u32 elapsed);
  // guest 0x823E50C0
  // The registry's release of every numbered item, one by one. Answers 0.
  static u32 ReleaseItems(u32 registry);
  // guest 0x823E88C8
  // The registry part's teardown: items released, the request records
  // reset, every list emptied (the arrays stay with their owners).
  static void Teardown(u32 registry);

  // The arena phases. guest 0x823E94C8
  // Phase 0 to 1: the two blocks become the start-up arenas, two empty
  // level arenas and n pairs are made and entered in a new arena table of
  // 2 (n + 2), the start-up arenas selected, the arena switch on. 1 when
  // already set up or when a pair array could not be had.
  static u32 SetupArenas(u32 service, u32 block1, u32 size1, u32 block2, u32 size2, u8 n);
  // guest 0x823E9150
  // Phase 1 to 2: the start-up arenas locked, their rest handed to the
  // level arenas, which are selected. 1 in another phase.
  static u32 EnterLevelArenas(u32 service);
  // guest 0x823E8F28
  // Waits (at most 200 updates of 20) for the streams to go idle, else
  // stops every object; then, in phase 2, releases what lives in the pairs
  // and the level arenas, empties the pairs and rewinds the level arenas.
  static u32 ReleaseLevelArenas(u32 service);
  // guest 0x823E8548
  // The level arenas' free memory cut into k pairs; pair 0 selected.
  static u32 SplitLevelArenas(u32 service, u32 k);
  // guest 0x823E8388
  // Pair i given the two sizes from the level arenas and selected.
  static u32 PreparePair(u32 service, u32 i, u32 size1, u32 size2);
  // guest 0x823E82C0
  // What lives in pair i released and both arenas rewound.
  static u32 ResetPair(u32 service, u32 i);
  // guest 0x823E8280
  // Stops the objects in pair i's first arena; 1 without the pair.
  static u32 StopPairObjects(u32 service, u32 i);
  // guest 0x823E8778
  // In phase 2 with the primary level arena locked: both level arenas
  // unlocked (0), else 1.
  static u32 UnlockLevelArenas(u32 service);
  // guest 0x823E8768 and 0x823E8770: the selected arenas' unlock and lock.
  static u32 UnlockSelectedArenas(u32 service);
  static u32 LockSelectedArenas(u32 service);

  // guest 0x823E5328
  // 1 when no streamed sound's state word (+120) is set (class 7).
  static u32 AllStreamsIdle(u32 registry);
  // guest 0x823E6038
  // Destroys in place (slot 0 with 0) and unlists every entry of the
  // lists that lies in the first arena (the fifth slot list's entries are
  // told first through slot 28). 1 when an arena is missing or the first
  // has no memory.
  static u32 DestroyObjectsInArena(u32 registry, u32 arena, u32 second_arena);

  // guest 0x823E5A10
  // The registered objects' update pass: 1 when it answered nonzero.
  static u32 UpdateAllObjects(u32 registry, u32 elapsed);
  // guest 0x823E6810
  // The global registry's update object refreshed, then every registered
  // attenuated object and object group. Answers 0.
  static u32 RefreshSoundObjects();
  // guest 0x823E9418
  // A buffer of the data-file record's size (+16) into its +20, from the
  // secondary arena's site of the allocation switch, and the registry's
  // file record pointed at the named file: 0 with the file-load step at its
  // start; 1 for no record or no such file; 32 without the buffer.
  static u32 OpenDataFile(u32 registry, u32 record, u32 name);
  // guest 0x823E5240
  // One step of reading the opened file whole into the record's buffer:
  // started, then collected; the done byte set once it ended. 1 when the
  // read failed or came short (the file then closed), else 0.
  static u32 StepFileLoad(u32 registry, u32 request, u32 done);
  // The file record the file-load step reads through. The game keeps it in
  // the registry (+292), whose room is smaller than the port's record, so
  // the port keeps it beside the one registry.
  static u32 FileLoadRecord();
  static constexpr u32 kNoDataBuffer = 32;

  // guest 0x823E5B80
  // The first idle streamed sound lent out through its slot 124 into the
  // result word (0); 16 when none is idle, the word left alone.
  static u32 AcquireStream(u32 registry, u32 out);
  // guest 0x823E5A58: the output level (+200).
  static f32 GetOutputLevel(u32 registry);
  // guest 0x823E5A60: 10000 while muted (+206), else the attenuation +204.
  static u32 GetOutputAttenuation(u32 registry);
  // guest 0x823E5EE0
  // Locks the open arenas of pair i: 0, or 1 when the pair does not exist.
  static u32 LockPair(u32 registry, u8 i);
  // guest 0x823E5130, 0x823E5150, 0x823E5218: the registry's slots 136
  // and 132 for an index below 10 (signed; else 0 and 1), and slot 120
  // with (a, b, 1, c) for a nonzero a (else 1).
  static u32 ForwardSlot136(u32 registry, s32 index);
  static u32 ForwardSlot132(u32 registry, s32 index);
  static u32 ForwardSlot120(u32 registry, u32 a, u32 b, u32 c);
  static constexpr u32 kNoStreamIdle = 16;

  // The answers of the voice operations.
  static constexpr u32 kVoiceNotListed = 10;
  static constexpr u32 kNoVoiceFree = 15;

  // The service's reset, through its class table.
  static void Reset(u32 registry);
  // What the frame loop, the sound step and the bank loader call (least
  // forms: no text ties them to an operation of the service).
  static u32 GetState(u32 registry);
  static void Clear(u32 registry);
  static void ShutdownStage(u32 registry);
  static void BeginBatch(u32 registry);
  static void EndBatch(u32 registry);
  // Presets the entry's states for a start and the game object's matching
  // member.
  static void PresetEntryState(u32 identifier);
};

namespace ObjectList {
// guest 0x823E6B68
// The first entry of the registry's fifth slot list (class 9) with the
// identifier, or 0.
u32 FindById(u32 registry, u32 identifier);
}  // namespace ObjectList

// The per-entry state fields that the resets and the preset write.
struct EntryStateFields {
  static constexpr u32 kStampA = 48;  // u16
  static constexpr u32 kStampB = 50;  // u16
  static constexpr u32 kValue = 52;   // u32
  static constexpr u32 kWord = 56;    // u32
};

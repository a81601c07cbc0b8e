#include "port/game/sound/definitions/definition_load.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"

namespace {

DefinitionLoad& L(u32 load) { return *Translate<DefinitionLoad>(load); }
ServiceObject& Owner(const DefinitionLoad& l) { return *Translate<ServiceObject>(l.owner); }

// The queue's handler table, by command code: the text begin, the binary
// begin and the step.
struct HandlerTable {
  HandlerTable() {
    static const std::array<be<u32>, CommandQueue::kHandlerCount> table = {
        orv::addr::kCommandQueueHandleBeginLoad, orv::addr::kCommandQueueHandleBeginBinaryLoad,
        orv::addr::kCommandQueueHandleStepLoad};
    tol::memory::RegisterGlobalInitializer(CommandQueue::kHandlerTable, table.data(), sizeof(table));
  }
};
const HandlerTable g_handler_table;

u32 Open(u32 load, u32 name, u8 binary) {
  DefinitionLoad& l = L(load);
  l.asynchronous = 1;
  if (l.state != DefinitionLoad::kIdle) {
    return 1;
  }
  l.state = binary != 0 ? DefinitionLoad::kBinaryOpened : DefinitionLoad::kTextOpened;
  l.buffer = 0;
  l.bufferSize = 0;
  l.binary = binary;
  l.bufferFromHeap = 0;
  if (AssetRef::ResolveByName(l.fileRecord(), name, 1) != 0) {
    l.state = DefinitionLoad::kIdle;
    return 1;
  }
  return 0;
}

// A binary buffer goes back only to the heap it came from; an arena's
// memory is never given back one block at a time.
void ReleaseBinaryBuffer(DefinitionLoad& l) {
  if (l.buffer != 0u && l.bufferFromHeap != 0) {
    FreeMemoryAlt(l.buffer);
  }
  l.buffer = 0;
  l.bufferFromHeap = 0;
}

// What a cancel leaves: the file closed, a text buffer given back, a binary
// one given back only while no record of it is registered yet, lock class 6
// released when the preparation phase holds it.
void Cancel(DefinitionLoad& l) {
  AsyncFile& f = AsyncFile::At(l.fileRecord());
  if (f.handle != kAsyncFileNoHandle) {
    AsyncFile::Close(l.fileRecord());
  }
  if (l.buffer != 0u) {
    if (l.binary == 0) {
      FreeLoadBuffer(l.buffer);
      l.buffer = 0;
    } else if (l.state == DefinitionLoad::kBinaryOpened || l.state == DefinitionLoad::kBinaryReading) {
      ReleaseBinaryBuffer(l);
    } else {
      // The records of a registered image live in the buffer.
      l.buffer = 0;
      l.bufferFromHeap = 0;
    }
  }
  if (l.state == DefinitionLoad::kPrepareNext || l.state == DefinitionLoad::kPrepareWait ||
      l.state == DefinitionLoad::kPrepareEnd) {
    ServiceObject::LeaveClass(l.owner, ServiceObject::kMembersLock);
  }
  l.state = DefinitionLoad::kIdle;
}

// The first bank of the loading list whose data buffer is still empty.
void ChooseDataItem(DefinitionLoad& l) {
  l.state = DefinitionLoad::kDataStart;
  l.dataItem = 0;
  l.errorFlag = 0;
  ServiceClassLock lock(l.owner, ServiceObject::kLoadingLock);
  IndexedList& list = Owner(l).loading;
  const s32 count = list.size <= list.capacity ? s32{list.size} : 0;
  for (list.cursor = -1; list.cursor + 1 < count;) {
    list.cursor = list.cursor + 1;
    const u32 item = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
    if (item != 0 && Load<u32>(item + DefinitionLoad::kItemBuffer) == 0) {
      l.dataItem = item;
      break;
    }
  }
}

void DataFailed(DefinitionLoad& l) {
  ServiceObject::RemoveLoading(l.owner, l.dataItem);
  l.dataItem = 0;
  l.errorFlag = 1;
  l.state = DefinitionLoad::kDataEnd;
}

u32 PrepareMember(const DefinitionLoad& l, u32 entry, u32 done) {
  return GuestVirtualCall<u32>(l.owner, service_slot::kPrepareMember, entry,
                               Load<u32>(entry + DefinitionLoad::kEntryWord), 1u, done);
}

// The next bank record of the members list, from its cursor on, that is
// not prepared yet; 0 when none is left.
u32 NextUnprepared(DefinitionLoad& l) {
  IndexedList& list = Owner(l).members;
  const s32 count = list.size <= list.capacity ? s32{list.size} : 0;
  while (list.cursor + 1 < count) {
    list.cursor = list.cursor + 1;
    const u32 entry = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4);
    if (entry != 0 && Load<u8>(entry + DefinitionLoad::kEntryPrepared) == 0) {
      return entry;
    }
  }
  return 0;
}

// The file's size padded for the read, or 0 when the size is empty or its
// padding does not fit 32 bits.
u32 PaddedSize(const DefinitionLoad& l, u32 size) {
  if (static_cast<s32>(size) <= 0) {
    return 0;
  }
  u64 padded = size;
  if (l.asynchronous != 0) {
    padded = (padded + DefinitionLoad::kPadUnit - 1) / DefinitionLoad::kPadUnit * DefinitionLoad::kPadUnit;
  }
  return padded > 0xFFFFFFFFull ? 0 : static_cast<u32>(padded);
}

// States 0 and 3: the buffer for the whole file and the one read into it.
// Answers whether the state machine goes on (false: wait).
bool IssueRead(DefinitionLoad& l, u32& answer) {
  const u32 file = l.fileRecord();
  if (AsyncFile::PollRead(file) == 1) {
    return false;
  }
  AsyncFile& f = AsyncFile::At(file);
  const auto fail = [&] {
    AsyncFile::Close(file);
    l.state = DefinitionLoad::kIdle;
    answer = 1;
  };
  if (f.resultState == kAsyncReadFailed) {
    fail();
    return true;
  }
  const u32 padded = PaddedSize(l, f.fileSize);
  if (padded == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound definition of {} bytes; not loaded", u32{f.fileSize});
    fail();
    return true;
  }
  l.bufferSize = padded;
  u32 buffer = 0;
  if (l.binary == 0) {
    buffer = AllocateLoadBuffer(padded, AsyncFile::GetAlignmentFor(l.asynchronous));
  } else {
    l.bufferFromHeap = ArenaSwitch() == 0 ? 1 : 0;
    buffer = AllocateFrameworkMemory(padded);
  }
  if (buffer == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No buffer of {} bytes for a sound definition; not loaded", padded);
    l.bufferFromHeap = 0;
    fail();
    return true;
  }
  l.buffer = buffer;
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), 0);
  AsyncFile::Read(file, buffer, padded, frame.address(), 1);
  l.state = l.binary == 0 ? DefinitionLoad::kTextReading : DefinitionLoad::kBinaryReading;
  return true;
}

// States 1 and 4: the read settled, accepted or refused.
bool CollectRead(DefinitionLoad& l, u32& answer) {
  const u32 file = l.fileRecord();
  if (AsyncFile::PollRead(file) == 1) {
    return false;
  }
  const AsyncFile& f = AsyncFile::At(file);
  const u32 size = f.fileSize;
  const u32 moved = f.resultValue;
  bool accepted = f.resultState == kAsyncReadCompleted;
  if (l.binary == 0) {
    accepted = accepted && (moved == l.bufferSize || moved == size);
  } else {
    accepted = accepted && static_cast<s32>(moved) >= static_cast<s32>(size);
  }
  AsyncFile::Close(file);
  if (!accepted) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound definition read of {} bytes gave {}; not loaded", size, moved);
    if (l.binary == 0) {
      FreeLoadBuffer(l.buffer);
      l.buffer = 0;
    } else {
      ReleaseBinaryBuffer(l);
    }
    l.state = DefinitionLoad::kIdle;
    answer = 1;
    return true;
  }
  l.bufferSize = size;
  l.state = l.binary == 0 ? DefinitionLoad::kTextParse : DefinitionLoad::kBinaryRead;
  return true;
}

// State 2: the text through a sound definition reader, the buffer given
// back at once.
bool ParseText(DefinitionLoad& l, u32& answer) {
  GuestStackFrame frame(sizeof(SoundDefinitionReader));
  const u32 reader = frame.address();
  SoundDefinitionReader::Construct(reader, l.owner, l.address());
  const u32 parsed = DefinitionReader::Parse(reader, l.buffer, l.bufferSize);
  FreeLoadBuffer(l.buffer);
  l.buffer = 0;
  if (parsed != 0) {
    SoundDefinitionReader::Destruct(reader);
    l.state = DefinitionLoad::kIdle;
    answer = parsed;
    return true;
  }
  ChooseDataItem(l);
  SoundDefinitionReader::Destruct(reader);
  return true;
}

// Runs one state; false when it waits (the answer then stays 0) or when it
// has an answer for the step.
bool RunState(DefinitionLoad& l, u32& answer) {
  switch (l.state) {
    case DefinitionLoad::kTextOpened:
    case DefinitionLoad::kBinaryOpened:
      return IssueRead(l, answer) && answer == 0;
    case DefinitionLoad::kTextReading:
    case DefinitionLoad::kBinaryReading:
      return CollectRead(l, answer) && answer == 0;
    case DefinitionLoad::kTextParse:
      return ParseText(l, answer) && answer == 0;
    case DefinitionLoad::kBinaryRead:
      ObjectRegistry::LoadRecordBlock(l.owner, l.buffer, l.buffer + l.bufferSize, 1);
      ChooseDataItem(l);
      return true;
    case DefinitionLoad::kDataStart: {
      if (l.dataItem == 0u) {
        l.state = DefinitionLoad::kDataEnd;
        return true;
      }
      const u32 r =
          ObjectRegistry::OpenDataFile(l.owner, l.dataItem, Load<u32>(l.dataItem + DefinitionLoad::kItemName));
      if (r != 0) {
        DataFailed(l);
        answer = r;
        return false;
      }
      l.state = DefinitionLoad::kDataWait;
      return false;
    }
    case DefinitionLoad::kDataWait: {
      GuestStackFrame frame(4);
      const u32 done = frame.address();
      Store<u8>(done, 0);
      const u32 r = ObjectRegistry::StepFileLoad(l.owner, l.dataItem, done);
      if (r != 0) {
        DataFailed(l);
        answer = r;
        return false;
      }
      if (Load<u8>(done) == 0) {
        return false;
      }
      l.state = DefinitionLoad::kDataEnd;
      return true;
    }
    case DefinitionLoad::kDataEnd:
      if (l.binary != 0) {
        ObjectRegistry::LoadRecordBlock(l.owner, l.buffer, l.buffer + l.bufferSize, 0);
        l.state = DefinitionLoad::kIdle;
        return true;
      }
      ServiceObject::TakeClass(l.owner, ServiceObject::kMembersLock);
      Owner(l).members.cursor = -1;
      l.state = DefinitionLoad::kPrepareNext;
      return true;
    case DefinitionLoad::kPrepareNext: {
      l.listEntry = 0;
      const u32 entry = NextUnprepared(l);
      if (entry == 0) {
        l.state = DefinitionLoad::kPrepareEnd;
        return true;
      }
      if (l.errorFlag != 0) {
        ServiceObject::LeaveClass(l.owner, ServiceObject::kMembersLock);
        ServiceObject::RemoveMember(l.owner, entry);
        ServiceObject::TakeClass(l.owner, ServiceObject::kMembersLock);
        return true;
      }
      GuestStackFrame frame(4);
      const u32 done = frame.address();
      Store<u8>(done, 1);
      const u32 r = PrepareMember(l, entry, done);
      if (r == 0 && Load<u8>(done) != 1) {
        l.listEntry = entry;
        l.state = DefinitionLoad::kPrepareWait;
        return false;
      }
      Store<u8>(entry + DefinitionLoad::kEntryPrepared, 1);
      return true;
    }
    case DefinitionLoad::kPrepareWait: {
      GuestStackFrame frame(4);
      const u32 done = frame.address();
      Store<u8>(done, 0);
      const u32 r = PrepareMember(l, l.listEntry, done);
      if (r != 0) {
        l.state = DefinitionLoad::kPrepareEnd;
        answer = r;
        return false;
      }
      if (Load<u8>(done) == 0) {
        return false;
      }
      Store<u8>(l.listEntry + DefinitionLoad::kEntryPrepared, 1);
      l.state = DefinitionLoad::kPrepareNext;
      return true;
    }
    case DefinitionLoad::kPrepareEnd:
      ServiceObject::LeaveClass(l.owner, ServiceObject::kMembersLock);
      l.state = DefinitionLoad::kIdle;
      return true;
    default:
      // Idle, or a state no step makes: nothing to run.
      l.state = DefinitionLoad::kIdle;
      return false;
  }
}

}  // namespace

u32 DefinitionLoad::Construct(u32 load) {
  DefinitionLoad& l = L(load);
  l.owner = 0;
  l.state = kIdle;
  AsyncFile::Setup(l.fileRecord());
  AsyncFile::LimitPathRoom(l.fileRecord(), kFileRoom - offsetof(AsyncFile, path));
  l.dataItem = 0;
  l.listEntry = 0;
  l.errorFlag = 0;
  l.asynchronous = 0;
  l.binary = 0;
  l.bufferFromHeap = 0;
  return load;
}

void DefinitionLoad::Destruct(u32 load) { AsyncFile::Destruct(L(load).fileRecord()); }

u32 DefinitionLoad::IsIdle(u32 load) { return L(load).state == kIdle ? 1 : 0; }

u32 DefinitionLoad::Start(u32 load, u32 name) { return Open(load, name, 0); }

u32 DefinitionLoad::StartBinary(u32 load, u32 name) { return Open(load, name, 1); }

u32 DefinitionLoad::Step(u32 load) {
  DefinitionLoad& l = L(load);
  if (l.owner == 0u) {
    // Without the service nothing can be registered: the load ends.
    if (l.state == kIdle) {
      return 0;
    }
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound definition load without the sound service; ended");
    Cancel(l);
    return 1;
  }
  if (Owner(l).flags[0] != 0) {
    // A read in flight still writes into the buffer: the cancel waits for
    // it to settle before the buffer is given back.
    if (l.state != kIdle && AsyncFile::PollRead(l.fileRecord()) == 0) {
      Cancel(l);
    }
    return 0;
  }
  u32 answer = 0;
  while (l.state != kIdle && RunState(l, answer)) {
  }
  return answer;
}

u32 CommandQueue::HandleBeginLoad(u32 /*owner*/, u32 loader, u32 slot, u32 done) {
  Store<u8>(done, 1);
  return DefinitionLoad::Start(loader, slot + offsetof(CommandSlot, text));
}
GUEST_FUNCTION(orv::addr::kCommandQueueHandleBeginLoad, CommandQueue::HandleBeginLoad);

u32 CommandQueue::HandleBeginBinaryLoad(u32 /*owner*/, u32 loader, u32 slot, u32 done) {
  Store<u8>(done, 1);
  return DefinitionLoad::StartBinary(loader, slot + offsetof(CommandSlot, text));
}
GUEST_FUNCTION(orv::addr::kCommandQueueHandleBeginBinaryLoad, CommandQueue::HandleBeginBinaryLoad);

u32 CommandQueue::HandleStepLoad(u32 /*owner*/, u32 loader, u32 /*slot*/, u32 done) {
  const u32 answer = DefinitionLoad::Step(loader);
  Store<u8>(done, DefinitionLoad::IsIdle(loader));
  return answer;
}
GUEST_FUNCTION(orv::addr::kCommandQueueHandleStepLoad, CommandQueue::HandleStepLoad);

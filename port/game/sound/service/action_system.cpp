// The framework's per-frame run and what sits around it: the command
// queue, the action root's creation and start, the posting of a named
// command (optionally run to the end), the controls of the global object
// lists and the drop of a root that lives in memory about to be rewound.

#include <algorithm>

#include "kit/core/function_table.h"
#include "kit/system/call_log.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_system.h"

namespace {

GuestGlobal<be<u32>> g_command_queue(CommandQueue::kInstanceWord);

constexpr u32 kMostPending = CommandQueue::kSlots - 1;
constexpr u32 kListStateOffset = 36;
constexpr u8 kListIdle = 0;
constexpr u8 kListActive = 1;
constexpr u8 kListPaused = 2;

CommandQueueRecord& Queue(u32 queue) { return *Translate<CommandQueueRecord>(queue); }
u32 Next(u32 index) { return (index + 1) % CommandQueue::kSlots; }
u32 Pending(const CommandQueueRecord& q) {
  return (u32{q.writeIndex} + CommandQueue::kSlots - u32{q.readIndex} % CommandQueue::kSlots) % CommandQueue::kSlots;
}

// The length of a guest text, at most limit.
u32 NameLength(u32 text, u32 limit) {
  const char* t = Translate<char>(text);
  u32 n = 0;
  while (n < limit && t[n] != 0) {
    ++n;
  }
  return n;
}

void WriteSlot(CommandQueueRecord& q, u32 code, u32 text) {
  const u32 index = u32{q.writeIndex} % CommandQueue::kSlots;
  CommandSlot& slot = q.slots[index];
  slot = {};
  slot.code = code;
  if (text != 0) {
    // The slot holds 63 characters and the terminator.
    const char* t = Translate<char>(text);
    for (u32 i = 0; i + 1 < sizeof(slot.text) && t[i] != 0; ++i) {
      slot.text[i] = t[i];
    }
  }
  q.writeIndex = Next(index);
}

// The list states move 0/2 -> 1, 1 -> 2 and 2 -> 1; mode 0 resets.
u32 ControlList(u32 list, u32 mode, u32 stop) {
  if (list == 0) {
    return 1;
  }
  const u8 state = Load<u8>(list + kListStateOffset);
  switch (mode) {
    case 0:
      ObjectList::Reset(list, stop);
      break;
    case 1:
      if (state == kListIdle || state == kListPaused) {
        Store<u8>(list + kListStateOffset, kListActive);
      }
      break;
    case 2:
      if (state == kListActive) {
        Store<u8>(list + kListStateOffset, kListPaused);
      }
      break;
    case 3:
      if (state == kListPaused) {
        Store<u8>(list + kListStateOffset, kListActive);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

u32 CommandQueue::Instance() { return g_command_queue.get(); }
void CommandQueue::SetInstance(u32 queue) { g_command_queue.get() = queue; }

// guest 0x823D88F0
u32 CommandQueue::Construct(u32 queue) {
  tol::memory::Fill(queue, 0, sizeof(CommandQueueRecord));
  DefinitionLoad::Construct(queue + offsetof(CommandQueueRecord, loader));
  return queue;
}
GUEST_FUNCTION(0x823D88F0, CommandQueue::Construct);

// guest 0x823EAD60
u32 CommandQueue::IsEmpty() {
  const u32 queue = Instance();
  if (queue == 0) {
    return 1;
  }
  const CommandQueueRecord& q = Queue(queue);
  return q.readIndex == q.writeIndex ? 1 : 0;
}
GUEST_FUNCTION(0x823EAD60, CommandQueue::IsEmpty);

u32 CommandQueue::PendingCount(u32 queue) { return Pending(Queue(queue)); }

u32 CommandQueue::AdvanceWrite(u32 queue) {
  CommandQueueRecord& q = Queue(queue);
  const u32 next = Next(u32{q.writeIndex} % kSlots);
  if (next == u32{q.readIndex}) {
    return 0;
  }
  q.writeIndex = next;
  return 1;
}

u32 CommandQueue::AdvanceRead(u32 queue) {
  CommandQueueRecord& q = Queue(queue);
  if (q.readIndex == q.writeIndex) {
    return 0;
  }
  q.readIndex = Next(u32{q.readIndex} % kSlots);
  return 1;
}

void CommandQueue::AttachOwner() {
  if (const u32 queue = Instance(); queue != 0) {
    CommandQueueRecord& q = Queue(queue);
    q.registry = u32{ObjectRegistryInstance()};
    q.loader.owner = u32{ObjectRegistryInstance()};
  }
}

// guest 0x823D8688
u32 CommandQueue::PostNamed(u32 name) {
  const u32 queue = Instance();
  if (queue == 0) {
    return 1;
  }
  // The slot holds 63 characters and the terminator; a longer name would
  // load some other file.
  if (name == 0 || NameLength(name, kNameBytes) >= kNameBytes) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound definition name too long for the command queue; not loaded");
    return 1;
  }
  CommandQueueRecord& q = Queue(queue);
  // The begin and its step go in together: a begin without its step would
  // leave the loader busy and drop the next load.
  if (Pending(q) + 2 > kMostPending) {
    return 1;
  }
  WriteSlot(q, kBeginNamed, name);
  WriteSlot(q, kStepLoad, 0);
  return 0;
}
GUEST_FUNCTION(0x823D8688, CommandQueue::PostNamed);

// guest 0x823D87A0
u32 CommandQueue::ExecuteNext() {
  const u32 queue = Instance();
  if (queue == 0) {
    return 0;
  }
  CommandQueueRecord& q = Queue(queue);
  if (q.readIndex == q.writeIndex) {
    return 0;
  }
  const u32 index = u32{q.readIndex} % kSlots;
  const u32 slot = queue + offsetof(CommandQueueRecord, slots) + index * sizeof(CommandSlot);
  const u32 code = q.slots[index].code;
  const u32 handler = code < kHandlerCount ? Load<u32>(kHandlerTable + code * 4) : 0u;
  u32 answer = 1;
  bool done = true;
  if (handler == 0 || tol::runtime::LookupFunction(handler) == nullptr) {
    // Consumed and completed as failed, so that whoever waits on it hears.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound command {} has no handler; dropped", code);
  } else {
    GuestStackFrame frame(4);
    const u32 done_flag = frame.address();
    Store<u8>(done_flag, 1);
    answer = GuestCall<u32>(handler, u32{q.registry}, queue + offsetof(CommandQueueRecord, loader), slot, done_flag);
    done = Load<u8>(done_flag) != 0;
  }
  if (done) {
    if (const u32 callback = q.slots[index].callback; callback != 0) {
      if (tol::runtime::LookupFunction(callback) == nullptr) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Sound command {} callback {:#010x} is unknown; skipped", code, callback);
      } else {
        GuestCall<void>(callback, answer, u32{q.slots[index].argument});
      }
    }
    AdvanceRead(queue);
  }
  return answer;
}
GUEST_FUNCTION(0x823D87A0, CommandQueue::ExecuteNext);

// guest 0x823EB190
u32 ActionSystem::Run(s32 elapsed) {
  const u32 registry = ObjectRegistryInstance();
  if (registry == 0) {
    return 1;
  }
  if (const u32 answer = CommandQueue::ExecuteNext(); answer != 0) {
    return answer;
  }
  const u32 ticks = static_cast<u32>(elapsed);
  if (const u32 root = ActionRootInstance(); root != 0 && ActionNode::Update(root, ticks) != 0) {
    return 1;
  }
  for (u32 object : {ObjectSystem::FirstList(), ObjectSystem::SecondList(), ObjectSystem::ThirdList(),
                     Load<u32>(kFrameUpdateObjectWord)}) {
    if (object != 0) {
      GuestVirtualCall<u32>(object, framework_slot::kUpdate, ticks);
    }
  }
  return GuestVirtualCall<u32>(registry, service_slot::kUpdate, ticks);
}
GUEST_FUNCTION(0x823EB190, ActionSystem::Run);

// guest 0x823EB300
u32 ObjectSystem::LoadDefinitionSync(u32 text, u32 mode) {
  if (const u32 answer = CommandQueue::PostNamed(text); answer != 0) {
    return answer;
  }
  if ((mode & 0xFF) == 1) {
    // The game ran until the queue was empty however long that took; a
    // command that never ends would hold start-up for ever.
    for (u32 runs = 0; CommandQueue::IsEmpty() == 0; ++runs) {
      if (runs == ActionSystem::kMaxDrainRuns) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Sound commands still queued after {} runs; given up",
                      ActionSystem::kMaxDrainRuns);
        return 1;
      }
      ActionSystem::Run(ActionSystem::kDrainStep);
      Clock::Update(static_cast<u32>(ActionSystem::kDrainStep));
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823EB300, ObjectSystem::LoadDefinitionSync);

// guest 0x823EB468
u32 ActionSystem::CreateRoot() {
  if (ActionRootInstance() != 0u) {
    return 0;
  }
  const u32 memory = AllocateFrameworkMemory(ActionNode::kSize);
  if (memory == 0) {
    ActionRootInstance() = 0;
    return 1;
  }
  const u32 root = ActionNode::Construct(memory);
  ActionRootInstance() = root;
  if (root == 0) {
    return 1;
  }
  if (ObjectRegistryInstance() != 0u) {
    ObjectSystem::LoadDefinitionSync(kStartCommandText, 1);
  }
  return 0;
}
GUEST_FUNCTION(0x823EB468, ActionSystem::CreateRoot);

// guest 0x823EB2B0
u32 ActionSystem::StartRoot() {
  const u32 root = ActionRootInstance();
  return root == 0 || ActionNode::SkipToEnd(root) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x823EB2B0, ActionSystem::StartRoot);

// guest 0x823EAB00
u32 ObjectSystem::PostToSecondList(u32 object) {
  const u32 list = SecondList();
  if (list == 0) {
    return 1;
  }
  ObjectList::Add(list, object, -1, 0, 0, 0, 0, 0);
  return 0;
}
GUEST_FUNCTION(0x823EAB00, ObjectSystem::PostToSecondList);

// guest 0x823EAF98
u32 ObjectSystem::ControlFirstList(u32 mode) { return ControlList(FirstList(), mode, 0); }
GUEST_FUNCTION(0x823EAF98, ObjectSystem::ControlFirstList);

// guest 0x823EB050
u32 ObjectSystem::ControlSecondList(u32 mode, u32 stop) { return ControlList(SecondList(), mode, stop); }
GUEST_FUNCTION(0x823EB050, ObjectSystem::ControlSecondList);

// guest 0x823EAF50
u32 ObjectSystem::ActivateThirdListIfPresent() {
  if (ThirdList() == 0) {
    return 1;
  }
  ActivateThirdList();
  return 0;
}
GUEST_FUNCTION(0x823EAF50, ObjectSystem::ActivateThirdListIfPresent);

// guest 0x823EAD90
u32 ObjectSystem::ResetLookupCaches() {
  const u32 base = MemoryArena::GetWellKnownBase();
  const u32 size = MemoryArena::GetWellKnownSize();
  if (const u32 root = ActionRootInstance(); base <= root && root < base + size) {
    ActionRootInstance() = 0;
  } else if (root != 0) {
    // An action whose objects are rewound with the arena would go on
    // driving freed memory: it ends here.
    ActionNode& n = *Translate<ActionNode>(root);
    auto inside = [&](u32 object) { return object != 0 && base <= object && object < base + size; };
    if (n.state != ActionState::kIdle && (inside(n.target) || inside(n.instance))) {
      n.state = ActionState::kIdle;
      n.kind = 0;
      n.subState = 0;
      n.step = 0;
      n.waiting = 0;
      n.target = 0;
      n.instance = 0;
    }
  }
  const u32 registry = ObjectRegistryInstance();
  return registry == 0 ? 1 : GuestVirtualCall<u32>(registry, service_slot::kReset);
}
GUEST_FUNCTION(0x823EAD90, ObjectSystem::ResetLookupCaches);

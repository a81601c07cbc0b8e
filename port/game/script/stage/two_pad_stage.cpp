/*
 * Runs a stage that turns two controllers into global pad records and keeps a chain of render
 * instances with a chain of render objects attached to them. Load builds both chains and resets
 * the records; Update fills the records through ReadPadIntoRecord and then updates the render
 * objects, while PrepareInstances and DrawInstances walk the instance chain. Unload takes the
 * chains down again. Construct has to come first, because it sets both chain heads to 0 and Load
 * leaves them untouched when no set is found.
 */
#include "port/game/script/stage/two_pad_stage.h"

#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

TwoPadStage& S(u32 self) { return *Translate<TwoPadStage>(self); }

InputManager* Manager() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

f32 EmptyValue() { return ::Load<f32>(kStageEmptyValue); }

// A channel's current value while its button byte says held, else K0.
f32 ChannelValue(const InputController& c, u32 channel) {
  // buttonFlags and channelMap are both indexed by channel, and the map gives the value's place in
  // a buffer of 4-byte floats: a channel mapped to 4 reads readBuffer + 16. A null buffer gives K0
  // as well.
  if ((c.buttonFlags[0][channel] & button_flag::kHeld) == 0 || c.readBuffer == 0u) {
    return EmptyValue();
  }
  return ::Load<f32>(c.readBuffer + 4 * c.channelMap[channel]);
}

bool Held(const InputController& c, u32 button) { return (c.buttonFlags[0][button] & button_flag::kHeld) != 0; }

void ResetPadRecord(u32 address) {
  StagePadRecord& r = *Translate<StagePadRecord>(address);
  const f32 empty = EmptyValue();
  r.flags = 0;
  r.horizontal = empty;
  r.buttonValue = empty;
  r.vertical = empty;
  r.channel11 = empty;
  r.channel12 = empty;
  for (u32 i = 0; i < 3; ++i) {
    r.vectorA[i] = empty;
    r.vectorB[i] = empty;
  }
}

// The part entry of an instance's definition that gets a render object: the
// one keyed by the part, else the first; none when the chosen entry's first
// word is 0. A definition whose table lies outside its allocation has none.
u32 ChosenPartEntry(u32 instance, u32 part) {
  const u32 definition = ::Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0) {
    return 0;
  }
  HoldingAllocation block;
  // The block has to cover 0x54 bytes from the definition, up to the end of the entries pointer,
  // before the count and that pointer are read.
  if (!FindHoldingAllocation(definition, &block) || !block.Holds(definition, kPartTableEntriesOffset + 4)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "stage instance {:08X}: its definition {:08X} lies in no loaded block", instance,
                 definition);
    return 0;
  }
  const u32 count = ::Load<u32>(definition + kPartTableCountOffset);
  const u32 entries = ::Load<u32>(definition + kPartTableEntriesOffset);
  if (count == 0) {
    return 0;
  }
  // The product is taken in 64 bits because a large count would wrap in 32: 0x20000000 entries of
  // 12 bytes come to 0x180000000, which would shrink to 0x80000000. Testing Holds first keeps
  // end() - entries from going below zero.
  if (!block.Holds(entries, 0) || u64{count} * kPartEntrySize > block.end() - entries) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "stage instance {:08X}: {} part entries at {:08X} reach past the {}-byte block at {:08X}", instance,
                 count, entries, block.size, block.start);
    return 0;
  }
  u32 chosen = entries;
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = entries + i * kPartEntrySize;
    if (::Load<u32>(entry + kPartEntryKeyOffset) == part) {
      chosen = entry;
      break;
    }
  }
  // A matching entry whose first word is 0 ends the choice with 0; there is no second try with the
  // first entry.
  return ::Load<u32>(chosen) != 0 ? chosen : 0;
}

void Attach(TwoPadStage& stage, u32 instance, u32 part) {
  const u32 block = AllocateMemory(kRenderObjectSize);
  if (block == 0) {
    return;
  }
  const u32 attachment = RenderInstance::Construct(block);
  Store<u32>(attachment + kRenderObjectInstanceOffset, instance);
  // The two words between the hash and the count carry nothing; they go as 0.
  GuestVirtualCall<void>(attachment, render_object_slot::kInit, part, 0u, 0u, 0x7FFFFFFFu, ::Load<f32>(kStageFullValue),
                         EmptyValue(), EmptyValue());
  // The new object goes to the head, so the chain runs from the last attached to the first.
  Store<u32>(attachment + kStageAttachmentNextOffset, stage.attachments);
  stage.attachments = attachment;
}

}  // namespace

// guest 0x824CA298
void StageObject::Destruct(u32 self) { Translate<StageObject>(self)->classTable = kStageObjectClassTable; }
GUEST_FUNCTION(0x824CA298, StageObject::Destruct);

// guest 0x824CA2A8
u32 TwoPadStage::Construct(u32 self) {
  S(self).classTable = kTwoPadStageClassTable;
  S(self).instances = 0;
  S(self).attachments = 0;
  return self;
}
GUEST_FUNCTION(0x824CA2A8, TwoPadStage::Construct);

// guest 0x824CA2C8
void ReadPadIntoRecord(u32 record, u32 slot) {
  const InputManager* manager = Manager();
  const InputController* c = manager != nullptr ? manager->ControllerAt(static_cast<s32>(slot)) : nullptr;
  if (c == nullptr || c->connectedReported == 0) {
    return;
  }
  StagePadRecord& r = *Translate<StagePadRecord>(record);
  // With button 1 held only 0x200 is added, otherwise only 0x100. Earlier bits stay, so after one
  // read of each kind flags holds 0x300 until ResetPadRecord clears it.
  r.flags = r.flags | (Held(*c, 1) ? kPadFlagButton1Held : kPadFlagRead);
  // A channel that is not held adds K0 rather than nothing, so with neither held the sum is twice
  // K0.
  r.horizontal = ChannelValue(*c, 9) + ChannelValue(*c, 5);
  // Button 32 is asked first and wins when both are held. With neither held the value of the
  // previous read stays.
  if (Held(*c, 32)) {
    r.buttonValue = ::Load<f32>(kStageFullValue);
  } else if (Held(*c, 30)) {
    r.buttonValue = ::Load<f32>(kStageButton30Value);
  }
  r.vertical = ChannelValue(*c, 10) + ChannelValue(*c, 6);
  r.channel12 = ChannelValue(*c, 12);
  r.channel11 = ChannelValue(*c, 11);
}
GUEST_FUNCTION(0x824CA2C8, ReadPadIntoRecord);

// guest 0x824CA750
void TwoPadStage::Load(u32 self) {
  TwoPadStage& stage = S(self);
  // Without a file layer there is nothing to load from.
  if (const u32 layer = FileSystemInstance(); layer != 0) {
    // The wait comes before the set is looked up below. Release in Unload is the counterpart of
    // this Acquire.
    ResourceManager::Acquire(layer, kStageResourceName, 2, 0);
    ResourceManager::WaitForResource(layer, kStageResourceName);
  }
  const u32 entry = GlobalIdMap::Find(HashNameLookup2(kStageSetName, kStageSetNameLength, kNameSeed));
  if (entry != 0) {
    stage.instances = InstanceList::CreateInstances(::Load<u32>(entry + offsetof(RegistrationEntry, object)));
    if (stage.instances != 0u) {
      const u32 part = HashNameLookup2(kStagePartName, kStagePartNameLength, kNameSeed);
      for (u32 instance = stage.instances; instance != 0;
           instance = ::Load<u32>(instance + kRenderInstanceNextOffset)) {
        if (ChosenPartEntry(instance, part) != 0) {
          Attach(stage, instance, part);
        }
      }
    }
  }
  // The reset stands outside the lookup, so both records are cleared even when no set was found.
  ResetPadRecord(kStagePadRecord0);
  ResetPadRecord(kStagePadRecord1);
}
GUEST_FUNCTION(0x824CA750, TwoPadStage::Load);

// guest 0x824CA4E8
u32 TwoPadStage::Update(u32 self) {
  // A current pad index outside the sixteen slots names no controller.
  if (const InputManager* manager = Manager(); manager != nullptr) {
    const InputController* c = manager->ControllerAt(manager->primaryController);
    // A held pause button returns before the pads are read, so this call leaves both records and
    // the render objects as they were.
    if (c != nullptr && (c->buttonFlags[0][kStagePauseButton] & kStagePauseBit) != 0) {
      return 1;
    }
  }
  ReadPadIntoRecord(kStagePadRecord0, 0);
  ReadPadIntoRecord(kStagePadRecord1, 1);
  for (u32 a = S(self).attachments; a != 0; a = ::Load<u32>(a + kStageAttachmentNextOffset)) {
    GuestVirtualCall<void>(a, render_object_slot::kUpdate);
  }
  return 0;
}
GUEST_FUNCTION(0x824CA4E8, TwoPadStage::Update);

// guest 0x824CA6E8
void TwoPadStage::PrepareInstances(u32 self) {
  for (u32 i = S(self).instances; i != 0; i = ::Load<u32>(i + kRenderInstanceNextOffset)) {
    ComputeMatrixCofactorsBatch(MeshBatchPart(i), i);
    DrawMeshBatch(MeshBatchPart(i), i);
    RenderInstance::PrepareFrame(i);
  }
}
GUEST_FUNCTION(0x824CA6E8, TwoPadStage::PrepareInstances);

// guest 0x824CA680
void TwoPadStage::DrawInstances(u32 self) {
  for (u32 i = S(self).instances; i != 0; i = ::Load<u32>(i + kRenderInstanceNextOffset)) {
    // The global names the instance only for the length of its draw call and is put back to 0
    // after it.
    CurrentDrawObject() = i;
    SceneNode::DrawSimple(::Load<u32>(i + 36), ::Load<u32>(i + 48), ::Load<u32>(i + 56));
    CurrentDrawObject() = 0;
  }
}
GUEST_FUNCTION(0x824CA680, TwoPadStage::DrawInstances);

// guest 0x824CA5C0
void TwoPadStage::Unload(u32 self) {
  TwoPadStage& stage = S(self);
  // Render objects go before instances because each one stores the address of its instance.
  for (u32 a = stage.attachments; a != 0;) {
    // The link lies inside the object, so it has to be read before the destroy call, which may
    // free that memory.
    const u32 next = ::Load<u32>(a + kStageAttachmentNextOffset);
    GuestVirtualCall<void>(a, render_object_slot::kDestroy, 1u);
    a = next;
  }
  stage.attachments = 0;
  for (u32 i = stage.instances; i != 0;) {
    const u32 next = ::Load<u32>(i + kRenderInstanceNextOffset);
    RenderInstance::ReleaseResources(i);
    FreeMemory(i);
    i = next;
  }
  stage.instances = 0;
  if (const u32 layer = FileSystemInstance(); layer != 0) {
    ResourceManager::Release(layer, kStageResourceName);
  }
}
GUEST_FUNCTION(0x824CA5C0, TwoPadStage::Unload);

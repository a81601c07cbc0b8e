/*
 * Turns a version-4 scene file into the objects of a scene. LoadFromFile empties the scene,
 * acquires the file, pumps the file layer until the load ends, hands the image to LoadSceneImage
 * and releases the file again. LoadSceneImage measures the image against its allocation, stores
 * the header's settings and then walks two tables: object records go to the object list, shape
 * records to the active list. The order matters, because a shape looks up its members by
 * identifier among the objects and the earlier shapes, and link targets and bounds are worked out
 * from the finished lists.
 */
#include "port/game/world/scene/scene_loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_file.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_tables.h"

namespace {

constexpr u32 kBaseObjectSize = sizeof(SceneObject);
constexpr u32 kExtendedObjectSize = sizeof(TrackTrigger);
constexpr u32 kGroupSize = sizeof(SceneObjectGroup);
constexpr u32 kLinkShapeSize = sizeof(MotionPath);
// A name longer than this is cut in log lines.
constexpr size_t kMaxLoggedName = 259;

// These kinds read the record's shared fields in their second meaning and need no class. Every
// other value, a kind the loader does not know included, goes down the base path and must name a
// class in the class table.
bool IsExtendedKind(u8 kind) { return kind == 8 || kind == 9 || kind == 10 || kind == 11 || kind == 14; }

// Copies at most kMaxLoggedName characters, so a name without a terminator in that range is cut
// instead of being read further.
std::string NameText(u32 name) {
  const char* text = Translate<char>(name);
  return std::string(text, strnlen(text, kMaxLoggedName));
}

// Appends to a list {head, tail} through the object's {next, previous}.
void Append(SceneChain& chain, be<u32>& next, be<u32>& previous, u32 object, u32 link_offset) {
  // The tail alone decides whether the list is empty, so head and tail must be set and cleared
  // together. `next` has to be the field at `link_offset`: the old tail is reached by address, and
  // its forward link is written at that offset.
  if (chain.tail == 0u) {
    chain.head = object;
    chain.tail = object;
    next = 0;
    previous = 0;
    return;
  }
  next = 0;
  previous = chain.tail;
  Store<u32>(chain.tail + link_offset, object);
  chain.tail = object;
}

void AppendToObjects(Scene& scene, u32 object) {
  SceneObject& o = SceneObject::At(object);
  Append(scene.objectChain, o.next, o.previous, object, offsetof(SceneObject, next));
}

void AppendToActive(Scene& scene, u32 object) {
  // The active list runs through its own pair of links, which only the group structure has, so a
  // plain SceneObject must not be appended here.
  SceneObjectGroup& g = SceneObjectGroup::At(object);
  Append(scene.activeChain, g.activeNext, g.activePrevious, object, offsetof(SceneObjectGroup, activeNext));
}

// The first object of each list by identifier, in list order: the group
// records' member search without walking the lists once per member.
struct IdentifierIndex {
  std::unordered_map<u32, u32> objects;
  std::unordered_map<u32, u32> active;

  static void Note(std::unordered_map<u32, u32>& map, u32 object) {
    // emplace leaves an existing entry alone, so with a repeated identifier the first object noted
    // wins. Noting in list order is what makes this equal to a search from the head.
    map.emplace(SceneObject::At(object).identifier, object);
  }
  u32 Find(u32 identifier) const {
    // The object list comes before the active list, so an object hides a shape with the same
    // identifier. 0 means neither holds it.
    if (const auto it = objects.find(identifier); it != objects.end()) {
      return it->second;
    }
    const auto it = active.find(identifier);
    return it != active.end() ? it->second : 0;
  }
};

// The cell range of an object whose position and outline are set.
void SetCellRange(u32 object) { SceneObject::UpdateCellRange(object); }

// What one load carries from record to record: the scene, the file's name
// for log lines, the identifier index and the records skipped for want of
// memory (the first is named in a log line, the rest counted at the end).
struct Loading {
  u32 scene;
  const std::string& name;
  IdentifierIndex ids;
  u32 skipped = 0;

  void NoMemory(const char* what, u32 index, u32 size) {
    // With three failures the first is logged here, and the closing line of LoadSceneImage reports
    // the other two.
    if (skipped++ == 0) {
      TOL_LOG_ERROR(SceneLogCategory(), "Scene file {}: no memory for {} record {} ({} bytes); it is skipped", name,
                    what, index, size);
    }
  }
};

u32 CappedPointCount(u32 count, const std::string& name, const char* what, u32 index) {
  if (count > kScenePolygonCapacity) {
    TOL_LOG_WARN(SceneLogCategory(),
                 "Scene file {}: {} {} gives {} outline points, an outline holds {}; the rest "
                 "are left out",
                 name, what, index, count, kScenePolygonCapacity);
    return kScenePolygonCapacity;
  }
  return count;
}

void LoadExtendedObject(Loading& load, const SceneObjectRecord& r, u32 index) {
  const u32 scene = load.scene;
  const u32 block = AllocateMemory(kExtendedObjectSize);
  if (block == 0) {
    load.NoMemory("object", index, kExtendedObjectSize);
    return;
  }
  const u32 object = TrackTrigger::Construct(block, scene, r.kind, r.word40);
  TrackTrigger& t = TrackTrigger::At(object);
  t.base.kind = r.kind;
  t.base.identifier = r.identifier;
  // An extended record keeps its duration in the angle field and its trigger position in the scale
  // field. The position goes both to triggerX and to the base x, which must be set before the cell
  // range is worked out.
  t.duration = r.angle;
  t.recordWord = r.word40;
  t.triggerX = r.scale;
  t.base.x = r.scale;
  t.base.y = SceneZero();
  for (u32 i = 0; i < 6; ++i) {
    t.params[i] = r.values[i];
  }
  SetCellRange(object);
  AppendToObjects(Scene::At(scene), object);
}

void LoadBaseObject(Loading& load, const SceneObjectRecord& r, u32 index) {
  const u32 scene = load.scene;
  const std::string& name = load.name;
  const u32 block = AllocateMemory(kBaseObjectSize);
  if (block == 0) {
    load.NoMemory("object", index, kBaseObjectSize);
    return;
  }
  const u32 object = SceneObject::Construct(block, scene);
  GuestVirtualCall<void>(object, scene_slot::kSetKind, u32{r.kind});
  SceneObject& o = SceneObject::At(object);
  o.extentFlag = 1;
  o.z = SceneFloat(kSceneTrackHeight);
  o.x = r.values[0];
  o.y = r.values[1];
  o.scale = r.scale;
  o.angle = r.angle;
  o.identifier = r.identifier;
  // This is provisional: when a group record lists the object, LoadShape replaces it with the
  // group's identifier.
  o.groupId = r.groupId;

  const u32 class_entry = FindOutlineTemplate(r.classId);
  if (class_entry == 0) {
    // The object is dropped whole rather than left allocated and unlinked.
    TOL_LOG_WARN(SceneLogCategory(),
                 "Scene file {}: object record {} names class {:08X}, which the class table does "
                 "not hold; the object is dropped",
                 name, index, u32{r.classId});
    GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    return;
  }
  const SceneObjectClass& c = *Translate<SceneObjectClass>(class_entry);
  const u32 count = CappedPointCount(c.count, name, "the class of object record", index);
  // The outline has to be in place before the rotation and the cell range, which work on the
  // object as it stands.
  GuestVirtualCall<void>(object, scene_slot::kSetOutline, u32{c.points}, count, u32{r.classId});
  o.colour = c.colour;
  SceneObject::SetRotation(object, o.angle);
  SetCellRange(object);
  Scene::InstantiateObjects(scene, object);
  // The kind is asked of the object, not of the record. A bar 2 wide with scale 2 ends up 4 wide;
  // for the other kinds the scale is only stored.
  if (GuestVirtualCall<u32>(object, scene_slot::kGetKind) == kSceneKindScalable) {
    SceneObject::ApplyOutlineScale(object, o.scale);
  }
  AppendToObjects(Scene::At(scene), object);
}

void LoadShape(Loading& load, u32 record, u32 index) {
  const u32 scene = load.scene;
  const std::string& name = load.name;
  IdentifierIndex& ids = load.ids;
  SceneShapeRecord& r = *Translate<SceneShapeRecord>(record);
  // The kind word lies in the union at +0x420, which is member (0x420 - 0x408) / 4 = 6 of a group.
  // The value 12 there makes the record a link shape, and it settles the size, the constructor and
  // the reading of the whole union.
  const bool link = r.link.kind == kSceneKindLinkShape;
  const u32 size = link ? kLinkShapeSize : kGroupSize;
  const u32 block = AllocatorA().Allocate(size, 0);
  if (block == 0) {
    load.NoMemory("shape", index, size);
    return;
  }
  const u32 object = link ? MotionPath::Construct(block, scene) : SceneObjectGroup::Construct(block, scene);
  SceneObjectGroup& g = SceneObjectGroup::At(object);
  SceneObject& o = g.base;
  o.identifier = r.identifier;
  // The cap comes before the cast, so a huge count becomes 128 and not a negative number.
  o.polygon.count = static_cast<s32>(CappedPointCount(r.pointCount, name, "shape record", index));
  o.x = r.x;
  o.y = r.y;
  o.z = r.z;
  r.word618 = 0;
  r.word614 = 0;
  // Copies all 128 points whatever the count says, as raw bytes: both sides hold big-endian
  // floats, so nothing is converted.
  std::memcpy(o.polygon.points, r.points, sizeof(r.points));

  if (link) {
    MotionPath& path = MotionPath::At(object);
    if (r.link.closed != 0u) {
      path.closed = 1;
      path.mode = 0;
    } else {
      path.closed = 0;
      path.mode = 1;
    }
    o.kind = r.link.kind;
    path.attached = r.link.word418;
    path.speed = static_cast<f32>(u32{r.link.speed}) * SceneFloat(kSceneLinkUnit);
    o.angle = static_cast<f32>(u32{r.link.angle}) * SceneFloat(kSceneLinkUnit);
    path.targetId = r.link.targetId;
  } else {
    // Zero words are gaps, and identifiers found nowhere are passed over. A shape enters the index
    // only at the end of its own load, so a group can take in earlier shapes but neither itself
    // nor later ones. An object listed by two groups ends up pointing to the later one.
    for (const be<u32>& word : r.members) {
      const u32 id = word;
      if (id == 0) {
        continue;
      }
      const u32 member = ids.Find(id);
      if (member == 0) {
        continue;
      }
      SceneObject& m = SceneObject::At(member);
      m.group = object;
      m.groupId = o.identifier;
      // Takes the first empty slot, which closes the gaps: the words 0x101, 0, 0x103 are stored as
      // 0x101, 0x103. The constructor has to leave the slots at zero for this to work.
      for (be<u32>& slot : g.members) {
        if (slot == 0u) {
          slot = id;
          break;
        }
      }
    }
  }
  ScenePolygon::UpdateBounds(&o.polygon);
  SetCellRange(object);
  AppendToActive(Scene::At(scene), object);
  IdentifierIndex::Note(ids.active, object);
}

// The bytes from `image` to the end of the allocation that holds it; 0 when
// no allocation does.
u64 BytesHeld(u32 image) {
  HoldingAllocation holding;
  if (!FindHoldingAllocation(image, &holding)) {
    return 0;
  }
  // Measured from the image and not from the start of the block, since the image may lie inside
  // the allocation.
  return holding.end() - image;
}

// Pumps the file layer while the file is pending. A pump that can move
// nothing (the wait started inside the queue's own load step) ends the
// wait instead of spinning.
void PumpUntilLoaded(u32 manager, u32 name) {
  while (ResourceManager::IsPending(manager, name) != 0) {
    if (!ResourceManager::CanAdvance(manager)) {
      TOL_LOG_ERROR(SceneLogCategory(), "Scene file {}: the file layer cannot advance its load; loading stops",
                    NameText(name));
      return;
    }
    GuestVirtualCall<void>(manager, 8);
  }
}

}  // namespace

bool LoadSceneImage(u32 scene, u32 image, const std::string& name) {
  Scene& s = Scene::At(scene);
  // The image is checked against the allocation that holds it before any
  // part of it is read: the header first, the tables once their counts are
  // known.
  const u64 held = BytesHeld(image);
  if (held < sizeof(SceneFileHeader)) {
    TOL_LOG_ERROR(SceneLogCategory(),
                  "Scene file {}: the loaded data holds {} bytes, a scene header needs {}; the "
                  "file is not loaded",
                  name, held, sizeof(SceneFileHeader));
    return false;
  }
  const SceneFileHeader& h = *Translate<SceneFileHeader>(image);
  const f32 c0 = SceneZero();
  Store<f32>(kSceneTrackLength, h.trackLength);
  s.area.headerSetting = h.setting16;
  // A zero in the file means "use the default". The test is plain float equality, so -0.0 takes
  // the default too, while a NaN is equal to nothing and is copied.
  Store<f32>(kSceneSetting20, f32{h.setting20} == c0 ? SceneFloat(kSceneSetting20Default) : f32{h.setting20});
  Store<f32>(kSceneSetting24, f32{h.setting24} == c0 ? SceneFloat(kSceneSetting24Default) : f32{h.setting24});
  Store<u32>(kSceneColour, h.colour != 0u ? u32{h.colour} : kSceneColourDefault);
  if (s.mode != 1) {
    s.loaderValue = s.area.headerSetting;
  }

  // The settings above are already stored at this point, so a file of another version still
  // changes them; only the track length is put back to its reset value.
  if (h.version != kSceneFileVersion) {
    Store<f32>(kSceneTrackLength, SceneFloat(kSceneTrackLengthReset));
    TOL_LOG_WARN(SceneLogCategory(), "Scene file {}: version {} is not a version-{} scene; no objects are loaded", name,
                 u32{h.version}, kSceneFileVersion);
    return false;
  }
  const u32 objects = h.objectCount;
  const u32 shapes = h.shapeCount;
  const u64 needed = SceneFileSize(objects, shapes);
  // Both numbers count from the start of the image, and bytes left over after the tables are
  // accepted. Once this has passed, the 32-bit table offsets below stay inside the allocation and
  // cannot wrap.
  if (needed > held) {
    TOL_LOG_ERROR(SceneLogCategory(),
                  "Scene file {}: {} object and {} shape records need {} bytes, the loaded data "
                  "holds {}; no objects are loaded",
                  name, objects, shapes, needed, held);
    return false;
  }

  Loading load{scene, name, {}};
  const u32 object_table = image + static_cast<u32>(sizeof(SceneFileHeader));
  for (u32 i = 0; i < objects; ++i) {
    const SceneObjectRecord& r =
        *Translate<SceneObjectRecord>(object_table + i * static_cast<u32>(sizeof(SceneObjectRecord)));
    if (IsExtendedKind(r.kind)) {
      LoadExtendedObject(load, r, i);
    } else {
      LoadBaseObject(load, r, i);
    }
  }
  // Runs after the whole object table, so a group can name any object of the file, and before the
  // first shape asks for a member.
  for (u32 object = s.objectChain.head; object != 0; object = SceneObject::At(object).next) {
    IdentifierIndex::Note(load.ids.objects, object);
  }
  const u32 shape_table = object_table + objects * static_cast<u32>(sizeof(SceneObjectRecord));
  for (u32 j = 0; j < shapes; ++j) {
    LoadShape(load, shape_table + j * static_cast<u32>(sizeof(SceneShapeRecord)), j);
  }
  if (load.skipped > 1) {
    TOL_LOG_ERROR(SceneLogCategory(), "Scene file {}: {} further records skipped for want of memory", name,
                  load.skipped - 1);
  }
  Scene::LinkTargets(scene);
  Scene::ComputeBounds(&s.area);
  return true;
}

// guest 0x82444328
void Scene::LoadFromFile(u32 loader, u32 name) {
  // `loader` is the address of a cell that holds the scene's address, not the scene itself.
  const u32 scene = Load<u32>(loader);
  Scene& s = At(scene);
  // The scene is emptied before the file is asked for, so each early return below leaves it
  // without objects from the previous load.
  ResetSlots(scene, 0);
  ResetObjects(scene);
  SetUpPlayers(scene);
  if (s.chaser != 0u) {
    Chaser::Reset(s.chaser);
  }

  const u32 manager = FileSystemInstance();
  // Before the file layer starts there is nothing to load from.
  if (manager == 0) {
    TOL_LOG_WARN(SceneLogCategory(), "Scene file {}: no file layer; the scene stays empty", NameText(name));
    return;
  }
  ResourceManager::Acquire(manager, name, kSceneFileResourceKind, 0);
  PumpUntilLoaded(manager, name);
  GuestStackFrame result(4);
  const u32 image = ResourceManager::GetByName(result.address(), manager, name);
  const std::string text = NameText(name);
  if (image == 0) {
    TOL_LOG_WARN(SceneLogCategory(), "Scene file {}: nothing was loaded under this name; the scene stays empty", text);
    ResourceManager::Release(manager, name);
    return;
  }
  const bool loaded = LoadSceneImage(scene, image, text);
  // Balances the Acquire above whether or not the image was accepted. The objects keep copies of
  // the record values, so the file can go now.
  ResourceManager::Release(manager, name);
  if (loaded) {
    ResetState(scene);
  }
}
GUEST_FUNCTION(0x82444328, Scene::LoadFromFile);

// guest 0x82444CD0
void Scene::ComputeBounds(SceneArea* area) {
  if (area->scene == 0u) {
    return;
  }
  const Scene& scene = At(area->scene);
  // The bounds are compared with what the area already holds and are not reset here, so an empty
  // list leaves them unchanged. Groups and link shapes are in the other list and do not count.
  for (u32 object = scene.objectChain.head; object != 0; object = SceneObject::At(object).next) {
    const SceneObject& o = SceneObject::At(object);
    const f32 x = o.x;
    const f32 y = o.y;
    const f32 w = o.polygon.width;
    const f32 hgt = o.polygon.height;
    if (x + w < area->minX) {
      area->minX = x;
    }
    if (y + hgt < area->minY) {
      area->minY = y;
    }
    if (x + w > area->maxX) {
      area->maxX = x;
    }
    if (y + hgt > area->maxY) {
      area->maxY = y;
    }
  }
}
GUEST_FUNCTION(0x82444CD0, Scene::ComputeBounds);

#pragma once

// The two built-in containers of the script machine: the array (type 8), a
// growable vector of values indexed from 0, and the table (type 9), a map
// from values to values in key order. Both are reference-counted small
// blocks reached through their type descriptors. A container is dynamic
// (made at run time, counted, changeable) or frozen: a constant of a
// compiled module, fixed up in place, with the permanent count 0xFFFF, never
// changed and never freed.

#include <type_traits>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptVm;

// A container referenced this many times reads as frozen and is never freed.
inline constexpr u16 kFrozenContainerCount = 0xFFFF;

// The one relocation rule of a constant container stored in a module: its
// element word holds the distance from the word itself to the elements,
// with bit 0 set until the container is fixed up (a container reached
// again through another stored value has the bit clear). The elements'
// address, or 0 when the container is fixed up already.
inline u32 StoredContainerElements(u32 element_word) {
  const u32 stored = Load<u32>(element_word);
  return (stored & 1) == 0 ? 0 : element_word + (stored & ~1u);
}

// What a descriptor's Create operation receives: the arguments in place on
// a value stack (or none), and the result it stores.
struct ScriptCreateRequest {
  be<u32> method;            // +0
  u8 firstCall;              // +4
  u8 padding[3];             // +5
  be<u32> argumentTypes;     // +8: type byte of argument 0, 0 for none
  be<u32> argumentPayloads;  // +12: payload word of argument 0, 0 for none
  be<s32> argumentCount;     // +16
  ScriptValue result;        // +20: nil on entry
  ScriptValue extra;         // +28: set to nil by the create instruction, released after it
};
static_assert(offsetof(ScriptCreateRequest, argumentCount) == 16 && offsetof(ScriptCreateRequest, result) == 20);
static_assert(sizeof(ScriptCreateRequest) == 36);
static_assert(std::is_trivially_copyable_v<ScriptCreateRequest>);

struct ScriptArray {
  be<s32> count;           // +0: elements in use
  be<s32> capacity;        // +4: elements the block holds
  be<u32> elements;        // +8: capacity values, 0 when the capacity is 0
  be<u16> referenceCount;  // +12: 0xFFFF: frozen
  u8 padding[2];           // +14

  bool Frozen() const { return referenceCount == kFrozenContainerCount; }

  // --- descriptor operations; the descriptor comes first ---
  static void AddRef(u32 descriptor, u32 array);
  static void Release(u32 descriptor, u32 array);
  // Target 1: the element count as float; 2: as integer; others refused.
  static u32 Convert(u32 descriptor, u32 array, s32 target, ScriptValue* out);
  static void GetCount(u32 descriptor, u32 array, be<s32>* count);
  static u32 Get(u32 descriptor, u32 array, const ScriptValue* key, ScriptValue* out);
  static u32 Set(u32 descriptor, u32 array, const ScriptValue* key, const ScriptValue* value);
  static u32 Erase(u32 descriptor, u32 array, const ScriptValue* key);
  static u32 Create(u32 descriptor, ScriptCreateRequest* request);
  static u32 GetAt(u32 descriptor, u32 array, s32 position, ScriptValue* key, ScriptValue* value);
  // A new array holding the integers 0 to count - 1.
  static u32 KeysToArray(u32 descriptor, u32 array, ScriptValue* out);
  static void FixUpLoadedValue(u32 descriptor, u32 value);
  static void DoNothing(u32 descriptor);

  // --- direct operations ---
  // Makes the array hold at least n elements; nothing shrinks.
  static void Resize(u32 array, s32 n);
  static void SetByIndex(u32 descriptor, const ScriptValue* array_value, s32 index, const ScriptValue* value);
  // Element `index` for reading, or the shared nil value outside the array.
  static u32 ElementAddress(const ScriptValue* array_value, s32 index);
  static s32 Length(const ScriptValue* array_value);

  // The array descriptor, built at code 8 during start-up.
  static u32 Descriptor();
  static ScriptArray& At(u32 array) { return *Translate<ScriptArray>(array); }
};
static_assert(sizeof(ScriptArray) == 16);
static_assert(offsetof(ScriptArray, elements) == 8 && offsetof(ScriptArray, referenceCount) == 12);
static_assert(std::is_trivially_copyable_v<ScriptArray>);

struct ScriptTableNode {
  TreeLink link;      // +0: height, left, right, parent
  ScriptValue key;    // +16
  ScriptValue value;  // +24
};
static_assert(sizeof(ScriptTableNode) == 32);
static_assert(offsetof(ScriptTableNode, key) == 16 && offsetof(ScriptTableNode, value) == 24);
static_assert(std::is_trivially_copyable_v<ScriptTableNode>);

// A frozen table's entry: key, then value.
struct ScriptTableEntry {
  ScriptValue key;
  ScriptValue value;
};
static_assert(sizeof(ScriptTableEntry) == 16);

struct ScriptTable {
  be<s32> count;           // +0: entries
  be<u32> root;            // +4: dynamic tables: the key tree, 0 when empty
  be<u32> entries;         // +8: frozen tables: count entries sorted by key
  be<u16> referenceCount;  // +12: 0xFFFF: frozen
  u8 padding[2];           // +14

  bool Frozen() const { return referenceCount == kFrozenContainerCount; }
  u32 RootSlot() const { return tol::memory::HostToGuest(this) + 4; }

  // --- descriptor operations; the descriptor comes first ---
  static void AddRef(u32 descriptor, u32 table);
  static void Release(u32 descriptor, u32 table);
  static u32 Convert(u32 descriptor, u32 table, s32 target, ScriptValue* out);
  static void GetCount(u32 descriptor, u32 table, be<s32>* count);
  static u32 Get(u32 descriptor, u32 table, const ScriptValue* key, ScriptValue* out);
  static u32 Set(u32 descriptor, u32 table, const ScriptValue* key, const ScriptValue* value);
  static u32 Erase(u32 descriptor, u32 table, const ScriptValue* key);
  static u32 Create(u32 descriptor, ScriptCreateRequest* request);
  // Positions are nodes of a dynamic table and entry indices of a frozen one.
  static u32 GetAt(u32 descriptor, u32 table, u32 position, ScriptValue* key, ScriptValue* value);
  // A new array holding the keys in key order.
  static u32 KeysToArray(u32 descriptor, u32 table, ScriptValue* out);
  static void FixUpLoadedValue(u32 descriptor, u32 value);
  static u32 FirstPosition(u32 descriptor, u32 table);
  static void NextPosition(u32 descriptor, u32 table, be<u32>* position);
  static void Walk(u32 descriptor, u32 unused, u32 table);

  // --- the key tree ---
  static u32 FindNode(u32 root_slot, const ScriptValue* key);
  static u32 InsertNode(u32 root_slot, u32 node);

  // The table descriptor, built at code 9 during start-up.
  static u32 Descriptor();
  static ScriptTable& At(u32 table) { return *Translate<ScriptTable>(table); }
};
static_assert(sizeof(ScriptTable) == 16);
static_assert(offsetof(ScriptTable, root) == 4 && offsetof(ScriptTable, entries) == 8 &&
              offsetof(ScriptTable, referenceCount) == 12);
static_assert(std::is_trivially_copyable_v<ScriptTable>);

// The operator operations both container descriptors share. One pair
// answers equality and inequality against nil; the other, which fills the
// descriptors' operator slots, compares the operand types (a container
// never equals a value of another type) and so also covers nil.
struct ScriptContainerOperators {
  static u32 BinaryWithNil(u32 descriptor, u32 vm, s32 op, const ScriptValue* left, const ScriptValue* right,
                           ScriptValue* out);
  static u32 ReverseBinaryWithNil(u32 descriptor, u32 vm, s32 op, const ScriptValue* left, const ScriptValue* right,
                                  ScriptValue* out);
  static u32 BinaryByType(u32 descriptor, u32 vm, s32 op, const ScriptValue* left, const ScriptValue* right,
                          ScriptValue* out);
  static u32 ReverseBinaryByType(u32 descriptor, u32 vm, s32 op, const ScriptValue* left, const ScriptValue* right,
                                 ScriptValue* out);
  // Logical not of a container: integer 0.
  static u32 Unary(u32 descriptor, u32 vm, s32 op, const ScriptValue* operand, ScriptValue* out);
};

// Builds the two container descriptors at their fixed codes; static
// initialisation of the game runs them once, before main.
void InitArrayDescriptor();
void InitTableDescriptor();

// Creates a value of the descriptor's type with n default elements.
void CreateScriptValue(u32 descriptor, ScriptValue* out, s32 n);

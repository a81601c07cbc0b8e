/*
 * Writes the starting values of the render statics into guest memory and, at exit, puts base class
 * tables back and releases what the texture request slots hold. Each routine is bound to its guest
 * address by a static object built before main; initialisers also go into the static initialiser
 * table, while destructors are reached by address. A destructor gets onto the exit list only when
 * its initialiser runs and registers that address, so the two addresses of a pair have to match.
 */
#include "port/game/system/statics/render_statics.h"

#include <utility>

#include "platform/files/platform_files.h"
#include "platform/gpu/gpu_frame_calls.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_list_object.h"
#include "port/game/render/layers/view_slots.h"

namespace {

// guest 0x824DE898
void InitDebugPrimitiveWord() { Store<u32>(kDebugPrimitiveWord, 0); }

// guest 0x824E2330
void DestroyRenderListObject() {
  // The object gets its own class table back before it is unlinked, and the base table only after
  // that, the order in which a C++ destructor steps down to its base class.
  Store<u32>(kRenderListObject, kRenderListObjectClassTable);
  ObjectList::Unlink(kRenderListObject);
  Store<u32>(kRenderListObject, kCameraBaseClassTable);
}

// guest 0x824DE920
void InitRenderListObject() {
  static_family::ConstructAndRegister(
      kRenderListObject, [](u32 object) { RenderListObject::Construct(object); }, 0x824E2330);
}

// guest 0x824DEA20
void InitSpriteParameterTable() {
  // Value i goes to table + 4 * i, so the 20 values fill 80 bytes. The zeros are stored too and
  // clear whatever was there.
  for (u32 i = 0; i < kSpriteParameterValues.size(); ++i) {
    Store<u32>(kSpriteParameterTable + 4 * i, kSpriteParameterValues[i]);
  }
}

// guest 0x824DFD78
void InitTextureRequestSlots() {
  // The starting value is read from guest memory, so that word has to be in place before this
  // initialiser runs.
  const f32 start = Load<f32>(kTextureRequestSlotFloat);
  for (u32 k = 0; k < kTextureRequestSlotCount; ++k) {
    const u32 r = kTextureRequestSlots + kTextureRequestSlotSize * k;
    // The eight floats take +84 to +112 and the loops after them clear the words on both sides.
    // The words from +40 to +76 and the bytes at +9 to +11 are not written and keep what they
    // held.
    for (u32 i = 0; i < 8; ++i) {
      Store<f32>(r + 84 + 4 * i, start);
    }
    for (u32 offset : {80u, 116u, 120u, 124u, 128u}) {
      Store<u32>(r + offset, 0);
    }
    for (u32 offset = 12; offset <= 36; offset += 4) {
      Store<u32>(r + offset, 0);
    }
    Store<u32>(r, 0);
    Store<u32>(r + 4, 0);
    Store<u8>(r + 8, 0);
  }
  RegisterExitRoutine(0x824E28B8);
}

// guest 0x824E01A0, 0x824E01C0
void ClearPixelShaderTable() {
  for (u32 word : kPixelShaderTableWords) Store<u32>(word, 0);
}
void ClearVertexShaderTable() {
  for (u32 word : kVertexShaderTableWords) Store<u32>(word, 0);
}

constexpr std::array<u32, 4> kSyncInitialisers = {0x824E01E0, 0x824E0200, 0x824E0220, 0x824E0240};
constexpr std::array<u32, 4> kSyncDestructors = {0x824E2AC0, 0x824E2AD8, 0x824E2AF0, 0x824E2B08};
constexpr std::array<u32, 6> kGeneratorInitialisers = {0x824E1860, 0x824E1870, 0x824E1880,
                                                       0x824E1890, 0x824E18A0, 0x824E18B0};
constexpr std::array<u32, 6> kGeneratorDestructors = {0x824E2D00, 0x824E2D18, 0x824E2D30,
                                                      0x824E2D48, 0x824E2D60, 0x824E2D78};

template <u32 I>
void InitShaderSyncObject() {
  // Only the second word is set; the class table in the first comes with the image and stays until
  // the destructor replaces it.
  Store<u32>(kShaderSyncObjects[I] + 4, 0);
  RegisterExitRoutine(kSyncDestructors[I]);
}
template <u32 I>
void DestroyShaderSyncObject() {
  Store<u32>(kShaderSyncObjects[I], kShaderSyncBaseTable);
}

// guest 0x824E0270, 0x824E2B28
void RegisterRenderStaticTeardown() { static_family::RegisterOnly(0x824E2B28); }
void DestroyRenderStatic() { Store<u32>(kRenderStatic, kRenderStaticBaseTable); }

template <u32 I>
void RegisterShaderGeneratorTeardown() {
  // Puts the teardown on the exit list and leaves the generator itself untouched.
  static_family::RegisterOnly(kGeneratorDestructors[I]);
}
// ShaderGenerators::ResetAtExit: the family's base table back; answers
// the object.
template <u32 I>
u32 DestroyShaderGenerator() {
  Store<u32>(kShaderGenerators[I], kShaderGeneratorBaseTables[I]);
  return kShaderGenerators[I];
}

struct Entry {
  u32 address;
  PPCFunc* function;
  const char* name;
  StaticInitialiser initialiser;  // null for a destructor
};

template <size_t... I>
constexpr auto SyncEntries(std::index_sequence<I...>) {
  // Expands to all the initialisers followed by all the destructors, so four objects give eight
  // entries.
  return std::array<Entry, 2 * sizeof...(I)>{
      Entry{kSyncInitialisers[I], ::GuestEntry<&InitShaderSyncObject<I>>, "InitShaderSyncObject",
            &InitShaderSyncObject<I>}...,
      Entry{kSyncDestructors[I], ::GuestEntry<&DestroyShaderSyncObject<I>>, "DestroyShaderSyncObject", nullptr}...};
}
template <size_t... I>
constexpr auto GeneratorEntries(std::index_sequence<I...>) {
  return std::array<Entry, 2 * sizeof...(I)>{
      Entry{kGeneratorInitialisers[I], ::GuestEntry<&RegisterShaderGeneratorTeardown<I>>,
            "RegisterShaderGeneratorTeardown", &RegisterShaderGeneratorTeardown<I>}...,
      Entry{kGeneratorDestructors[I], ::GuestEntry<&DestroyShaderGenerator<I>>, "DestroyShaderGenerator", nullptr}...};
}

struct RenderStaticEntries {
  RenderStaticEntries() {
    const Entry fixed[] = {
        {0x824DE898, ::GuestEntry<&InitDebugPrimitiveWord>, "InitDebugPrimitiveWord", &InitDebugPrimitiveWord},
        {0x824DE920, ::GuestEntry<&InitRenderListObject>, "InitRenderListObject", &InitRenderListObject},
        {0x824E2330, ::GuestEntry<&DestroyRenderListObject>, "DestroyRenderListObject", nullptr},
        {0x824DEA20, ::GuestEntry<&InitSpriteParameterTable>, "InitSpriteParameterTable", &InitSpriteParameterTable},
        {0x824DFD78, ::GuestEntry<&InitTextureRequestSlots>, "InitTextureRequestSlots", &InitTextureRequestSlots},
        {0x824E28B8, ::GuestEntry<&DestroyTextureRequestSlots>, "DestroyTextureRequestSlots", nullptr},
        {0x824E01A0, ::GuestEntry<&ClearPixelShaderTable>, "ClearPixelShaderTable", &ClearPixelShaderTable},
        {0x824E01C0, ::GuestEntry<&ClearVertexShaderTable>, "ClearVertexShaderTable", &ClearVertexShaderTable},
        {0x824E0270, ::GuestEntry<&RegisterRenderStaticTeardown>, "RegisterRenderStaticTeardown",
         &RegisterRenderStaticTeardown},
        {0x824E2B28, ::GuestEntry<&DestroyRenderStatic>, "DestroyRenderStatic", nullptr},
    };
    for (const Entry& e : fixed) Add(e);
    for (const Entry& e : SyncEntries(std::make_index_sequence<4>())) Add(e);
    for (const Entry& e : GeneratorEntries(std::make_index_sequence<6>())) Add(e);
  }
  // Both registrars are locals that are gone when Add returns, so the registration has to be
  // complete once they are constructed. A null initialiser keeps destructors out of the start-up
  // table.
  static void Add(const Entry& e) {
    const tol::runtime::GuestFunctionRegistrar registered(e.address, e.function, e.name);
    if (e.initialiser != nullptr) {
      const StaticInitialiserRegistrar registrar(e.address, e.initialiser);
    }
  }
};
const RenderStaticEntries g_render_statics;

}  // namespace

void DestroyTextureRequestSlots() {
  // Tests before it decrements: k is 10 at the first test and 9 in the first pass, and the loop
  // stops after slot 0 without the unsigned counter going below zero inside the body.
  for (u32 k = kTextureRequestSlotCount; k-- > 0;) {
    const u32 r = kTextureRequestSlots + kTextureRequestSlotSize * k;
    const u32 texture = Load<u32>(r + 4);
    // A non-zero byte at +8 marks a read still outstanding. It is cancelled before the texture's
    // data is released, and the reference is given up last, because the data call still needs the
    // texture.
    if (Load<u8>(r + 8) != 0) {
      PlatformCancelFileRequest(r + 12);
      GpuTextureReleaseData(texture, 0);
    }
    if (texture != 0) {
      GpuResource::Release(texture);
    }
  }
}

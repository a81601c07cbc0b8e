/*
 * Gives two image rotations their values and copies each into a second guest address at start-up.
 * The first two objects register the image values, the registrars tie each copy routine to its
 * guest address, and DefaultRotation reads the second copy, so its value is right only once
 * InitStaticVectorB has run.
 */
#include "port/game/core/maths/static_vectors.h"

#include <array>
#include <cstring>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/statics/static_initialisers.h"

namespace {

// The image's vector until a loaded image brings its own.
struct ImageUnitRotation {
  ImageUnitRotation() {
    // The elements are big-endian, the guest's byte order, so the start-up copy can move 16 raw
    // bytes without converting them.
    const std::array<be<f32>, 4> value{0.0f, 0.0f, 0.0f, 1.0f};
    tol::memory::RegisterGlobalInitializer(kImageUnitRotation, value.data(), sizeof(value));
  }
};
const ImageUnitRotation g_image_unit_rotation;

struct ImageDefaultRotation {
  ImageDefaultRotation() {
    const std::array<be<f32>, 4> value{0.0f, 0.0f, 0.0f, 1.0f};
    tol::memory::RegisterGlobalInitializer(kImageDefaultRotation, value.data(), sizeof(value));
  }
};
const ImageDefaultRotation g_image_default_rotation;

const StaticInitialiserRegistrar g_vector_a(0x824E1748, &InitStaticVectorA);
const StaticInitialiserRegistrar g_vector_b(0x824E1768, &InitStaticVectorB);

}  // namespace

// guest 0x824E1748
void InitStaticVectorA() { std::memcpy(Translate<u8>(kUnitRotation), Translate<u8>(kImageUnitRotation), 16); }
GUEST_FUNCTION(0x824E1748, InitStaticVectorA);

// guest 0x824E1768
void InitStaticVectorB() { std::memcpy(Translate<u8>(kDefaultRotation), Translate<u8>(kImageDefaultRotation), 16); }
GUEST_FUNCTION(0x824E1768, InitStaticVectorB);

// The reference points into guest memory, so a write through it changes the rotation for every
// later reader.
GuestVector4& DefaultRotation() { return *Translate<GuestVector4>(kDefaultRotation); }

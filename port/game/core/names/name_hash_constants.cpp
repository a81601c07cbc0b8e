/*
 * Gives every row of kNameHashConstants an initialiser that hashes one name from guest memory into
 * that row's global. Static objects do the set-up while the host program starts: they register the
 * bytes of the names and of the pointer table as initial guest memory, then one guest function and
 * one static initialiser per row. Both kinds of entry lead to InitNameHashConstant, which settles
 * the name's address and length before the hash is stored.
 */
#include "port/game/core/names/name_hash_constants.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/text/guest_text.h"

namespace {

// The image's names until a loaded image brings its own: invented texts of
// the lengths the initialisers hash.
struct ImageName {
  u32 address;
  std::string_view text;
};
// Each text needs exactly the length that its rows in kNameHashConstants give, because that many
// bytes are hashed: N0F0AF4_abcde has 13 characters for a length of 13. With its zero it must also
// end before the next address: 11 characters and a zero from 0x820F2B50 reach exactly to
// 0x820F2B5C.
constexpr ImageName kImageNames[] = {
    {0x820E46A0, "N0E46A0"},
    {0x820F0758, "N0F0758_abcdefghij"},
    {0x820F07F4, "N0F07F4_abcdef"},
    {0x820F0804, "N0F0804_abcdef"},
    {0x820F0824, "N0F0824_abcdef"},
    {0x820F0834, "N0F0834_abcdef"},
    {0x820F0AF4, "N0F0AF4_abcde"},
    {0x820F0B0C, "N0F0B0C_abcdefghij"},
    {0x820F0B70, "N0F0B70_abcdefghijkl"},
    {0x820F0B88, "N0F0B88_abcde"},
    {0x820F0BB0, "N0F0BB0_abcdefghij"},
    {0x820F0BE8, "N0F0BE8_abcdef"},
    {0x820F0C0C, "N0F0C0C_abcdefgh"},
    {0x820F2B50, "N0F2B50_abc"},
    {0x820F2B5C, "N0F2B5C_ab"},
    {0x820F2B84, "N0F2B84_abcdefghij"},
    {0x820F2CA0, "N0F2CA0_abcdefghi"},
    {0x820F2CB4, "N0F2CB4_abcdefg"},
    {0x820F2D98, "N0F2D98_abcdefghi"},
    {0x820F2DAC, "N0F2DAC_abcd"},
    {0x820F2DBC, "N0F2DBC_ab"},
    {0x820F2DC8, "N0F2DC8_abcde"},
    {0x820F2DD8, "N0F2DD8_abcdef"},
    {0x820F2DE8, "N0F2DE8_abcdefghijkl"},
    {0x820F2E00, "N0F2E00_abcdefghijklm"},
    {0x820F2E18, "N0F2E18_abcdefg"},
    {0x820F2E28, "N0F2E28_abcdef"},
    {0x820F2E38, "N0F2E38_abc"},
    {0x820F2E44, "N0F2E44_abcde"},
    {0x820F2E54, "N0F2E54_abcd"},
    {0x820F2E64, "N0F2E64_abcdef"},
    {0x820F2E74, "N0F2E74_abcdefgh"},
    {0x820F2E88, "N0F2E88_abcdefgh"},
    {0x820F2E9C, "N0F2E9C_abcdef"},
    {0x820F2EAC, "N0F2EAC_abcdefgh"},
    {0x820F2EC0, "N0F2EC0_abc"},
    {0x820F2ECC, "N0F2ECC_ab"},
    {0x820F2ED8, "N0F2ED8"},
    {0x820F2EE0, "N0F2EE0_a"},
    {0x820F2EEC, "N0F2EEC_abc"},
    {0x820F2F14, "N0F2F14_abcde"},
    {0x820F2FDC, "N0F2FDC_abcdefghijkl"},
    {0x820F3048, "N0F3048_abc"},
    {0x820F3084, "N0F3084_abcdefg"},
    {0x820F3444, "N0F3444_abcdefg"},
    {0x820F3454, "N0F3454_a"},
};

// The four texts the image's pointer table names.
const GuestText g_pointed_a("Pointed name one");
const GuestText g_pointed_b("Pointed two");
const GuestText g_pointed_c("Pointed name three");
const GuestText g_pointed_d("Pointed 4");

struct ImageNameData {
  ImageNameData() {
    for (const ImageName& name : kImageNames) {
      // The extra byte takes in the zero that ends the literal behind the view.
      tol::memory::RegisterGlobalInitializer(name.address, name.text.data(), static_cast<u32>(name.text.size()) + 1);
    }
    const u32 pointed[] = {g_pointed_a.address(), g_pointed_b.address(), g_pointed_c.address(), g_pointed_d.address()};
    // The words run from 0x82526B7C to 0x82526B88 in steps of 4, the addresses the four counted
    // rows load from, so the order of the array decides which row gets which text.
    u32 word = kNamePointerTable;
    for (u32 text : pointed) {
      const be<u32> value = text;
      tol::memory::RegisterGlobalInitializer(word, &value, sizeof(value));
      word += 4;
    }
  }
};
// Must stay below the four pointed texts: objects of one source file are constructed in order of
// definition, and this constructor reads their addresses.
const ImageNameData g_image_names;

// Fixes the row at compile time, so that each row has its own function without parameters to
// register.
template <size_t I>
void InitNameHashConstantAt() {
  InitNameHashConstant(kNameHashConstants[I]);
}

template <size_t... I>
void RegisterAll(std::index_sequence<I...>) {
  [[maybe_unused]] static const tol::runtime::GuestFunctionRegistrar functions[] = {
      {kNameHashConstants[I].initialiser, ::GuestEntry<&InitNameHashConstantAt<I>>, "InitNameHashConstant"}...};
  [[maybe_unused]] static const StaticInitialiserRegistrar initialisers[] = {
      {kNameHashConstants[I].initialiser, &InitNameHashConstantAt<I>}...};
}

struct NameHashInitialisers {
  NameHashInitialisers() { RegisterAll(std::make_index_sequence<kNameHashConstants.size()>()); }
};
const NameHashInitialisers g_initialisers;

}  // namespace

void InitNameHashConstant(const NameHashConstant& constant) {
  u32 name = constant.name;
  u32 length = constant.length;
  // A counted row names a pointer word, not the text, so one more load is needed. The word at
  // 0x82526B7C leads to "Pointed name one", of which 16 bytes are hashed.
  if (length == kCountedName) {
    name = Load<u32>(constant.name);
    // An image without the name leaves the identifier as it was.
    if (name == 0) {
      TOL_LOG_DEBUG(GetCoreLogCategory(), "Name identifier {:08X}: the pointer word {:08X} names nothing; not set",
                    constant.global, constant.name);
      return;
    }
    length = static_cast<u32>(std::strlen(Translate<const char>(name)));
  }
  static_family::HashName(constant.global, name, length);
}

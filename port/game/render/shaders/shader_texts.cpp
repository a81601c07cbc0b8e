/*
 * Turns the shader texts and the built-in shaders' microcode into globals with guest addresses, so
 * that code working in guest memory can be handed a plain u32. Bytes copies a constexpr text into
 * a std::array that a GuestGlobal can hold, and a ShaderTexts accessor answers that global's
 * address. The microcode is made from the HLSL below at compile time, and its sizes come from the
 * same constants that fill the globals.
 */
#include "port/game/render/shaders/shader_texts.h"

#include <array>

#include "platform/shader/shader_microcode.h"

namespace {

// N is deduced from the array and counts its terminating zero, so the copy ends in one too:
// "ps_3_0" gives N = 7.
template <size_t N>
constexpr std::array<char, N> Bytes(const char (&text)[N]) {
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}

// The length of a string_view is not part of its type, so the caller states N, which must not
// exceed text.size(). The loop leaves the extra last element at zero, and that ends the string.
template <size_t N>
constexpr std::array<char, N + 1> Bytes(std::string_view text) {
  std::array<char, N + 1> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}

// The text must be a char array, since sizeof on a pointer would give the pointer's size. The
// variable's name is also the name its global is given.
#define ORV_TEXT(name, text) const GuestGlobal<std::array<char, sizeof(text)>> name(#name, Bytes(text))

ORV_TEXT(ShaderHeaderFormat, kShaderHeaderFormat);
ORV_TEXT(ShaderDefaultBuildName, kDefaultShaderBuildName);
ORV_TEXT(ShaderFixedPixelRegistrationName, kFixedPixelRegistrationName);
ORV_TEXT(ShaderEntryName, kShaderSourceEntryName);
ORV_TEXT(ShaderPixelProfile, kPixelShaderProfile);
ORV_TEXT(ShaderVertexProfile, kVertexShaderProfile);
ORV_TEXT(ShaderCacheFileNameFormat, kShaderCacheFileNameFormat);
ORV_TEXT(ShaderCacheResourcePrefix, kShaderCacheResourcePrefix);
ORV_TEXT(ShaderCacheStartupPrefix, kShaderCacheStartupPrefix);
ORV_TEXT(ShaderCacheDirectory, kShaderCacheDirectory);
ORV_TEXT(PixelCacheFileSuffix, kPixelCacheFileSuffix);
ORV_TEXT(VertexCacheFileSuffix, kVertexCacheFileSuffix);
ORV_TEXT(DefaultShaderSetName, kDefaultShaderSetName);

#undef ORV_TEXT

// 119 characters and the terminator make 120 bytes. The macro would not do here: sizeof on a
// string_view measures the view object, not its text.
const GuestGlobal<std::array<char, kFixedPixelShaderSource.size() + 1>> g_fixed_pixel_source(
    "FixedPixelShaderSource", Bytes<kFixedPixelShaderSource.size()>(kFixedPixelShaderSource));

// The built-in shaders: a solid-colour pixel shader and four vertex
// shaders for screen-space, textured, coloured and skinned-free geometry.
constexpr auto kPixelCode =
    FixedShaderMicrocode(kPixelShaderProfile, "float4 main(float4 colour : COLOR0) : COLOR0 { return colour; }\n");
constexpr auto kVertexCode1 = FixedShaderMicrocode(
    kVertexShaderProfile, "float4 main(float4 position : POSITION) : POSITION { return position; }\n");
// A float4x4 fills four constant registers, so this shader reads c16 to c19, which have to hold
// the matrix before a draw uses it.
constexpr auto kVertexCode2 = FixedShaderMicrocode(kVertexShaderProfile,
                                                   "float4x4 world : register(c16);\n"
                                                   "float4 main(float4 position : POSITION) : POSITION "
                                                   "{ return mul(position, world); }\n");
constexpr auto kVertexCode3 =
    FixedShaderMicrocode(kVertexShaderProfile,
                         "struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
                         "Out main(float4 position : POSITION, float2 uv : TEXCOORD0) "
                         "{ Out o; o.position = position; o.uv = uv; return o; }\n");
constexpr auto kVertexCode4 =
    FixedShaderMicrocode(kVertexShaderProfile,
                         "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
                         "Out main(float4 position : POSITION, float4 colour : COLOR0) "
                         "{ Out o; o.position = position; o.colour = colour; return o; }\n");

const GuestGlobal<decltype(kPixelCode)> g_pixel_code("BuiltInPixelMicrocode", kPixelCode);
const GuestGlobal<decltype(kVertexCode1)> g_vertex_code1("BuiltInVertexMicrocode1", kVertexCode1);
const GuestGlobal<decltype(kVertexCode2)> g_vertex_code2("BuiltInVertexMicrocode2", kVertexCode2);
const GuestGlobal<decltype(kVertexCode3)> g_vertex_code3("BuiltInVertexMicrocode3", kVertexCode3);
const GuestGlobal<decltype(kVertexCode4)> g_vertex_code4("BuiltInVertexMicrocode4", kVertexCode4);

struct Block {
  u32 address;
  u32 size;
};

// Address and size come from one switch, so the two accessors agree on which block a number means.
// Number 5 gives {0, 0}, so a caller has to check for 0 before making a shader.
Block VertexBlock(u32 number) {
  switch (number) {
    case 1:
      return {g_vertex_code1.address(), static_cast<u32>(kVertexCode1.size())};
    case 2:
      return {g_vertex_code2.address(), static_cast<u32>(kVertexCode2.size())};
    case 3:
      return {g_vertex_code3.address(), static_cast<u32>(kVertexCode3.size())};
    case 4:
      return {g_vertex_code4.address(), static_cast<u32>(kVertexCode4.size())};
    default:
      return {0, 0};
  }
}

}  // namespace

u32 ShaderTexts::FixedPixelSource() { return g_fixed_pixel_source.address(); }
u32 ShaderTexts::HeaderFormat() { return ShaderHeaderFormat.address(); }
u32 ShaderTexts::DefaultBuildName() { return ShaderDefaultBuildName.address(); }
u32 ShaderTexts::FixedPixelRegistrationName() { return ShaderFixedPixelRegistrationName.address(); }
u32 ShaderTexts::EntryName() { return ShaderEntryName.address(); }
u32 ShaderTexts::PixelProfile() { return ShaderPixelProfile.address(); }
u32 ShaderTexts::VertexProfile() { return ShaderVertexProfile.address(); }
u32 ShaderTexts::FileNameFormat() { return ShaderCacheFileNameFormat.address(); }
u32 ShaderTexts::ResourcePrefix() { return ShaderCacheResourcePrefix.address(); }
u32 ShaderTexts::StartupPrefix() { return ShaderCacheStartupPrefix.address(); }
u32 ShaderTexts::Directory() { return ShaderCacheDirectory.address(); }
u32 ShaderTexts::PixelSuffix() { return PixelCacheFileSuffix.address(); }
u32 ShaderTexts::VertexSuffix() { return VertexCacheFileSuffix.address(); }
u32 ShaderTexts::DefaultSetName() { return DefaultShaderSetName.address(); }

u32 ShaderTexts::BuiltInPixelMicrocode() { return g_pixel_code.address(); }
u32 ShaderTexts::BuiltInPixelMicrocodeSize() { return static_cast<u32>(kPixelCode.size()); }
u32 ShaderTexts::BuiltInVertexMicrocode(u32 number) { return VertexBlock(number).address; }
u32 ShaderTexts::BuiltInVertexMicrocodeSize(u32 number) { return VertexBlock(number).size; }

#include "port/game/system/startup/shader_snippet_pack.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

namespace shader_snippets {

namespace {

// Every format of the vertex generator, with the kinds of its values.
constexpr Snippet kVertexSnippets[] = {
    // GenerateIndexedSource
    {0x820B2B44, "d"},
    {0x820B2B5C, "dd"},
    {0x820B2DC8, "dd"},
    {0x820B2B88, "dsss"},
    // features
    {0x820B3008, "d"},
    {0x820B2F60, "d"},
    {0x820B2F88, "d"},
    {0x820B2FB8, "d"},
    {0x820B2FE0, "d"},
    {0x820B31BC, "dd"},
    {0x820B3060, "dd"},
    {0x820B2F10, "d"},
    {0x820B2F38, "d"},
    {0x820B3034, "d"},
    {0x820B31E4, "dd"},
    {0x820B2E70, "d"},
    {0x820B2E98, "d"},
    {0x820B2EBC, "d"},
    {0x820B2EE8, "d"},
    {0x820B308C, ""},
    {0x820B3210, "d"},
    // list 2
    {0x820B34B0, "ddd"},
    {0x820B3574, ""},
    {0x820B34D0, ""},
    {0x820B34F0, ""},
    {0x820B3510, ""},
    {0x820B3530, ""},
    {0x820B3588, ""},
    {0x820B35A0, ""},
    {0x820B35D0, ""},
    {0x820B35B8, ""},
    {0x820B354C, ""},
    {0x820B3614, ""},
    // list 3
    {0x820B36AC, "ddd"},
    {0x820B36CC, "d"},
    {0x820B36E8, ""},
    {0x820B3704, "d"},
    {0x820B3724, ""},
    {0x820B3740, ""},
    {0x820B3760, "ddd"},
    {0x820B37C4, "dd"},
    {0x820B37E8, ""},
    {0x820B3848, "dd"},
    {0x820B3824, "d"},
    {0x820B3890, "d"},
    // list 4: opcodes with values
    {0x820B3A38, "ddxddddxdd"},
    {0x820B3AF8, "ddxddddxdd"},
    {0x820B3BC8, "dddd"},
    {0x820B3CC4, "ddxdx"},
    {0x820B3C9C, "ddxdx"},
    {0x820B3D1C, "ddxdx"},
    {0x820B3CEC, "ddxdx"},
    {0x820B3D8C, "ddxdx"},
    {0x820B3D4C, "ddxdx"},
    {0x820B3E30, "ddxdx"},
    {0x820B3DD8, "ddxdx"},
    {0x820B4A4C, "dd"},
    {0x820B4A78, "dd"},
    {0x820B61D8, "ddxdd"},
    {0x820B6358, "dxdddddd"},
    {0x820B6550, "dddd"},
    {0x820B4F28, "g"},
    // list 4: opcodes without values
    {0x820B3AD4, ""},
    {0x820B3B94, ""},
    {0x820B3DCC, ""},
    {0x820B3E74, ""},
    {0x820B3E1C, ""},
    {0x820B3E84, ""},
    {0x820B3E98, ""},
    {0x820B3EAC, ""},
    {0x820B3EC4, ""},
    {0x820B3EDC, ""},
    {0x820B3F08, ""},
    {0x820B3F30, ""},
    {0x820B3F58, ""},
    {0x820B3F7C, ""},
    {0x820B3FA0, ""},
    {0x820B40A8, ""},
    {0x820B41AC, ""},
    {0x820B41B4, ""},
    {0x820B41C4, ""},
    {0x820B41D4, ""},
    {0x820B41EC, ""},
    {0x820B4204, ""},
    {0x820B4220, ""},
    {0x820B4240, ""},
    {0x820B4298, ""},
    {0x820B42C8, ""},
    {0x820B4310, ""},
    {0x820B4358, ""},
    {0x820B43A0, ""},
    {0x820B43D4, ""},
    {0x820B43EC, ""},
    {0x820B4418, ""},
    {0x820B4460, ""},
    {0x820B4494, ""},
    {0x820B44B0, ""},
    {0x820B44FC, ""},
    {0x820B451C, ""},
    {0x820B453C, ""},
    {0x820B455C, ""},
    {0x820B457C, ""},
    {0x820B45A8, ""},
    {0x820B460C, ""},
    {0x820B4628, ""},
    {0x820B4684, ""},
    {0x820B46A0, ""},
    {0x820B4708, ""},
    {0x820B47A0, ""},
    {0x820B484C, ""},
    {0x820B4868, ""},
    {0x820B4890, ""},
    {0x820B48B4, ""},
    {0x820B48C8, ""},
    {0x820B48DC, ""},
    {0x820B4900, ""},
    {0x820B4AA0, ""},
    {0x820B4BC4, ""},
    {0x820B4BE0, ""},
    {0x820B4C44, ""},
    {0x820B4C4C, ""},
    {0x820B4C60, ""},
    {0x820B4DA8, ""},
    {0x820B4E24, ""},
    {0x820B4E44, ""},
    {0x820B4E60, ""},
    {0x820B4EDC, ""},
    {0x820B4EFC, ""},
    {0x820B57C8, ""},
    {0x820B5898, ""},
    {0x820B59AC, ""},
    {0x820B59CC, ""},
    {0x820B59F4, ""},
    {0x820B5A20, ""},
    {0x820B5B00, ""},
    {0x820B5BC4, ""},
    {0x820B5BEC, ""},
    {0x820B5C2C, ""},
    {0x820B5C48, ""},
    {0x820B5C94, ""},
    {0x820B5CAC, ""},
    {0x820B5CC8, ""},
    {0x820B5E1C, ""},
    {0x820B5E4C, ""},
    {0x820B5E84, ""},
    {0x820B5E98, ""},
    {0x820B5F04, ""},
    {0x820B5F2C, ""},
    {0x820B5F60, ""},
    {0x820B5FA4, ""},
    {0x820B5FC8, ""},
    {0x820B600C, ""},
    {0x820B6044, ""},
    {0x820B6070, ""},
    {0x820B60B4, ""},
    {0x820B60B8, ""},
    {0x820B6100, ""},
    {0x820B6128, ""},
    {0x820B6194, ""},
    {0x820B61BC, ""},
    {0x820B66B0, ""},
    {0x820B66C8, ""},
    {0x820B66E4, ""},
    {0x820B6700, ""},
    {0x820B6704, ""},
    {0x820B6728, ""},
    {0x820B6758, ""},
    {0x820B6770, ""},
    {0x820B6788, ""},
    {0x820B67A0, ""},
    {0x820B67A4, ""},
    {0x820B67C4, ""},
    {0x820B67FC, ""},
    {0x820B6814, ""},
    {0x820B6818, ""},
    {0x820B6838, ""},
};

constexpr tol::u32 kVertexAssertions[] = {0x820B32EC, 0x820B3470, 0x820B2E3C, 0x820B2DFC, 0x820B3670,
                                          0x820B3630, 0x820B38F8, 0x820B38B8, 0x820B6890, 0x820B6850};

// Every format of the pixel generator, with the kinds of its values.
constexpr Snippet kPixelSnippets[] = {
    // features
    {0x820AD24C, ""},
    {0x820AD270, ""},
    {0x820AD2A0, ""},
    {0x820AD2F0, ""},
    {0x820AD33C, ""},
    {0x820AD370, ""},
    {0x820AD398, ""},
    {0x820AD3BC, ""},
    {0x820AD3E0, ""},
    {0x820AD48C, ""},
    {0x820AD4B4, ""},
    {0x820AD4DC, ""},
    {0x820AD504, ""},
    {0x820AD52C, ""},
    {0x820AD558, ""},
    {0x820AD584, ""},
    {0x820AD5B0, ""},
    {0x820AD5DC, ""},
    {0x820AD608, ""},
    {0x820AD630, ""},
    {0x820AD658, ""},
    {0x820AD680, ""},
    {0x820AD6A8, ""},
    {0x820AD6D0, ""},
    {0x820AD6F8, ""},
    {0x820AD720, ""},
    {0x820AD748, ""},
    {0x820AD770, ""},
    {0x820AD798, ""},
    {0x820AD7C0, ""},
    {0x820AD7E8, ""},
    {0x820AD818, ""},
    {0x820AD84C, ""},
    {0x820AD880, ""},
    {0x820AD9DC, ""},
    {0x820ADA00, "d"},
    {0x820ADA20, "d"},
    {0x820ADA40, "d"},
    {0x820ADA60, "d"},
    {0x820ADA80, "d"},
    {0x820ADAA0, "d"},
    {0x820ADAC0, "d"},
    {0x820ADAE0, "dd"},
    {0x820ADB50, "ddd"},
    {0x820ADBE4, "d"},
    {0x820ADC10, "dddd"},
    {0x820ADCD8, "ddd"},
    {0x820ADD7C, "dd"},
    {0x820ADDD8, "ddd"},
    // list 2
    {0x820AD220, "sdd"},
    // list 3
    {0x820AE080, ""},
    {0x820AE0A0, ""},
    {0x820AE0C0, ""},
    {0x820AE100, "d"},
    {0x820AE120, ""},
    {0x820AE138, ""},
    {0x820AE158, "d"},
    {0x820AE178, "ddd"},
    {0x820AE1DC, "d"},
    {0x820AE200, "dd"},
    {0x820AE248, "ddd"},
    {0x820AE268, "dd"},
    // list 4
    {0x820AE300, "d"},
    {0x820AE320, "d"},
    {0x820AE344, ""},
    {0x820AE360, "d"},
    {0x820AE388, "d"},
    // list 5
    {0x820ADDA4, "d"},
    {0x820ADE80, ""},
    {0x820ADEB8, ""},
    {0x820ADEEC, ""},
    {0x820ADF28, "d"},
    {0x820ADF58, ""},
    {0x820ADF88, "dd"},
    {0x820ADFB0, "dd"},
    {0x820ADFDC, "dd"},
    // body: fixed
    {0x820AE430, ""},
    {0x820AE528, ""},
    {0x820AE578, ""},
    {0x820AE650, ""},
    {0x820AE6A4, ""},
    {0x820AE6CC, ""},
    {0x820AE3F4, ""},
    {0x820AE858, ""},
    {0x820AE9F4, ""},
    {0x820AE9FC, ""},
    {0x820AEA14, ""},
    {0x820AEA34, ""},
    {0x820AEA54, ""},
    {0x820AEA94, ""},
    {0x820AEAB4, ""},
    {0x820AEAEC, ""},
    {0x820AEB0C, ""},
    {0x820AEB60, ""},
    {0x820AECC8, ""},
    {0x820AEE14, ""},
    {0x820AEEF0, ""},
    {0x820AEF58, ""},
    {0x820AFD58, ""},
    {0x820B08D8, ""},
    {0x820B0CB8, ""},
    {0x820B091C, ""},
    {0x820B08BC, ""},
    {0x820B0C0C, ""},
    {0x820AB898, ""},
    {0x820AC1E8, ""},
    {0x820B0CE0, ""},
    {0x820B1A30, ""},
    {0x820B1A68, ""},
    {0x820B1AF4, ""},
    {0x820B1B1C, ""},
    {0x820AEB34, ""},
    {0x820B07AC, ""},
    {0x820AFFE8, ""},
    {0x820AE3B4, ""},
    {0x820AEE34, ""},
    {0x820AEE70, ""},
    {0x820AF07C, ""},
    {0x820B0668, ""},
    {0x820AF09C, ""},
    {0x820AFC34, ""},
    {0x820AF0C4, ""},
    {0x820B06F8, ""},
    {0x820AF6DC, ""},
    {0x820B0738, ""},
    {0x820AFC5C, ""},
    {0x820B0050, ""},
    {0x820B081C, ""},
    {0x820B0C44, ""},
    {0x820AF0F8, ""},
    {0x820AF158, ""},
    {0x820AF1A0, ""},
    {0x820AF200, ""},
    {0x820AF248, ""},
    {0x820AF2A8, ""},
    {0x820AEFEC, ""},
    {0x820AEFD0, ""},
    {0x820AF028, ""},
    {0x820AEF9C, ""},
    {0x820B02F8, ""},
    {0x820AE4A8, ""},
    {0x820AFE60, ""},
    {0x820AE6F8, ""},
    {0x820AE748, ""},
    {0x820AE7F8, ""},
    {0x820AED00, ""},
    {0x820AEDAC, ""},
    {0x820AEDE4, ""},
    // body: parameter words and conditions
    {0x820AE474, "dd"},
    {0x820AE7BC, "ddds"},
    {0x820AE928, "ddddd"},
    {0x820AE844, "d"},
    {0x820AE904, "d"},
    {0x820AE91C, "d"},
    {0x820AE990, ""},
    {0x820AE994, "d"},
    {0x820AE9A0, "dds"},
    {0x820AA0B8, ""},
    {0x820AE9C0, "dd"},
    {0x820AF2F0, "dddddd"},
    {0x820AF438, "d"},
    {0x820AF708, "dddddddd"},
    {0x820AF910, "d"},
    {0x820AF9E8, "ddddddddddd"},
    {0x820AFC98, "d"},
    {0x820B07D8, "d"},
    {0x820B0840, "d"},
    {0x820AB328, ""},
    {0x820AB1B8, ""},
    {0x820B0934, "ds"},
    {0x820B09C4, ""},
    {0x820AE8A0, "d"},
    {0x820B0D90, "dsd"},
    {0x820B0E78, "sd"},
    {0x820B0F48, "sd"},
    {0x820B1A08, "d"},
    {0x820B1058, "d"},
    {0x820B17D0, ""},
    {0x820B1804, ""},
    {0x820B181C, ""},
    {0x820B1820, ""},
    {0x820B1848, ""},
    {0x820B1864, ""},
    {0x820B1880, ""},
    {0x820B189C, ""},
    {0x820B18A0, ""},
    {0x820B18C4, ""},
    {0x820B18F4, ""},
    {0x820B190C, ""},
    {0x820B1924, ""},
    {0x820B193C, ""},
    {0x820B1940, ""},
    {0x820B1960, ""},
    {0x820B1998, ""},
    {0x820B19B0, ""},
    {0x820B19B4, ""},
    {0x820B19E4, ""},
    {0x820B0130, "d"},
    {0x820AF500, "ddddd"},
    {0x820B20D8, ""},
    {0x820B2188, ""},
    {0x820B2200, ""},
    {0x820B22B0, ""},
    {0x820B2328, ""},
    {0x820B23D8, ""},
    {0x820B24B0, "s"},
    {0x820B1FCC, ""},
    {0x820B24F8, ""},
    {0x820B2530, ""},
    {0x820B2004, ""},
    {0x820B211C, ""},
    {0x820B2578, ""},
    {0x820B2154, ""},
    {0x820B21CC, ""},
    {0x820B25B8, ""},
    {0x820B2244, ""},
    {0x820B25F0, ""},
    {0x820B2274, ""},
    {0x820B22F4, ""},
    {0x820B236C, ""},
    {0x820B2434, ""},
    {0x820B2620, ""},
    {0x820B239C, "ss"},
    {0x820B1B5C, ""},
    {0x820B1BD8, ""},
    {0x820B1C88, ""},
    {0x820B1D00, ""},
    {0x820B1D78, ""},
    {0x820B1E60, ""},
    {0x820B1B9C, ""},
    {0x820B1C1C, ""},
    {0x820B1C5C, ""},
    {0x820B1DBC, ""},
    {0x820B1EB0, ""},
    {0x820B1F00, ""},
    {0x820B1F70, ""},
    {0x820B2040, ""},
    {0x820B2088, ""},
    {0x820B1DFC, ""},
    {0x820B1F4C, ""},
    {0x820B1CCC, ""},
    {0x820B1D44, ""},
    {0x820B1E2C, ""},
    {0x820B2678, ""},
    // body: id 69
    {0x820AFF6C, "ds"},
    {0x820B0284, ""},
    {0x820AFF94, "ds"},
    {0x820B02AC, ""},
    {0x820B0958, ""},
    {0x820B0A20, ""},
    {0x820AFFBC, ""},
    {0x820B003C, ""},
    {0x820B0A88, "sds"},
    {0x820B06AC, ""},
    {0x820B02D4, "ds"},
    {0x820B06D4, ""},
    {0x820B0AB0, ""},
    {0x820B0B20, ""},
    {0x820B0B88, ""},
    {0x820B0BD4, ""},
    {0x820B0C70, ""},
    {0x820B077C, ""},
    // operation sets
    {0x820B26D0, ""},
    {0x820B26FC, "d"},
    {0x820B2718, "sd"},
    {0x820B273C, "sds"},
    {0x820B275C, "d"},
    {0x820B2778, "d"},
    {0x820B2794, "d"},
    {0x820B27B0, "d"},
    {0x820B27CC, "d"},
    {0x820B27E8, "d"},
    {0x820B2804, ""},
    {0x820B2810, "sd"},
    {0x820B2830, "ds"},
    {0x820B28B4, "d"},
    {0x820B2924, "d"},
    {0x820B293C, "d"},
    {0x820B2954, "d"},
    {0x820B296C, "d"},
    {0x820B2984, "d"},
    {0x820B29A0, ""},
    {0x820B29A4, "d"},
    {0x820AB048, "dss"},
};

// The texts the pixel emitters pass by their address.
constexpr tol::u32 kPixelTexts[] = {0x820ACF48, 0x820AE6F4, 0x820AE744, 0x820B241C, 0x820B1FBC,
                                    0x820B1EF4, 0x820B1EFC, 0x820B242C, 0x820B1F64};
constexpr tol::u32 kPixelAssertions[] = {0x820A9E9C, 0x820A9E60, 0x820AE2C8, 0x820AE28C, 0x820AE048,
                                         0x820AE00C, 0x820B2698, 0x820B2474, 0x820B0C64, 0x820B09E4};

// Feature 0's constant, which the vertex assembly transforms the position
// by.
constexpr tol::u32 kPositionTransform = 0x820B3008;
// Opcode 1's snippet for a coordinate with no transform and no flag, and
// opcode 0's with no transform.
constexpr tol::u32 kCoordinateCopy = 0x820B3E30;
constexpr tol::u32 kCoordinatePairCopy = 0x820B3AF8;
// Pixel feature 0's format, list 3's for a texture coordinate input, and
// body entry 76's.
constexpr tol::u32 kFirstSamplerFeature = 0x820AD24C;
constexpr tol::u32 kCoordinateInput = 0x820AE248;
constexpr tol::u32 kFirstStageColour = 0x820B08BC;

// The room of each placed address: up to the next one.
std::map<tol::u32, tol::u32> RoomsOf(std::vector<tol::u32> starts) {
  std::sort(starts.begin(), starts.end());
  std::map<tol::u32, tol::u32> rooms;
  for (size_t i = 0; i < starts.size(); ++i) {
    if (i + 1 < starts.size() && starts[i + 1] == starts[i]) {
      throw std::logic_error(fmt::format("the snippet address {:08X} is listed twice", starts[i]));
    }
    rooms[starts[i]] = i + 1 < starts.size() ? starts[i + 1] - starts[i] : 0x1000;
  }
  return rooms;
}

// The HLSL pack: each format a fragment that is valid where the assembly
// puts it, with the placeholders the generator fills.
std::string Kinds(std::string_view values) {
  std::string text;
  for (char kind : values) {
    text += ' ';
    text += kind == 'x' ? "%X" : kind == 'g' ? "%g" : kind == 's' ? "%s" : "%d";
  }
  return text;
}

std::string FeatureHlsl(tol::u32 address, std::string_view values) {
  const std::string tag = fmt::format("{:04X}", address & 0xFFFF);
  if (values.empty()) return "// " + tag + "\n";
  // The position transform: one matrix, so that its constant table names
  // it as a matrix (a row a register, as the assembly multiplies).
  if (address == kPositionTransform) return "row_major float4x4 vs_" + tag + ":register(c%d);\n";
  // The name carries the index value when there is one, so that the
  // features sharing a format stay distinct.
  const std::string name = values.size() == 2 ? "vs_" + tag + "_%d" : "vs_" + tag;
  std::string size;
  switch (address) {
    case 0x820B2F60:
    case 0x820B2F88:
    case 0x820B2FB8:
    case 0x820B2FE0:
    case 0x820B3034:
    case 0x820B2EE8:
    case 0x820B3060:
      size = "[4]";
      break;
    case 0x820B31BC:
      size = "[2]";
      break;
    case 0x820B31E4:
      size = "[3]";
      break;
    default:
      break;
  }
  return "float4 " + name + size + " : register(c%d);\n";
}

std::string VertexHlslOf(const Snippet& s) {
  const tol::u32 a = s.address;
  const std::string tag = fmt::format("{:04X}", a & 0xFFFF);
  if (a == 0x820B2B88) {
    return "// indexed source of %d\n%sfloat4 main(float4 p : POSITION) : POSITION {\n%s%s  return p;\n}\n";
  }
  if (a == 0x820B2B44) return "float4 ix%d;\n";
  if (a == 0x820B2B5C) return "  p.x += ix%d.x * %d;\n";
  if (a == 0x820B2DC8) return "  p.y += ix%d.y + %d;\n";
  if (a >= 0x820B2E70 && a <= 0x820B3210) return FeatureHlsl(a, s.values);
  // Structure members: the names and semantics carry three hex digits of
  // the address (the formats lie as close as 20 bytes apart).
  const std::string short_tag = ShortForm(a);
  if (a >= 0x820B34B0 && a <= 0x820B3614) {
    if (a == 0x820B34B0) return "  float%d i%d : TEXCOORD%d;\n";
    // The pair of vertex colours the selection declares with the colour
    // outputs below: inputs a vertex shader reads by usage.
    if (a == 0x820B3588) return "float4 a" + short_tag + ":COLOR0;\n";
    if (a == 0x820B35A0) return "float4 a" + short_tag + ":COLOR1;\n";
    return "float4 a" + short_tag + ":A" + short_tag + ";\n";
  }
  if (a >= 0x820B36AC && a <= 0x820B3890) {
    const auto member = [&](std::string_view suffix) {
      return "float4 b" + short_tag + std::string(suffix) + ":TEXCOORD%d;\n";
    };
    switch (a) {
      case 0x820B36AC:
        return "  float%d o%d : TEXCOORD%d;\n";
      case 0x820B37C4:
        return "float4 c%d_" + short_tag + ":TEXCOORD%d;\n";
      case 0x820B3760:
        return member("a") + member("b") + member("c");
      case 0x820B3848:
        return member("a") + member("b");
      // The colour outputs (declared with the vertex colour inputs above),
      // with semantics a pixel shader reads; every output has a usage a
      // vs_3_0 output may have.
      case 0x820B3724:
        return "float4 b" + short_tag + ":COLOR0;\n";
      case 0x820B37E8:
        return "float4 b" + short_tag + ":COLOR1;\n";
      // The other fixed outputs, which no pixel format of the pack reads.
      case 0x820B36E8:
        return "float4 b" + short_tag + ":FOG;\n";
      case 0x820B3740:
        return "float4 b" + short_tag + ":NORMAL0;\n";
      default:
        break;
    }
    if (!s.values.empty()) return member("");
    return "float4 b" + short_tag + ":B" + short_tag + ";\n";
  }
  // A texture coordinate passed on unchanged (opcodes 0 and 1 with no
  // transform asked for): the output the first value names takes the input
  // the second names, so that the pixel shader's stage reads the
  // coordinate the mesh gives. The other values stay in a comment.
  if (a == kCoordinateCopy) return "  o.o%d = i.i%d; // %X %d %X\n";
  if (a == kCoordinatePairCopy) return "  o.o%d = i.i%d; // %X %d %d %d %d %X %d %d\n";
  // The body: statements of main; here comments that carry the values.
  return "  // " + tag + Kinds(s.values) + "\n";
}

constexpr std::string_view kVertexHlslAssembly =
    "// generated vertex shader\n%s"
    "struct VS_OUTPUT {\n  float4 position : POSITION;\n%s};\n"
    "struct VS_INPUT {\n  float4 position : POSITION;\n%s};\n"
    "VS_OUTPUT main(VS_INPUT i) {\n  VS_OUTPUT o = (VS_OUTPUT)0;\n"
    "  o.position = mul(i.position, vs_3008);\n%s  return o;\n}\n";

// The HLSL pack. The value list of 46 and the operation and slot texts
// are pieces of one comment line: they carry no line end.
bool IsPiece(tol::u32 address) {
  return address == 0x820AE990 || address == 0x820AE994 || (address >= 0x820B26D0 && address <= 0x820B29A4);
}

bool IsConstant(tol::u32 address) {
  return address == 0x820ADD7C || address == 0x820AD220 || (address >= 0x820ADA00 && address <= 0x820ADAC0);
}

std::string PixelValues(std::string_view values) {
  std::string text;
  for (char kind : values) text += kind == 's' ? " %s" : " %d";
  return text;
}

std::string PixelHlslOf(const Snippet& s) {
  const std::string tag = fmt::format("{:04X}", s.address & 0xFFFF);
  const tol::u32 room = PixelRoom(s.address);
  // Feature 0, which every program of the generator has, declares the
  // first stage's sampler; list 3's coordinates are the inputs the vertex
  // shader's outputs of the same numbers give; body 76, which a material
  // whose flags lack 0x2 takes in place of the sampler set's path, shows
  // its first stage's texture at the first coordinate the vertex shader
  // passes on (the room there holds no more).
  const auto fixed = [&](std::string text) {
    if (text.size() + 1 > room) throw std::logic_error(fmt::format("the pixel snippet {:08X} has no room", s.address));
    return text;
  };
  if (s.address == kFirstSamplerFeature) return fixed("sampler2D t : register(s0);\n");
  if (s.address == kCoordinateInput) return fixed("  float%d i%d : TEXCOORD%d;\n");
  if (s.address == kFirstStageColour) return fixed("o.colour=tex2D(t,i.i0.xy);\n");
  if (IsConstant(s.address)) {
    std::string text = s.address == 0x820ADD7C   ? "float4 ps_stage%d : register(c%d);\n"
                       : s.address == 0x820AD220 ? "float4 %s_%d : register(c%d);\n"
                                                 : "float4 p" + tag + ":register(c%d);\n";
    if (text.size() + 1 > room) throw std::logic_error(fmt::format("the pixel constant {:08X} has no room", s.address));
    return text;
  }
  if (IsPiece(s.address)) {
    std::string text = " " + ShortForm(s.address) + PixelValues(s.values);
    if (text.size() + 1 > room) text = s.values.empty() ? "," : PixelValues(s.values);
    return text;
  }
  std::string text = "// " + tag + PixelValues(s.values) + "\n";
  if (text.size() + 1 > room) {
    if (!s.values.empty()) throw std::logic_error(fmt::format("the pixel HLSL snippet {:08X} has no room", s.address));
    text = room >= 7 ? "//" + ShortForm(s.address) + "\n" : "\n";
  }
  return text;
}

// The inputs are only what the lists declare: no vertex shader the
// generators write is bound to give any other (the base colour comes from
// its register alone).
constexpr std::string_view kPixelHlslAssembly =
    "// generated pixel shader\nfloat4 ps_base : register(c255);\n%s%s"
    "struct PS_INPUT {\n%s};\n%s"
    "struct PS_OUTPUT {\n  float4 colour : COLOR0;\n%s};\n"
    "PS_OUTPUT main(PS_INPUT i) {\n  PS_OUTPUT o = (PS_OUTPUT)0;\n  o.colour = ps_base;\n%s  return o;\n}\n";

}  // namespace

std::string ShortForm(tol::u32 address) { return fmt::format("{:03X}", address & 0xFFF); }

std::span<const Snippet> VertexSnippets() { return kVertexSnippets; }
std::span<const tol::u32> VertexAssertionTexts() { return kVertexAssertions; }

tol::u32 VertexRoom(tol::u32 address) {
  static const std::map<tol::u32, tol::u32> rooms = [] {
    std::vector<tol::u32> starts{kVertexAssembly};
    for (const Snippet& s : kVertexSnippets) starts.push_back(s.address);
    starts.insert(starts.end(), std::begin(kVertexAssertions), std::end(kVertexAssertions));
    return RoomsOf(std::move(starts));
  }();
  return rooms.at(address);
}

std::vector<PackText> VertexHlsl() {
  std::vector<PackText> texts{{kVertexAssembly, std::string(kVertexHlslAssembly)}};
  for (const Snippet& s : kVertexSnippets) {
    std::string text = VertexHlslOf(s);
    const tol::u32 room = VertexRoom(s.address);
    if (text.size() + 1 > room) {
      // A few characters of the body lie closer together than a comment
      // takes.
      if (!s.values.empty()) {
        throw std::logic_error(fmt::format("the vertex HLSL snippet {:08X} has no room", s.address));
      }
      text = room >= 8 ? "//" + ShortForm(s.address) + "\n" : "\n";
    }
    texts.push_back({s.address, std::move(text)});
  }
  return texts;
}

std::span<const Snippet> PixelSnippets() { return kPixelSnippets; }
std::span<const tol::u32> PixelPassedTexts() { return kPixelTexts; }
std::span<const tol::u32> PixelAssertionTexts() { return kPixelAssertions; }

tol::u32 PixelRoom(tol::u32 address) {
  static const std::map<tol::u32, tol::u32> rooms = [] {
    std::vector<tol::u32> starts{kPixelAssembly};
    for (const Snippet& s : kPixelSnippets) starts.push_back(s.address);
    starts.insert(starts.end(), std::begin(kPixelTexts), std::end(kPixelTexts));
    starts.insert(starts.end(), std::begin(kPixelAssertions), std::end(kPixelAssertions));
    return RoomsOf(std::move(starts));
  }();
  return rooms.at(address);
}

std::string PixelPassedText(tol::u32 address) { return ShortForm(address); }
std::string PixelName(tol::u32 index) { return fmt::format("name{}", index); }
std::string PixelComponentText(tol::u32 index) { return fmt::format("c{}", index); }

Pack PixelHlsl(tol::u32 data) {
  Pack pack;
  pack.texts.push_back({kPixelAssembly, std::string(kPixelHlslAssembly)});
  for (const Snippet& s : kPixelSnippets) pack.texts.push_back({s.address, PixelHlslOf(s)});
  for (tol::u32 t : kPixelTexts) pack.texts.push_back({t, PixelPassedText(t)});
  for (tol::u32 i = 0; i < kPixelNameCount; ++i) pack.texts.push_back({kPixelNames + 32 * i, PixelName(i)});
  tol::u32 at = data;
  const auto place = [&](tol::u32 table, std::string text) {
    pack.words.push_back({table, at});
    at += static_cast<tol::u32>(text.size() + 1 + 3) & ~3u;
    pack.texts.push_back({pack.words.back().value, std::move(text)});
  };
  for (tol::u32 k = 0; k < kPixelOperationFormatCount; ++k) {
    place(kPixelOperationFormats + 4 * k, fmt::format(" op{}", k));
  }
  for (tol::u32 i = 0; i < kPixelComponentTextCount; ++i) {
    place(kPixelComponentTexts + 4 * i, PixelComponentText(i));
  }
  if (at - data > kPixelHlslDataSize) throw std::logic_error("the pixel pack's texts pass their data");
  return pack;
}

}  // namespace shader_snippets

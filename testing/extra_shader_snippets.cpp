/*
 * Places short texts named after their own addresses in a test image, and answers the text each
 * should yield once its values are filled in. One list of addresses and value kinds serves both
 * jobs. The gaps between neighbouring addresses decide how long a text may be, and placing and
 * expecting ask the same function for the form, so the two agree. PlacePackedConstantPixelHlsl
 * runs the ordinary placing first and then overwrites one address range with HLSL, while
 * ExtraSnippet goes on answering the ordinary form for that range.
 */
#include "testing/extra_shader_snippets.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "testing/shader_snippet_image.h"

namespace orv::testing {

namespace {

// One format in the image and the kinds of the values it takes, one letter per value in printing
// order: "dds" is two numbers and a string. The number of letters counts too, since it decides how
// much room the text needs. An address may stand in only one of the lists below.
struct Snippet {
  tol::u32 address;
  std::string_view values;  // as ShaderSnippetImage::Format takes them
};

// Every format of the two vertex generators and their body lists.
constexpr Snippet kSnippets[] = {
    // running-register: assembly, sections
    {0x8209CD68, "ssss"},
    {0x8209D098, "d"},
    {0x8209CFF4, "d"},
    {0x8209D01C, "d"},
    {0x8209D048, "d"},
    {0x8209D070, "d"},
    {0x8209D24C, "dd"},
    {0x8209D0F0, "dd"},
    {0x8209CFCC, "d"},
    {0x8209D0C4, "d"},
    {0x8209D274, "dd"},
    {0x8209CF2C, "d"},
    {0x8209CF54, "d"},
    {0x8209CF78, "d"},
    {0x8209CFA4, "d"},
    {0x8209D11C, "d"},
    {0x8209D148, ""},
    {0x8209D16C, "d"},
    {0x8209D18C, "d"},
    {0x8209D1AC, "d"},
    {0x8209D1CC, "d"},
    {0x8209D1EC, "d"},
    {0x8209D20C, "d"},
    {0x8209D22C, "d"},
    // running-register: lists 2 and 3
    {0x8209D314, "ddd"},
    {0x8209D3DC, ""},
    {0x8209D334, ""},
    {0x8209D358, ""},
    {0x8209D378, ""},
    {0x8209D398, ""},
    {0x8209D3F4, ""},
    {0x8209D40C, ""},
    {0x8209D440, ""},
    {0x8209D424, ""},
    {0x8209D3B4, ""},
    {0x8209D540, "ddd"},
    {0x8209D560, "d"},
    {0x8209D57C, ""},
    {0x8209D598, "d"},
    {0x8209D5B8, "d"},
    {0x8209D5D8, "d"},
    {0x8209D5F8, "ddd"},
    {0x8209D65C, "dd"},
    {0x8209D680, "d"},
    // fixed-register: header, assembly, sections
    {0x8209B7C8, "xxxxxxx"},
    {0x8209B640, "ssss"},
    {0x8209BA34, "d"},
    {0x8209B98C, "d"},
    {0x8209B9B4, "d"},
    {0x8209B9E4, "d"},
    {0x8209BA0C, "d"},
    {0x8209BAB8, "dd"},
    {0x8209BA8C, "dd"},
    {0x8209B964, "d"},
    {0x8209BA60, "d"},
    {0x8209BAE0, "dd"},
    {0x8209B8EC, "d"},
    {0x8209B914, "d"},
    {0x8209B938, "d"},
    // fixed-register: lists 2 and 3
    {0x8209BB80, "ddd"},
    {0x8209BBA0, ""},
    {0x8209BBC4, ""},
    {0x8209BBE4, ""},
    {0x8209BC04, ""},
    {0x8209BC48, ""},
    {0x8209BC60, ""},
    {0x8209BC78, ""},
    {0x8209BC20, ""},
    {0x8209BC90, ""},
    {0x8209BCB0, ""},
    {0x8209BCD0, ""},
    {0x8209BDB4, "ddd"},
    {0x8209BDD4, "d"},
    {0x8209BDF0, ""},
    {0x8209BE0C, "d"},
    {0x8209BE2C, "d"},
    {0x8209BE4C, "d"},
    {0x8209BE90, "ddd"},
    {0x8209BE6C, "dd"},
    {0x8209BEF4, "dd"},
    // running-register body: the ids with words
    {0x8209D758, "dddddddddd"},
    {0x8209D828, "dddddddddd"},
    {0x8209D8D0, "ddddd"},
    {0x8209D928, "ddddd"},
    {0x8209DCA8, ""},
    {0x8209DD08, ""},
    {0x8209DCD4, ""},
    {0x8209DD50, ""},
    {0x8209DD9C, ""},
    {0x8209DDB8, ""},
    {0x8209DDD8, ""},
    {0x8209DDF8, ""},
    {0x8209DE18, ""},
    {0x8209DE38, ""},
    {0x8209DE80, ""},
    {0x8209DF00, ""},
    {0x8209DF78, ""},
    {0x8209DFE0, ""},
    {0x8209E078, ""},
    {0x8209E324, "dd"},
    {0x8209E350, "dd"},
    // fixed-register body: the ids with words
    {0x8209BF58, "dddddddddd"},
    {0x8209C008, "dddddddddd"},
    {0x8209C0B8, "ddddd"},
    {0x8209C110, "ddddd"},
    {0x8209C41C, ""},
    {0x8209C440, ""},
    {0x8209C480, ""},
    {0x8209C4C8, ""},
    {0x8209C510, ""},
    {0x8209C578, ""},
    {0x8209C5C0, ""},
    {0x8209C630, ""},
    {0x8209C6C8, ""},
    {0x8209C97C, "dd"},
    {0x8209C9A8, "dd"},
    // dual-mode pixel: assembly, list 1
    {0x8209EC10, "ssdssss"},
    {0x8209FFF4, "d"},
    {0x820A0018, "d"},
    {0x820A0390, "dd"},
    {0x820A03DC, "d"},
    {0x820A033C, "d"},
    {0x820A0318, "d"},
    {0x820A02F4, "d"},
    {0x820A0364, "d"},
    {0x820A0048, "d"},
    {0x820A0410, "dd"},
    {0x820A0488, "dd"},
    {0x820A0254, "d"},
    {0x820A027C, "d"},
    {0x820A02A4, "d"},
    {0x820A02CC, "d"},
    {0x820A0074, "d"},
    {0x820A009C, "d"},
    {0x820A00C4, "d"},
    {0x820A00EC, "d"},
    {0x820A0114, "d"},
    {0x820A013C, "d"},
    {0x820A0164, "d"},
    {0x820A018C, "d"},
    {0x820A01B4, "d"},
    {0x820A01DC, "d"},
    {0x820A0204, "d"},
    {0x820A022C, "d"},
    {0x820A05E8, "dd"},
    {0x820A0610, "dddd"},
    {0x820A06B0, "dddddd"},
    {0x820A0740, "dddddddd"},
    {0x820A0800, "dddddd"},
    {0x820A0898, "dddddd"},
    {0x820A05BC, "dd"},
    {0x820A0464, ""},
    {0x820A04DC, "d"},
    {0x820A04FC, "d"},
    {0x820A051C, "d"},
    {0x820A053C, "d"},
    {0x820A055C, "d"},
    {0x820A057C, "d"},
    {0x820A059C, "d"},
    // dual-mode pixel: lists 3 to 5
    {0x820A0A30, "d"},
    {0x820A0A94, "d"},
    {0x820A0AB4, "d"},
    {0x820A0BD4, "ddd"},
    {0x820A0AD4, ""},
    {0x820A0AF0, ""},
    {0x820A0B2C, "d"},
    {0x820A0B08, ""},
    {0x820A0B70, "ddd"},
    {0x820A0B4C, "dd"},
    {0x820A0BF4, "d"},
    {0x820A0C14, "d"},
    {0x820A0C38, ""},
    {0x820A0C54, "d"},
    {0x820A09AC, "dd"},
    {0x820A09D4, "dd"},
    {0x820A0A00, "dd"},
    {0x820A0970, "d"},
    {0x820A067C, "d"},
    {0x820A093C, ""},
    // dual-mode pixel: body entries with values or conditions
    {0x820A0CEC, "dd"},
    {0x820A11F4, "ddds"},
    {0x820A1230, "ddddd"},
    {0x820A1298, "d"},
    {0x820A12AC, "d"},
    {0x820A12C4, "d"},
    {0x820A12D0, ""},
    {0x820A12D4, "d"},
    {0x820A12E0, "dds"},
    {0x8209EDF8, ""},
    {0x820A1300, "dd"},
    {0x820A1BB0, "dddddd"},
    {0x820A1D20, "d"},
    {0x820A1FD0, "dddddddd"},
    {0x820A21E0, "d"},
    {0x820A22C0, "ddddddddddd"},
    {0x820A2510, "d"},
    {0x820A2C78, "d"},
    {0x820A2CC0, "d"},
    {0x820A2D40, "dd"},
    {0x8209F9F0, ""},
    {0x8209F8A0, ""},
    {0x820A326C, "ds"},
    {0x820A3300, "g"},
    {0x820A1190, "d"},
    {0x820A3420, "dsd"},
    {0x820A3508, "sd"},
    {0x820A35D8, "sd"},
    {0x820A36E8, "d"},
    {0x820A4140, "gg"},
    {0x820A2628, "d"},
    {0x820A1DF0, "ddddd"},
    {0x820A2E5C, "ds"},
    {0x820A2E84, "g"},
    {0x820A2E9C, "ds"},
    {0x820A2EC4, "g"},
    {0x820A2FCC, "sds"},
    {0x820A2FF4, "ggg"},
    {0x820A301C, "ds"},
    {0x820A3040, "g"},
    // dual-mode pixel: operation sets
    {0x820A4248, ""},
    {0x820A4274, "d"},
    {0x820A42D0, "d"},
    {0x820A4340, "d"},
    {0x820A42EC, "d"},
    {0x820A4308, "d"},
    {0x820A4324, "d"},
    {0x820A4290, "ggg"},
    {0x820A435C, "d"},
    {0x820A42B0, "sds"},
    {0x820A4378, ""},
    {0x820A44B4, "d"},
    {0x820A446C, "d"},
    {0x820A4484, "d"},
    {0x820A449C, "d"},
    {0x820A4384, "g"},
    {0x820A4394, "ds"},
    {0x820A44CC, "d"},
    {0x820A44E8, "d"},
    {0x820A4504, ""},
    {0x820A4508, "d"},
    {0x8209F730, "dss"},
    // packed-constant pixel: header, assembly, list 1
    {0x820A66C8, "xxxxxxxxx"},
    {0x820A4538, "ssssss"},
    {0x820A67A8, "d"},
    {0x820A67B4, "d"},
    {0x820A67D8, "d"},
    {0x820A6B50, "dd"},
    {0x820A6B9C, "d"},
    {0x820A6AFC, "d"},
    {0x820A6AD8, "d"},
    {0x820A6AB4, "d"},
    {0x820A6B24, "d"},
    {0x820A6808, "d"},
    {0x820A6C50, "dd"},
    {0x820A6BD0, "dd"},
    {0x820A6A14, "d"},
    {0x820A6A3C, "d"},
    {0x820A6A64, "d"},
    {0x820A6A8C, "d"},
    {0x820A6834, "d"},
    {0x820A685C, "d"},
    {0x820A6884, "d"},
    {0x820A68AC, "d"},
    {0x820A68D4, "d"},
    {0x820A68FC, "d"},
    {0x820A6924, "d"},
    {0x820A694C, "d"},
    {0x820A6974, "d"},
    {0x820A699C, "d"},
    {0x820A69C4, "d"},
    {0x820A69EC, "d"},
    {0x820A6CD8, "dddddd"},
    {0x820A6DD4, "dd"},
    {0x820A6E30, "dddd"},
    {0x820A6E98, "dddddd"},
    {0x820A6F28, "dddddddd"},
    {0x820A6FE8, "dddddd"},
    {0x820A7080, "dddddd"},
    {0x820A6C24, "dd"},
    // packed-constant pixel: lists 3 to 5
    {0x820A723C, "d"},
    {0x820A725C, "d"},
    {0x820A7280, "dd"},
    {0x820A73C4, "ddd"},
    {0x820A72C4, ""},
    {0x820A72E0, ""},
    {0x820A731C, "d"},
    {0x820A72F8, ""},
    {0x820A7360, "ddd"},
    {0x820A733C, "dd"},
    {0x820A73E4, "d"},
    {0x820A7404, "d"},
    {0x820A7428, ""},
    {0x820A7444, "d"},
    {0x820A746C, "d"},
    {0x820A71B8, "dd"},
    {0x820A71E0, "dd"},
    {0x820A720C, "dd"},
    {0x820A715C, ""},
    {0x820A718C, ""},
    {0x820A7120, ""},
    {0x820A6DFC, "d"},
    {0x820A6CA4, ""},
    // packed-constant pixel: body entries with values or conditions
    {0x820A7910, "dd"},
    {0x820A79AC, "ddds"},
    {0x820A79E8, "ddddd"},
    {0x820A7A50, "d"},
    {0x820A7A64, "d"},
    {0x820A7A7C, "d"},
    {0x820A7A88, ""},
    {0x820A7A8C, "d"},
    {0x820A7A98, "dds"},
    {0x820A48B8, ""},
    {0x820A7AB8, "dd"},
    {0x820A7FA8, "dddddd"},
    {0x820A8100, "d"},
    {0x820A7FA4, ""},
    {0x820A83E0, "dddddddd"},
    {0x820A85E8, "d"},
    {0x820A80FC, ""},
    {0x820A86C0, "ddddddddddd"},
    {0x820A8918, "d"},
    {0x820A83DC, ""},
    {0x820A9508, "dd"},
    {0x820A4CD8, ""},
    {0x820A4BA8, ""},
    {0x820A995C, "ds"},
    {0x820A9A30, "g"},
    {0x820A7948, "d"},
    {0x820A9BB0, "gg"},
    {0x820A8B98, "d"},
    {0x820A81C0, "ddddd"},
    {0x820A95B4, "ds"},
    {0x820A95DC, "g"},
    {0x820A95F4, "ds"},
    {0x820A961C, "g"},
    {0x820A9740, "sds"},
    {0x820A9768, "ggg"},
    {0x820A96B4, "ds"},
    {0x820A9790, "g"},
    // packed-constant pixel: operation sets
    {0x820A9AD4, ""},
    {0x820A9C60, "d"},
    {0x820A9CC8, "d"},
    {0x820A9D38, "d"},
    {0x820A9CE4, "d"},
    {0x820A9D00, "d"},
    {0x820A9D1C, "d"},
    {0x820A9C84, "ggg"},
    {0x820A9D54, "d"},
    {0x820A9CA8, "sds"},
    {0x820A9D70, ""},
    {0x820A9DF8, "d"},
    {0x820A9DB0, "d"},
    {0x820A9DC8, "d"},
    {0x820A9DE0, "d"},
    {0x820A9D80, "g"},
    {0x820A9D90, "ds"},
    {0x820A9D10, "d"},
    {0x820A9D2C, "d"},
    {0x820A9E48, ""},
    {0x820A9E4C, "d"},
    {0x820A4720, "dss"},
};

// The body formats without values, both generators.
constexpr tol::u32 kPlainBodyFormats[] = {
    0x8209D734, 0x8209D7F4, 0x8209D8C4, 0x8209D914, 0x8209D96C, 0x8209D980, 0x8209D994, 0x8209D9AC, 0x8209D9C4,
    0x8209D9E8, 0x8209DA0C, 0x8209DA2C, 0x8209DA48, 0x8209DA94, 0x8209DAAC, 0x8209DAC4, 0x8209DAE0, 0x8209DB00,
    0x8209DB58, 0x8209DBB8, 0x8209DC00, 0x8209DC48, 0x8209DC90, 0x8209DB84, 0x8209E124, 0x8209DE64, 0x8209DEE4,
    0x8209DF5C, 0x8209E14C, 0x8209E174, 0x8209E188, 0x8209DA68, 0x8209E1C0, 0x8209E19C, 0x8209E378, 0x8209E4F0,
    0x8209E580, 0x8209E4D4, 0x8209E56C, 0x8209E574, 0x8209E5FC, 0x8209E61C, 0x8209E638, 0x8209E658, 0x8209E684,
    0x8209E79C, 0x8209E7B8, 0x8209E818, 0x8209E858, 0x8209E880, 0x8209E898, 0x8209E8D8, 0x8209E918, 0x8209E95C,
    0x8209E98C, 0x8209E894, 0x8209E9A4, 0x8209E9CC, 0x8209E9E8, 0x8209EA04, 0x8209EA20, 0x8209EA24, 0x8209EA48,
    0x8209EA78, 0x8209EA90, 0x8209EAA8, 0x8209EAC0, 0x8209EAC4, 0x8209EAE4, 0x8209EB1C, 0x8209EB34, 0x8209EB38,
    0x8209EB58, 0x8209EB70, 0x8209E6A4, 0x8209E6CC, 0x8209E6F8, 0x8209E738, 0x8209E784, 0x8209BF4C, 0x8209BFF4,
    0x8209C0A4, 0x8209C0FC, 0x8209C154, 0x8209C16C, 0x8209C184, 0x8209C1A8, 0x8209C1CC, 0x8209C1EC, 0x8209C208,
    0x8209C254, 0x8209C26C, 0x8209C284, 0x8209C2A0, 0x8209C2C0, 0x8209C2F8, 0x8209C340, 0x8209C388, 0x8209C404,
    0x8209C3D0, 0x8209C774, 0x8209C4AC, 0x8209C55C, 0x8209C614, 0x8209C79C, 0x8209C7C4, 0x8209C7D8, 0x8209C228,
    0x8209C810, 0x8209C7EC, 0x8209C9D0, 0x8209C9F0, 0x8209CA0C, 0x8209CA2C, 0x8209CA58, 0x8209CB0C, 0x8209CB8C,
    0x8209CBA8, 0x8209CC0C, 0x8209CC34, 0x8209CC48, 0x8209CC80, 0x8209CCB8, 0x8209CCF4, 0x8209CA78, 0x8209CAA0,
    0x8209CACC, 0x8209CB28, 0x8209CB74,
};

// The dual-mode body formats without values.
constexpr tol::u32 kPlainDualModeFormats[] = {
    0x820A0CA8, 0x820A0DA0, 0x820A0DF0, 0x820A0ED0, 0x820A0F30, 0x820A0C7C, 0x820A1104, 0x820A1148, 0x820A1334,
    0x820A133C, 0x820A1354, 0x820A1374, 0x820A139C, 0x820A13DC, 0x820A1414, 0x820A144C, 0x820A146C, 0x820A14D0,
    0x820A16A4, 0x820A16E4, 0x820A1840, 0x820A18B0, 0x820A2E18, 0x820A32D8, 0x820A3254, 0x820A31B4, 0x820A3314,
    0x820A3370, 0x820A4108, 0x820A41B4, 0x820A41DC, 0x820A1704, 0x820A3054, 0x820A0F58, 0x820A1784, 0x820A17C0,
    0x820A2AF0, 0x820A25D8, 0x820A3124, 0x820A334C, 0x820A19B8, 0x820A1A18, 0x820A1A60, 0x820A1AC0, 0x820A1B08,
    0x820A1B68, 0x820A192C, 0x820A1968, 0x820A18F4, 0x820A2780, 0x820A0D20, 0x820A0FC8, 0x820A421C, 0x820A1730,
    0x820A1494, 0x820A3ED0, 0x820A3F08, 0x820A336C, 0x820A3F20, 0x820A3F48, 0x820A3F64, 0x820A3F80, 0x820A3F9C,
    0x820A3FA0, 0x820A3FC4, 0x820A3FF4, 0x820A400C, 0x820A4024, 0x820A403C, 0x820A4040, 0x820A4060, 0x820A4098,
    0x820A40B0, 0x820A40B4, 0x820A40E4, 0x820A2EF0, 0x820A2F60, 0x820A1CF4, 0x820A2EDC, 0x820A3080, 0x820A3148,
    0x820A31D0, 0x820A321C, 0x820A3290, 0x820A30F4,
};

// The packed-constant body formats without values.
constexpr tol::u32 kPlainPackedFormats[] = {
    0x820A7498, 0x820A7560, 0x820A75E0, 0x820A76B8, 0x820A75B4, 0x820A7710, 0x820A773C, 0x820A78C8, 0x820A7AEC,
    0x820A7AF4, 0x820A7B0C, 0x820A7B2C, 0x820A7B64, 0x820A7B84, 0x820A7BD0, 0x820A7D38, 0x820A7BAC, 0x820A7F60,
    0x820A99C8, 0x820A99F0, 0x820A9A08, 0x820A9A44, 0x820A51B0, 0x820A5BE8, 0x820A9B00, 0x820A9A9C, 0x820A9C20,
    0x820A7E7C, 0x820A97A4, 0x820A8A10, 0x820A7778, 0x820A7EA8, 0x820A7EE0, 0x820A90B8, 0x820A9148, 0x820A89CC,
    0x820A8B34, 0x820A89F4, 0x820A9194, 0x820A8CEC, 0x820A91B4, 0x820A91DC, 0x820A8A64, 0x820A9228, 0x820A8B5C,
    0x820A8A90, 0x820A9A7C, 0x820A9310, 0x820A9370, 0x820A93B8, 0x820A9418, 0x820A9460, 0x820A94C0, 0x820A926C,
    0x820A920C, 0x820A92C0, 0x820A8D14, 0x820A8D48, 0x820A74E0, 0x820A77B8, 0x820A7808, 0x820A7878, 0x820A7D70,
    0x820A7E14, 0x820A7E4C, 0x820A9648, 0x820A96D8, 0x820A9294, 0x820A9634, 0x820A97D0, 0x820A9840, 0x820A98A8,
    0x820A98F4, 0x820A9980, 0x820A992C,
};

// The texts the emitters pass by their address.
constexpr tol::u32 kTexts[] = {0x820A0ECC, 0x820A1144, 0x8209F438, 0x820A7804, 0x820A78C4};

// The reports whose two strings get a text. For an assertion whose addresses are not listed, Rooms
// has no entry, so WideText, and with it ExtraReportLine, throws std::out_of_range.
constexpr ExtraAssertion kAssertions[] = {
    kRunningSectionAssertion, kRunningCountAssertion, kRunningList2Assertion14,
    kRunningList2Assertion,   kRunningList3Assertion, kRunningBodyAssertion,
    kFixedSectionAssertion,   kFixedList2Assertion14, kFixedList2Assertion,
};

// Joins the four lists on the first call and keeps the result. The vector is never changed
// afterwards, so references and pointers into it, such as the one Find returns, stay valid.
const std::vector<Snippet>& AllSnippets() {
  static const std::vector<Snippet> all = [] {
    std::vector<Snippet> v(std::begin(kSnippets), std::end(kSnippets));
    // These formats take no values, so the address alone describes them and the kinds stay empty.
    for (tol::u32 a : kPlainBodyFormats) v.push_back({a, ""});
    for (tol::u32 a : kPlainDualModeFormats) v.push_back({a, ""});
    for (tol::u32 a : kPlainPackedFormats) v.push_back({a, ""});
    return v;
  }();
  return all;
}

// The room each placed address has before the next one.
const std::map<tol::u32, tol::u32>& Rooms() {
  static const std::map<tol::u32, tol::u32> rooms = [] {
    std::vector<tol::u32> starts;
    for (const Snippet& s : AllSnippets()) starts.push_back(s.address);
    // Room is measured to the next listed address of whatever sort, so texts and assertion strings
    // must be counted too. Without the text at 820A1144, the format at 820A1104 would seem to have
    // 0x44 bytes, up to 820A1148, instead of 0x40.
    for (tol::u32 t : kTexts) starts.push_back(t);
    for (const ExtraAssertion& a : kAssertions) {
      starts.push_back(a.expression);
      starts.push_back(a.file);
    }
    std::sort(starts.begin(), starts.end());
    // Sorting has put equal addresses side by side, so comparing neighbours finds every duplicate.
    // Two entries at one address would write over each other, and the gap between them would be 0.
    // The condition is written as i + 1 < size because size - 1 would wrap around for an empty
    // list.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      if (starts[i + 1] == starts[i]) {
        throw std::logic_error(fmt::format("the snippet {:08X} is listed twice", starts[i]));
      }
    }
    std::map<tol::u32, tol::u32> result;
    for (size_t i = 0; i < starts.size(); ++i) {
      // An address owns all bytes up to the next one: 820A12D0 gets 4, since 820A12D4 follows. The
      // highest address, 820A9E4C here, has no neighbour to measure against and gets a fixed
      // 0x1000.
      result[starts[i]] = i + 1 < starts.size() ? starts[i + 1] - starts[i] : 0x1000;
    }
    return result;
  }();
  return rooms;
}

// The assembly formats, «A:[%s][%s]…» with one %s per block.
constexpr tol::u32 kAssemblies[] = {0x8209CD68, 0x8209B640, 0x8209EC10, 0x820A4538};
// These addresses skip the choice of form. Placing and expecting both test for them first, because
// their text puts each value in brackets of its own with no commas between. Their room is not
// checked.
bool IsAssembly(tol::u32 address) {
  return std::find(std::begin(kAssemblies), std::end(kAssemblies), address) != std::end(kAssemblies);
}

// Keeps the low twelve bits, padded to three upper-case digits: 8209E078 becomes 078. Addresses a
// multiple of 0x1000 apart share a short form, so 8209D148 and 820A1148 would both give 148.
std::string ShortForm(tol::u32 address) { return fmt::format("{:03X}", address & 0xFFF); }

// Returns null when the address is not listed. Texts and assertion strings are not among the
// snippets, so their addresses give null as well.
const Snippet* Find(tol::u32 address) {
  for (const Snippet& s : AllSnippets()) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

// Builds the printf placeholders of the compact form: "dsd" gives %d,%s,%d. A letter other than s,
// x or g becomes %d, so a new kind needs a case here and in HlslValues. FormOf counts on each
// placeholder being two characters long.
std::string Placeholders(std::string_view values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ',';
    text += values[i] == 's' ? "%s" : values[i] == 'x' ? "%X" : values[i] == 'g' ? "%g" : "%d";
  }
  return text;
}

// How much a placed text shows: the full tag, the three digits alone for a format without values,
// or the three digits, a colon and the placeholders.
enum class Form { kTag, kShort, kCompact };

// Picks the first form that fits, trying the full tag before the shortened ones. It goes by the
// listed kinds and the room alone, not by values passed at run time, so a format has one form
// throughout.
Form FormOf(const Snippet& s) {
  const tol::u32 room = Rooms().at(s.address);
  // Placeholders for n values take 2n characters and n - 1 commas, together 3n - 1: three values
  // take 8. The empty case is kept apart because 3n - 1 would wrap around in unsigned arithmetic
  // for n = 0.
  const size_t tag = ShaderSnippetImage::Tag(s.address).size() + (s.values.empty() ? 0 : 3 * s.values.size() - 1);
  if (tag + 1 <= room) return Form::kTag;
  // Three digits and the terminator fill 4 bytes exactly. A format with values cannot use this
  // form, as its values would not show in the text.
  if (s.values.empty() && room >= 4) return Form::kShort;
  // The 4 is the three digits and the colon, the 1 is the terminator: a format with one number
  // needs 4 + 2 + 1 = 7 bytes.
  if (4 + Placeholders(s.values).size() + 1 <= room) return Form::kCompact;
  throw std::logic_error(fmt::format("the snippet {:08X} has no room for its values", s.address));
}

// Uses the same commas that Placeholders puts between its placeholders, so the values 3 and 4 give
// 3,4, just what %d,%d prints for them. An empty list gives an empty text.
std::string Joined(std::initializer_list<std::string_view> values) {
  std::string text;
  bool first = true;
  for (std::string_view v : values) {
    if (!first) text += ',';
    text += v;
    first = false;
  }
  return text;
}

// A wide text: «e» or «f» and the address's last three digits, or «0»
// where the image leaves no more room.
std::string WideText(char kind, tol::u32 address) {
  std::string text = kind + ShortForm(address);
  // A wide character takes two bytes, so four characters and the terminator need 10. The
  // expression at 8209BD34 has only 4 bytes before 8209BD38 and becomes 0, which fills them
  // exactly with its terminator.
  return 2 * (text.size() + 1) <= Rooms().at(address) ? text : "0";
}

}  // namespace

void PlaceExtraShaderSnippets(ImageBuilder& image) {
  ShaderSnippetImage snippets(image);
  for (const Snippet& s : AllSnippets()) {
    if (IsAssembly(s.address)) {
      // The brackets show where each block begins and ends, even an empty one. A kind other than s
      // prints as a number, such as the third value of 8209EC10.
      std::string format = fmt::format("\u00AB{:08X}:", s.address);
      for (char kind : s.values) format += kind == 's' ? "[%s]" : "[%d]";
      snippets.Raw(s.address, format + "\u00BB");
      continue;
    }
    switch (FormOf(s)) {
      case Form::kTag:
        snippets.Format(s.address, s.values);
        break;
      case Form::kShort:
        snippets.Raw(s.address, ShortForm(s.address));
        break;
      case Form::kCompact:
        snippets.Raw(s.address, ShortForm(s.address) + ":" + Placeholders(s.values));
        break;
    }
  }
  for (const ExtraAssertion& a : kAssertions) {
    const std::string e = WideText('e', a.expression);
    const std::string f = WideText('f', a.file);
    // Widening character by character is right here because these texts are plain ASCII.
    snippets.Wide(a.expression, std::u16string(e.begin(), e.end()));
    snippets.Wide(a.file, std::u16string(f.begin(), f.end()));
  }
  // Each table word is its base plus its index, so a word read through a wrong index can be told
  // from the right one: word 2 of the fixed-register run reads 0x7502.
  for (tol::u32 w = 0; w < 6; ++w) {
    image.WordAt(0x825268A4 + 4 * w, kFixedVertexTableBase + w);
    image.WordAt(0x825268C4 + 4 * w, kRunningVertexTableBase + w);
    image.WordAt(0x825268EC + 4 * w, kDualModeSetWordBase + w);
  }
  for (tol::u32 t : kTexts) image.TextAt(t, ExtraText(t));
  // Entry 15 of the format table is the first word of T3 after it.
  for (tol::u32 k = 0; k < 15; ++k) image.WordAt(0x8252691C + 4 * k, image.Text(ExtraOperationFormat(k)));
  // Starts directly behind the 15 entries above, as 8252691C + 4 * 15 = 82526958. Index 15 into
  // that table therefore finds c0, and a sixteenth entry would clash with this one.
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(0x82526958 + 4 * i, image.Text(ExtraComponentText(i)));
  for (tol::u32 i = 0; i < 16; ++i) image.WordAt(0x82534940 + 4 * i, kDualModeStageWordBase + i);
  for (tol::u32 w = 0; w < 6; ++w) image.WordAt(0x8252696C + 4 * w, kPackedSetWordBase + w);
  // All 16 entries fit this table: its last word is at 825269DC and the component texts begin at
  // 825269E4.
  for (tol::u32 k = 0; k < 16; ++k) image.WordAt(0x825269A0 + 4 * k, image.Text(ExtraOperationFormat(k)));
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(0x825269E4 + 4 * i, image.Text(ExtraComponentText(i)));
  // T4 runs on into the dual-mode one.
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(0x82534930 + 4 * i, kPackedStageWordBase + i);
}

// Follows the same branches as PlaceExtraShaderSnippets. The values arrive as finished text and
// are not compared with the listed kinds or their number, and the short form ignores them. An
// unlisted address throws.
std::string ExtraSnippet(tol::u32 address, std::initializer_list<std::string_view> values) {
  const Snippet* s = Find(address);
  if (s == nullptr) throw std::invalid_argument(fmt::format("{:08X} is no snippet of the further generators", address));
  if (IsAssembly(address)) {
    // The blocks go to Tag as one value that already has its brackets, so nothing can come between
    // them: A and B give [A][B], as in the placed format.
    std::string blocks;
    for (std::string_view v : values) blocks += "[" + std::string(v) + "]";
    return ShaderSnippetImage::Tag(address, {blocks});
  }
  switch (FormOf(*s)) {
    case Form::kTag:
      return ShaderSnippetImage::Tag(address, values);
    case Form::kShort:
      return ShortForm(address);
    case Form::kCompact:
      return ShortForm(address) + ":" + Joined(values);
  }
  // All three forms return above; this gives the function a result on every path.
  return {};
}

namespace {

// The packed-constant generator's HLSL pack.
bool IsPacked(tol::u32 address) { return address >= 0x820A4538 && address <= 0x820A9FFF; }

// Picks the formats that go inside a line and so get no line end: three single addresses and the
// run from 820A9C60 to 820A9E4C.
bool IsPackedPiece(tol::u32 address) {
  return address == 0x820A7A88 || address == 0x820A7A8C || address == 0x820A9AD4 ||
         (address >= 0x820A9C60 && address <= 0x820A9E4C);
}

// Each value brings its own leading space, so the result can directly follow the digits, and no
// kinds give an empty text.
std::string HlslValues(std::string_view values) {
  std::string text;
  for (char kind : values) text += kind == 's' ? " %s" : kind == 'g' ? " %g" : kind == 'x' ? " %X" : " %d";
  return text;
}

// The declarations of list 1: every constant at register(c%d), arrays for
// the rows that take a range.
std::string PackedDeclaration(const Snippet& s) {
  // The leading letter makes the digits a valid HLSL identifier. Four digits keep the names apart,
  // since the declarations all lie between 820A0000 and 820AFFFF: 820A6C24 gives p6C24.
  const std::string tag = fmt::format("p{:04X}", s.address & 0xFFFF);
  switch (s.address) {
    case 0x820A6CD8: {
      std::string text;
      // All six values are registers here; the sizes are fixed in the text. Constants 0 and 1 are
      // single, 2 to 5 are arrays of 8.
      const char* sizes[] = {"", "", "[8]", "[8]", "[8]", "[8]"};
      for (int i = 0; i < 6; ++i) text += fmt::format("float4 {}_{}{}:register(c%d);", tag, i, sizes[i]);
      return text + "\n";
    }
    // The first value becomes part of the name and the second is the register: 3 and 40 give
    // p6DD4_3 at c40, so different first values declare different constants.
    case 0x820A6DD4:
      return "float4 " + tag + "_%d:register(c%d);\n";
    case 0x820A6C24:
      return "float4 " + tag + "[%d]:register(c%d);\n";
    case 0x820A6E30:
    case 0x820A6E98:
    case 0x820A6F28:
    case 0x820A6FE8:
    case 0x820A7080: {
      std::string text;
      // The values come in pairs of array size and register, so the eight of 820A6F28 make four
      // arrays, _0 to _3.
      for (size_t i = 0; i < s.values.size() / 2; ++i) text += fmt::format("float4 {}_{}[%d]:register(c%d);", tag, i);
      return text + "\n";
    }
    default:
      break;
  }
  // Only the first of the two values is printed, as the register where an array of two begins: 12
  // and 13 give [2] at c12.
  if (s.values.size() == 2) return "float4 " + tag + "[2]:register(c%d);\n";
  return "float4 " + tag + ":register(c%d);\n";
}

// Goes by address range. The two exceptions lie among the declarations but become comment lines in
// PackedHlslOf.
bool IsPackedDeclaration(tol::u32 address) {
  return address >= 0x820A67B4 && address <= 0x820A7080 && address != 0x820A6CA4 && address != 0x820A6DFC;
}

std::string PackedHlslOf(const Snippet& s) {
  const tol::u32 room = Rooms().at(s.address);
  std::string text;
  if (IsPackedDeclaration(s.address)) {
    text = PackedDeclaration(s);
    // A declaration is code and has no shorter form to fall back on. One longer than its gap would
    // run into the next format, so it throws.
    if (text.size() + 1 > room)
      throw std::logic_error(fmt::format("the packed declaration {:08X} has no room", s.address));
    return text;
  }
  if (IsPackedPiece(s.address)) {
    text = " " + ShortForm(s.address) + HlslValues(s.values);
    // Gives up the digits to keep the values, or leaves a bare comma when there are none. 820A7A88
    // has 4 bytes, while a space, three digits and the terminator need 5.
    if (text.size() + 1 > room) text = s.values.empty() ? "," : HlslValues(s.values);
    return text;
  }
  text = "//" + ShortForm(s.address) + HlslValues(s.values) + "\n";
  // Without values the comment line needs 7 bytes. 820A7FA4 has 4 and keeps just its line end.
  // With values this way out is barred, since they would be lost from the text.
  if (text.size() + 1 > room) {
    if (!s.values.empty()) throw std::logic_error(fmt::format("the packed HLSL snippet {:08X} has no room", s.address));
    text = "\n";
  }
  return text;
}

// The six %s match the six kinds listed for 820A4538: five stand at file scope, where declarations
// may go, and the last inside main. A block that ended within a comment line would swallow the
// code after it.
constexpr std::string_view kPackedAssembly =
    "// generated packed-constant pixel shader\nfloat4 ps_base : register(c255);\n%s%s%s%s%s"
    "float4 main(float4 colour : COLOR0) : COLOR0 {\n%s  return colour * ps_base;\n}\n";

}  // namespace

void PlacePackedConstantPixelHlsl(ImageBuilder& image) {
  // Must come first, as it writes the same addresses and would undo the HLSL. What it puts in the
  // tables and at the texts 820A7804 and 820A78C4 remains, apart from the operation formats
  // replaced below.
  PlaceExtraShaderSnippets(image);
  for (const Snippet& s : AllSnippets()) {
    // The assembly format stays out of the loop because PackedHlslOf would turn it into a comment
    // line.
    if (!IsPacked(s.address) || IsAssembly(s.address)) continue;
    image.TextAt(s.address, PackedHlslOf(s));
  }
  image.TextAt(0x820A4538, kPackedAssembly);
  // Replaces the comment line the loop has just put here, with one %X for each of the nine listed
  // kinds.
  image.TextAt(0x820A66C8, "// header %X %X %X %X %X %X %X %X %X\n");
  // The operation texts swap their «» marks for a leading space, so that they join a line as the
  // other pieces do.
  for (tol::u32 k = 0; k < 16; ++k) image.WordAt(0x825269A0 + 4 * k, image.Text(fmt::format(" op{}", k)));
}

// There is no choice of form here: three digits and the terminator just fit the 4 bytes that four
// of the five texts have.
std::string ExtraText(tol::u32 address) { return ShortForm(address); }
std::string ExtraOperationFormat(tol::u32 k) { return fmt::format("\u00ABop{}\u00BB", k); }
std::string ExtraComponentText(tol::u32 i) { return fmt::format("c{}", i); }

// Takes both strings from WideText, as placing does, so a shortened text is also expected
// shortened: kFixedList2Assertion14 reports expression 0 and file fCF4.
std::string ExtraReportLine(const ExtraAssertion& a) {
  return fmt::format("(service trap) Assertion failed: {}, file {}, line {}", WideText('e', a.expression),
                     WideText('f', a.file), a.line);
}

}  // namespace orv::testing

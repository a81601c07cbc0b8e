#pragma once

// The name identifiers the game computes once before main: each of these
// initialisers hashes one name of the image (with the name seed) into its
// own 32-bit global. Until its initialiser has run a global holds its
// load-time value. No destructor is registered for any of them.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

struct NameHashConstant {
  u32 initialiser;  // guest address
  u32 name;         // the name's text, or the pointer word naming it
  u32 length;       // kCountedName: the bytes up to the first zero are hashed
  u32 global;
};
inline constexpr u32 kCountedName = 0xFFFFFFFF;

// In guest address order of their initialisers.
inline constexpr std::array<NameHashConstant, 55> kNameHashConstants{{
    {0x824DE9E0, 0x820E46A0, 7, 0x8307E060},
    {0x824E03D0, 0x820E46A0, 7, 0x8315D8AC},
    {0x824E0410, 0x820F0758, 18, 0x8315D8B0},
    {0x824E0450, 0x820F0834, 14, 0x8315D8C0},
    {0x824E0490, 0x820F0824, 14, 0x8315D8B8},
    {0x824E04D0, 0x820F0804, 14, 0x8315D8BC},
    {0x824E0510, 0x820F07F4, 14, 0x8315D8B4},
    {0x824E0550, 0x820F0AF4, 13, 0x8315D8C4},
    {0x824E0590, 0x820F0B0C, 18, 0x8315D8C8},
    {0x824E05D0, 0x820E46A0, 7, 0x8315D8CC},
    {0x824E0610, 0x820E46A0, 7, 0x8315D8D0},
    {0x824E0650, 0x820E46A0, 7, 0x8315D8D4},
    {0x824E0690, 0x820F0B88, 13, 0x8315D8D8},
    {0x824E06D0, 0x820F0B70, 20, 0x8315D8DC},
    {0x824E0710, 0x820F0BB0, 18, 0x8315D8E0},
    {0x824E0750, 0x820F0BE8, 14, 0x8315D8E4},
    {0x824E0790, 0x820F0C0C, 16, 0x8315D8E8},
    {0x824E07D0, 0x820F2B50, 11, 0x8315D8EC},
    {0x824E0810, 0x820F2B5C, 10, 0x8315D8F0},
    {0x824E0850, 0x820F2B84, 18, 0x8315D8F4},
    {0x824E0890, 0x820E46A0, 7, 0x8315D9C4},
    {0x824E0E50, 0x820F2CA0, 17, 0x8315DADC},
    {0x824E0E90, 0x820F2CB4, 15, 0x8315DAE0},
    {0x824E0ED0, 0x820F2D98, 17, 0x8315DB1C},
    {0x824E0F10, 0x820F2DAC, 12, 0x8315DAE4},
    {0x824E0F50, 0x820F2DBC, 10, 0x8315DB04},
    {0x824E0F90, 0x820F2DC8, 13, 0x8315DB2C},
    {0x824E0FD0, 0x820F2DD8, 14, 0x8315DB24},
    {0x824E1010, 0x820F2DE8, 20, 0x8315DB14},
    {0x824E1050, 0x820F2E00, 21, 0x8315DB20},
    {0x824E1090, 0x820F2E18, 15, 0x8315DB18},
    {0x824E10D0, 0x820F2E28, 14, 0x8315DAEC},
    {0x824E1110, 0x820F2E38, 11, 0x8315DB10},
    {0x824E1150, 0x820F2E44, 13, 0x8315DB38},
    {0x824E1190, 0x820F2E54, 12, 0x8315DAF4},
    {0x824E11D0, 0x820F2E64, 14, 0x8315DB00},
    {0x824E1210, 0x820F2E74, 16, 0x8315DAF8},
    {0x824E1250, 0x820F2E88, 16, 0x8315DB28},
    {0x824E1290, 0x820F2E9C, 14, 0x8315DAF0},
    {0x824E12D0, 0x820F2EAC, 16, 0x8315DB08},
    {0x824E1310, 0x820F2EC0, 11, 0x8315DB0C},
    {0x824E1350, 0x820F2ECC, 10, 0x8315DAE8},
    {0x824E1390, 0x820F2ED8, 7, 0x8315DB34},
    {0x824E13D0, 0x820F2EE0, 9, 0x8315DB30},
    {0x824E1410, 0x820F2EEC, 11, 0x8315DAFC},
    {0x824E1450, 0x820F2F14, 13, 0x8315DB3C},
    {0x824E1490, 0x820F2FDC, 20, 0x8315DB40},
    {0x824E14D0, 0x820F3048, 11, 0x8315DB44},
    {0x824E1510, 0x820F3084, 15, 0x8315DB48},
    {0x824E1550, 0x82526B7C, kCountedName, 0x8315DB58},
    {0x824E15A8, 0x82526B80, kCountedName, 0x8315DB54},
    {0x824E1608, 0x82526B84, kCountedName, 0x8315DB4C},
    {0x824E1668, 0x82526B88, kCountedName, 0x8315DB50},
    {0x824E16C8, 0x820F3454, 9, 0x8315DB60},
    {0x824E1708, 0x820F3444, 15, 0x8315DB5C},
}};

// The image's four string pointers that the counted names go through.
inline constexpr u32 kNamePointerTable = 0x82526B7C;

// The identifier globals the sound registry's typed look-ups accept.
inline constexpr u32 kSingleObjectTypeId = 0x8315D8C4;
inline constexpr u32 kObjectGroupTypeId = 0x8315D8C8;

// Runs one constant's initialiser body.
void InitNameHashConstant(const NameHashConstant& constant);

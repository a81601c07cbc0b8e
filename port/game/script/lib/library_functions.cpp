/*
 * Runs small library routines on the host for the image. Numbers in text and single-precision
 * maths go through the C library in double precision, with the result rounded once to single.
 * GUEST_FUNCTION ties each of these and the marker search to its entry address. The callbacks are
 * reached another way, through two tables of entries whose addresses CallbackSetA and CallbackSetB
 * hand out.
 */
#include "port/game/script/lib/library_functions.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/text/guest_text.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Texts are read up to their terminator; a copy keeps the host routines
// away from guest bytes past it.
std::string HostText(u32 text) { return std::string(Translate<const char>(text)); }

const GuestText g_marker("::");

f32 Single(f64 value) { return static_cast<f32>(value); }

}  // namespace

s32 IntFromText(u32 text) { return std::atoi(HostText(text).c_str()); }
f32 FloatFromText(u32 text) { return Single(std::atof(HostText(text).c_str())); }
f32 ArcCosineF(f32 x) { return Single(std::acos(static_cast<f64>(x))); }
f32 CosineF(f32 x) { return Single(std::cos(static_cast<f64>(x))); }
f32 SineF(f32 x) { return Single(std::sin(static_cast<f64>(x))); }
// Works on the bits, so a NaN keeps its payload and loses its sign: 0xFFC00001 becomes 0x7FC00001.
f32 AbsF(f32 x) { return std::bit_cast<f32>(std::bit_cast<u32>(x) & 0x7FFFFFFFu); }
f32 SqrtF(f32 x) { return Single(std::sqrt(static_cast<f64>(x))); }
f32 Log10F(f32 x) { return Single(std::log10(static_cast<f64>(x))); }
// The root is rounded to single before the division, which is then done in single too; dividing in
// double could change the last bit. An x of 0 gives infinity.
f32 ReciprocalSqrtF(f32 x) { return kReciprocalSqrtNumerator / Single(std::sqrt(static_cast<f64>(x))); }

u32 MarkerTextAddress() { return g_marker.address(); }

u32 FindMarkerText(u32 text) {
  const char* host = Translate<const char>(text);
  const char* found = std::strstr(host, Translate<const char>(MarkerTextAddress()));
  // The host offset is added to the guest address, so the caller gets a guest address back. For
  // "name::part" the marker is 4 characters in and the answer is text + 4.
  return found == nullptr ? 0 : text + static_cast<u32>(found - host);
}

GUEST_FUNCTION(orv::addr::kIntFromTextEntry, IntFromText);
GUEST_FUNCTION(orv::addr::kFloatFromTextEntry, FloatFromText);
GUEST_FUNCTION(orv::addr::kArcCosineFEntry, ArcCosineF);
GUEST_FUNCTION(orv::addr::kCosineFEntry, CosineF);
GUEST_FUNCTION(orv::addr::kSineFEntry, SineF);
GUEST_FUNCTION(orv::addr::kAbsFEntry, AbsF);
GUEST_FUNCTION(orv::addr::kSqrtFEntry, SqrtF);
GUEST_FUNCTION(orv::addr::kLog10FEntry, Log10F);
GUEST_FUNCTION(orv::addr::kReciprocalSqrtFEntry, ReciprocalSqrtF);
GUEST_FUNCTION(orv::addr::kFindMarkerTextEntry, FindMarkerText);

u32 CopyWordCallback(u32 /*first*/, u32 source, u32 destination) {
  Store<u32>(destination, Load<u32>(source));
  return 1;
}
u32 AnswerOneCallback() { return 1; }
u32 AnswerZeroCallback() { return 0; }
void IncrementWordCallback(u32 /*first*/, u32 /*second*/, u32 word) { Store<u32>(word, Load<u32>(word) + 1); }

namespace {

// The order is the interface: callers pick a callback by its position, 4 bytes an entry, so the
// increment sits at offset 16.
const GuestClassTable<kCallbackSetASize> g_set_a(
    "Callback set A", {GUEST_CLASS_ENTRY(CopyWordCallback), GUEST_CLASS_ENTRY(AnswerOneCallback),
                       GUEST_CLASS_ENTRY(AnswerZeroCallback), GUEST_CLASS_ENTRY(AnswerOneCallback),
                       GUEST_CLASS_ENTRY(IncrementWordCallback), GUEST_CLASS_ENTRY(AnswerZeroCallback)});
const GuestClassTable<kCallbackSetBSize> g_set_b("Callback set B", {GUEST_CLASS_ENTRY(CopyWordCallback),
                                                                    GUEST_CLASS_ENTRY(AnswerOneCallback),
                                                                    GUEST_CLASS_ENTRY(AnswerZeroCallback),
                                                                    GUEST_CLASS_ENTRY(AnswerOneCallback)});

}  // namespace

u32 CallbackSetA() { return g_set_a.address(); }
u32 CallbackSetB() { return g_set_b.address(); }

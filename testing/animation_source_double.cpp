/*
 * Puts host functions behind dispatch tables in guest memory, so guest code can call the doubles
 * like its own objects. A constructor builds the table and object, then enters the double in a map
 * under its guest address. When a slot is called, its function takes the object address from r3,
 * finds the double through that map, and records the arguments. The sampling slots also write
 * fixed records into guest memory, which tests can compute again with the static record functions.
 */
#include "testing/animation_source_double.h"

#include <unordered_map>

#include "kit/core/guest_memory.h"
#include "kit/core/ppc_context.h"

namespace orv::testing {

namespace {

using tol::s32;
using tol::u32;
using tol::memory::Load;
using tol::memory::Store;

// The map holds plain pointers and owns nothing; an entry is valid from the double's constructor
// to its destructor.
std::unordered_map<u32, AnimationSourceDouble*>& Sources() {
  static std::unordered_map<u32, AnimationSourceDouble*> sources;
  return sources;
}
std::unordered_map<u32, AnimPlayerListenerDouble*>& Listeners() {
  static std::unordered_map<u32, AnimPlayerListenerDouble*> listeners;
  return listeners;
}

// Floating-point registers hold doubles, so the argument is narrowed to the float that the call
// records keep.
float Single(const tol::PPCContext& context, u32 i) { return static_cast<float>(context.f[i].f64); }

void SampleAll(tol::PPCContext& context, tol::u8*) {
  const u32 self = context.r[3].u32;
  AnimationSourceDouble* source = AnimationSourceDouble::Find(self);
  const AnimationSourceDouble::SampleAllCall call{context.r[4].u32,  context.r[5].u32, context.r[6].u32,
                                                  context.r[7].u32,  context.r[8].u32, context.r[9].u32,
                                                  Single(context, 1)};
  if (source != nullptr) {
    source->RecordSampleAll(call);
  }
  // The count comes from the guest object at +8, not from the host double. A zero address skips
  // the loop; otherwise record k starts 48 * k bytes in, so record 2 is at +96.
  for (u32 k = 0; call.nodeRecords != 0 && k < Load<u32>(self + 8); ++k) {
    const auto words = AnimationSourceDouble::NodeRecord(k);
    for (u32 i = 0; i < 12; ++i) Store<float>(call.nodeRecords + 48 * k + 4 * i, words[i]);
  }
  // Same scheme with the count at +12 and five floats, 20 bytes, per record.
  for (u32 k = 0; call.transform2dRecords != 0 && k < Load<u32>(self + 12); ++k) {
    const auto words = AnimationSourceDouble::Transform2dRecord(k);
    for (u32 i = 0; i < 5; ++i) Store<float>(call.transform2dRecords + 20 * k + 4 * i, words[i]);
  }
}

void GetLength(tol::PPCContext& context, tol::u8*) {
  const AnimationSourceDouble* source = AnimationSourceDouble::Find(context.r[3].u32);
  // The result replaces the object address in r3. Writing s64 sign-extends a negative length over
  // the full register; an unknown address gives 0.
  context.r[3].s64 = source != nullptr ? source->length() : 0;
}

void SampleNode(tol::PPCContext& context, tol::u8*) {
  AnimationSourceDouble* source = AnimationSourceDouble::Find(context.r[3].u32);
  const AnimationSourceDouble::SampleNodeCall call{context.r[4].u32, context.r[5].u32, context.r[6].u32,
                                                   Single(context, 1)};
  if (source != nullptr) {
    source->RecordSampleNode(call);
  }
  // The record is written even if no double was found; only the recording depends on the lookup.
  const auto words = AnimationSourceDouble::SampledNodeRecord(call.node);
  for (u32 i = 0; i < 12; ++i) Store<float>(call.record + 4 * i, words[i]);
}

void OnAdvance(tol::PPCContext& context, tol::u8*) {
  if (AnimPlayerListenerDouble* listener = AnimPlayerListenerDouble::Find(context.r[3].u32); listener != nullptr) {
    // The braces follow the field order of Advance: animation from r4, then previous, position and
    // length from f1 to f3.
    listener->Record({context.r[4].u32, Single(context, 1), Single(context, 2), Single(context, 3)});
  }
}

void Nothing(tol::PPCContext&, tol::u8*) {}

}  // namespace

AnimationSourceDouble::AnimationSourceDouble(ImageBuilder& image, s32 length, u32 node_tracks, u32 tracks_2d)
    : length_(length) {
  // The order of entries fixes the slot offsets, four bytes each, so Nothing must stay first to
  // keep SampleAll at +4.
  const u32 table = image.DispatchTable({ImageBuilder::Bind(&Nothing, "animation source nothing"),
                                         ImageBuilder::Bind(&SampleAll, "AnimationSource::SampleAll"),
                                         ImageBuilder::Bind(&GetLength, "AnimationSource::GetLength"),
                                         ImageBuilder::Bind(&SampleNode, "AnimationSource::SampleNode")});
  // 16 bytes just hold the two track counts, the second of which ends at +16.
  address_ = image.Object(table, 16);
  Store<u32>(address_ + 8, node_tracks);
  Store<u32>(address_ + 12, tracks_2d);
  Sources()[address_] = this;
}

// Once erased, the address no longer resolves, so a late call finds null instead of a destroyed
// double.
AnimationSourceDouble::~AnimationSourceDouble() { Sources().erase(address_); }

AnimationSourceDouble* AnimationSourceDouble::Find(u32 address) {
  const auto it = Sources().find(address);
  return it != Sources().end() ? it->second : nullptr;
}

void AnimationSourceDouble::RecordSampleAll(const SampleAllCall& call) { sample_all_.push_back(call); }

// The values depend on k so that swapped or misplaced records show up: k = 2 gives a translation
// of (3, 4, -2, 7).
std::array<float, 12> AnimationSourceDouble::NodeRecord(u32 k) {
  const float f = static_cast<float>(k);
  return {f + 1, 2 * f, -f, 7, 0, 0, 0, 1, 1, 2, 3, 9};
}

std::array<float, 5> AnimationSourceDouble::Transform2dRecord(u32 k) {
  const float f = static_cast<float>(k);
  return {f, -f, 0, 1, 2};
}

// The 100 keeps these apart from the first records of SampleAll: node 5 gives 105 as its first
// value.
std::array<float, 12> AnimationSourceDouble::SampledNodeRecord(u32 n) {
  return {100.0f + static_cast<float>(n), 1, 2, 0, 0, 0, 0, 1, 2, 2, 2, 0};
}

AnimPlayerListenerDouble::AnimPlayerListenerDouble(ImageBuilder& image) {
  const u32 table = image.DispatchTable({ImageBuilder::Bind(&Nothing, "listener nothing"),
                                         ImageBuilder::Bind(&OnAdvance, "AnimPlayerListener::OnAdvance")});
  address_ = image.Object(table, 16);
  // Registered last, when the address is known; OnAdvance finds the listener through this entry.
  Listeners()[address_] = this;
}

AnimPlayerListenerDouble::~AnimPlayerListenerDouble() { Listeners().erase(address_); }

AnimPlayerListenerDouble* AnimPlayerListenerDouble::Find(u32 address) {
  const auto it = Listeners().find(address);
  return it != Listeners().end() ? it->second : nullptr;
}

}  // namespace orv::testing

#pragma once

// Stand-ins for the animation data (a render resource's animation
// controller) and the listener an animation player calls. The source is
// an object in guest memory whose class table's
// SampleAll (+4), GetLength (+8) and SampleNode (+12) slots are host
// functions: they write known records and keep their arguments. The
// listener's OnAdvance (+4) keeps its arguments. The objects are made by
// the image builder and answer for as long as the doubles live.

#include <array>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class AnimationSourceDouble {
 public:
  struct SampleAllCall {
    tol::u32 nodeRecords;         // r4: 0 when the source has no node tracks
    tol::u32 transform2dRecords;  // r5: 0 when it has no 2-D tracks
    tol::u32 passA;               // r6, r7: the owner's pass-through words
    tol::u32 passB;
    tol::u32 definition;
    tol::u32 owner;
    float time;
  };
  struct SampleNodeCall {
    tol::u32 record;
    tol::u32 definition;
    tol::u32 node;  // as passed: an 8-bit value
    float position;
  };

  // A source of `length` frames with the given track counts (the words at
  // +8 and +12).
  AnimationSourceDouble(ImageBuilder& image, tol::s32 length, tol::u32 node_tracks, tol::u32 tracks_2d);
  ~AnimationSourceDouble();
  AnimationSourceDouble(const AnimationSourceDouble&) = delete;
  AnimationSourceDouble& operator=(const AnimationSourceDouble&) = delete;

  tol::u32 address() const { return address_; }
  void SetLength(tol::s32 length) { length_ = length; }

  const std::vector<SampleAllCall>& sampleAllCalls() const { return sample_all_; }
  const std::vector<SampleNodeCall>& sampleNodeCalls() const { return sample_node_; }

  // What SampleAll writes as node record k: translation (k + 1, 2k, -k,
  // 7), the identity rotation, scale (1, 2, 3, 9); and as 2-D record k:
  // offsets (k, -k), angle 0, scale (1, 2).
  static std::array<float, 12> NodeRecord(tol::u32 k);
  static std::array<float, 5> Transform2dRecord(tol::u32 k);
  // What SampleNode writes for node n: translation (100 + n, 1, 2, 0), the
  // identity rotation, scale (2, 2, 2, 0).
  static std::array<float, 12> SampledNodeRecord(tol::u32 n);

  // Used by the slots' entries.
  static AnimationSourceDouble* Find(tol::u32 address);
  void RecordSampleAll(const SampleAllCall& call);
  void RecordSampleNode(const SampleNodeCall& call) { sample_node_.push_back(call); }
  tol::s32 length() const { return length_; }

 private:
  tol::u32 address_ = 0;
  tol::s32 length_ = 0;
  std::vector<SampleAllCall> sample_all_;
  std::vector<SampleNodeCall> sample_node_;
};

class AnimPlayerListenerDouble {
 public:
  struct Advance {
    tol::u32 animation;
    float previous;
    float position;
    float length;
  };

  explicit AnimPlayerListenerDouble(ImageBuilder& image);
  ~AnimPlayerListenerDouble();
  AnimPlayerListenerDouble(const AnimPlayerListenerDouble&) = delete;
  AnimPlayerListenerDouble& operator=(const AnimPlayerListenerDouble&) = delete;

  tol::u32 address() const { return address_; }
  const std::vector<Advance>& advances() const { return advances_; }

  static AnimPlayerListenerDouble* Find(tol::u32 address);
  void Record(const Advance& advance) { advances_.push_back(advance); }

 private:
  tol::u32 address_ = 0;
  std::vector<Advance> advances_;
};

}  // namespace orv::testing

#include "port/game/anim/controllers/anim_controller.h"

#include <array>
#include <cassert>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/track_encoding.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<std::array<be<u32>, 1>> g_base_table("AnimController class table",
                                                 std::array<be<u32>, 1>{orv::addr::kAnimControllerDestruct});

// Where a block of the game allocator starts; a controller inside a loaded
// resource is not such a place.
[[maybe_unused]] bool StartsAllocatedBlock(u32 object) {
  GlobalAllocatorA& allocator = AllocatorA();
  return allocator.heap.IsLiveBlock(object) || allocator.pools.Owns(object) != 0;
}

}  // namespace

tol::LogCategoryId GetAnimLogCategory() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("anim");
  return id;
}

u32 AnimControllerBaseTable() { return g_base_table.address(); }

void LogRefusedController(u32 controller, u32 blockStart, u32 blockEnd, const std::string& why) {
  TOL_LOG_WARN(GetAnimLogCategory(), "Animation controller at offset {:#x} of block {:#x}..{:#x} refused: {}",
               controller - blockStart, blockStart, blockEnd, why);
}

void AnimController::DestructBody() {
  AdvanceAnimControllerGeneration();
  typeCode = AnimControllerBaseTable();
}

// The base class table's one slot, and slot 0 of every derived class table.
u32 AnimController::Destruct(u32 flags) {
  DestructBody();
  if ((flags & 1) != 0) {
    // Controllers of a loaded resource live inside its block and are never
    // freed one by one; freeing one would hand the allocator an interior
    // pointer.
    assert(StartsAllocatedBlock(address()) && "controller freed from inside another block");
    FreeMemory(address());
  }
  return address();
}
GUEST_FUNCTION(orv::addr::kAnimControllerDestruct, AnimController::Destruct);

namespace {

// The walk of ValidateTracks: both streams in the order the methods read
// them, each track checked against the block before anything of it is
// read.
class TrackWalk {
 public:
  TrackWalk(TrackLayout layout, u64 blockEnd, u64 key, u64 value)
      : layout_(layout), end_(blockEnd), key_(key), value_(value) {}

  // A track with `components` values per point, or a switch track (0):
  // false with the reason in `why`.
  bool Track(u32 components, std::string& why) {
    u64 header = 2 * layout_.keyWidth;
    if (key_ + header > end_) {
      why = fmt::format("key list at {:#x} crosses the block end", key_);
      return false;
    }
    u32 count = ReadKeyAt(key_ + layout_.keyWidth);
    if (count == 0) {
      why = fmt::format("key list at {:#x} has no keys", key_);
      return false;
    }
    u64 times = key_ + header;
    if (times + u64{count} * layout_.keyWidth > end_) {
      why = fmt::format("key list at {:#x} of {} keys crosses the block end", key_, count);
      return false;
    }
    u32 previous = 0;
    for (u32 i = 0; i < count; ++i) {
      u32 t = ReadKeyAt(times + u64{i} * layout_.keyWidth);
      if (t < previous) {
        why = fmt::format("key list at {:#x}: end time {} of key {} is below the {} before it", key_, t, i, previous);
        return false;
      }
      previous = t;
    }
    key_ = times + u64{count} * layout_.keyWidth;
    if (components == 0) {
      return true;
    }
    u64 size = layout_.RecordSize(components, count);
    if (value_ + size > end_) {
      why = fmt::format("value record at {:#x} of {} bytes crosses the block end", value_, size);
      return false;
    }
    value_ = (value_ + size + 3) & ~u64{3};
    return true;
  }

 private:
  u32 ReadKeyAt(u64 address) const {
    u32 a = static_cast<u32>(address);
    return layout_.keyWidth == 1 ? Load<u8>(a) : Load<u16>(a);
  }

  TrackLayout layout_;
  u64 end_;
  u64 key_;
  u64 value_;
};

}  // namespace

bool AnimController::ValidateTracks(u32 blockStart, u32 blockEnd) const {
  const u32 self = address();
  auto refuse = [&](const std::string& why) {
    LogRefusedController(self, blockStart, blockEnd, why);
    return false;
  };
  if (self < blockStart || u64{self} + sizeof(AnimController) > blockEnd) {
    return refuse("its header does not lie inside the block");
  }
  if (self % alignof(AnimController) != 0) {
    return refuse("its header is not 4-byte aligned");
  }
  CurveEncoding encoding;
  if (!CurveEncodingOfClassTable(typeCode, &encoding)) {
    return refuse(fmt::format("class table {:#x} is none of the curve controllers'", typeCode));
  }
  // The methods size the mask in signed 32-bit arithmetic; counts that
  // overflow it would give them another mask than the one checked here.
  const u64 channels = channelCount;
  const u64 auxChannels = auxChannelCount;
  const u64 scalarTracks = scalarTrackCount;
  const u64 maskBits = scalarTracks + 4 * (channels + auxChannels);
  if (maskBits + 31 > static_cast<u64>(std::numeric_limits<s32>::max())) {
    return refuse(
        fmt::format("counts {}, {} and {} need a mask of {} bits", channels, auxChannels, scalarTracks, maskBits));
  }
  const u64 maskWords = (maskBits + 31) / 32;
  const u64 keyStreamStart = u64{self} + sizeof(AnimController) + 4 * maskWords;
  if (keyStreamStart > blockEnd) {
    return refuse(fmt::format("its mask of {} words ends past the block end", maskWords));
  }
  const u32 values = valueData;
  if ((values & 3) != 0) {
    return refuse(fmt::format("value data at {:#x} is not 4-byte aligned", values));
  }
  if (values < blockStart || values > blockEnd) {
    return refuse(fmt::format("value data at {:#x} lies outside the block", values));
  }

  TrackWalk walk(LayoutOf(encoding), blockEnd, keyStreamStart, values);
  const u32 mask = trackMask();
  auto bit = [mask](u64 position) {
    return (Load<u32>(mask + static_cast<u32>(position / 32) * 4) >> (position % 32)) & 1;
  };
  std::string why;
  u64 position = 0;
  // Transform channels: bits 0 to 3; auxiliary channels: bits 0 to 2.
  constexpr u32 kChannelComponents[4] = {kVectorComponents, kRotationComponents, kVectorComponents, 0};
  constexpr u32 kAuxComponents[3] = {kPairComponents, kSingleComponent, kPairComponents};
  for (u64 c = 0; c < channels; ++c, position += 4) {
    for (u32 b = 0; b < 4; ++b) {
      if (bit(position + b) && !walk.Track(kChannelComponents[b], why)) {
        return refuse(fmt::format("channel {}: {}", c, why));
      }
    }
  }
  for (u64 a = 0; a < auxChannels; ++a, position += 4) {
    for (u32 b = 0; b < 3; ++b) {
      if (bit(position + b) && !walk.Track(kAuxComponents[b], why)) {
        return refuse(fmt::format("auxiliary channel {}: {}", a, why));
      }
    }
  }
  for (u64 j = 0; j < scalarTracks; ++j, ++position) {
    if (bit(position) && !walk.Track(kSingleComponent, why)) {
      return refuse(fmt::format("scalar track {}: {}", j, why));
    }
  }
  return true;
}

namespace {

// The most channels a generic getter evaluates: an 8-bit index names no
// more, and 256 poses are 12 KiB of guest stack.
constexpr u32 kGenericGetterChannels = 256;

// The whole pose through slot 1 into a stack buffer, and record `channel`
// of it copied to `out`: `size` bytes from `offset`.
void CopyFromWholePose(const AnimController& controller, u32 out, const AnimDefaults* pose, u32 channel, f32 time,
                       u32 offset, u32 size) {
  const u32 n = controller.channelCount;
  const u32 c = channel & 0xFF;
  if (n > kGenericGetterChannels || c >= n || pose == nullptr) {
    return;
  }
  GuestStackFrame frame(n * sizeof(ChannelPose) + 16);
  const u32 buffer = (frame.address() + 15) & ~15u;
  GuestVirtualCall<void>(controller.address(), anim_slot::kEvaluateAll, buffer, 0u, 0u, 0u,
                         tol::memory::HostToGuest(pose), time, 0u, 0u);
  tol::memory::Copy(out, buffer + c * static_cast<u32>(sizeof(ChannelPose)) + offset, size);
}

}  // namespace

void AnimController::GetChannelTranslation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time) {
  CopyFromWholePose(*this, tol::memory::HostToGuest(out), pose, channel, time, offsetof(ChannelPose, firstVector), 16);
}

void AnimController::GetChannelRotation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time) {
  CopyFromWholePose(*this, tol::memory::HostToGuest(out), pose, channel, time, offsetof(ChannelPose, rotation), 16);
}

void AnimController::GetChannelTransform(ChannelPose* out, const AnimDefaults* pose, u32 channel, f32 time) {
  CopyFromWholePose(*this, tol::memory::HostToGuest(out), pose, channel, time, 0, sizeof(ChannelPose));
}

GUEST_FUNCTION(orv::addr::kAnimControllerGetChannelTranslation, AnimController::GetChannelTranslation);
GUEST_FUNCTION(orv::addr::kAnimControllerGetChannelRotation, AnimController::GetChannelRotation);
GUEST_FUNCTION(orv::addr::kAnimControllerGetChannelTransform, AnimController::GetChannelTransform);

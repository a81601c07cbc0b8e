/*
 * Answers the game's avatar calls from data held in this process. Asset calls share one locked
 * state, an optional asset set and a switch that makes starts fail; the game asks for the sizes
 * first, allocates, and then has the set copied into its buffers with the pointer words turned
 * into guest addresses. Manifests come from the signed-in profiles, and random metadata from a
 * small generator whose state carries over between calls. Only initialization is passed on to the
 * system library.
 */
#include "platform/online/platform_avatar.h"

#include <cstring>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_profiles.h"
#include "platform/online/platform_requests.h"

namespace {

// A small generator of its own, so that the made-up avatar does not draw
// on the game's random numbers.
tol::u32 g_metadata_seed = 0x2545F491;

// `lock` guards both other fields. An empty `set` is a valid state and stands for an avatar
// without components, not for an error.
struct AssetState {
  std::mutex lock;
  std::optional<AvatarAssetSet> set;
  bool failStarts = false;
};

AssetState& Assets() {
  static AssetState state;
  return state;
}

void ResetAssets() {
  AssetState& a = Assets();
  std::lock_guard guard(a.lock);
  a.set.reset();
  a.failStarts = false;
}
const tol::StateResetRegistrar kResetAssets("avatar assets", &ResetAssets);

// A header with no skeleton and no components.
constexpr tol::u32 kEmptyResultSize = 20;
constexpr tol::u32 kEmptyGpuSize = 16;

}  // namespace

void PlatformSetAvatarAssets(std::optional<AvatarAssetSet> set) {
  AssetState& a = Assets();
  std::lock_guard guard(a.lock);
  a.set = std::move(set);
}

void PlatformFailAvatarAssetStarts(bool fail) {
  AssetState& a = Assets();
  std::lock_guard guard(a.lock);
  a.failStarts = fail;
}

tol::u32 AvatarGetAssetsResultSize(tol::u32, tol::u32 result_size, tol::u32 gpu_size) {
  AssetState& a = Assets();
  std::lock_guard guard(a.lock);
  const tol::u32 r = a.set ? static_cast<tol::u32>(a.set->result.size()) : kEmptyResultSize;
  // A nonzero reported size wins over the real one. With 64 bytes of GPU data and a reported size
  // of 0 the answer is 64; with a reported size of 4096 it is 4096, though AvatarGetAssets still
  // copies 64.
  const tol::u32 g = !a.set                        ? kEmptyGpuSize
                     : a.set->reportedGpuSize != 0 ? a.set->reportedGpuSize
                                                   : static_cast<tol::u32>(a.set->gpu.size());
  if (result_size != 0) {
    tol::memory::Store<tol::u32>(result_size, r);
  }
  if (gpu_size != 0) {
    tol::memory::Store<tol::u32>(gpu_size, g);
  }
  return 0;
}

tol::u32 AvatarGetAssets(tol::u32, tol::u32, tol::u32, tol::u32 result_size, tol::u32 result, tol::u32 gpu_size,
                         tol::u32 gpu, tol::u32 overlapped) {
  AssetState& a = Assets();
  std::unique_lock guard(a.lock);
  // The failure switch is looked at before the arguments, so while it is set even a call without
  // buffers answers 1627. The lock is released before the request layer is called, here and on the
  // other paths.
  if (a.failStarts) {
    guard.unlock();
    if (overlapped != 0) {
      PlatformFailRequestStart(overlapped, kOnlineCouldNotStart);
    }
    return kOnlineCouldNotStart;
  }
  if (result == 0 || gpu == 0) {
    guard.unlock();
    return overlapped != 0 ? PlatformFailRequestStart(overlapped, kOnlineBadArguments) : kOnlineBadArguments;
  }
  AvatarAssetSet set = a.set.value_or(
      AvatarAssetSet{std::vector<tol::u8>(kEmptyResultSize, 0), std::vector<tol::u8>(kEmptyGpuSize, 0), {}});
  guard.unlock();
  RequestOutcome outcome = RequestOutcome::Success();
  // Both sizes are checked before either copy, so a buffer that is large enough also stays
  // untouched when the other one is too small.
  if (set.result.size() > result_size || set.gpu.size() > gpu_size) {
    outcome = RequestOutcome::Error(kOnlineBufferTooSmall);
  } else {
    std::memcpy(tol::memory::Translate<tol::u8>(result), set.result.data(), set.result.size());
    std::memcpy(tol::memory::Translate<tol::u8>(gpu), set.gpu.data(), set.gpu.size());
    for (const AvatarAssetSet::Pointer& p : set.pointers) {
      const tol::u32 size = static_cast<tol::u32>(p.inGpu ? set.gpu.size() : set.result.size());
      // Skips a pointer word that does not lie wholly inside its buffer. In 20 bytes, offset 16
      // passes and 17 leaves only 3 bytes. The first test must come first: for offset 21 the
      // unsigned subtraction would wrap to a huge number and pass the second.
      if (p.at > size || size - p.at < 4) {
        continue;
      }
      const tol::u32 word = (p.inGpu ? gpu : result) + p.at;
      // Runs after the copies, because it adds the base to the offset now lying in guest memory.
      // An offset of 0x40 into GPU data at 0xA0001000 becomes 0xA0001040. Listing a word twice
      // would add the base twice.
      tol::memory::Store<tol::u32>(word, tol::memory::Load<tol::u32>(word) + (p.toGpu ? gpu : result));
    }
  }
  if (overlapped == 0) {
    return outcome.kind == RequestOutcome::Kind::kSuccess ? 0 : outcome.code;
  }
  // The buffers are already filled at this point, so the request carries only the outcome and no
  // data of its own.
  return PlatformStartRequest(RequestStart{"avatar.assets", overlapped, 0, 0, 0, std::move(outcome)});
}

tol::u32 PlatformAvatarInitialize(tol::u32 coordinate_system, tol::u32 flags, tol::u32 joint_set, tol::u32 reserved,
                                  tol::u32 reserved2) {
  return tol::kernel::XamAvatarInitialize(coordinate_system, flags, joint_set, reserved, reserved2);
}

tol::u32 AvatarGetLocalUserManifest(tol::u32 user_index, tol::u32 buffer) {
  if (buffer == 0) {
    return kAvatarNoManifest;
  }
  for (const UserProfile& p : PlatformProfiles()) {
    // The sign test comes before the cast because a pad of -1 would turn into 0xFFFFFFFF and match
    // a user index of that value. A profile whose avatar is not exactly the expected size is
    // passed over, and the search goes on.
    if (p.pad >= 0 && static_cast<tol::u32>(p.pad) == user_index && p.avatar.size() == kProfileAvatarBytes) {
      // The description; the rest of the platform's buffer is cleared.
      std::memset(tol::memory::Translate<tol::u8>(buffer), 0, kAvatarMetadataSize);
      std::memcpy(tol::memory::Translate<tol::u8>(buffer), p.avatar.data(), p.avatar.size());
      return 0;
    }
  }
  return kAvatarNoManifest;
}

tol::u32 AvatarGetRandomMetadata(tol::u32 body_type, tol::u32 flags, tol::u32 buffer, tol::u32 overlapped) {
  // Body type and flags are mixed into the seed: type 1 with flags 2 flips the bits 0x102. Each of
  // the 260 words (1040 / 4) is the generator's next state, and the last becomes the seed of the
  // next call.
  tol::u32 x = g_metadata_seed ^ (body_type << 8) ^ flags;
  for (tol::u32 i = 0; i < kAvatarMetadataSize; i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    tol::memory::Store<tol::u32>(buffer + i, x);
  }
  g_metadata_seed = x;
  // The metadata is complete by now, so the record is marked as succeeded directly, without going
  // through the request layer.
  if (overlapped != 0) {
    auto* request = tol::memory::Translate<tol::kernel::XOVERLAPPED>(overlapped);
    request->internal_low = 0;
    request->extended_error = 0;
  }
  return 0;
}

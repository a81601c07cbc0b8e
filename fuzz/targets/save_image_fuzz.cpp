// The options save image as a storage read delivers it: the input is the
// bytes read into a fresh image buffer, its size the count the read
// reports. Applying it changes the options only when the image's checks
// pass, and then to exactly the image's data; anything else leaves every
// byte of the options as it was.

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/signin/options_save_buffer.h"
#include "port/game/core/signin/sign_in_monitor.h"
#include "port/game/core/util/options_record.h"
#include "port/game/core/util/state_block.h"
#include "port/game/system/statics/static_initialisers.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

constexpr u32 kApplyLoadedSaveImage = 0x8243C9D0;

void SetUp() {
  InitGlobalAllocators();
  RunStaticInitialisers();
  StateBlock::Construct(kStateBlockAddress);
  GetOptionBlock();
}

std::vector<u8> OptionsBytes() {
  return std::vector<u8>(Translate<u8>(kOptionsAddress), Translate<u8>(kOptionsAddress) + sizeof(Options));
}

// The applied options hold the image's data, except the kept identifier
// slots that restoring the recorded identifiers fills; past the stored
// part they are as they were.
bool AppliedAsItIs(const std::vector<u8>& after, const std::vector<u8>& before, const u8* data) {
  constexpr size_t kSlots = offsetof(Options, objectIdSlots);
  constexpr size_t kAfterSlots = offsetof(Options, featureBits);
  return std::memcmp(after.data(), data, kSlots) == 0 &&
         std::memcmp(after.data() + kAfterSlots, data + kAfterSlots, Options::kStoredSize - kAfterSlots) == 0 &&
         std::equal(after.begin() + Options::kStoredSize, after.end(), before.begin() + Options::kStoredSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  StateBlock& monitor = GetStateBlock();
  if (monitor.saveBuffer == 0) {
    return 0;
  }
  auto& image = *Translate<OptionsSaveBuffer>(monitor.saveBuffer);
  image.dataSize = kOptionsSaveDataSize;
  image.source = kOptionsAddress;
  SignInMonitor::AllocateSaveBuffer();
  if (image.allocation == 0) {
    return 0;
  }
  const u32 reported = static_cast<u32>(std::min<size_t>(size, 0xFFFFFFFFu));
  tol::memory::Write(image.image, data, std::min<u32>(reported, image.storedSize));
  monitor.words[1] = reported;
  const bool valid = SignInMonitor::VerifySaveImage(kStateBlockAddress, reported) == state_message::kSaveRecordValid;
  const std::vector<u8> before = OptionsBytes();

  orv::testing::ImageBuilder scratch;
  orv::testing::NativeCallBuilder(scratch).Call(kApplyLoadedSaveImage, 0);

  const std::vector<u8> after = OptionsBytes();
  if (valid) {
    if (!AppliedAsItIs(after, before, Translate<u8>(image.data))) {
      orv::fuzz::Fail("a valid image was not applied as it is");
    }
  } else if (after != before) {
    orv::fuzz::Fail("a refused image changed the options");
  }
  SignInMonitor::FreeSaveBuffer();
  return 0;
}

// The executable image reader: an image file from the input, parsed and
// unpacked within the title's image limit. A file it accepts describes an
// image of the size its header gives, inside the limit; a file it refuses
// says why.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kit/system/xex_image.h"
#include "testing/guest_test.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<tol::u8> file(data, data + size);
  std::string error;
  std::optional<tol::system::XexImage> image = tol::system::ParseXex(file, error, orv::testing::kTitleImageSize);
  if (image.has_value()) {
    if (image->image.size() != image->image_size || image->image_size > orv::testing::kTitleImageSize) {
      orv::fuzz::Fail("an accepted image does not have the size its header gives, inside the limit");
    }
  } else if (error.empty()) {
    orv::fuzz::Fail("a refused image file says nothing about why");
  }
  return 0;
}

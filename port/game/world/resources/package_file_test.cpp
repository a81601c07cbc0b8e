// The package-file look-up by a formatted name.
#include "port/game/world/resources/package_file.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Supplies guest memory for the look-up's texts and output words; no file layer is created, so the
// search cannot succeed.
class PackageFileTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(PackageFileTest, APackageFileIsNotFoundWithoutAFileLayerAndTheOutputsLandWhereTheCallerKeepsThem) {
  // The caller's asynchronous file record: the found byte at +4, the
  // handle word at +8.
  u32 record = image_.Reserve(16);
  // The 0xEE pattern shows which bytes get written: the one at +5 must survive the store of the
  // found byte at +4.
  tol::memory::Fill(record, 0xEE, 16);
  // Distinct non-zero start values tell a cleared word from an untouched one.
  u32 size = image_.Words({0x1234});
  u32 offset = image_.Words({0x5678});
  u32 path = image_.Reserve(kPackagePathBufferSize + 1);
  LocatePackageFile(image_.Text("scene.pak"), Translate<be<u32>>(size), Translate<be<u32>>(offset), path,
                    Translate<be<u32>>(record + 8), Translate<u8>(record + 4));
  EXPECT_STREQ(Translate<char>(path), "game:\\scene.pak");
  EXPECT_EQ(Load<u8>(record + 4), 0u) << "not found";
  EXPECT_EQ(Load<u8>(record + 5), 0xEEu) << "a byte store only";
  EXPECT_EQ(Load<u32>(record + 8), 0u) << "no handle";
  EXPECT_EQ(Load<u32>(offset), 0u);
  EXPECT_EQ(Load<u32>(size), 0x1234u) << "the size is left as it was";
}

}  // namespace

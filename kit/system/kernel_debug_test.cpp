/*
 * Looks the stop up by library and ordinal as a guest import would, then calls it through its
 * guest entry in a child process.
 */
#include "kit/system/kernel_debug.h"

#include <gtest/gtest.h>

#include "kit/system/exports.h"
#include "testing/guest_test.h"

namespace {

using namespace tol::kernel;

class KernelDebugTest : public orv::testing::GuestTest {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(KernelDebugTest, TheBugCheckIsAnExportThatEndsTheProcess) {
  RegisterKernelDebugExports();
  const ExportTable::Export* e = ExportTable::Get().Find(kKernelLibrary, kOrdinalKeBugCheck);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "KeBugCheck");
  // r3 carries the first guest argument, so 0x1E has to appear as 0x0000001E in the dying child's
  // stderr.
  context().r[3].u64 = 0x1E;
  EXPECT_DEATH(e->function(context(), tol::memory::Base()), "KeBugCheck\\(0x0000001E\\)");
}

}  // namespace

#include <gtest/gtest.h>

#include <utility>

#include "testing/lossy_relay.h"

namespace {

using orv::testing::BindHostSocket;
using orv::testing::CloseHostSocket;
using orv::testing::LoopbackNetworkClaim;

class LoopbackNetworkClaimTest : public ::testing::Test {
 protected:
  const tol::u16 port_ = static_cast<tol::u16>(tol::kernel::kNetTitlePort + orv::testing::LoopbackPortOffset());

  // Whether the address can be bound by anyone now.
  bool Bindable(tol::u32 address) const {
    const int s = BindHostSocket({address, port_});
    CloseHostSocket(s);
    return s >= 0;
  }
};

// Claims held at once never share a network, however alike they are, and
// while one is held no one else can take its network.
TEST_F(LoopbackNetworkClaimTest, ClaimsHeldAtOnceTakeNetworksOfTheirOwn) {
  LoopbackNetworkClaim first({2, 3}, port_);
  LoopbackNetworkClaim second({2, 3}, port_);
  ASSERT_NE(first.network(), 0u);
  ASSERT_NE(second.network(), 0u);
  EXPECT_NE(first.network(), second.network());
  for (const LoopbackNetworkClaim* claim : {&first, &second}) {
    const tol::u32 network = claim->network();
    EXPECT_EQ(network & 0xFF00FFFFu, 0x7F000000u) << std::hex << network;
    EXPECT_NE(network, 0x7F000000u) << "the host's default address stays out of it";
    EXPECT_FALSE(Bindable(network | LoopbackNetworkClaim::kClaimTag)) << std::hex << network;
  }
}

// A network where a tag's address is held by one that claims nothing is
// passed over; one where no tag can ever be bound leaves no claim behind.
TEST_F(LoopbackNetworkClaimTest, ANetworkWithATagTakenIsPassedOverAndLeftUnclaimed) {
  LoopbackNetworkClaim earlier({4}, port_);
  const tol::u32 network = earlier.network();
  ASSERT_NE(network, 0u);
  const int squatter = BindHostSocket({network | 5, port_});
  ASSERT_GE(squatter, 0);
  earlier.Release();
  EXPECT_EQ(earlier.network(), 0u);
  const LoopbackNetworkClaim later({5}, port_);
  EXPECT_NE(later.network(), 0u);
  EXPECT_NE(later.network(), network);
  CloseHostSocket(squatter);

  // Every network refuses these tags: each is let go again, so the next
  // claim still finds one.
  const LoopbackNetworkClaim refused({6, LoopbackNetworkClaim::kClaimTag}, port_);
  EXPECT_EQ(refused.network(), 0u);
  const LoopbackNetworkClaim after({6}, port_);
  EXPECT_NE(after.network(), 0u);
}

// A moved claim still holds its network; the one it came from holds none.
TEST_F(LoopbackNetworkClaimTest, AMovedClaimKeepsItsNetwork) {
  LoopbackNetworkClaim from({7}, port_);
  const tol::u32 network = from.network();
  ASSERT_NE(network, 0u);
  LoopbackNetworkClaim to;
  to = std::move(from);
  EXPECT_EQ(from.network(), 0u);
  EXPECT_EQ(to.network(), network);
  EXPECT_FALSE(Bindable(network | LoopbackNetworkClaim::kClaimTag));
  const LoopbackNetworkClaim constructed(std::move(to));
  EXPECT_EQ(constructed.network(), network);
  EXPECT_FALSE(Bindable(network | LoopbackNetworkClaim::kClaimTag));
}

}  // namespace

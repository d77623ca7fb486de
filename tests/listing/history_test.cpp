#include "listing/history.h"

#include <gtest/gtest.h>

namespace x86dasm {
namespace {

constexpr Place P(uint32_t offset, ListingView view = ListingView::Asm32) { return {offset, view}; }

TEST(HistoryTest, BackAndForwardAsInABrowser) {
  History h;
  Place to;
  EXPECT_FALSE(h.Back(P(0), to));
  EXPECT_FALSE(h.Forward(P(0), to));

  h.Jump(P(0), P(0x100));
  h.Jump(P(0x108), P(0x200, ListingView::Hex));  // scrolled from 0x100 to 0x108 before the jump
  EXPECT_TRUE(h.CanGoBack());
  EXPECT_FALSE(h.CanGoForward());
  ASSERT_TRUE(h.Back(P(0x210, ListingView::Hex), to));
  EXPECT_EQ(to, P(0x108));
  ASSERT_TRUE(h.Back(P(0x108), to));
  EXPECT_EQ(to, P(0));
  EXPECT_FALSE(h.Back(P(0), to));
  EXPECT_EQ(to, P(0));
  // Forward undoes Back, to where the listing was when Back was given.
  ASSERT_TRUE(h.Forward(P(0), to));
  EXPECT_EQ(to, P(0x108));
  ASSERT_TRUE(h.Forward(P(0x108), to));
  EXPECT_EQ(to, P(0x210, ListingView::Hex));
  EXPECT_FALSE(h.Forward(P(0x210, ListingView::Hex), to));

  // A new jump after going back drops the forward part.
  ASSERT_TRUE(h.Back(P(0x210, ListingView::Hex), to));
  h.Jump(P(0x108), P(0x300));
  EXPECT_FALSE(h.CanGoForward());
  ASSERT_EQ(h.Size(), 3u);
  EXPECT_EQ(h.At(2), P(0x300));
  ASSERT_TRUE(h.Back(P(0x300), to));
  EXPECT_EQ(to, P(0x108));

  // A jump to where the listing is changes nothing, not even the forward part.
  h.Jump(P(0x108), P(0x108));
  EXPECT_TRUE(h.CanGoForward());
  EXPECT_EQ(h.Size(), 3u);
  // The same offset in another view is another place.
  h.Jump(P(0x108), P(0x108, ListingView::Asm16));
  EXPECT_EQ(h.Size(), 3u);
  EXPECT_EQ(h.At(2), P(0x108, ListingView::Asm16));

  h.Clear();
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_EQ(h.Size(), 0u);
}

TEST(HistoryTest, TheOldestPlacesGoBeyondTheCapacity) {
  History h;
  const uint32_t jumps = History::kCapacity + 50;
  for (uint32_t i = 0; i < jumps; ++i) h.Jump(P(i), P(i + 1));
  EXPECT_GE(History::kCapacity, 100u);
  EXPECT_EQ(h.Size(), History::kCapacity);
  Place to;
  uint32_t backs = 0;
  for (Place here = P(jumps); h.Back(here, to); here = to) {
    ++backs;
    EXPECT_EQ(to, P(jumps - backs));
  }
  EXPECT_EQ(backs, History::kCapacity - 1);
}

}  // namespace
}  // namespace x86dasm

/*
 * Pins down the rules of a bounded queue between threads, and then those of the cancellation and
 * error types. Tests on one thread fix what happens when the queue is full, empty or closed. Tests
 * with a producer thread use a capacity far below the number of items, so both sides have to wait
 * for each other. Several calls are given an hour to wait, so a missed wake-up shows as a hanging
 * test.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/cancel.h"

namespace ozmir {
namespace {

// With room for one item, the second offer returns false at once and its 2 is discarded, so the 1
// is what remains.
TEST(Channel, OfferNeverWaitsAndDropsWhenFull) {
  Channel<int> ch(1);
  EXPECT_TRUE(ch.offer(1));
  EXPECT_FALSE(ch.offer(2));
  EXPECT_EQ(ch.take(), 1);
}

// Closing refuses new items but keeps those already queued. The empty result comes only after 1
// and 2 have been taken.
TEST(Channel, CloseDrainsThenEnds) {
  Channel<int> ch(4);
  ch.put(1);
  ch.put(2);
  ch.close();
  EXPECT_FALSE(ch.put(3));
  EXPECT_EQ(ch.take(), 1);
  EXPECT_EQ(ch.take(), 2);
  EXPECT_EQ(ch.take(), std::nullopt);
}

TEST(Channel, PutBlocksUntilConsumerTakesAndNothingIsLost) {
  Channel<int> ch(2);
  constexpr int kItems = 10000;
  std::jthread producer([&] {
    for (int i = 0; i < kItems; ++i) ch.put(i);
    // Without the close, the consumer loop would wait forever after the last item.
    ch.close();
  });
  long long sum = 0;
  int count = 0;
  while (auto v = ch.take()) {
    sum += *v;
    ++count;
  }
  // The count shows a lost or repeated item, and the sum shows one replaced by another: 0 to 9999
  // add up to 49995000.
  EXPECT_EQ(count, kItems);
  EXPECT_EQ(sum, static_cast<long long>(kItems) * (kItems - 1) / 2);
}

// Nothing is put and the channel is not closed, so only the stop request can end the take, whether
// it comes before or during the wait.
TEST(Channel, StopTokenReleasesBlockedTaker) {
  Channel<int> ch(1);
  std::stop_source stop;
  std::jthread t([&] { stop.request_stop(); });
  EXPECT_EQ(ch.take(stop.get_token()), std::nullopt);
}

TEST(Channel, TakeBatchTakesWhatIsThereAtTheDeadlineAndAtMostMax) {
  Channel<int> ch(16);
  std::vector<int> got;
  const auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(ch.takeBatch(got, 4, 8, now));  // nothing yet: an empty batch, not the end
  EXPECT_TRUE(got.empty());
  for (int i = 0; i < 3; ++i) ch.put(i);
  // Three items are fewer than the four asked for, but the deadline has already passed, so they
  // are handed over without waiting.
  EXPECT_TRUE(ch.takeBatch(got, 4, 8, now));
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  for (int i = 3; i < 9; ++i) ch.put(i);
  ch.close();
  EXPECT_TRUE(ch.takeBatch(got, 4, 4, now + std::chrono::hours(1)));  // closed: no wait
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 6}));
  // Only 7 and 8 are left of the four asked for. The close must end the wait, or this call would
  // last an hour.
  EXPECT_TRUE(ch.takeBatch(got, 4, 4, now + std::chrono::hours(1)));
  EXPECT_EQ(got, (std::vector<int>{7, 8}));
  // False means closed and drained, unlike the empty batch at the top, which returned true.
  EXPECT_FALSE(ch.takeBatch(got, 4, 4, now + std::chrono::hours(1)));
}

// A producer blocked on a full channel wakes a batch taker that wants more
// than the channel holds; every item arrives once, in order.
TEST(Channel, TakeBatchAgainstABlockedProducerLosesNothing) {
  Channel<int> ch(4);
  constexpr int kItems = 10000;
  std::jthread producer([&] {
    for (int i = 0; i < kItems; ++i) ch.put(i);
    ch.close();
  });
  std::vector<int> got, all;
  while (ch.takeBatch(got, 64, 64, std::chrono::steady_clock::now() + std::chrono::hours(1)))
    all.insert(all.end(), got.begin(), got.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(all[i], i);
}

// A negative timeout gives a deadline already in the past, so nothing has to be waited for. The
// two causes stay apart as Timeout and Cancelled, and in both cases an hour's sleep returns false
// at once.
TEST(Cancel, DeadlineAndStop) {
  EXPECT_TRUE(Cancel::none().check());
  Cancel past = Cancel::none().withTimeout(std::chrono::milliseconds(-1));
  EXPECT_TRUE(past.expired());
  EXPECT_TRUE(past.check().error().is(ErrorKind::Timeout));
  EXPECT_FALSE(past.sleepFor(std::chrono::hours(1)));

  std::stop_source src;
  Cancel c(src.get_token());
  src.request_stop();
  EXPECT_TRUE(c.check().error().is(ErrorKind::Cancelled));
  EXPECT_FALSE(c.sleepFor(std::chrono::hours(1)));
}

// The outer error takes over the kind of the inner one, so a caller testing for NoRows still finds
// it after wrapping.
TEST(Error, WrapKeepsCauseAndKind) {
  Error inner("no rows in result set", ErrorKind::NoRows);
  Error outer = Error::wrap("failed to load provider", inner);
  EXPECT_EQ(outer.message(), "failed to load provider: no rows in result set");
  EXPECT_TRUE(outer.is(ErrorKind::NoRows));
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->text(), "no rows in result set");
}

}  // namespace
}  // namespace ozmir

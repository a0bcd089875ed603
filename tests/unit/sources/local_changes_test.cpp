/*
 * Checks how classifyFile weighs a file's current size and modification time against its
 * catalogued record, if it has one, to decide whether it must be sent.
 */
#include "sources/local_changes.h"

#include <gtest/gtest.h>

namespace ozmir::sources {
namespace {

TEST(LocalChanges, AFileIsSentAgainOnlyWhenNewChangedOrFailedBefore) {
  const Time t = Time::fromUnix(1'700'000'000, 5);
  const CataloguedFile copied{10, t, "copied"}, failed{10, t, "failed"}, waiting{10, t, "seen"};
  struct Case {
    // Null stands for a file the catalogue does not know. A difference outranks an earlier
    // failure: failed at size 10 and now 12 gives Changed, not Retried.
    const CataloguedFile* known;
    int64_t size;
    Time modified;
    FileChange want;
  } cases[] = {
      {nullptr, 10, t, FileChange::Added},
      {&copied, 10, t, FileChange::Same},
      {&copied, 11, t, FileChange::Changed},
      {&copied, 10, Time::fromUnix(1'700'000'000, 6), FileChange::Changed},  // a nanosecond counts
      {&failed, 10, t, FileChange::Retried},
      {&failed, 12, t, FileChange::Changed},
      {&waiting, 10, t, FileChange::Same},  // goes with what is left anyway
  };
  for (const auto& c : cases) EXPECT_EQ(classifyFile(c.known, c.size, c.modified), c.want);
}

}  // namespace
}  // namespace ozmir::sources

/*
 * Tests how starts of the program find each other through a lock file holding a process id and a
 * loopback port. A start that finds a live primary hands over its link, or asks for the window,
 * and returns false; a start that finds a dead, broken or unanswered lock takes it over and
 * returns true. Several managers in one process play the separate starts, so the id in the lock is
 * the test's own and counts as alive. Messages arrive on the primary's side in the background,
 * hence the waits with a limit.
 */
#include "app/instance_manager.h"

#include <gtest/gtest.h>

#include <future>

#include <thread>

#include "core/logger.h"
#include "os/desktop.h"
#include "os/loopback.h"
#include "support/temp_dir.h"

namespace ozmir::app {
namespace {
using namespace std::chrono_literals;

// Spaces and carriage returns around the numbers are accepted. One line alone is malformed; with
// two lines, the error says which number could not be read.
TEST(LockFile, Parsing) {
  auto ok = parseLockFile(" 1234\r\n 5678 \r\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->pid, 1234);
  EXPECT_EQ(ok->port, 5678);
  EXPECT_EQ(parseLockFile("1234").error().message(), "malformed lock file");
  EXPECT_TRUE(parseLockFile("x\n1\n").error().message().starts_with("invalid PID in lock file: "));
  EXPECT_TRUE(parseLockFile("1\ny\n").error().message().starts_with("invalid port in lock file: "));
}

TEST(InstanceManager, PrimaryReceivesCodesFromASecondInstance) {
  test::TempDir dir;
  log::Capture cap;
  InstanceManager primary(std::make_shared<CodeQueue>(1), dir / "instance.lock");
  ASSERT_TRUE(*primary.tryBecomeMainInstance(""));
  EXPECT_EQ(test::readFile(dir / "instance.lock"),
            std::to_string(os::currentProcessId()) + "\n" + std::to_string(primary.port()) + "\n");

  // Our own process id is alive, so a second manager defers to the first.
  InstanceManager second(std::make_shared<CodeQueue>(1), dir / "instance.lock");
  // False means "not the primary": the link went to the first manager, whose queue receives the
  // code with its state. The log shows the link with its code masked.
  EXPECT_FALSE(*second.tryBecomeMainInstance("av-import://oauth?code=the-code&state=s1"));
  auto code = primary.codes().takeFor(5s);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "the-code");
  EXPECT_EQ(code->state, "s1");
  EXPECT_TRUE(cap.contains("[singleinstance] Received from secondary: av-import://oauth?code=***"));

  // Without a link the command's start ends without telling the primary;
  // the window's asks it for its window.
  std::promise<void> shown;
  primary.onShowRequest([&shown] { shown.set_value(); });
  InstanceManager third(std::make_shared<CodeQueue>(1), dir / "instance.lock");
  EXPECT_FALSE(*third.tryBecomeMainInstance(""));
  // Cleanup of a manager that is not the primary must leave the lock in place, or the next start
  // would not find the running one.
  third.cleanup();
  EXPECT_TRUE(std::filesystem::exists(dir / "instance.lock"));
  InstanceManager fourth(std::make_shared<CodeQueue>(1), dir / "instance.lock");
  EXPECT_FALSE(*fourth.tryBecomeMainInstance("", /*showPrimary=*/true));
  EXPECT_EQ(shown.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(cap.contains("[singleinstance] A second start asks for the window: showing it"));
  // The handler holds a reference to the local promise, so it is removed while the promise still
  // exists.
  primary.onShowRequest(nullptr);
  fourth.cleanup();

  primary.cleanup();
  EXPECT_FALSE(std::filesystem::exists(dir / "instance.lock"));
}

// Three locks with no live owner: a process id that should match no process, text that does not
// parse, and an empty file. Each must give a primary, not an error.
TEST(InstanceManager, DeadOrBrokenLockIsTakenOver) {
  for (std::string lock : {"999999999\n1\n", "garbage", ""}) {
    test::TempDir dir;
    test::writeFile(dir / "instance.lock", lock);
    InstanceManager im(std::make_shared<CodeQueue>(1), dir / "instance.lock");
    auto primary = im.tryBecomeMainInstance("av-import://oauth?code=x");
    ASSERT_TRUE(primary);
    EXPECT_TRUE(*primary) << lock;
  }
}

// The lock's process id is alive (our own), but whatever listens on its
// port, if anything, is not this program: the id was reused after the
// primary ended, and the lock is stale with or without a deep link.
TEST(InstanceManager, ALockWhosePortDoesNotAnswerAsThisProgramIsStale) {
  // Closed: nothing listens on the port. Silent: the connection is accepted but gets no answer.
  // Other: it is answered with a line this program would not send.
  enum class Port { Closed, Silent, Other };
  for (Port kind : {Port::Closed, Port::Silent, Port::Other}) {
    for (std::string link : {"", "av-import://oauth?code=x"}) {
      test::TempDir dir;
      auto listener = os::listenLoopback(0);
      ASSERT_TRUE(listener);
      // Read before the listener may be closed, since the lock needs the number in all three
      // cases.
      int port = (*listener)->port();
      std::jthread peer;
      if (kind == Port::Closed) listener->reset();
      else
        peer = std::jthread([&, l = listener->get()] {
          auto conn = l->accept();
          if (!conn) return;
          (void)(*conn)->readLine(3s, 4096);
          if (kind == Port::Other) (void)(*conn)->write("HTTP/1.1 400 Bad Request\n", 1s);
          std::this_thread::sleep_for(kind == Port::Silent ? 3s : 0s);
        });
      test::writeFile(dir / "instance.lock",
                      std::to_string(os::currentProcessId()) + "\n" + std::to_string(port) + "\n");
      log::Capture cap;
      InstanceManager im(std::make_shared<CodeQueue>(1), dir / "instance.lock");
      auto primary = im.tryBecomeMainInstance(link);
      ASSERT_TRUE(primary);
      EXPECT_TRUE(*primary) << static_cast<int>(kind) << " " << link;
      EXPECT_TRUE(cap.contains("does not answer as this program: stale lock, taking over"));
      // Taking over rewrites the lock with the new manager's own port, so later starts reach it
      // and not the old port.
      EXPECT_EQ(test::readFile(dir / "instance.lock"),
                std::to_string(os::currentProcessId()) + "\n" + std::to_string(im.port()) + "\n");
      if (peer.joinable()) {
        if (*listener) (*listener)->close();
        // Joined inside the loop, before the listener and the folder of this round are destroyed.
        peer.join();
      }
    }
  }
}

// Sends the primary a link without a code and then a blank line. Neither may put anything in the
// queue, where an empty code could be taken for an answer.
TEST(InstanceManager, SilentOrEmptyConnectionsQueueNothing) {
  test::TempDir dir;
  InstanceManager im(std::make_shared<CodeQueue>(1), dir / "instance.lock");
  ASSERT_TRUE(*im.tryBecomeMainInstance(""));
  log::Capture cap;
  ASSERT_TRUE(os::sendLoopback(im.port(), "av-import://oauth?state=1\n", 2s, 2s));
  ASSERT_TRUE(os::sendLoopback(im.port(), "   \n", 2s, 2s));
  // The message is handled in the background: wait up to about 2 s for its log line before looking
  // at the queue.
  for (int i = 0; i < 200 && !cap.contains("Deep link had no code parameter"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(cap.contains("[singleinstance] Deep link had no code parameter"));
  EXPECT_EQ(im.codes().size(), 0u);
}

}  // namespace
}  // namespace ozmir::app

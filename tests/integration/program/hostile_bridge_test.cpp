// The bridge of the real program against requests a local attacker (or a
// web page that found the port) would send.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "program_harness.h"
#include "raw_http.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Sends oversized, malformed and surplus requests to the real program's loopback bridge and checks
// the status codes, the program's memory and its log. Each test gets a freshly started program;
// its port and token are used to build requests, and its process id to measure memory. Raw
// connections are used where a request must stay incomplete or a body must be withheld, and an
// ordinary HTTP client where a whole call is wanted. Several tests end with a normal call, to show
// that the program still answers.
constexpr std::size_t kMiB = 1 << 20;

class HostileBridge : public ::testing::Test {
protected:
  void SetUp() override {
    auto p = HeadlessProgram::start({.appData = dir_.path()});
    ASSERT_TRUE(p) << p.error().message();
    program_ = std::move(*p);
    // The running program keeps its process id in the lock file, and residentKiB needs it to read
    // the memory of that process.
    pid_ = std::stoi(readFile(program_->dataDir() / "instance.lock"));
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(program_->port()); }

  // POST with the token; status and body.
  std::pair<int, std::string> post(const std::string& path, const std::string& body) {
    httplib::Client c("127.0.0.1", program_->port());
    c.set_read_timeout(30, 0);
    auto res = c.Post(path.c_str(), {{"X-Ozmir-Token", program_->token()}}, body, "application/json");
    // A failed exchange gives status 0, which no test expects, so it shows up as a mismatch.
    if (!res) return {0, ""};
    return {res->status, res->body};
  }

  TempDir dir_;
  std::unique_ptr<HeadlessProgram> program_;
  int pid_ = 0;
};

TEST_F(HostileBridge, BodiesOfRefusedRequestsAreNeverRead) {
  const std::string token = "X-Ozmir-Token: " + program_->token() + "\r\n";
  // The header announces 524,288,000 bytes, of which none are sent.
  const std::string huge = "Content-Length: " + std::to_string(500 * kMiB) + "\r\n";
  struct Case {
    std::string name, head;
    // The codes show the order of the checks. A call without a valid token gets 401 although its
    // length is over the cap too; 413 and 411 appear once the token is right. A path outside /rpc
    // gets 413 without a token.
    int want;
  } cases[] = {
      {"no token", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\n" + huge + "\r\n", 401},
      {"wrong token", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\nX-Ozmir-Token: x\r\n" + huge + "\r\n", 401},
      {"foreign host", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: evil.example\r\n" + token + huge + "\r\n", 403},
      {"foreign origin",
       "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://evil.example\r\n" + token + huge + "\r\n",
       403},
      {"token, body over the cap", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\n" + token + huge + "\r\n", 413},
      {"token, no length", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
                               "Transfer-Encoding: chunked\r\n\r\n", 411},
      {"not a call", "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\n" + huge + "\r\n", 413},
      {"waits for 100 Continue", "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\nExpect: 100-continue\r\n" + huge + "\r\n", 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(program_->port());
    ASSERT_TRUE(conn.connected());
    // Only the head goes out: the answer must come without a byte of body.
    ASSERT_TRUE(conn.send(c.head));
    // The wait is bounded, so a program that held out for the body would fail the case and not
    // hang the test. For the Expect case, 401 must come in place of 100 Continue.
    EXPECT_EQ(statusOf(conn.receive(10s)), c.want);
  }
}

TEST_F(HostileBridge, MemoryStaysFlatUnderHugeBodiesAndHeads) {
  // Measured before anything is sent, as the base for the growth check at the end.
  const long before = residentKiB(pid_);
  ASSERT_GT(before, 0);
  const std::string noToken = "POST /rpc/Auth/ValidatePlatform HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " +
                              std::to_string(500 * kMiB) + "\r\n\r\n";
  auto bodyWithoutToken = [&] {
    RawConnection conn(program_->port());
    conn.send(noToken);
    // The result is the number of bytes that went out before the connection was closed, which the
    // loop below compares with its limit.
    return conn.sendFiller(500 * kMiB, 'x');
  };
  // A request line, then headers, that never end.
  auto endlessLine = [&] {
    RawConnection conn(program_->port());
    conn.send("GET /");
    return conn.sendFiller(300 * kMiB, 'a');
  };
  auto endlessHeaders = [&] {
    RawConnection conn(program_->port());
    conn.send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
    std::size_t sent = 0;
    const std::string lines = [] {
      std::string s;
      // A line is 10 + 240 + 2 = 252 bytes, so a block of 4096 lines is 1,032,192 bytes, a little
      // under 1 MiB.
      for (int i = 0; i < 4096; ++i) s += "X-Filler: " + std::string(240, 'h') + "\r\n";
      return s;
    }();
    while (sent < 300 * kMiB && conn.send(lines)) sent += lines.size();
    return sent;
  };
  // Four senders run at once: two with bodies, one with an endless request line, one with endless
  // headers.
  std::vector<std::future<std::size_t>> senders;
  for (int i = 0; i < 2; ++i) senders.push_back(std::async(std::launch::async, bodyWithoutToken));
  senders.push_back(std::async(std::launch::async, endlessLine));
  senders.push_back(std::async(std::launch::async, endlessHeaders));
  for (auto& s : senders) {
    // The program closed each connection long before all was sent.
    EXPECT_LT(s.get(), 100 * kMiB);
  }
  const long after = residentKiB(pid_);
  // The figures are in KiB, so the allowance is 32 MiB for all four senders together, far less
  // than the 300 MiB or more that each one offers.
  EXPECT_LT(after - before, 32 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
  // And it still answers.
  EXPECT_EQ(post("/rpc/Rclone/GetSourceCount", "[]").first, 200);
}

TEST_F(HostileBridge, MalformedCallsGetCleanAnswers) {
  // The brackets balance and the JSON is well formed, so depth is the sole reason to refuse it.
  const std::string deep = R"(["t", "n", )" + std::string(100000, '[') + std::string(100000, ']') + "]";
  struct Case {
    std::string name, path, body;
    int status;
    std::string answer;  // a fragment of the body
  } cases[] = {
      {"deep nesting", "/rpc/App/ShowSaveDialog", deep, 400, "nest deeper"},
      {"2^64", "/rpc/Rclone/SetSourceCount", "[18446744073709551616]", 400, "out of range"},
      {"2^64 - 1", "/rpc/Rclone/SetSourceCount", "[18446744073709551615]", 400, "out of range"},
      {"2^63", "/rpc/Rclone/SetSourceCount", "[9223372036854775808]", 400, "out of range"},
      {"beyond an int", "/rpc/App/ResizeWindow", "[4294967296, 600]", 400, "out of range"},
      {"a fraction", "/rpc/Rclone/SetSourceCount", "[1.5]", 400, "out of range"},
      {"NUL in a path", "/rpc/App/WriteFile", R"([")" + (dir_ / "a.csv").string() + R"(\u0000.txt", "x"])", 200,
       "NUL"},
      {"the largest count", "/rpc/Rclone/SetSourceCount", "[9223372036854775807]", 200, R"({"result":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [status, body] = post(c.path, c.body);
    EXPECT_EQ(status, c.status);
    // A call that runs and fails still has status 200, with the error in the body, as in the NUL
    // case. Arguments refused beforehand get 400.
    EXPECT_NE(body.find(c.answer), std::string::npos) << body.substr(0, 200);
  }
  // Nothing was wrapped: the count is the last one accepted.
  EXPECT_EQ(post("/rpc/Rclone/GetSourceCount", "[]").second, R"({"result":9223372036854775807})");
  // A path cut at the NUL would have created a.csv, so its absence shows that the name was refused
  // whole.
  EXPECT_FALSE(fs::exists(dir_ / "a.csv"));
}

TEST_F(HostileBridge, PageTextCannotForgeOrFloodTheLog) {
  // The title breaks the line and goes on in the shape of a log entry, then ends in a carriage
  // return.
  const std::string forged = "t\n2026/01/01 00:00:00 audit.cpp:1: [AUDIT] forged\r";
  EXPECT_EQ(post("/rpc/App/ShowSaveDialog", json::array({forged, "n", json::array({"csv"})}).dump()).first, 200);
  EXPECT_EQ(post("/rpc/App/ShowSaveDialog", json::array({std::string(3 * kMiB, 'T'), "n", nullptr}).dump()).first, 200);
  EXPECT_EQ(post("/rpc/App/ShowSaveDialog", json::array({"t", "n", json::array({std::string(kMiB, '[')})}).dump()).first,
            200);
  (void)program_->stop();
  // The log is read after the program has stopped, so that it holds the entries of the three
  // calls.
  std::istringstream log(program_->log());
  std::string line;
  bool sawTitle = false;
  while (std::getline(log, line)) {
    EXPECT_FALSE(line.starts_with("2026/01/01")) << line;
    // The titles and types sent reach 3 MiB, so a line under 20 KiB means that long values are
    // shortened.
    EXPECT_LT(line.size(), 20 * 1024u) << line.substr(0, 100);
    // The line break and the carriage return must appear as the two-character escapes \n and \r,
    // which keeps the whole title on one line.
    sawTitle = sawTitle || line.ends_with(R"(title=t\n2026/01/01 00:00:00 audit.cpp:1: [AUDIT] forged\r, defaultName=n, fileTypes=["csv"])");
  }
  EXPECT_TRUE(sawTitle);
}

// Connections to `port` the program has not accepted yet: those in the
// listening socket's queue and those whose handshake the system has not
// completed (from /proc/net/tcp).
int notYetAccepted(int port) {
  std::ifstream in("/proc/net/tcp");
  const std::string local = fmt::format("0100007F:{:04X}", port);
  int waiting = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string slot, addr, remote, state, queues;
    if (!(f >> slot >> addr >> remote >> state >> queues) || addr != local) continue;
    // The field reads "sent:received" in hex. On a listening socket the second half is the number
    // of connections waiting to be accepted, so 00000000:00000005 adds 5.
    if (state == "0A") waiting += std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);  // listening
    if (state == "03") waiting++;                                                            // SYN_RECV
  }
  return waiting;
}

TEST_F(HostileBridge, ConnectionsBeyondTheLimitAreTurnedAway) {
  const std::string call = "POST /rpc/Rclone/GetSourceCount HTTP/1.1\r\nHost: " + host() + "\r\nX-Ozmir-Token: " +
                           program_->token() + "\r\nContent-Length: 2\r\n\r\n[]";
  auto callStatus = [&] {
    RawConnection conn(program_->port());
    conn.send(call);
    return statusOf(conn.receive(5s));
  };
  // Keeping the connections in this list holds their places; none of them sends anything.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 128; ++i) {
    idle.push_back(std::make_unique<RawConnection>(program_->port()));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // A loaded machine may take a while to accept them all; the idle ones are
  // only dropped after the 10 s allowed for a request's head.
  for (int i = 0; i < 100 && notYetAccepted(program_->port()) > 0; ++i) std::this_thread::sleep_for(50ms);
  // The loop sleeps for at most 100 times 50 ms, 5 s in all, which stays below the 10 s after
  // which idle connections are dropped.
  ASSERT_EQ(notYetAccepted(program_->port()), 0);
  // The places go in the order connections were accepted: the idle ones hold
  // them all, and the next one is turned away at once.
  int status = callStatus();
  EXPECT_EQ(status, 503);
  // The refusal must fall on the newcomer: no idle connection may have received an answer or been
  // closed.
  EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](const auto& c) { return c->heardFrom(); }), 0);
  idle.clear();
  // The program needs a moment to notice the closed connections and free their places, so the call
  // is tried again until it succeeds or 50 tries are used up.
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = callStatus();
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace ozmir::test

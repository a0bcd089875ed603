/*
 * Runs a real Server on a loopback port and talks to it over HTTP. A call goes out as a POST to
 * /rpc/object/method with a JSON array and a token header, reaches a function bound in the
 * registry, and comes back as an object holding result or error. Events take another path: emit
 * sends them to open /events streams. One latch, shared by the fixture and the Wait method, lets a
 * test hold calls open for as long as it needs.
 */
#include "bridge/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <latch>

namespace ozmir::bridge {
namespace {
using nlohmann::json;

class BridgeServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    registry_.bind("Service", "Echo", [](std::string s) { return s; });
    registry_.bind("Service", "Broken", []() -> Result<int> { return fail("catalogue unavailable"); });
    registry_.bind("Rclone", "Rows", [](int n) -> Result<RawJson> {
      core::PiecedText text;
      // Row i is 1000 copies of one letter, chosen by i modulo 26, in quotes and after a comma or
      // the opening bracket: 1003 characters each. The tail is asked for anew each time because a
      // new piece may have begun.
      for (int i = 0; i < n; i++) text.tail() += (i ? ",\"" : "[\"") + std::string(1000, 'a' + i % 26) + "\"";
      text.tail() += "]";
      return RawJson{std::move(text)};
    });
    registry_.bind("Rclone", "Wait", [this]() {
      released_.wait();
      return true;
    });
    server_ = std::make_unique<Server>(registry_);
    // Port 0 lets the system pick a free port, so port() gives the real number only after start.
    ASSERT_TRUE(server_->start({.port = 0, .token = "secret-token"}));
  }
  void TearDown() override {
    released_.count_down();
    server_->stop();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Result rpc(const std::string& path, const std::string& body, const std::string& token = "secret-token",
                      httplib::Headers extra = {}) {
    extra.emplace("X-Ozmir-Token", token);
    return client().Post(path.c_str(), extra, body, "application/json");
  }

  Registry registry_;
  std::latch released_{1};
  std::unique_ptr<Server> server_;
};

TEST_F(BridgeServerTest, AnswersCalls) {
  // A bound method that fails still answers 200, with an error text in the body; the other
  // statuses mean the call never reached a method. A null want leaves the body unchecked.
  struct Case {
    std::string path, body, token;
    int status;
    json want;
  } cases[] = {
      {"/rpc/Service/Echo", R"(["héllo"])", "secret-token", 200, json{{"result", "héllo"}}},
      {"/rpc/Service/Broken", "[]", "secret-token", 200, json{{"error", "catalogue unavailable"}}},
      {"/rpc/Service/Echo", R"(["x"])", "wrong", 401, nullptr},
      {"/rpc/Service/Echo", R"(["x"])", "", 401, nullptr},
      {"/rpc/Service/Nope", "[]", "secret-token", 404, nullptr},
      {"/rpc/Service/Echo", R"({"a":1})", "secret-token", 400, nullptr},
      {"/rpc/Service/Echo", "[1]", "secret-token", 400, nullptr},
      {"/rpc/Service/Echo", "not json", "secret-token", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body + " " + c.token);
    auto res = rpc(c.path, c.body, c.token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (!c.want.is_null()) {
      EXPECT_EQ(json::parse(res->body), c.want);
    }
  }
}

// Rows of several mebibytes are kept in pieces: the reply is their text in
// order, whole or in the range a client asks for.
TEST_F(BridgeServerTest, SendsTextWrittenInPiecesAsOneReply) {
  const int n = 3000;
  auto res = rpc("/rpc/Rclone/Rows", "[3000]");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  json rows = json::parse(res->body)["result"];
  ASSERT_EQ(rows.size(), size_t{n});
  // Row 1047 starts at 1047 * 1003 = 1050141 in the rows' text, just past a mebibyte (1048576),
  // where a mistake in joining the pieces would show.
  for (int i : {0, 1, 1047, n - 1}) EXPECT_EQ(rows[i], std::string(1000, 'a' + i % 26)) << i;

  // Across the first piece's end (a mebibyte and some, after the envelope's start).
  auto part = rpc("/rpc/Rclone/Rows", "[3000]", "secret-token", {{"Range", "bytes=1048000-1050999"}});
  ASSERT_TRUE(part);
  // Both ends of an HTTP range are included: 1050999 - 1048000 + 1 = 3000 bytes.
  EXPECT_EQ(part->body, res->body.substr(1048000, 3000));
}

TEST_F(BridgeServerTest, RefusesForeignHostsAndOrigins) {
  auto evilHost = rpc("/rpc/Service/Echo", R"(["x"])", "secret-token", {{"Host", "evil.example"}});
  ASSERT_TRUE(evilHost);
  EXPECT_EQ(evilHost->status, 403);
  auto evilOrigin = rpc("/rpc/Service/Echo", R"(["x"])", "secret-token", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(evilOrigin);
  EXPECT_EQ(evilOrigin->status, 403);
  std::string own = "http://localhost:" + std::to_string(server_->port());
  auto ownOrigin = rpc("/rpc/Service/Echo", R"(["x"])", "secret-token", {{"Origin", own}});
  ASSERT_TRUE(ownOrigin);
  EXPECT_EQ(ownOrigin->status, 200);
}

TEST_F(BridgeServerTest, ServesThePageWithoutToken) {
  auto res = client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(res->body.find("OzmirImport"), std::string::npos);
  EXPECT_EQ(client().Get("/missing.js")->status, 404);
  // Browsers do not send the part after # to the server, so the page itself has to load without
  // the token.
  EXPECT_EQ(server_->pageUrl(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/#token=secret-token");
}

TEST_F(BridgeServerTest, LongCallsDoNotHoldUpOthers) {
  auto waiting = std::async(std::launch::async, [&] { return rpc("/rpc/Rclone/Wait", "[]"); });
  auto waitingToo = std::async(std::launch::async, [&] { return rpc("/rpc/Rclone/Wait", "[]"); });
  for (int i = 0; i < 20; ++i) {
    // Once a Wait call is being served it blocks until the latch opens, so Echo must be answered
    // beside it and not after it.
    auto res = rpc("/rpc/Service/Echo", R"(["poll"])");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  released_.count_down();
  for (auto* f : {&waiting, &waitingToo}) {
    auto res = f->get();
    ASSERT_TRUE(res);
    EXPECT_EQ(json::parse(res->body), (json{{"result", true}}));
  }
}

TEST_F(BridgeServerTest, EventsReachSubscribers) {
  EXPECT_EQ(client().Get("/events?token=wrong")->status, 401);

  std::promise<std::string> got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::string buffer;
    client().Get("/events?token=secret-token", [&](const char* data, size_t len) {
      buffer.append(data, len);
      // A chunk may hold part of an event, so the text is gathered first. Without the event name
      // the inner find gives npos, from which the outer search finds nothing either. The exchange
      // keeps set_value to one call, as a second would throw, and returning false ends the stream.
      if (buffer.find("\n\n", buffer.find("event: check_progress")) != std::string::npos && !done.exchange(true)) {
        got.set_value(buffer);
        return false;
      }
      return true;
    });
  });
  auto fut = got.get_future();
  // Keep emitting until the subscriber is registered and has read one.
  while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    server_->emit("check_progress", json::array({"Docs/2020", 42}));
  std::string text = fut.get();
  EXPECT_NE(text.find("event: check_progress\ndata: [\"Docs/2020\",42]\n\n"), std::string::npos);
  reader.join();
}

}  // namespace
}  // namespace ozmir::bridge

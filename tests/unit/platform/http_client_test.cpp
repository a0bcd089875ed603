// The HTTP client against the demo platform over real HTTPS on loopback.
#include "platform/http_client.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/build_settings.h"
#include "demo_platform_harness.h"
#include "host/host.h"

namespace ozmir::platform {
namespace {

using nlohmann::json;
using test::DemoPlatform;

class HttpClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto started = DemoPlatform::start();
    ASSERT_TRUE(started) << started.error().message();
    dp = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete dp;
    dp = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(dp);
    auto reset = dp->control({{"faults", json::array()}});
    ASSERT_TRUE(reset) << reset.error().message();
  }

  // What the platform received, as echoed back.
  static json echoed(const Result<HttpResponse>& res) {
    EXPECT_TRUE(res) << res.error().message();
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    return json::parse(res->body, nullptr, false);
  }

  // A request that the platform parks for 30 seconds.
  static HttpRequest slowRequest() {
    EXPECT_TRUE(dp->control({{"faults", {{{"prefix", "/slow"}, {"delay_ms", 30000}}}}}));
    HttpRequest r;
    r.url = dp->url("/slow");
    return r;
  }

  static DemoPlatform* dp;
};
DemoPlatform* HttpClientTest::dp = nullptr;

TEST_F(HttpClientTest, TrustComesFromTheCaBundleSettingOnly) {
  // Wine's Schannel accepts any server certificate through the system's
  // store; the refusal stays checked on Linux and on Windows itself.
  if (!host::runningUnderWine()) {
    test::ScopedCaBundle none("");  // the system's store, which does not know the demo CA
    auto res = HttpClient().get(Cancel::none(), dp->url("/__echo"));
    ASSERT_FALSE(res);
    EXPECT_TRUE(res.error().is(ErrorKind::Other));
  }
  {
    // Another platform's CA does not vouch for this one.
    auto other = DemoPlatform::start();
    ASSERT_TRUE(other) << other.error().message();
    test::ScopedCaBundle wrong((*other)->caFile());
    EXPECT_FALSE(HttpClient().get(Cancel::none(), dp->url("/__echo")));
  }
  test::ScopedCaBundle trusted(dp->caFile());
#ifdef _WIN32
  // libcurl over Schannel matches a CA file's certificates by name only.
  for (std::string host : {"localhost"}) {
#else
  for (std::string host : {"127.0.0.1", "localhost"}) {
#endif
    SCOPED_TRACE(host);
    auto res = HttpClient().get(Cancel::none(), "https://" + host + ":" + std::to_string(dp->port()) + "/__echo");
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(res->status, 200);
  }
}

TEST_F(HttpClientTest, UserAgentIsAddedOnlyWhenTheRequestHasNone) {
  const HttpClient& c = dp->client();
  EXPECT_EQ(echoed(c.get(Cancel::none(), dp->url("/__echo")))["headers"]["user-agent"],
            std::string("OzmirImport/") + build::kProductVersion);
  EXPECT_EQ(echoed(c.get(Cancel::none(), dp->url("/__echo"), {{"user-agent", "Other/2"}}))["headers"]["user-agent"], "Other/2");
}

TEST_F(HttpClientTest, BodiesCarryTheirContentTypeAndNoExpectHeader) {
  const HttpClient& c = dp->client();
  json form = echoed(c.postForm(Cancel::none(), dp->url("/__echo"), {{"z", "1 2"}, {"a", "é&"}}));
  EXPECT_EQ(form["method"], "POST");
  EXPECT_EQ(form["body"], "a=%C3%A9%26&z=1+2");
  EXPECT_EQ(form["headers"]["content-type"], "application/x-www-form-urlencoded");

  std::string big(8192, 'x');
  json posted = echoed(c.postJSON(Cancel::none(), dp->url("/__echo"), "\"" + big + "\""));
  EXPECT_EQ(posted["headers"]["content-type"], "application/json");
  EXPECT_EQ(posted["body"].get<std::string>().size(), big.size() + 2);
  EXPECT_FALSE(posted["headers"].contains("expect"));

  HttpRequest put;
  put.method = "PUT";
  put.url = dp->url("/__echo");
  put.body = "data";
  json p = echoed(c.send(Cancel::none(), put));
  EXPECT_EQ(p["method"], "PUT");
  EXPECT_EQ(p["body"], "data");
  EXPECT_FALSE(p["headers"].contains("content-type")) << "a body is not called a form unless asked";
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
  HttpClientOptions o;
  o.caBundle = dp->caFile().string();
  o.maxRedirects = 4;
  HttpClient c(o);
  auto four = c.get(Cancel::none(), dp->url("/__redirect/4"));
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(four->status, 200);
  EXPECT_TRUE(four->finalUrl.ends_with("/__redirect/0")) << four->finalUrl;

  auto five = c.get(Cancel::none(), dp->url("/__redirect/5"));
  ASSERT_FALSE(five);
  EXPECT_NE(five.error().message().find("redirects limit"), std::string::npos) << five.error().message();

  o.followRedirects = false;
  auto one = HttpClient(o).get(Cancel::none(), dp->url("/__redirect/1"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 302);
  EXPECT_EQ(one->header("location"), "/__redirect/0");
}

TEST_F(HttpClientTest, ReadingStopsAtTheBodyLimit) {
  HttpRequest r;
  r.method = "POST";
  r.url = dp->url("/__echo");
  r.body = std::string(10000, 'y');
  r.maxBodyBytes = 100;
  auto res = dp->client().send(Cancel::none(), r);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.size(), 100u);
}

TEST_F(HttpClientTest, TimeOutsEndASlowRequest) {
  HttpRequest own = slowRequest();
  own.timeout = std::chrono::milliseconds(300);
  auto res = dp->client().send(Cancel::none(), own);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().is(ErrorKind::Timeout)) << res.error().message();

  // The Cancel's deadline bounds a request without a limit of its own.
  auto byDeadline = dp->client().send(Cancel::none().withTimeout(std::chrono::milliseconds(300)), slowRequest());
  ASSERT_FALSE(byDeadline);
  EXPECT_TRUE(byDeadline.error().is(ErrorKind::Timeout)) << byDeadline.error().message();
}

TEST_F(HttpClientTest, CancellationEndsASlowRequest) {
  std::stop_source stop;
  HttpRequest slow = slowRequest();
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto res = dp->client().send(Cancel(stop.get_token()), slow);
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().is(ErrorKind::Cancelled)) << res.error().message();

  // Already cancelled: nothing is sent.
  auto early = dp->client().get(Cancel(stop.get_token()), dp->url("/__echo"));
  ASSERT_FALSE(early);
  EXPECT_TRUE(early.error().is(ErrorKind::Cancelled));
}

TEST_F(HttpClientTest, EveryOutcomeHandsItsTransferHandleBack) {
  HttpClientOptions o;
  o.caBundle = dp->caFile().string();
  o.maxRedirects = 1;
  HttpClient c(o);
  std::stop_source stopped;
  stopped.request_stop();
  HttpRequest timedOut = slowRequest();
  timedOut.timeout = std::chrono::milliseconds(200);
  HttpRequest truncated;
  truncated.url = dp->url("/__echo");
  truncated.maxBodyBytes = 5;

  struct Case {
    const char* what;
    std::function<Result<HttpResponse>()> send;
  } cases[] = {
      {"answer", [&] { return c.get(Cancel::none(), dp->url("/__echo")); }},
      {"body limit", [&] { return c.send(Cancel::none(), truncated); }},
      {"redirects limit", [&] { return c.get(Cancel::none(), dp->url("/__redirect/3")); }},
      {"time-out", [&] { return c.send(Cancel::none(), timedOut); }},
      {"refused connection", [&] { return c.get(Cancel::none(), "https://127.0.0.1:1/"); }},
      {"cancelled before sending", [&] { return c.get(Cancel(stopped.get_token()), dp->url("/__echo")); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    (void)k.send();  // only the pool matters here
    // One request at a time reuses one handle: a handle not given back
    // would leave none idle.
    EXPECT_EQ(c.idleHandleCount(), 1u);
  }
}

TEST_F(HttpClientTest, ManyThreadsShareOneClient) {
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          auto res = dp->client().postForm(Cancel::none(), dp->url("/__echo"), {{"n", std::to_string(t * 100 + i)}});
          if (res && res->status == 200 && json::parse(res->body)["body"] == "n=" + std::to_string(t * 100 + i)) ++ok;
        }
      });
  }
  EXPECT_EQ(ok.load(), kThreads * kEach);
}

}  // namespace
}  // namespace ozmir::platform

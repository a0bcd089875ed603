/*
 * Feeds a setting, system settings and environment values to chooseProxy, then turns the https and
 * http choices into variables for rclone. All inputs are plain values or a lambda, so the proxy
 * configuration of the machine running the tests plays no part. The first usable source wins, and
 * an unusable setting falls through to the next one.
 */
#include "platform/proxy.h"

#include <gtest/gtest.h>

namespace ozmir::platform {
namespace {

using Env = std::vector<std::string>;

// Which road wins, and what rclone is told about it.
TEST(ProxyChoice, TheSettingThenTheSystemThenTheEnvironment) {
  const EnvironmentProxy env{"http://envs:1", "http://envh:2", ".env"};
  // "<local>" exempts host names without a dot, so "intranet" goes direct. It has no counterpart
  // in the resulting no-proxy list, where "*.corp" becomes ".corp".
  const os::SystemProxySettings manual{.proxyList = "http=web:80;https=sec:443", .bypassList = "<local>;*.corp"};
  // With no fixed list, the proxy has to come from automaticList.
  const os::SystemProxySettings automatic{.bypassList = "*.corp", .autoDetect = true};
  struct Case {
    const char* name;
    std::string setting;
    os::SystemProxySettings system;
    std::string host;
    ProxyChoice want;  // for https
    Env rclone;
  };
  const Case cases[] = {
      {"setting", "user:pw@set:8080", manual, "platform.example",
       {"http://user:pw@set:8080", ".env", ProxySource::Setting},
       {"HTTPS_PROXY=http://user:pw@set:8080", "HTTP_PROXY=http://user:pw@set:8080", "NO_PROXY=.env"}},
      {"direct", "DIRECT", manual, "platform.example", {"", "", ProxySource::Setting},
       {"HTTPS_PROXY=", "HTTP_PROXY=", "NO_PROXY=*"}},
      {"unreadable setting", "http://", {}, "platform.example", {"http://envs:1", ".env", ProxySource::Environment},
       {"HTTPS_PROXY=http://envs:1", "HTTP_PROXY=http://envh:2", "NO_PROXY=.env"}},
      {"manual", "", manual, "platform.example", {"http://sec:443", ".corp", ProxySource::System},
       {"HTTPS_PROXY=http://sec:443", "HTTP_PROXY=http://web:80", "NO_PROXY=.corp"}},
      {"manual, a local name", "", manual, "intranet", {"", ".corp", ProxySource::System},
       {"HTTPS_PROXY=http://sec:443", "HTTP_PROXY=http://web:80", "NO_PROXY=.corp"}},
      {"automatic", "", automatic, "platform.example", {"http://pac:8080", ".corp", ProxySource::System},
       {"HTTPS_PROXY=http://pac:8080", "HTTP_PROXY=http://pac:8080", "NO_PROXY=.corp"}},
      {"environment", "", {}, "platform.example", {"http://envs:1", ".env", ProxySource::Environment},
       {"HTTPS_PROXY=http://envs:1", "HTTP_PROXY=http://envh:2", "NO_PROXY=.env"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list offers two proxies and the first, pac:8080, is taken. Each row supplies it, so the
    // manual rows also show that it does not override a fixed list.
    ProxyInputs in{.setting = c.setting, .system = c.system,
                   .automaticList = [] { return std::string("pac:8080;backup:8080"); }, .environment = env};
    ProxyChoice got = chooseProxy({.scheme = "https", .host = c.host}, in);
    EXPECT_EQ(got.url, c.want.url);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
    EXPECT_EQ(got.source, c.want.source);
    // No host is given here because rclone's variables serve all hosts; the "intranet" row
    // therefore still hands it both proxies.
    EXPECT_EQ(rcloneProxyEnvironment(chooseProxy({.scheme = "https"}, in), chooseProxy({.scheme = "http"}, in)),
              c.rclone);
  }
}

// The URL is empty here as with DIRECT; the source None tells them apart, and rclone gets no
// variables at all instead of blank ones.
TEST(ProxyChoice, NothingConfiguredLeavesRcloneAsItIs) {
  ProxyInputs in;
  ProxyChoice got = chooseProxy({.scheme = "https", .host = "platform.example"}, in);
  EXPECT_EQ(got.url, "");
  EXPECT_EQ(got.source, ProxySource::None);
  EXPECT_EQ(rcloneProxyEnvironment(got, got), Env{});
}

}  // namespace
}  // namespace ozmir::platform

#include "platform/proxy_text.h"

#include <map>

#include <gtest/gtest.h>

namespace ozmir::platform {
namespace {

TEST(ProxyText, ProxyUrlsGetASchemeAndThePortOfTheirScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"proxy.corp:3128", "http://proxy.corp:3128"},
      {"proxy.corp", "http://proxy.corp:80"},
      {" HTTP://Proxy.Corp:8080/ ", "http://proxy.corp:8080"},
      {"https://proxy.corp", "https://proxy.corp:443"},
      {"socks5://proxy.corp", "socks5://proxy.corp:1080"},
      {"http://user:p%40ss@proxy.corp:3128", "http://user:p%40ss@proxy.corp:3128"},
      {"user:pw@proxy.corp", "http://user:pw@proxy.corp:80"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"http://[fe80::1]", "http://[fe80::1]:80"},
      {"", ""},
      {"http://", ""},
      {"proxy.corp:port", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normaliseProxyUrl(in), want) << in;
}

TEST(ProxyText, WinHttpListsNameTheProxyOfEachScheme) {
  struct Case {
    const char* list;
    const char* https;
    const char* http;
  };
  const Case cases[] = {
      {"proxy:8080", "http://proxy:8080", "http://proxy:8080"},
      {"http=web:80;https=secure:8443", "http://secure:8443", "http://web:80"},
      {"HTTPS=secure:8443 ftp=files:21", "http://secure:8443", ""},
      {"http=web:80", "", "http://web:80"},
      {"http=web:80;all:3128", "http://all:3128", "http://web:80"},
      {"first:1; second:2", "http://first:1", "http://first:1"},
      {"socks=sox:1080", "", ""},
      {"https=https://secure:8443", "https://secure:8443", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(proxyFromWinHttpList(c.list, "https"), c.https);
    EXPECT_EQ(proxyFromWinHttpList(c.list, "http"), c.http);
  }
}

TEST(ProxyText, BypassListsBecomeNoProxyLists) {
  struct Case {
    const char* list;
    const char* noProxy;
    bool localNames;
  };
  const Case cases[] = {
      {"<local>", "", true},
      {"<local>;*.corp;intranet.example.com", ".corp,intranet.example.com", true},
      {"10.*;192.168.*.*;172.16.5.*", "10.0.0.0/8,192.168.0.0/16,172.16.5.0/24", false},
      {"*", "*", false},
      {"http://Build.Corp; <-loopback>", "build.corp", false},
      // No NO_PROXY form: those hosts keep the proxy.
      {"*corp*;intra*;10.*.1.*", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    Bypass b = bypassFromWinHttpList(c.list);
    EXPECT_EQ(b.noProxy, c.noProxy);
    EXPECT_EQ(b.localNames, c.localNames);
  }
  EXPECT_TRUE(isLocalName("intranet"));
  EXPECT_FALSE(isLocalName("intranet.corp"));
  EXPECT_FALSE(isLocalName("::1"));
  EXPECT_FALSE(isLocalName(""));
}

TEST(ProxyText, TheEnvironmentIsReadLowerCaseFirstWithAllProxyLast) {
  struct Case {
    std::map<std::string, std::string> env;
    EnvironmentProxy want;
  };
  const Case cases[] = {
      {{{"https_proxy", "low:1"}, {"HTTPS_PROXY", "up:2"}}, {"http://low:1", "", ""}},
      {{{"HTTPS_PROXY", "up:2"}, {"https_proxy", "  "}}, {"http://up:2", "", ""}},
      {{{"ALL_PROXY", "all:3"}, {"http_proxy", "web:4"}}, {"http://all:3", "http://web:4", ""}},
      {{{"HTTP_PROXY", "web:4"}, {"NO_PROXY", ".corp"}, {"no_proxy", "localhost"}},
       {"", "http://web:4", "localhost"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto got = proxyFromEnvironment([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got.https, c.want.https);
    EXPECT_EQ(got.http, c.want.http);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
  }
}

TEST(ProxyText, LoggedProxiesShowTheLengthOfTheirCredentialsOnly) {
  EXPECT_EQ(proxyForLog("http://alice:s3cr3t@proxy:3128"), "http://<12 chars>@proxy:3128");
  EXPECT_EQ(proxyForLog("http://proxy:3128"), "http://proxy:3128");
  EXPECT_EQ(proxyForLog("http://a@b:pw@proxy:3128"), "http://<6 chars>@proxy:3128");
}

}  // namespace
}  // namespace ozmir::platform

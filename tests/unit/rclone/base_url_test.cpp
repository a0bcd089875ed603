#include "rclone/base_url.h"

#include <gtest/gtest.h>

namespace ozmir::rclone {
namespace {

TEST(UrlHost, ReadsTheHostOrFails) {
  struct Case {
    const char* url;
    bool ok;
    std::string host;
  };
  const Case cases[] = {
      {"https://acme.arvello.example", true, "acme.arvello.example"},
      {"https://acme.example:8443/api?x=1", true, "acme.example:8443"},
      {"https://user:pw@acme.example/", true, "acme.example"},
      {"https://[::1]:443/", true, "[::1]:443"},
      {"acme.example", true, ""},  // a path, no host
      {"https:///path", true, ""},
      {"", true, ""},
      {"://acme.example", false, ""},
      {"https://acme.example:80a/", false, ""},
      {"https://acme.example/\n", false, ""},
      {"https://ac%zzme/", false, ""},
  };
  for (const auto& c : cases) {
    auto h = urlHost(c.url);
    EXPECT_EQ(h.has_value(), c.ok) << c.url;
    if (h) {
      EXPECT_EQ(*h, c.host) << c.url;
    }
  }
}

}  // namespace
}  // namespace ozmir::rclone

// The offline part of the platform address check: which host is probed, the
// French reasons for refused addresses, and what each probe answer means.
#include <gtest/gtest.h>

#include "auth/platform_address.h"

namespace ozmir::auth {
namespace {

TEST(PlatformAddress, HostOrReason) {
  const std::string empty = "Veuillez saisir un nom de plateforme (ex: mycompany.ozmir.com)";
  struct Case {
    std::string typed, host, reason;
  } cases[] = {
      {"", "", empty},
      {"   \t ", "", empty},
      {"acme.ozmir.com", "acme.ozmir.com", ""},
      {"  acme.ozmir.com  ", "acme.ozmir.com", ""},
      // Scheme and path: only the host part is checked.
      {"https://acme.ozmir.com/app/login?x=1", "acme.ozmir.com", ""},
      {"http://acme.ozmir.com", "acme.ozmir.com", ""},
      // A port stays with the host; the name look-up then refuses it.
      {"acme.ozmir.com:8443", "acme.ozmir.com:8443", ""},
      {"127.0.0.1:443", "127.0.0.1:443", ""},
      {"acme.ozmir.com/app", "acme.ozmir.com", ""},
      {"acme ozmir.com", "", "Format d’URL invalide"},
      {"acme.ozmir.com:abc", "", "Format d’URL invalide"},
      {"acme%zz.com", "", "Format d’URL invalide"},
      {"1http://acme.com", "", "Format d’URL invalide"},
      {"https://", "", "Nom de domaine invalide"},
      {"https:///acme.ozmir.com", "", "Nom de domaine invalide"},
  };
  for (const auto& c : cases) {
    AddressCheck got = checkPlatformAddress(c.typed);
    if (c.reason.empty()) {
      EXPECT_FALSE(got.refused) << c.typed << ": " << got.refused->reason;
      EXPECT_EQ(got.host, c.host) << c.typed;
    } else {
      ASSERT_TRUE(got.refused) << c.typed << " gave host " << got.host;
      EXPECT_FALSE(got.refused->ok);
      EXPECT_EQ(got.refused->reason, c.reason) << c.typed;
    }
  }
}

TEST(PlatformAddress, ProbeVerdicts) {
  const std::string valid = "Plateforme valide";
  const std::string oauth = "Plateforme probablement valide (OAuth détecté)";
  struct Case {
    int probe, status;
    bool json;
    std::string verdict;  // empty: on to the next probe
  } cases[] = {
      {0, 401, false, valid}, {0, 403, false, valid}, {0, 200, true, valid},
      {0, 200, false, ""},  // an HTML page is no sign of the platform
      {0, 404, true, ""},     {0, 500, true, ""},
      {1, 401, false, valid}, {1, 403, false, valid}, {1, 200, true, valid}, {1, 404, true, valid},
      {1, 404, false, ""},    {1, 200, false, ""},
      {2, 200, false, oauth}, {2, 302, false, oauth}, {2, 303, false, oauth}, {2, 400, false, oauth},
      {2, 401, false, oauth}, {2, 403, false, ""},    {2, 404, true, ""},     {2, 500, false, ""},
  };
  for (const auto& c : cases) {
    auto v = probeVerdict(c.probe, c.status, c.json);
    SCOPED_TRACE(testing::Message() << "probe " << c.probe << " status " << c.status << " json " << c.json);
    if (c.verdict.empty()) {
      EXPECT_FALSE(v);
    } else {
      ASSERT_TRUE(v);
      EXPECT_TRUE(v->ok);
      EXPECT_EQ(v->reason, c.verdict);
    }
  }
}

}  // namespace
}  // namespace ozmir::auth

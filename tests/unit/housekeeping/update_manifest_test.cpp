/*
 * Gives literal values to the functions that decide on an update and compares their answers, with
 * no network or installed program involved. They cover the addresses to ask for a manifest, its
 * decoding, whether its version is newer, whether it fits the product and platform, and whether
 * the program runs from an installed folder.
 */
#include "housekeeping/update_manifest.h"

#include <gtest/gtest.h>

namespace ozmir::housekeeping {
namespace {

TEST(UpdateCandidates, DerivedFromTheBaseUrl) {
  // A base without a path gives the default address alone. A base with a path is tried as it
  // stands, then with the default path under it. A last segment of "prod.json" or "version" is
  // dropped for that second address, while "Latest.JSON" is kept. Query keys come out sorted:
  // "channel" survives, but "os=mac" is replaced by "os=windows".
  struct Case {
    const char* base;
    std::vector<std::string> want;
  } cases[] = {
      {"https://u.example",
       {"https://u.example/windows/default/prod.json?arch=amd64&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0"}},
      {"https://u.example/import/prod.json",
       {"https://u.example/import/prod.json?arch=amd64&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0",
        "https://u.example/import/windows/default/prod.json?arch=amd64&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0"}},
      {"https://u.example/import/version/",
       {"https://u.example/import/version/?arch=amd64&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0",
        "https://u.example/import/windows/default/prod.json?arch=amd64&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0"}},
      {"https://u.example/a/Latest.JSON?channel=beta&os=mac",
       {"https://u.example/a/Latest.JSON?arch=amd64&channel=beta&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0",
        "https://u.example/a/Latest.JSON/windows/default/prod.json?arch=amd64&channel=beta&os=windows&os_version=10&platform=acme.ozmir.fr&version=1.0.0"}},
  };
  for (const auto& c : cases) {
    auto got = buildUpdateManifestCandidates(c.base, " 1.0.0 ", " acme.ozmir.fr ", "10");
    ASSERT_TRUE(got) << c.base;
    EXPECT_EQ(*got, c.want) << c.base;
  }
  // An empty version or platform leaves its parameter out instead of sending it empty.
  auto bare = buildUpdateManifestCandidates("https://u.example", "", "", "windows");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, std::vector<std::string>{"https://u.example/windows/default/prod.json?arch=amd64&os=windows&os_version=windows"});
  EXPECT_FALSE(buildUpdateManifestCandidates("not a url", "1.0.0", "", "10"));
}

TEST(UpdateVersions, NewerOnlyWhenALaterNumberIsLarger) {
  // Missing parts count as zero, so "1.0" equals "1.0.0". Reading stops at the first part that is
  // not a number: "2.x.1" counts as 2 and is newer, while "v2.0" counts as 0 and is not.
  struct Case {
    const char* remote;
    bool newer;
  } cases[] = {{"1.0.0", false}, {"1.0", false}, {"0.9.9", false}, {"1.0.1", true},
               {"1.1", true},    {"v2.0", false}, {"2.x.1", true},  {" 1 . 0 . 2 ", true}};
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion("1.0.0", c.remote), c.newer) << c.remote;
  EXPECT_EQ(parseVersionParts("3.4x.5"), (std::vector<int>{3}));
  EXPECT_EQ(parseVersionParts("abc"), (std::vector<int>{0}));
}

TEST(UpdateManifestRules, ProductAndPlatform) {
  UpdateManifest m{"1.1", "OzmirImport-Setup.exe", "ab", "https://u.example/x", ""};
  // The hint is trimmed and sought in the name without regard to case; an empty hint accepts any
  // product.
  EXPECT_TRUE(manifestMatchesProduct(m, " IMPORT "));
  EXPECT_TRUE(manifestMatchesProduct(m, ""));
  EXPECT_FALSE(manifestMatchesProduct(m, "sync"));
  EXPECT_TRUE(manifestMatchesCurrentPlatform(m));
  m.Name = "OzmirImport.zip";
  EXPECT_FALSE(manifestMatchesCurrentPlatform(m));
  // Without a name the address decides, and its extension is compared without regard to case.
  m.Name = "";
  m.URL = "https://u.example/setup.MSI";
  EXPECT_TRUE(manifestMatchesCurrentPlatform(m));
}

TEST(UpdateManifestRules, DecodeTrimsAndRequiresFields) {
  auto m = decodeUpdateManifest(R"({"version":" 1.2 ","name":"a.exe","md5":" ABCDEF ","url":"https://x/a.exe"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Version, "1.2");
  EXPECT_EQ(m->MD5, "abcdef");
  // This manifest lacks only its digest, which is enough to refuse it.
  auto missing = decodeUpdateManifest(R"({"version":"1.2","name":"a.exe","url":"https://x/a.exe"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "update manifest missing required fields");
  EXPECT_FALSE(decodeUpdateManifest("<html>"));
}

TEST(UpdateSystem, VersionHintAndInstalledFolder) {
  // Version 10 drops its build number, older versions keep a non-zero one, and all zeros fall back
  // to "windows".
  EXPECT_EQ(osVersionHint(10, 0, 19045), "10");
  EXPECT_EQ(osVersionHint(6, 1, 7601), "6.1.7601");
  EXPECT_EQ(osVersionHint(6, 3, 0), "6.3");
  EXPECT_EQ(osVersionHint(0, 0, 0), "windows");
  // Case, a trailing separator and blanks around the base folder do not matter.
  EXPECT_TRUE(isInstalledProgramDir(R"(C:\Users\a\AppData\Local\ozmirimport\BIN\)", R"(C:\Users\a\AppData\Local)"));
  EXPECT_TRUE(isInstalledProgramDir(R"(C:\Users\a\AppData\Local\Arvello Import\bin)", R"( C:\Users\a\AppData\Local )"));
  EXPECT_FALSE(isInstalledProgramDir(R"(C:\Tools\OzmirImport\bin)", R"(C:\Users\a\AppData\Local)"));
  EXPECT_FALSE(isInstalledProgramDir(R"(C:\x)", ""));
}

}  // namespace
}  // namespace ozmir::housekeeping

/*
 * Checks how Microsoft Graph answers about sites and drives are read, how a library's web address
 * becomes the request for its site, and how an access token is taken out of a provider's token.
 * The answers are written out as strings, so nothing is fetched. Malformed answers have to come
 * back as errors or empty optionals.
 */
#include "sources/sharepoint_records.h"

#include <gtest/gtest.h>

namespace ozmir::sources {
namespace {

TEST(GraphAnswers, AreReadOrRefused) {
  auto page = parseSitePage(
      R"({"value":[{"id":"s1","displayName":"Ventes","name":"ventes","webUrl":"https://t.sharepoint.com/sites/ventes"}],
          "@odata.nextLink":"https://graph.microsoft.com/v1.0/sites?$skiptoken=2"})");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->sites.size(), 1u);
  EXPECT_EQ(page->sites[0].displayName, "Ventes");
  EXPECT_EQ(page->nextLink, "https://graph.microsoft.com/v1.0/sites?$skiptoken=2");
  // An answer without a next link gives an empty string, which means there are no more pages.
  EXPECT_EQ(parseSitePage(R"({"value":[]})")->nextLink, "");

  auto drives = parseDriveList(R"({"value":[{"id":"b!1","name":"Documents","driveType":"documentLibrary"},{"id":"b!2"}]})");
  ASSERT_TRUE(drives);
  EXPECT_EQ((*drives)[0].driveType, "documentLibrary");
  // A drive without a driveType is still accepted, and the field is left empty.
  EXPECT_EQ((*drives)[1].driveType, "");

  auto drive = parseDrive(R"({"id":"b!1","parentReference":{"siteId":"t,1,2"},"webUrl":"https://t/x"})");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->siteId, "t,1,2");

  // These fail at different depths: not JSON, not an object, a value that is no array, an element
  // that is no object, and no value at all.
  for (const char* bad : {"<html>", "[]", R"({"value":{}})", R"({"value":[1]})", R"({"error":"x"})"})
    EXPECT_FALSE(parseSitePage(bad)) << bad;
  EXPECT_FALSE(parseDrive("nope"));
}

TEST(SiteOfALibrary, IsLookedUpByItsAddress) {
  // After "sites" or "teams", in any letter case, the next segment names the site; otherwise the
  // host's root site is asked for. Port and query are dropped, and an address without a host gives
  // nullopt.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://t.sharepoint.com/teams/Ventes/Shared%20Documents",
       "/sites/t.sharepoint.com:/teams/Ventes:?$select=id,displayName,name,webUrl"},
      {"https://t.sharepoint.com:443/SITES/rh/Documents?x=1",
       "/sites/t.sharepoint.com:/SITES/rh:?$select=id,displayName,name,webUrl"},
      {"https://t.sharepoint.com/Shared%20Documents", "/sites/t.sharepoint.com?$select=id,displayName,name,webUrl"},
      {"https://t.sharepoint.com/sites", "/sites/t.sharepoint.com?$select=id,displayName,name,webUrl"},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"https:///sites/x", std::nullopt},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(siteRequestForDriveUrl(url), want) << url;

  EXPECT_EQ(siteSlugFromWebURL("https://t.sharepoint.com/sites/%C3%89quipe%20RH/Docs"), "Équipe RH");
  // A segment with a bad escape is returned undecoded, whereas pathFromFileURI refuses such input.
  EXPECT_EQ(siteSlugFromWebURL("https://t.sharepoint.com/teams/bad%zz/Docs"), "bad%zz");
  EXPECT_EQ(siteSlugFromWebURL("https://t.sharepoint.com/Docs"), "");
}

TEST(ProviderTokens, GiveTheirAccessToken) {
  EXPECT_EQ(*accessTokenOf(R"({"access_token":"abc","expiry":"x"})"), "abc");
  // A token that is empty or not a string counts as an error, just like text that is not JSON.
  for (const char* bad : {"", "abc", R"({"access_token":""})", R"({"access_token":5})"})
    EXPECT_FALSE(accessTokenOf(bad)) << bad;
}

}  // namespace
}  // namespace ozmir::sources

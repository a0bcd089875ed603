// Proposed matches between Windows principals and platform entries.
#include <gtest/gtest.h>

#include "ntfs/matching.h"

namespace ozmir::ntfs {
namespace {

// The e-mail defaults to empty, so a row spells it out only where the e-mail itself plays a part.
ArvelloUser user(std::string id, std::string login, std::string name, std::string email = "") {
  return ArvelloUser{std::move(id), std::move(login), std::move(name), std::move(email), "user"};
}
ArvelloUser group(std::string id, std::string login, std::string name) {
  return ArvelloUser{std::move(id), std::move(login), std::move(name), "", "group"};
}
// SID, type and count are the same for each principal, so the name alone decides how a row comes
// out.
NtfsPrincipal principal(std::string name) { return NtfsPrincipal{std::move(name), "S-1-5-21-1", "user", 1}; }

// Comparing the IDs as a list checks the order of the candidates as well as which ones they are.
std::vector<std::string> ids(const std::vector<ArvelloUser>& list) {
  std::vector<std::string> out;
  for (const auto& u : list) out.push_back(u.ID);
  return out;
}

// A row is "exact" when a single entry matches after normalising, even if looser candidates stand
// beside it. "ambiguous" does not imply several candidates: one near miss is enough, as with
// jdupon against jdupont, one letter apart. Two exact matches are also ambiguous, and then neither
// becomes the match.
TEST(Matching, Table) {
  struct Case {
    const char* what;
    std::string principal;
    std::vector<ArvelloUser> entries;
    std::string status;
    std::string match;  // "" when none
    std::vector<std::string> candidates;
  } cases[] = {
      {"display name normalises to the account name", "CORP\\jean.dupont", {user("1", "jdupont", "Jean Dupont")},
       "exact", "1", {}},
      {"e-mail in other letter case", "Jean.Dupont@Corp.FR", {user("2", "jd", "J D", "jean.dupont@corp.fr")},
       "exact", "2", {}},
      {"one letter off", "CORP\\jdupon", {user("3", "jdupont", "Someone Else")}, "ambiguous", "", {"3"}},
      {"contained in a group name", "CORP\\Comptabilite", {group("4", "compta-paris", "Comptabilite-Paris")},
       "ambiguous", "", {"4"}},
      {"two exact matches", "CORP\\jean.dupont",
       {user("5", "x1", "Jean Dupont"), user("6", "x2", "Jean-Dupont")}, "ambiguous", "", {"5", "6"}},
      {"a well-known name without domain", "Everyone", {group("7", "everyone", "Tout le monde")}, "exact", "7", {}},
      {"nothing alike", "CORP\\zorglub", {user("8", "alice", "Alice Martin", "alice@corp.fr")}, "missing", "", {}},
      {"exact beside a loose one", "CORP\\marc", {user("9", "marc", "Marc"), user("10", "marco", "Marco Polo")},
       "exact", "9", {"10"}},
      {"accented letter is two bytes away from its plain form", "CORP\\helene",
       {user("11", "hélène", "Hé Lène")}, "missing", "", {}},
      {"capital beyond Latin-1", "CORP\\Łukasz", {user("12", "łukasz", "Ł K")}, "exact", "12", {}},
      {"name in capitals beyond Latin-1", "CORP\\ŠIMON.NOVÁK", {user("13", "sn", "Šimon Novák")}, "exact", "13", {}},
      {"group whose name starts with a ligature", "CORP\\ŒUVRES", {group("14", "oeuvres", "Œuvres")}, "exact",
       "14", {}},
  };
  for (const auto& c : cases) {
    auto m = matchPrincipal(principal(c.principal), c.entries);
    EXPECT_EQ(m.Status, c.status) << c.what;
    // Match may be absent, so it is tested before its ID is read; absence turns into "", the value
    // the rows use for no match.
    EXPECT_EQ(m.Match ? m.Match->ID : "", c.match) << c.what;
    EXPECT_EQ(ids(m.Candidates), c.candidates) << c.what;
  }
}

// "é" is two bytes in UTF-8, so turning it into "e" costs one substitution and one deletion, 2 in
// all. "hélène" holds two such letters, hence 4. This is why the helene row in the table above
// ends as "missing".
TEST(Matching, AccentedLettersCompareByBytes) {
  EXPECT_EQ(levenshteinDistance("é", "e"), 2u);
  EXPECT_EQ(levenshteinDistance("helene", "hélène"), 4u);
  EXPECT_EQ(levenshteinDistance("", "abc"), 3u);
  EXPECT_EQ(levenshteinDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(normalizeForMatching("jean.du pont-x_y"), "jeandupontxy");
  // Every string contains the empty one, so without this exception an empty field would match any
  // principal.
  EXPECT_FALSE(containsEitherNonEmpty("", "abc"));
  EXPECT_TRUE(containsEitherNonEmpty("compta", "comptabiliteparis"));
}

TEST(Matching, AllUsersListsUsersThenGroupsWithTheirTypes) {
  // The second entry is passed with an empty Type and comes back as "group": the list it arrives
  // in decides the type.
  auto r = matchPrincipals({principal("CORP\\alice")}, {user("1", "alice", "Alice Martin")},
                           {ArvelloUser{"2", "ventes", "Ventes", "", ""}});
  ASSERT_EQ(r.allUsers.size(), 2u);
  EXPECT_EQ(r.allUsers[0].Type, "user");
  EXPECT_EQ(r.allUsers[1].Type, "group");
  ASSERT_EQ(r.matches.size(), 1u);
  nlohmann::json j = r;
  // An empty candidate list is left out of the JSON altogether, so a reader must accept a missing
  // key.
  EXPECT_FALSE(j["matches"][0].contains("candidates")) << j.dump();
  EXPECT_EQ(j["matches"][0]["match"]["id"], "1");
}

}  // namespace
}  // namespace ozmir::ntfs

// The users and groups pages in every accepted answer shape.
#include <gtest/gtest.h>

#include "platform/directory.h"

namespace ozmir::platform {
namespace {

// Keeps the page order, so the comparisons below check order as well as content.
std::vector<std::string> ids(const DirectoryPage& p) {
  std::vector<std::string> out;
  for (const auto& u : p.records) out.push_back(u.ID);
  return out;
}

// The total depends on the shape: "objects" takes nb_total_objects, giving 120 for one record,
// while "users" counts its records, giving 1 although the platform reports 9. When both arrays are
// present, "users" wins. In the last row user_id 9 is ignored and the id 123456.0 becomes
// "123456".
TEST(DirectoryAnswers, UsersPageShapes) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<std::string> ids;
    int64_t total;
  } cases[] = {
      {"direct array, text ids", R"([{"id":"7","login":"a"},{"id":"8","login":"b"}])", {"7", "8"}, 2},
      {"wrapped objects report the platform's total", R"({"nb_total_objects":120,"objects":[{"id":1,"login":"a"}]})",
       {"1"}, 120},
      {"wrapped users first", R"({"nb_total_objects":9,"users":[{"id":"3","login":"c"}],"objects":[{"id":4}]})",
       {"3"}, 1},
      {"wrapped data", R"({"data":[{"id":"5","email":"e@x"}]})", {"5"}, 1},
      {"numeric ids in users: read through any array field",
       R"({"users":[{"id":12,"login":"n"}],"meta":{}})", {"12"}, 1},
      {"user_id and username only recognise the field", R"({"people":[{"user_id":9,"username":"z","id":123456.0}]})",
       {"123456"}, 1},
  };
  for (const auto& c : cases) {
    auto p = parseUsersPage(c.body);
    // Stops here on a failed parse, because the lines below dereference the result.
    ASSERT_TRUE(p) << c.what << ": " << p.error().message();
    EXPECT_EQ(ids(*p), c.ids) << c.what;
    EXPECT_EQ(p->total, c.total) << c.what;
  }
}

// A missing login falls back to the email, which therefore appears twice in the first record. A
// missing name is joined from first and last name; with only a last name the result is "Martin",
// without a leading blank.
TEST(DirectoryAnswers, UsersWithoutLoginOrName) {
  auto p = parseUsersPage(R"({"objects":[{"id":1,"email":"jd@corp.fr","firstname":"Jean","lastname":"Dupont"},
                                         {"id":2,"login":"x","lastname":"Martin"}],"nb_total_objects":2})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->records[0], (ArvelloUser{"1", "jd@corp.fr", "Jean Dupont", "jd@corp.fr", "user"}));
  EXPECT_EQ(p->records[1].Name, "Martin");
}

TEST(DirectoryAnswers, UnusableUsersPages) {
  // A bare array is accepted only with text ids; numeric ones need a wrapping object.
  auto numeric = parseUsersPage(R"([{"id":1,"login":"a"}])");
  ASSERT_FALSE(numeric);
  EXPECT_TRUE(numeric.error().message().starts_with("failed to decode response: expected array or wrapped object, got: "));
  // An empty page is an error rather than a success with no records, so a caller must expect a
  // failure there. The bare and the wrapped form fail with different messages.
  auto empty = parseUsersPage("[]");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("failed to decode response"));
  auto wrappedEmpty = parseUsersPage(R"({"users":[],"objects":[]})");
  ASSERT_FALSE(wrappedEmpty);
  EXPECT_TRUE(wrappedEmpty.error().message().starts_with("unexpected response structure from Arvello API"))
      << wrappedEmpty.error().message();
  EXPECT_FALSE(parseUsersPage("<html>"));
}

// Groups follow similar rules: a bare array needs text ids, a missing name falls back to the login
// ("rh"), and the total is the record count when nb_total_objects is absent.
TEST(DirectoryAnswers, GroupsPageShapes) {
  auto direct = parseGroupsPage(R"([{"id":"50","login":"compta","name":"Comptabilité"}])");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->records[0], (ArvelloUser{"50", "compta", "Comptabilité", "", "group"}));
  auto wrapped = parseGroupsPage(R"({"nb_total_objects":70,"objects":[{"id":51,"login":"rh"}]})");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->records[0], (ArvelloUser{"51", "rh", "rh", "", "group"}));
  EXPECT_EQ(wrapped->total, 70);
  auto groups = parseGroupsPage(R"({"groups":[{"id":52,"name":"Ventes"}]})");
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->total, 1);
  // Unlike users, groups report one fixed message for every one of these failures, whether the
  // body is empty, numeric or not JSON.
  for (const char* bad : {R"([{"id":1,"name":"n"}])", "[]", R"({"objects":[]})", "nope"}) {
    auto g = parseGroupsPage(bad);
    ASSERT_FALSE(g) << bad;
    EXPECT_EQ(g.error().message(), "unable to parse groups from API response");
  }
}

// A whole number stored as floating point loses its fraction, text keeps its leading zeros, and
// null becomes an empty string, so an absent id can be recognised by emptiness.
TEST(DirectoryAnswers, IdsOfAnyType) {
  EXPECT_EQ(idText(nlohmann::json(123456)), "123456");
  EXPECT_EQ(idText(nlohmann::json(123456.0)), "123456");
  EXPECT_EQ(idText(nlohmann::json("0042")), "0042");
  EXPECT_EQ(idText(nlohmann::json(nullptr)), "");
  EXPECT_EQ(idText(nlohmann::json(true)), "true");
}

}  // namespace
}  // namespace ozmir::platform

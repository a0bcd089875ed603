/*
 * Table test of calledMethods: each row pairs a snippet of front-end source with the names
 * expected from it. The rows cover type arguments, both quote styles, line breaks, comments and
 * look-alike calls. Results are compared as whole vectors, so order and repeats count as well as
 * the names.
 */
#include "unit/app/api_calls.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ozmir::test {
namespace {

struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in a
// failure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CalledMethods : public ::testing::TestWithParam<Case> {};

TEST_P(CalledMethods, Reads) { EXPECT_EQ(calledMethods(GetParam().source), GetParam().expected); }

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, CalledMethods,
    ::testing::Values(
        Case{"typed", "QuickStart: () => call<StartupCheck>('Auth', 'QuickStart'),", {"Auth.QuickStart"}},
        Case{"untyped_double_quotes", R"(x = call("App", "OpenURL", url);)", {"App.OpenURL"}},
        Case{"nested_type", "call<Record<string, string>>('Rclone', 'ExternalProviderMap')", {"Rclone.ExternalProviderMap"}},
        Case{"union_type_over_lines", "ShowOpenDialog: (t: string) =>\n    call<string[] | null>(\n      'App',\n      'ShowOpenDialog', t),",
             {"App.ShowOpenDialog"}},
        Case{"sorted_without_repeats",
             "call('Rclone', 'B'); call('App', 'A'); call('Rclone', 'B');",
             {"App.A", "Rclone.B"}},
        Case{"comments",
             "// call('Rclone', 'Gone')\n/* call('Rclone', 'Old',\n 1) */ call('Auth', 'Kept'); // call('X', 'Y')",
             {"Auth.Kept"}},
        Case{"address_is_not_a_comment", "call('App', 'OpenURL', 'https://x'); call('App', 'WriteFile')",
             {"App.OpenURL", "App.WriteFile"}},
        Case{"other_calls", "fn.call('App', 'A'); recall('App', 'B'); call(object, method); call('App', name)", {}},
        Case{"start_of_text", "call('App', 'First')", {"App.First"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ozmir::test

// The program's own command line: the window, --headless, --help, --version.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace ozmir::app {
namespace {

// Unknown words are handled by their first character: "something" is ignored, even before a link,
// while "--headles" and "-x" are errors that quote the word. "/?" counts as help.
TEST(ProgramCommandLine, Table) {
  struct Case {
    std::vector<std::string> args;
    bool headless, help, version;
    std::string deepLink, error;  // error: "" when the line is sound
  } cases[] = {
      {{}, false, false, false, "", ""},
      {{"--headless"}, true, false, false, "", ""},
      {{"av-import://oauth?code=c", "--headless"}, true, false, false, "av-import://oauth?code=c", ""},
      {{"--help"}, false, true, false, "", ""},
      {{"/?"}, false, true, false, "", ""},
      {{"--version"}, false, false, true, "", ""},
      {{"something", "av-import://oauth?code=c"}, false, false, false, "", ""},
      {{"--headles"}, false, false, false, "", "unknown option \"--headles\""},
      {{"-x"}, false, false, false, "", "unknown option \"-x\""},
  };
  for (const auto& c : cases) {
    auto cl = parseCommandLine(c.args);
    // The arguments themselves name the row in a failure.
    const std::string what = ::testing::PrintToString(c.args);
    // A row with an error checks the message and ends here, since there is no parsed result to
    // read.
    if (!c.error.empty()) {
      ASSERT_FALSE(cl) << what;
      EXPECT_EQ(cl.error().message(), c.error) << what;
      continue;
    }
    // Fatal, because the lines below dereference the result; the parser's own message is printed
    // if it refuses a sound line.
    ASSERT_TRUE(cl) << what << ": " << cl.error().message();
    EXPECT_EQ(cl->headless, c.headless) << what;
    EXPECT_EQ(cl->help, c.help) << what;
    EXPECT_EQ(cl->version, c.version) << what;
    EXPECT_EQ(cl->deepLink, c.deepLink) << what;
  }
}

}  // namespace
}  // namespace ozmir::app

/*
 * Turns JSON into an ImportPlan and back, then lets checkPlan judge whether the plan can be run.
 * Refusal has two stages: JSON of the wrong shape throws during conversion, while a readable plan
 * that cannot be run comes back as a failed Status with a reason.
 */
#include <gtest/gtest.h>

#include "imports/plan.h"

namespace ozmir::imports {
namespace {
using nlohmann::json;

TEST(ImportPlan, ReadsWhatThePageSendsAndWritesItBackTheSame) {
  const json sent = {{"source", "local"},
                     {"roots", {"C:\\Partages\\Projets"}},
                     {"destFolderId", "21"},
                     {"mode", "resume"},
                     {"rights", true},
                     {"rightsOptions", {{"preserveInheritance", true}, {"scanBeforeCopy", true}}},
                     {"askOverQuota", true},
                     {"sourceNames", {"Projets"}}};
  const ImportPlan p = sent.get<ImportPlan>();
  EXPECT_EQ(p.mode, Mode::Resume);
  EXPECT_TRUE(p.local());
  EXPECT_TRUE(p.RightsWith.PreserveInheritance);
  // An option the page did not send stays false.
  EXPECT_FALSE(p.RightsWith.IncludeDenyPermissions);
  EXPECT_TRUE(checkPlan(p));
  const json back = p;
  EXPECT_EQ(back.get<ImportPlan>().Roots, p.Roots);
  EXPECT_EQ(back["mode"], "resume");
  EXPECT_EQ(back["rightsOptions"]["scanBeforeCopy"], true);
}

TEST(ImportPlan, RefusesWhatCannotBeRun) {
  // Each error is a fragment looked for in the message. An empty list of roots is accepted for a
  // cloud source, but a local source must name a folder.
  const struct {
    json plan;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"source", "local"}, {"roots", {"/a"}}}, ""},
      {{{"source", "gdrive"}, {"roots", json::array()}}, ""},  // the whole cloud source
      {{{"providerId", 4}, {"mode", "incremental"}}, ""},      // the catalogue names its source
      {{{"mode", "resume"}}, "names no source"},
      {{{"roots", {"/a"}}}, "names no source"},
      {{{"source", "local"}}, "names no folder"},
      {{{"source", "dropbox"}, {"rights", true}}, "folders of this computer"},
      {{{"source", "local"}, {"roots", {"/a"}}, {"destFolderId", "1"}, {"destPath", {"A"}}}, "named twice"},
  };
  for (const auto& c : cases) {
    Status st = checkPlan(c.plan.get<ImportPlan>());
    // The streamed text is evaluated only on failure, so error() is not called for an accepted
    // plan.
    if (c.error.empty()) EXPECT_TRUE(st) << c.plan.dump() << ": " << st.error().message();
    else EXPECT_TRUE(!st && st.error().message().find(c.error) != std::string::npos) << c.plan.dump();
  }
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_THROW((json{{"source", "local"}, {"mode", "later"}}.get<ImportPlan>()), json::exception);
  EXPECT_THROW(json::array().get<ImportPlan>(), json::exception);
}

}  // namespace
}  // namespace ozmir::imports

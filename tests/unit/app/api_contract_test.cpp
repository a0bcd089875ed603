// The page and the program agree on the bound methods: every method that
// frontend/src/api.ts calls is bound in the program's registry. A page that
// calls an unbound name gets "unknown method" only when a user reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "unit/app/api_calls.h"
#include "unit/app/program_registry.h"

namespace ozmir::test {
namespace {

// Called by the page, not bound yet. A name leaves this list the day it is
// bound: the second test fails until then.
const std::set<std::string> kKnownUnbound = {
    "Rclone.ApplySharePointSite",
    "Rclone.GetCurrentSharePointDrive",
    "Rclone.ListSharePointSites",
};

class ApiContract : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    called_ = new std::vector<std::string>(calledMethods(readFile(OZ_FRONTEND_API)));
    ProgramRegistry program;
    const auto names = program.registry().names();
    bound_ = new std::set<std::string>(names.begin(), names.end());
  }
  static void TearDownTestSuite() {
    delete called_;
    delete bound_;
  }
  static inline std::vector<std::string>* called_ = nullptr;
  static inline std::set<std::string>* bound_ = nullptr;
};

TEST_F(ApiContract, ReadsBothSides) {
  // Both readings found something, or the comparisons below prove nothing.
  EXPECT_GE(called_->size(), 40u) << "calls read from " << OZ_FRONTEND_API;
  EXPECT_TRUE(bound_->contains("Auth.QuickStart"));
  EXPECT_TRUE(bound_->contains("App.MaybeStartAutoUpdate"));
  EXPECT_TRUE(bound_->contains("Rclone.GetUnifiedProgress"));
}

TEST_F(ApiContract, EveryMethodThePageCallsIsBound) {
  std::vector<std::string> missing;
  for (const auto& name : *called_)
    if (!bound_->contains(name) && !kKnownUnbound.contains(name)) missing.push_back(name);
  EXPECT_EQ(missing, std::vector<std::string>{}) << "called by " << OZ_FRONTEND_API << " but bound by nothing";
}

TEST_F(ApiContract, KnownUnboundNamesAreCalledAndStillUnbound) {
  for (const auto& name : kKnownUnbound) {
    EXPECT_FALSE(bound_->contains(name)) << name << " is bound now: take it off the known-unbound list";
    EXPECT_TRUE(std::ranges::binary_search(*called_, name))
        << name << " is no longer called by the page: take it off the known-unbound list";
  }
}

}  // namespace
}  // namespace ozmir::test

// Rclone.KillAllRcloneProcesses is not called by the page: bench_import_scale
// stops an import halfway with it through the bridge. With nothing running
// it only says what it does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "unit/app/program_registry.h"

namespace ozmir::test {
namespace {

TEST(KillAll, WithNothingTrackedLogsOneLine) {
  ProgramRegistry program;
  log::Capture cap;
  auto out = program.registry().call("Rclone", "KillAllRcloneProcesses", nlohmann::json::array());
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"[Rclone] Killing tracked rclone processes on app shutdown"});
}

}  // namespace
}  // namespace ozmir::test

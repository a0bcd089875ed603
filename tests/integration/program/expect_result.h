#pragma once
// The result of a bridge call that must succeed: an {"error"} answer, or no
// answer, fails the test.
#include <gtest/gtest.h>

#include <string>

#include "program_harness.h"

namespace ozmir::test {

inline nlohmann::json expectResult(HeadlessProgram& p, const std::string& object, const std::string& method,
                                   nlohmann::json args) {
  auto answer = p.call(object, method, std::move(args));
  EXPECT_TRUE(answer) << object << "." << method;
  if (!answer) return nlohmann::json();
  EXPECT_FALSE(answer->contains("error")) << object << "." << method << ": " << answer->dump();
  return answer->value("result", nlohmann::json());
}

}  // namespace ozmir::test

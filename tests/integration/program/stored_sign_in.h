#pragma once
// The stored sign-in the window leaves behind, for the import command's runs:
// tokens from the demo platform, written into the catalogue of `dataDir`.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "demo_platform_harness.h"

namespace ozmir::test {

inline void storeSignIn(const DemoPlatform& platform, const std::filesystem::path& dataDir) {
  auto tokens = platform.signIn();
  ASSERT_TRUE(tokens) << tokens.error().message();
  std::filesystem::create_directories(dataDir);
  auto db = catalogue::openCatalogue(dataDir / "catalogue.db");
  ASSERT_TRUE(db) << db.error().message();
  catalogue::Repo repo(*db);
  const Time now = Time::now();
  ASSERT_TRUE(repo.UpsertConfig(Cancel::none(), {.AccountLabel = platform.host(),
                                                 .AccessToken = tokens->accessToken,
                                                 .RefreshToken = tokens->refreshToken,
                                                 .TokenIssuedAt = now,
                                                 .TokenExpires = now.plus(std::chrono::seconds(tokens->expiresIn))}));
}

}  // namespace ozmir::test

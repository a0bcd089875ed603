// Connecting a cloud source with the shim answering "config create" as
// rclone does after the browser sign-in.
#include <future>
#include <thread>

#include "auth/auth.h"
#include "cloud_fixture.h"
#include "core/text.h"
#include "sources/connect_result.h"

namespace ozmir {
namespace {
using test::CloudImport;
using namespace std::chrono_literals;

// Runs the whole connection of a provider and checks both places where it leaves a trace, the
// sections of rclone.conf and the provider table. The hook installed in SetUp carries the token
// from rclone to the catalogue, and needs the rc and repo that the base SetUp builds. Failures are
// provoked through the shim's environment variables or by a trigger that makes SQLite refuse the
// row.
struct Connect : CloudImport {
  void SetUp() override {
    CloudImport::SetUp();
    auth::installProviderTokenHook(*rc, *repo);
  }
};

TEST_F(Connect, RecordsTheProviderWithItsToken) {
  auto r = b->sources.ConnectAndIndex(Cancel::none(), "Box");
  ASSERT_TRUE(r) << r.error().message();
  // The caller gives the display name "Box", while the row is found under the lower-case kind
  // "box".
  auto p = repo->ProviderByKind(Cancel::none(), "box");
  ASSERT_TRUE(p);
  EXPECT_EQ(r->id, p->ID);
  EXPECT_EQ(p->Name, "Box");
  // AccessToken keeps the whole token JSON as rclone wrote it, whereas RefreshToken holds the bare
  // value.
  EXPECT_TRUE(p->AccessToken.starts_with("{\"access_token\":\"shim-box-access\"")) << p->AccessToken;
  EXPECT_EQ(p->RefreshToken, "shim-box-refresh");
  EXPECT_FALSE(p->TokenExpires.isZero());
  EXPECT_NE(r->out.find("token = {"), std::string::npos);
  std::string conf = test::readFile(config);
  EXPECT_NE(conf.find("[box]\ntype = box\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("[arvello]"), std::string::npos);

  // A second connection replaces the section and updates the same row.
  auto again = b->sources.ConnectAndIndex(Cancel::none(), "Box");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, r->id);
  conf = test::readFile(config);
  // The first and the last position are equal only if the header occurs once; a section appended a
  // second time would make them differ.
  EXPECT_EQ(conf.find("[box]"), conf.rfind("[box]"));

  auto gdrive = b->sources.ConnectAndIndex(Cancel::none(), "Google Drive");
  ASSERT_TRUE(gdrive) << gdrive.error().message();
  // For Google Drive the sign-in lives in gdrive-oauth, not in a section named after the
  // provider's kind.
  EXPECT_NE(test::readFile(config).find("[gdrive-oauth]\ntype = drive\nscope = drive.readonly\n"), std::string::npos);
}

TEST_F(Connect, FailuresAreClear) {
  // The provider name is matched with its capitals: "Google Drive" is accepted above, the same
  // words in lower case are not.
  auto lower = b->sources.ConnectAndIndex(Cancel::none(), "google drive");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().message(), "unsupported provider: google drive");

  // The shim fails with this text, and its Proof Key complaint is what brings the Azure hint into
  // the message.
  test::ScopedEnv fail("OZ_SHIM_OAUTH_FAIL", "AADSTS9002325: Proof Key for Code Exchange is required");
  auto ms = b->sources.ConnectAndIndex(Cancel::none(), "OneDrive");
  ASSERT_FALSE(ms);
  EXPECT_TRUE(ms.error().message().starts_with("failed to create onedrive remote: exit status 1\nOutput: "));
  EXPECT_NE(ms.error().message().find("Hint: Azure redirect URI must not be SPA"), std::string::npos);
  EXPECT_FALSE(repo->ProviderByKind(Cancel::none(), "onedrive"));
}

TEST_F(Connect, ATokenTheCatalogueRefusesFailsTheConnection) {
  // The trigger is added after SetUp, which has to insert the gdrive provider itself.
  ASSERT_TRUE(db->execScript("CREATE TRIGGER refuse BEFORE INSERT ON provider "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  auto r = b->sources.ConnectAndIndex(Cancel::none(), "Box");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "failed to save the box token in the catalogue (the connection would be lost at the next start): "
            "failed to store the box token: disk full");
  EXPECT_FALSE(repo->ProviderByKind(Cancel::none(), "box"));
}

TEST_F(Connect, CancelEndsTheWaitingSignInAndNothingElse) {
  test::ScopedEnv wait("OZ_SHIM_OAUTH_WAIT", "1");
  // Someone else's rclone, also waiting: not this program's to end.
  os::Command other{.spec = {.program = test::shimPath().string(),
                             .args = {"--config", (dir / "other.conf").string(), "config", "create", "x", "box"}}};
  ASSERT_TRUE(other.start());

  // ConnectAndIndex blocks until the sign-in ends, so it runs on another thread while this one
  // cancels it.
  auto connecting = std::async(std::launch::async, [&] { return b->sources.ConnectAndIndex(Cancel::none(), "Dropbox"); });
  // Waits up to 500 times 10 ms, about 5 seconds, for the sign-in process to be registered; a
  // cancel sent earlier would find nothing to end.
  for (int i = 0; i < 500; ++i) {
    if (rc->runner().running(rclone::ProcessRole::SignIn) > 0) break;
    std::this_thread::sleep_for(10ms);
  }
  rc->CancelExternalProviderOAuth();
  auto r = connecting.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("failed to create dropbox remote: signal: killed\nOutput: "))
      << r.error().message();
  EXPECT_EQ(rc->runner().running(rclone::ProcessRole::SignIn), 0u);
  // The test ends the outside process itself, which also checks that the cancel left it alone.
  EXPECT_TRUE(other.process->kill());
  (void)other.process->wait();
}

}  // namespace
}  // namespace ozmir

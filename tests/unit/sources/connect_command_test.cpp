// The "config create" command line of each cloud service.
#include <gtest/gtest.h>

#include "core/logger.h"
#include "sources/connect_command.h"

namespace ozmir::sources {
namespace {

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  // An empty argument is shown as '' so that it stays visible in the joined text. It also keeps
  // out from being empty after the first argument, which the choice of separator relies on.
  for (const auto& s : v) out += (out.empty() ? "" : " ") + (s.empty() ? std::string("''") : s);
  return out;
}

bool has(const std::vector<std::string>& pairs, const std::string& key) {
  // Keys sit at even positions with their values behind them. Stepping by two keeps a value from
  // being mistaken for a key, and i + 1 < size ignores a last key without a value and copes with
  // an empty list.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    if (pairs[i] == key) return true;
  return false;
}

TEST(ConnectionSpec, RemoteNameAndTypePerService) {
  core::Settings s;
  s.msClientId = "11111111-2222-3333-4444-555555555555";
  s.msTenantId = "common";
  struct Case {
    std::string kind, remote, type;
    // This setting decides which remote a "gdrive" connection writes: "gdrive-oauth" when it is
    // on, "gdrive" when it is off. For the other services it is simply left on.
    bool gdriveLayout;
  } cases[] = {
      {"gdrive", "gdrive-oauth", "drive", true},
      {"gdrive", "gdrive", "drive", false},
      {"onedrive", "onedrive", "onedrive", true},
      {"sharepoint", "sharepoint", "onedrive", true},
      {"box", "box", "box", true},
      {"dropbox", "dropbox", "dropbox", true},
  };
  for (const auto& c : cases) {
    s.gdriveSharedDrives = c.gdriveLayout;
    auto spec = connectionSpec(c.kind, s);
    ASSERT_TRUE(spec) << c.kind;
    auto args = connectArgs(*spec);
    // The next line builds a range of six arguments, which would run past the end of a shorter
    // list.
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(joined({args.begin(), args.begin() + 6}), "--log-level ERROR config create " + c.remote + " " + c.type);
  }
  s.gdriveSharedDrives = true;
  EXPECT_EQ(connectionSpec("gdrive", s)->pairs[0], "scope");
  EXPECT_EQ(connectionSpec("gdrive", s)->pairs[1], "drive.readonly");
  // SharePoint and OneDrive share the rclone type "onedrive", so the kind of drive has to be given
  // among the pairs.
  EXPECT_EQ(connectionSpec("sharepoint", s)->pairs[1], "documentLibrary");
  EXPECT_TRUE(has(connectionSpec("box", s)->pairs, "client_secret"));
  auto unknown = connectionSpec("icloud", s);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown provider \"icloud\"");
}

TEST(MicrosoftOAuthArgs, ClientOnlyWithBothIdAndSecret) {
  struct Case {
    std::string id, tenant, secret;
    // The id and the secret are passed on together or not at all. With just one of them the pairs
    // hold neither, and the log says which one was missing.
    bool client;
    std::string log;
  } cases[] = {
      // The default state: rclone's own application.
      {"11111111-2222-3333-4444-555555555555", "", "", false, "missing client_secret"},
      {" abc ", "contoso", " s3cret ", true, ""},
      {"", "common", "s3cret", false, "[rclone] Microsoft OAuth override ignored: missing client_id"},
  };
  for (const auto& c : cases) {
    core::Settings s;
    s.msClientId = c.id;
    s.msTenantId = c.tenant;
    s.msClientSecret = c.secret;
    // The capture has to exist before the call below, or the message logged there would be missed.
    log::Capture cap;
    // Starting from an empty list fixes the positions: the sign-in address is at 1, the token
    // address at 3, and the client's id and secret at 5 and 7 when they are passed on.
    auto pairs = appendMicrosoftOAuthConfigArgs({}, s);
    // An empty tenant is replaced by "common" in both addresses.
    std::string tenant = c.tenant.empty() ? "common" : c.tenant;
    ASSERT_GE(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], "auth_url");
    EXPECT_EQ(pairs[1], "https://login.microsoftonline.com/" + tenant + "/oauth2/v2.0/authorize?prompt=select_account");
    EXPECT_EQ(pairs[3], "https://login.microsoftonline.com/" + tenant + "/oauth2/v2.0/token");
    EXPECT_EQ(has(pairs, "client_id"), c.client) << c.id;
    EXPECT_EQ(has(pairs, "client_secret"), c.client) << c.id;
    if (c.client) {
      // Blanks around the id and the secret are trimmed: " abc " arrives as "abc".
      EXPECT_EQ(pairs[5], "abc");
      EXPECT_EQ(pairs[7], "s3cret");
    }
    if (!c.log.empty()) {
      EXPECT_TRUE(cap.contains(c.log)) << c.log;
    }
  }
}

TEST(ConnectFailureText, HintOnlyForMicrosoftRedirectErrors) {
  core::Settings s;
  auto onedrive = *connectionSpec("onedrive", s);
  auto box = *connectionSpec("box", s);
  EXPECT_EQ(connectFailureText(box, "exit status 1", "boom", "53682"),
            "failed to create box remote: exit status 1\nOutput: boom");
  // The same error code in the output of a Box connection brings no hint, so the code alone is not
  // enough; the service has to be a Microsoft one too.
  EXPECT_EQ(connectFailureText(box, "exit status 1", "AADSTS9002325", "53682").find("Hint"), std::string::npos);
  EXPECT_EQ(connectFailureText(onedrive, "exit status 1", "error AADSTS9002325: x", "53682"),
            "failed to create onedrive remote: exit status 1\nOutput: error AADSTS9002325: x\n"
            "Hint: Azure redirect URI must not be SPA for this flow. Use Web redirect URI http://localhost:53682/ and "
            "provide client secret for custom app registration");
}

// rclone could not listen for the browser's answer: the page says why in
// words a user can act on, whatever the system's wording was.
TEST(ConnectFailureText, ATakenCallbackPortIsNamed) {
  core::Settings s;
  auto box = *connectionSpec("box", s);
  const std::string outputs[] = {
      // rclone 1.60 on Linux, as this machine's rclone prints it
      "Fatal error: config failed to refresh token: failed to start auth webserver: listen tcp "
      "127.0.0.1:53682: bind: address already in use",
      // and on Windows
      "Fatal error: failed to start auth webserver: listen tcp 127.0.0.1:53682: bind: Only one usage of each "
      "socket address (protocol/network address/port) is normally permitted.",
  };
  for (const auto& out : outputs) {
    std::string text = connectFailureText(box, "exit status 1", out, "53682");
    // Both wordings lead to the same sentence, which takes the place of "exit status 1". Just the
    // beginning is compared because rclone's raw output still follows after "Output:".
    EXPECT_TRUE(text.starts_with("failed to create box remote: the sign-in port 53682 is already in use by another "
                                 "program; close that program (or restart the computer) and try again\nOutput: "))
        << text;
  }
}

}  // namespace
}  // namespace ozmir::sources

/*
 * Checks the desktop integration by its effects: the files a URL scheme registration leaves
 * behind, and the arguments a launched program receives. Both tests work in a temporary directory
 * and steer the code there through environment variables, which must be set before the call under
 * test.
 */
#include <gtest/gtest.h>

#include "os/desktop.h"
#include "support/temp_dir.h"

namespace ozmir::os {
namespace {

TEST(UrlScheme, RegistersADesktopEntryAndKeepsOtherDefaults) {
  test::TempDir dir;
  test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  test::ScopedEnv appdata("APPDATA", nullptr);
  std::filesystem::create_directories(dir / "config");
  // The seeded list holds an older handler for the same scheme, an unrelated default and a second
  // section, so the test can tell replacing one line from rewriting the file.
  test::writeFile(dir / "config" / "mimeapps.list",
                  "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/av-import=old.desktop\n\n"
                  "[Added Associations]\nimage/png=gimp.desktop\n");

  ASSERT_TRUE(registerUrlScheme("av-import", "/opt/My \"Ozmir\"/ozmirimport"));
  std::string entry = test::readFile(dir / "data" / "applications" / "ozmirimport-av-import.desktop");
  // The path holds a space and double quotes, so the whole path must be quoted and its inner
  // quotes escaped with backslashes; %u is where the desktop inserts the URL.
  EXPECT_NE(entry.find("Exec=\"/opt/My \\\"Ozmir\\\"/ozmirimport\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/av-import;"), std::string::npos);
  // Comparing the full text also proves that the order, the blank line and the other section
  // survive.
  EXPECT_EQ(test::readFile(dir / "config" / "mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/av-import=ozmirimport-av-import.desktop\n\n"
            "[Added Associations]\nimage/png=gimp.desktop\n");

  // A second registration changes nothing; without a file one is created.
  ASSERT_TRUE(registerUrlScheme("av-import", "/opt/My \"Ozmir\"/ozmirimport"));
  std::filesystem::remove(dir / "config" / "mimeapps.list");
  ASSERT_TRUE(registerUrlScheme("av-import", "/opt/ozmirimport"));
  EXPECT_EQ(test::readFile(dir / "config" / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/av-import=ozmirimport-av-import.desktop\n");
}

// A small shell script takes the browser's place and writes its argument count and first argument
// to a file.
TEST(OpenWithDefaultProgram, PassesTheTargetAsOneArgument) {
  test::TempDir dir;
  const auto out = dir / "args.txt";
  const auto browser = dir / "browser.sh";
  // Written aside and moved in, so the file appears whole.
  test::writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out.string() + ".part' && mv '" +
                               out.string() + ".part' '" + out.string() + "'\n");
  // Without the execute permission the script could not be started as a program.
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  test::ScopedEnv env("BROWSER", browser.c_str());
  // A shell would split this text at the blanks and act on "&", ";" and "$(id)"; the count of 1
  // and the unchanged text show that none of this happened.
  const std::string target = "/tmp/a & b; echo pwned $(id).csv";
  ASSERT_TRUE(openWithDefaultProgram(target));
  // The launched script may finish after the call returns, so this polls for up to 500 × 10 ms,
  // about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::readFile(out), "1\n" + target + "\n");
}

}  // namespace
}  // namespace ozmir::os

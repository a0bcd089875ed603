#include "rclone/config_edit.h"

#include <gtest/gtest.h>

#include "core/logger.h"
#include "rclone/config_sections.h"
#include "support/temp_dir.h"

namespace ozmir::rclone {
namespace {
using Lines = std::vector<std::string>;

TEST(UpsertConfigKey, SetsOneKeyWhereItBelongs) {
  struct Case {
    const char* name;
    Lines in;
    const char* section;
    UpsertOutcome outcome;
    Lines want;
  };
  const Case cases[] = {
      {"replaces the key's line", {"[a]", "  k=old", "k = second"}, "a", UpsertOutcome::Replaced,
       {"[a]", "k = v", "k = second"}},
      {"already set", {"[a]", "  k = v  "}, "a", UpsertOutcome::Unchanged, {"[a]", "  k = v  "}},
      {"before the next header, after the section's blank lines", {"[a]", "x = 1", "", "[b]", "y = 2"}, "a",
       UpsertOutcome::Inserted, {"[a]", "x = 1", "", "k = v", "[b]", "y = 2"}},
      {"at the end of the file", {"[b]", "[a]", "x = 1", ""}, "a", UpsertOutcome::Appended,
       {"[b]", "[a]", "x = 1", "", "k = v"}},
      {"a longer key is another key", {"[a]", "key = 1", "[b]"}, "a", UpsertOutcome::Inserted,
       {"[a]", "key = 1", "k = v", "[b]"}},
      {"missing section", {"[b]", "k = x"}, "a", UpsertOutcome::SectionMissing, {"[b]", "k = x"}},
  };
  for (const auto& c : cases) {
    auto r = upsertConfigLines(c.in, c.section, "k", "v");
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.lines, c.want) << c.name;
  }
  EXPECT_EQ(upsertConfigLines({"[a]"}, "a", "k", "v\n[evil]").outcome, UpsertOutcome::Refused);
}

TEST(UpsertConfigKey, WritesTheFileOnlyWhenSomethingChanged) {
  test::TempDir dir;
  auto path = dir / "rclone.conf";
  log::Capture cap;
  EXPECT_TRUE(upsertConfigKey(path, {"[a]", "k = v"}, "a", "k", "v"));
  EXPECT_TRUE(upsertConfigKey(path, {"[b]"}, "a", "k", "v"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(cap.contains("[rclone] upsertConfigKey: section [a] not found"));

  auto lines = upsertConfigKey(path, {"[a]", "x = 1", "[b]"}, "a", "k", "v");
  EXPECT_EQ(test::readFile(path), "[a]\nx = 1\nk = v\n[b]");
  ASSERT_TRUE(lines) << lines.error().message();
  EXPECT_EQ(lines->size(), 4u);

  // A repair whose write failed must be able to tell.
  auto unwritten = upsertConfigKey(dir / "missing" / "rclone.conf", {"[a]"}, "a", "k", "v");
  ASSERT_FALSE(unwritten);
  EXPECT_TRUE(unwritten.error().message().starts_with("failed to write config for [a] k: "))
      << unwritten.error().message();
}

TEST(PatchConfigSection, SetsDriveIdAndType) {
  struct Case {
    const char* name;
    const char* section;
    Lines in;
    const char* id;
    const char* type;
    Lines want;
    Lines notes;
  };
  const Case cases[] = {
      {"both added before the next header, once each", "sharepoint",
       {"[sharepoint]", "type = onedrive", "", "[onedrive]", "type = onedrive"}, "abc", "documentLibrary",
       {"[sharepoint]", "type = onedrive", "", "drive_id = abc", "drive_type = documentLibrary", "[onedrive]",
        "type = onedrive"},
       {"[rclone] patchConfigSection [sharepoint]: inserted drive_id = abc",
        "[rclone] patchConfigSection [sharepoint]: appended drive_type = documentLibrary"}},
      {"appended at the end of the file", "onedrive", {"[onedrive]", "type = onedrive"}, "abc", "",
       {"[onedrive]", "type = onedrive", "drive_id = abc"},
       {"[rclone] patchConfigSection [onedrive]: appended drive_id = abc"}},
      {"a value that contains the wanted one stays", "onedrive",
       {"[onedrive]", "drive_id = abc123", "drive_type = business"}, "abc", "business",
       {"[onedrive]", "drive_id = abc123", "drive_type = business"}, {}},
      {"other values are replaced", "onedrive", {"[onedrive]", "drive_type = personal", "  drive_id=x", "[z]"},
       "abc", "business", {"[onedrive]", "drive_type = business", "drive_id = abc", "[z]"},
       {"[rclone] patchConfigSection [onedrive]: set drive_type = business",
        "[rclone] patchConfigSection [onedrive]: set drive_id = abc"}},
      {"empty values leave keys alone", "onedrive", {"[onedrive]", "drive_id = x"}, "", "",
       {"[onedrive]", "drive_id = x"}, {}},
      {"a missing section is not created", "onedrive", {"[box]"}, "abc", "business", {"[box]"}, {}},
  };
  for (const auto& c : cases) {
    auto r = patchConfigLines(c.in, c.section, c.id, c.type);
    EXPECT_EQ(r.lines, c.want) << c.name;
    EXPECT_EQ(r.notes, c.notes) << c.name;
    EXPECT_EQ(r.changed, c.in != c.want) << c.name;
  }
}

TEST(PatchConfigSection, WritesOnlyWhenChanged) {
  test::TempDir dir;
  auto path = dir / "rclone.conf";
  EXPECT_TRUE(patchConfigSection(path, {"[onedrive]", "drive_id = abc"}, "onedrive", "abc", ""));
  EXPECT_FALSE(std::filesystem::exists(path));
  log::Capture cap;
  EXPECT_TRUE(patchConfigSection(path, {"[onedrive]", "[box]", "type = box"}, "onedrive", "abc", "business"));
  EXPECT_EQ(test::readFile(path), "[onedrive]\ndrive_id = abc\ndrive_type = business\n[box]\ntype = box");
  EXPECT_TRUE(cap.contains("[rclone] patchConfigSection [onedrive]: inserted drive_id = abc"));

  auto unwritten = patchConfigSection(dir / "missing" / "rclone.conf", {"[onedrive]"}, "onedrive", "abc", "");
  ASSERT_FALSE(unwritten);
  EXPECT_TRUE(unwritten.error().message().starts_with("failed to write config for [onedrive]: "))
      << unwritten.error().message();
}

}  // namespace
}  // namespace ozmir::rclone

namespace ozmir::rclone {
namespace {

TEST(PatchSharePointLines, CorrectsTheLibraryOfTheSharePointSectionOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    const char* driveId;
    const char* currentType;
    bool changed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"id and type", {"[sharepoint]", "drive_id = od", "drive_type = business", "[onedrive]", "drive_id = od"},
       "lib", "business", true,
       {"[sharepoint]", "drive_id = lib", "drive_type = documentLibrary", "[onedrive]", "drive_id = od"}},
      {"no id: the type alone", {"[sharepoint]", "drive_id = od", "drive_type = business"}, "", "business", true,
       {"[sharepoint]", "drive_id = od", "drive_type = documentLibrary"}},
      {"already right", {"[sharepoint]", "drive_id = lib", "drive_type = documentLibrary"}, "lib",
       "documentLibrary", false, {"[sharepoint]", "drive_id = lib", "drive_type = documentLibrary"}},
      {"missing keys are not added", {"[sharepoint]", "type = onedrive"}, "lib", "", false,
       {"[sharepoint]", "type = onedrive"}},
      {"no section", {"[onedrive]", "drive_id = od"}, "lib", "business", false, {"[onedrive]", "drive_id = od"}},
      {"a line break is refused", {"[sharepoint]", "drive_id = od"}, "x\n[evil]", "documentLibrary", false,
       {"[sharepoint]", "drive_id = od"}},
  };
  for (const auto& c : cases) {
    auto r = patchSharePointLines(c.in, c.driveId, c.currentType);
    EXPECT_EQ(r.changed, c.changed) << c.name;
    EXPECT_EQ(r.lines, c.want) << c.name;
  }
}

}  // namespace
}  // namespace ozmir::rclone

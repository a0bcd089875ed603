#pragma once
// rclone.conf as text: sections, keys and values. Pure functions; the
// editing operations that write the file build on them.
//
// Two ways of finding a section are in use, each operation keeping its own:
// - prefix rule: a raw line that begins with "[name]" opens the section;
// - exact rule: a line whose trimmed text is "[name]" opens it;
// in both, the next raw line that begins with "[" closes it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::rclone {

struct configSection {
  std::string name;                // header text without brackets and blanks
  std::vector<std::string> lines;  // body lines exactly as read, blank ones included

  // The key's value in this section, or empty.
  std::string value(std::string_view key) const;
};

struct ParsedConfig {
  std::vector<std::string> preamble;  // lines before the first header
  std::vector<configSection> sections;
};

ParsedConfig parseConfigSections(std::string_view bytes);
std::string renderConfigSections(const std::vector<std::string>& preamble,
                                 const std::vector<configSection>& sections);
std::vector<std::string> trimTrailingBlank(std::vector<std::string> lines);

// The key's value in the named section of the raw lines (prefix rule), or empty.
std::string extractConfigValue(const std::vector<std::string>& lines, std::string_view section,
                               std::string_view key);

// The file split on line feeds (a final line feed gives a last empty line),
// and joined back.
std::vector<std::string> splitConfigLines(std::string_view bytes);
std::string joinConfigLines(const std::vector<std::string>& lines);

// Whether the line holds the key: its trimmed text begins with the key
// followed by a blank or "=".
bool lineHoldsKey(std::string_view line, std::string_view key);
// Whether the text before the line's first "=", trimmed, is exactly the key.
bool lineKeyIs(std::string_view line, std::string_view key);
// The text after the line's first "=", trimmed.
std::string lineValue(std::string_view line);

enum class SectionRule { Prefix, Exact };

// Where the first section of that name lies: its header line and the index
// of the line that closes it (the number of lines when it runs to the end).
struct SectionSpan {
  std::size_t header;
  std::size_t end;
};
std::optional<SectionSpan> findSection(const std::vector<std::string>& lines, std::string_view section,
                                       SectionRule rule);

// Whether a value may be written into the file: a line break in it would
// start new keys or sections.
bool safeConfigValue(std::string_view value);

}  // namespace ozmir::rclone

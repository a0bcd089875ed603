/*
 * Treats the configuration as a list of lines and offers two routes through it.
 * parseConfigSections builds a model that renderConfigSections turns back into text with its blank
 * lines evened out, while findSection yields only indexes into the raw lines, so that a caller can
 * change one line and leave the others as they were. The parser trims a line before it looks for
 * brackets, whereas a span ends only where a bracket is the line's very first character.
 */
#include "rclone/config_sections.h"

#include "core/text.h"

namespace ozmir::rclone {

namespace {
bool isBlank(std::string_view line) { return trimSpace(line).empty(); }

std::string bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

bool isHeader(std::string_view line) {
  // The size test turns away "[]"; "[ ]" still passes and gives a section with an empty name.
  std::string t = trimSpace(line);
  return t.size() > 2 && t.front() == '[' && t.back() == ']';
}
}  // namespace

std::vector<std::string> splitConfigLines(std::string_view bytes) { return splitText(bytes, '\n'); }

std::string joinConfigLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

bool lineHoldsKey(std::string_view line, std::string_view key) {
  std::string t = trimSpace(line);
  // Refusing a line that is the key alone also keeps the index below in range. For the key
  // "token", "token=x" passes, while "token_type = x" fails on the "_" that follows.
  if (!t.starts_with(key) || t.size() == key.size()) return false;
  char next = t[key.size()];
  return next == ' ' || next == '\t' || next == '=';
}

bool lineKeyIs(std::string_view line, std::string_view key) {
  std::size_t eq = line.find('=');
  return eq != std::string_view::npos && trimSpace(line.substr(0, eq)) == key;
}

std::string lineValue(std::string_view line) {
  std::size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string() : trimSpace(line.substr(eq + 1));
}

std::string configSection::value(std::string_view key) const {
  for (const auto& l : lines)
    if (lineHoldsKey(l, key) && l.find('=') != std::string::npos) return lineValue(l);
  return {};
}

ParsedConfig parseConfigSections(std::string_view bytes) {
  ParsedConfig cfg;
  for (auto& line : splitConfigLines(bytes)) {
    if (isHeader(line)) {
      std::string t = trimSpace(line);
      cfg.sections.push_back({trimSpace(std::string_view(t).substr(1, t.size() - 2)), {}});
    } else if (cfg.sections.empty()) {
      cfg.preamble.push_back(std::move(line));
    } else {
      cfg.sections.back().lines.push_back(std::move(line));
    }
  }
  return cfg;
}

std::vector<std::string> trimTrailingBlank(std::vector<std::string> lines) {
  while (!lines.empty() && isBlank(lines.back())) lines.pop_back();
  return lines;
}

std::string renderConfigSections(const std::vector<std::string>& preamble,
                                 const std::vector<configSection>& sections) {
  // Blank lines at the end of the preamble and of each section are dropped and one is put back, so
  // rendering a parsed result again does not make the gaps grow.
  std::string out;
  auto pre = trimTrailingBlank(preamble);
  if (!pre.empty()) {
    for (const auto& l : pre) out += l + "\n";
    out += "\n";
  }
  for (const auto& s : sections) {
    out += "[" + s.name + "]\n";
    for (const auto& l : trimTrailingBlank(s.lines)) out += l + "\n";
    out += "\n";
  }
  return out;
}

std::optional<SectionSpan> findSection(const std::vector<std::string>& lines, std::string_view section,
                                       SectionRule rule) {
  std::string header = bracketed(section);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // "[box] x" opens the section box only under the prefix rule, "  [box]" only under the exact
    // rule.
    bool opens = rule == SectionRule::Prefix ? lines[i].starts_with(header) : trimSpace(lines[i]) == header;
    if (!opens) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].starts_with("[")) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

std::string extractConfigValue(const std::vector<std::string>& lines, std::string_view section,
                               std::string_view key) {
  auto span = findSection(lines, section, SectionRule::Prefix);
  if (!span) return {};
  for (std::size_t i = span->header + 1; i < span->end; ++i)
    if (lineHoldsKey(lines[i], key) && lines[i].find('=') != std::string::npos) return lineValue(lines[i]);
  return {};
}

bool safeConfigValue(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace ozmir::rclone

/*
 * Builds the import report as semicolon-separated text, one line per row, passing each field
 * through formula defusing and then quoting.
 */
#include "transfer/report_csv.h"

namespace ozmir::transfer {
namespace {

bool formulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

std::string quoteWhenNeeded(const std::string& f) {
  if (f.find_first_of(";,\"\r\n") == std::string::npos) return f;
  std::string out = "\"";
  for (char c : f) {
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string defuseFormula(std::string_view field) {
  std::string out;
  out.reserve(field.size() + 1);
  bool lineStart = true;
  for (char c : field) {
    if (lineStart && formulaStart(c)) out += '\'';
    out += c;
    // Every line of a field is checked, not just its start: "a\n=b" becomes "a\n'=b".
    lineStart = c == '\r' || c == '\n';
  }
  return out;
}

std::string reportCsv(const std::vector<CsvRow>& rows) {
  std::string out = "type;path;status;error_message\n";
  for (const auto& r : rows) {
    const std::string fields[] = {r.type, r.path, r.status.empty() ? "unknown" : r.status, r.error_message};
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (i) out += ';';
      // Defusing comes first so that the apostrophe lands inside the quotes.
      out += quoteWhenNeeded(defuseFormula(fields[i]));
    }
    out += '\n';
  }
  return out;
}

}  // namespace ozmir::transfer

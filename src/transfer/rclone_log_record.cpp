#include "transfer/rclone_log_record.h"

#include <array>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/text.h"

namespace ozmir::transfer {

namespace {

// JSON `msg` that names its file first: "docs/a.txt: Copied (new)".
const RE2& msgDone() {
  static const RE2 re(R"((?i)^(.+):\s*(Copied|Transferred|Skipped))");
  return re;
}
const RE2& msgFailed() {
  static const RE2 re(R"((?i)^(.+):\s*Failed to copy:)");
  return re;
}
// rclone's plain form: "2026/01/01 00:00:00 INFO  : docs/a.txt: Copied (new)".
const RE2& plainDone() {
  static const RE2 re(R"((?i)\b(?:INFO|NOTICE)\s*:\s*(.+):\s*(?:Copied|Transferred|Skipped))");
  return re;
}
const RE2& plainFailed() {
  static const RE2 re(R"((?i)\b(ERROR|NOTICE)\s*:\s*(.+):\s*Failed to copy:)");
  return re;
}
const RE2& plainLevel() {
  static const RE2 re(R"(\b(DEBUG|INFO|NOTICE|WARNING|ERROR|CRITICAL|ALERT|EMERGENCY)\s*:)");
  return re;
}

bool containsAny(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

bool speaksOfFolder(std::string_view text) {
  return containsAny(text, {"Creating directory", "mkdir", "directory", "folder", "CreateFolder", "CREATED folder",
                            "ensureFolderID", "Made directory"}) ||
         (containsText(text, "empty") && containsText(text, "dir"));
}

// rclone writes statistics as records that carry a "stats" value; the texts
// are the shapes of its statistics block, for a record without one.
bool isStatsText(std::string_view msg) {
  return containsAny(msg, {"GiB /", "MiB /", "KiB /", "Transferred:", "Elapsed time:"});
}

// `text` reports a file as copied: the words rclone and the platform's
// backend use, never in a failure.
bool saysCopied(std::string_view text) {
  if (containsText(text, "Failed to copy")) return false;
  return containsAny(text, {"Copied", "Transferred", "uploaded", "done", "successfully", "completed"}) ||
         text.starts_with("Skipped");
}

// The top-level fields of a JSON record that the decoding reads, taken as
// the parser meets them: building each line as a JSON value cost most of the
// reading of a copy's log. A field given twice keeps its last value, and a
// field of the wrong type reads as absent, as with a JSON value.
class TopFields : public nlohmann::json_sax<nlohmann::json> {
public:
  bool isObject = false;
  std::string level, msg, object;
  int64_t size = -1;
  bool stats = false;

  bool null() override { return other(); }
  bool boolean(bool) override { return other(); }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return integer(static_cast<int64_t>(v)); }
  bool number_float(number_float_t, const string_t&) override { return other(); }
  bool string(string_t& v) override {
    if (depth_ != 1) return true;
    if (std::string* f = textField()) *f = std::move(v);
    else absent();
    return true;
  }
  bool binary(binary_t&) override { return other(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) isObject = true;
    else other();
    depth_++;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    key_ = std::move(k);
    if (key_ == "stats") stats = true;
    return true;
  }
  bool end_object() override {
    depth_--;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // not a record
    other();
    depth_++;
    return true;
  }
  bool end_array() override {
    depth_--;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
  int depth_ = 0;
  std::string key_;

  std::string* textField() {
    if (key_ == "level") return &level;
    if (key_ == "msg") return &msg;
    if (key_ == "object") return &object;
    return nullptr;
  }
  bool integer(int64_t v) {
    if (depth_ != 1) return true;
    if (key_ == "size") size = v;
    else absent();
    return true;
  }
  bool other() {
    if (depth_ == 1) absent();
    return true;
  }
  // The current key's field holds a value of the wrong type: read as absent.
  void absent() {
    if (std::string* f = textField()) f->clear();
    else if (key_ == "size") size = -1;
  }
};

LogRecord decodeJson(TopFields& j) {
  LogRecord r{.json = true};
  r.level = std::move(j.level);
  r.message = std::move(j.msg);
  r.object = std::move(j.object);
  r.size = j.size;
  r.stats = j.stats || isStatsText(r.message);
  r.rateLimited = levelIs(r, "debug") && containsText(r.message, "429");

  // What the record says, without the file name when the name is part of
  // the message: a file called "my folder/x" is no folder event.
  std::string said = r.message;
  if (!trimSpace(r.object).empty()) {
    r.path = r.object;
  } else {
    std::string m = trimSpace(r.message), group;
    if (RE2::PartialMatch(m, msgDone(), &group) || RE2::PartialMatch(m, msgFailed(), &group)) {
      said = trimSpace(std::string_view(m).substr(group.size() + 1));
      r.path = group;  // the name as it is, a blank at its end included
      r.pathFromMessage = true;
    }
  }
  r.directoryEvent = speaksOfFolder(said);
  if (levelIs(r, "error", "notice") && containsText(r.message, "Failed to copy")) r.report = FileReport::Failed;
  else if (levelIs(r, "info", "notice") && saysCopied(said)) r.report = FileReport::Copied;
  return r;
}

LogRecord decodePlain(std::string_view raw) {
  LogRecord r;
  r.message = trimSpace(raw);
  std::string level, path;
  if (RE2::PartialMatch(r.message, plainFailed(), &level, &path)) {
    r.report = FileReport::Failed;
    r.level = level;
    r.path = path;  // the name as it is, a blank at its end included
  } else if (RE2::PartialMatch(r.message, plainDone(), &path)) {
    r.report = FileReport::Copied;
    r.path = path;
  }
  if (r.level.empty()) RE2::PartialMatch(r.message, plainLevel(), &r.level);
  r.directoryEvent = containsAny(r.message, {"Made directory", "ensureFolderID: CREATED folder", "fullPath="});
  if (r.report == FileReport::None && r.message.find("Made directory") != std::string::npos) {
    // "INFO  : sub/dir: Made directory" (or "... Made directory with metadata").
    std::string_view line = r.message;
    std::size_t info = line.find("INFO");
    std::size_t colon = info == std::string_view::npos ? info : line.find(':', info);
    std::size_t end = colon == std::string_view::npos ? colon : line.find(": Made directory", colon);
    if (end != std::string_view::npos) r.path = trimSpace(line.substr(colon + 1, end - colon - 1));
  }
  return r;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's unquoting of the text between the quotes; nothing on an escape it
// does not know.
std::optional<std::string> unescapeGo(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (++i >= raw.size()) return std::nullopt;
    char c = raw[i];
    switch (c) {
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case '\\': case '"': case '\'': out += c; continue;
      default: break;
    }
    std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : c == 'U' ? 8 : 0;
    if (digits > 0) {
      uint32_t v = 0;
      for (std::size_t k = 1; k <= digits; ++k) {
        if (i + k >= raw.size()) return std::nullopt;
        int h = hexValue(raw[i + k]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      i += digits;
      if (c == 'x') out += static_cast<char>(v);
      else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      else appendUtf8(out, v);
      continue;
    }
    if (c >= '0' && c <= '7') {  // three octal digits
      if (i + 2 >= raw.size()) return std::nullopt;
      uint32_t v = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        char d = raw[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        v = v * 8 + static_cast<uint32_t>(d - '0');
      }
      if (v > 255) return std::nullopt;
      i += 2;
      out += static_cast<char>(v);
      continue;
    }
    return std::nullopt;
  }
  return out;
}

}  // namespace

bool levelIs(const LogRecord& r, std::string_view a, std::string_view b) {
  std::string level = toLowerAscii(r.level);
  return level == a || (!b.empty() && level == b);
}

LogRecord decodeLogLine(std::string_view line) {
  TopFields fields;
  if (nlohmann::json::sax_parse(line, &fields) && fields.isObject) return decodeJson(fields);
  return decodePlain(line);
}

std::optional<std::string> fullPathValue(std::string_view text, bool unquote) {
  std::size_t at = text.find("fullPath=");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + 9;
  if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
  const char q = text[i];
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
      continue;
    }
    if (text[j] != q) continue;
    std::string_view raw = text.substr(i + 1, j - i - 1);
    if (!unquote) return std::string(raw);
    return unescapeGo(raw).value_or(std::string(raw));
  }
  return std::nullopt;  // no closing quote
}

}  // namespace ozmir::transfer

/*
 * Decides which names the platform turns down and puts the result into the forms rclone uses. Both
 * scans, of a local tree and of a listing, test names with refusalReason and collect Refusal
 * records. Those records then feed the log lines and the filter rules, so what is reported and
 * what is left out of the copy come from the same list.
 */
#include <filesystem>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/path_utf8.h"
#include "core/text.h"
#include "core/time_text.h"
#include "shim.h"

namespace ozmir::shim {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxNameChars = 200;
constexpr std::string_view kForbidden = "\\:*?\"<>|";

std::size_t charCount(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that do not continue a UTF-8 sequence: "é" is C3 A9, where C3 counts and A9
  // does not, giving 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool isBlank(char c) { return c == ' '; }

std::string timeText() {
  // rclone's text logs: local date and time, "2006/01/02 15:04:05".
  return fmt::format("{:%Y/%m/%d %H:%M:%S}", fmt::localtime(std::time(nullptr)));
}
}  // namespace

std::optional<std::string> refusalReason(std::string_view name) {
  // The first rule that matches gives the reason. A name of exactly 200 characters passes this
  // one, 201 fails.
  if (charCount(name) > kMaxNameChars) return "name exceeds 200 characters";
  if (!name.empty() && (isBlank(name.front()) || isBlank(name.back()))) return "name has leading/trailing space";
  for (char c : name)
    if (kForbidden.find(c) != std::string_view::npos)
      return "name contains forbidden character " + quote(std::string(1, c));
  return std::nullopt;
}

std::vector<Refusal> scanLocalTree(const std::string& root) {
  std::vector<Refusal> refused;
  std::error_code ec;
  fs::path top = longForm(core::pathFromUtf8(root));
  // When the source is a single file there is no tree above it, so its name also serves as the
  // relative path.
  if (fs::is_regular_file(top, ec)) {
    std::string name = core::pathToUtf8(top.filename());
    if (auto why = refusalReason(name)) refused.push_back({name, name, false, *why});
    return refused;
  }
  auto opts = fs::directory_options::skip_permission_denied;
  // An error ends the walk through ec instead of an exception, and the refusals found so far are
  // kept.
  for (auto it = fs::recursive_directory_iterator(top, opts, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) continue;  // rclone leaves links alone without -L
    std::string name = core::pathToUtf8(it->path().filename());
    auto why = refusalReason(name);
    if (!why) continue;
    bool isDir = it->is_directory(ec);
    refused.push_back({core::pathToGenericUtf8(it->path().lexically_relative(top)), name, isDir, *why});
    // Nothing below a refused folder is visited, so it yields one record however much it holds.
    if (isDir) it.disable_recursion_pending();
  }
  return refused;
}

Result<std::vector<Refusal>> scanListing(std::string_view lsjson) {
  auto items = nlohmann::json::parse(lsjson, nullptr, false);
  if (!items.is_array()) return fail("listing is not a JSON array");
  std::vector<Refusal> refused;
  for (const auto& item : items) {
    std::string path = item.value("Path", "");
    bool isDir = item.value("IsDir", false);
    auto parts = splitText(path, '/');
    bool underRefused = false;
    // The listing is flat, so the parents of each path are tested here: "a:b/c.txt" is dropped
    // because "a:b" is refused already.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) underRefused = underRefused || refusalReason(parts[i]);
    if (underRefused || parts.empty()) continue;
    if (auto why = refusalReason(parts.back())) refused.push_back({path, parts.back(), isDir, *why});
  }
  return refused;
}

std::string refusalMessage(const Refusal& r) {
  return fmt::format("[{}] arvello: invalid name {}: {}", r.isDir ? "Folder" : "File", quote(r.name), r.reason);
}

std::string refusalLogLine(const Refusal& r, bool json) {
  std::string msg = r.isDir ? refusalMessage(r) : "Failed to copy: " + refusalMessage(r);
  if (!json) return fmt::format("{} ERROR : {}: {}", timeText(), r.path, msg);
  nlohmann::ordered_json j;
  j["level"] = "error";
  j["msg"] = msg;
  j["object"] = r.path;
  j["objectType"] = r.isDir ? "*local.Dir" : "*local.Object";
  j["source"] = "arvello/names.go:1";
  j["time"] = formatRfc3339(Time::now());
  // Bytes that are not valid UTF-8 are replaced, since dump would throw on them by default.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escapeFilterPath(std::string_view path) {
  // Glob characters are escaped; blanks at the end of the rule would be
  // trimmed by rclone's filter-file reader, so they become one-character
  // classes.
  std::size_t keep = path.size();
  while (keep > 0 && isBlank(path[keep - 1])) --keep;
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // "ab " becomes "ab[ ]", while a blank inside the name stays as it is.
    if (i >= keep) {
      out += '[';
      out += c;
      out += ']';
      continue;
    }
    // "a*b" becomes "a\*b", so the star matches only itself.
    if (std::string_view("\\*?[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string filterRules(const std::vector<Refusal>& refused) {
  std::string rules;
  for (const auto& r : refused) {
    rules += "- /" + escapeFilterPath(r.path);
    if (r.isDir) rules += "/**";
    rules += '\n';
  }
  return rules;
}

}  // namespace ozmir::shim

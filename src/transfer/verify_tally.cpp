/*
 * Turns the output lines of an rclone check into running counts, a capped list of differences and
 * a mark for a file. line() tells JSON log records from the plain "path: status" form, updates
 * stats_ and has mark() put the source folder in front of the path; failed and missing files then
 * go through difference(). Once a JSON record about a single file has been counted, the totals in
 * a stats record are ignored. The to_json functions give the results their JSON form.
 */
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "transfer/verify_copy.h"

namespace ozmir::transfer {

void to_json(nlohmann::json& j, const VerifyDifference& d) { j = nlohmann::json{{"Path", d.Path}, {"Reason", d.Reason}}; }

void to_json(nlohmann::json& j, const VerifyStats& s) {
  j = nlohmann::json{{"Checked", s.Checked},   {"Matches", s.Matches}, {"Mismatch", s.Mismatch},
                     {"Missing", s.Missing},   {"Differences", s.Differences}};
  // The key is left out when there is no error, so its presence alone tells a reader that one
  // occurred.
  if (!s.Error.empty()) j["Error"] = s.Error;
}

namespace {
std::string trimSlash(std::string s) {
  while (s.starts_with('/')) s.erase(0, 1);
  while (s.ends_with('/')) s.pop_back();
  return s;
}

std::string text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Key names are compared without regard to ASCII case. A missing key, or a value that is not an
// integer, gives 0.
int64_t number(const nlohmann::json& stats, std::string_view key) {
  for (const auto& [k, v] : stats.items())
    if (toLowerAscii(k) == toLowerAscii(key) && v.is_number_integer()) return v.get<int64_t>();
  return 0;
}

// The space matters: "OK (x)" passes, "OKAY" does not.
bool isOk(std::string_view status) { return status == "OK" || status.starts_with("OK "); }
}  // namespace

// "remote:/Photos/2020/" gives the prefix "Photos/2020/"; "remote:" gives "/", which mark() takes
// as no folder to add.
VerifyTally::VerifyTally(std::string_view src) {
  std::size_t colon = src.find(':');
  std::string path = colon == std::string_view::npos ? std::string() : trimSlash(std::string(src.substr(colon + 1)));
  prefix_ = path.empty() ? "/" : path + "/";
}

VerifyMark VerifyTally::mark(std::string_view rawPath, bool copied, std::string message) {
  std::string path = replaceAll(trimSpace(rawPath), "\\", "/");
  // rclone names files relative to the checked folder, always: a sub-folder
  // named like that folder is one level further down, not the folder itself.
  if (prefix_ != "/") path = prefix_ + path;
  std::size_t slash = path.rfind('/');
  VerifyMark m{copied, slash == std::string::npos ? std::string() : path.substr(0, slash),
               slash == std::string::npos ? path : path.substr(slash + 1), std::move(message)};
  return m;
}

void VerifyTally::difference(const VerifyMark& m, std::string reason) {
  // Callers count before they come here, so the totals keep rising after the list is full.
  if (stats_.Differences.size() >= VerifyStats::kMaxDifferences) return;
  stats_.Differences.push_back({m.folder.empty() ? m.name : m.folder + "/" + m.name, std::move(reason)});
}

std::optional<VerifyMark> VerifyTally::line(std::string_view raw) {
  std::string l = trimSpace(raw);
  if (l.find("differences found") != std::string::npos) saidDifferences_ = true;
  if (l.starts_with('{')) {
    // Exceptions are off: broken JSON gives a discarded value, which is not an object and is
    // dropped by the next check.
    auto j = nlohmann::json::parse(l, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    std::string level = text(j, "level"), msg = text(j, "msg"), object = text(j, "object");
    if (auto s = j.find("stats"); s != j.end() && s->is_object()) {
      // Only without per-file records (a quieter log level): rclone 1.60's
      // counters count some checks twice and have no missing count.
      if (!perFile_) {
        int64_t checks = number(*s, "checks"), errors = number(*s, "errors");
        // The totals are assigned, not added, so a later stats record replaces an earlier one.
        // With 3 checks and 5 errors the matches stop at 0 instead of -2.
        stats_.Checked = static_cast<int>(checks);
        stats_.Mismatch = static_cast<int>(errors);
        stats_.Matches = static_cast<int>(std::max<int64_t>(0, checks - errors));
      }
      return std::nullopt;
    }
    if (object.empty()) return std::nullopt;
    if (level == "debug" && isOk(msg)) {
      perFile_ = true;
      ++stats_.Checked;
      ++stats_.Matches;
      return mark(object, true, "");
    }
    std::string failed = msg.starts_with("FAILED") ? trimSpace(std::string_view(msg).substr(6)) : std::string();
    if ((level == "debug" && msg.starts_with("FAILED")) ||
        (level == "error" && msg.find("differ") != std::string::npos)) {
      perFile_ = true;
      ++stats_.Checked;
      ++stats_.Mismatch;
      auto m = mark(object, false, msg.starts_with("FAILED") ? failed : msg);
      difference(m, m.message);
      return m;
    }
    if (level == "error" && msg.starts_with("file not in ")) {
      perFile_ = true;
      // A missing file raises Missing alone; Checked covers only matches and mismatches.
      ++stats_.Missing;
      auto m = mark(object, false, msg);
      difference(m, msg);
      return m;
    }
    return std::nullopt;
  }
  // The plain form "path: OK" / "path: FAILED reason".
  std::size_t sep = l.find(": ");
  if (sep == std::string::npos) return std::nullopt;
  std::string status = l.substr(sep + 2);
  if (isOk(status)) {
    ++stats_.Checked;
    ++stats_.Matches;
    return mark(l.substr(0, sep), true, "");
  }
  if (status.starts_with("FAILED")) {
    ++stats_.Checked;
    ++stats_.Mismatch;
    auto m = mark(l.substr(0, sep), false, trimSpace(std::string_view(status).substr(6)));
    difference(m, m.message);
    return m;
  }
  return std::nullopt;
}

}  // namespace ozmir::transfer

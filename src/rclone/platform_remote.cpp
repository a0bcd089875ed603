// The platform remote in rclone.conf, the platform token it carries, and the
// stored tokens of the cloud sources put back into their sections.
#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/base_url.h"
#include "rclone/config_edit.h"
#include "rclone/config_file.h"
#include "rclone/config_sections.h"

namespace ozmir::rclone {

namespace {
// Replaces the first line of the section whose key is exactly "token";
// false when the section has none.
bool replaceTokenLine(std::vector<std::string>& lines, const SectionSpan& span, const std::string& tokenJSON) {
  // The first match ends the search, so a second token line in the section keeps its text.
  // tokenJSON goes in as it stands and must hold no line break: injectTokenIntoConfig checks this
  // for provider tokens, and the JSON writer escapes them in the platform token.
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    if (!lineKeyIs(lines[i], "token")) continue;
    lines[i] = "token = " + tokenJSON;
    return true;
  }
  return false;
}
}  // namespace

std::string ConfigFile::platformTokenJSON() const {
  // One call supplies all the fields, so the access token, refresh token and expiry come from the
  // same set of values.
  session::ArvelloInfo info = session_->values();
  nlohmann::ordered_json token;
  token["access_token"] = info.ArvelloToken;
  token["token_type"] = "Bearer";
  token["refresh_token"] = info.ArvelloRefreshToken;
  token["expiry"] = formatRfc3339(info.ArvelloTokenExpiry);
  token["expires_in"] = info.ArvelloExpiresIn;
  // An indent of -1 keeps the JSON on one line, as the token has to fit a single "token = ..."
  // line. The replace handler substitutes invalid UTF-8, where the default one would throw.
  return token.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status ConfigFile::writePlatformRemote(const std::string& baseURL, const std::string& rootID) {
  OZ_LOG("[rclone] ===== ConfigureArvelloRemote ENTRY =====");
  OZ_LOG("[rclone] ConfigureArvelloRemote called with baseURL={} rootID={}", quote(baseURL), quote(rootID));
  auto host = urlHost(baseURL);
  if (!host) return wrapErr(fmt::format("invalid Arvello baseURL {}", quote(baseURL)), host.error());
  if (host->empty()) return failf("baseURL {} did not contain a host", quote(baseURL));
  // Both values end up as lines of the file: a line break would add keys or
  // sections of its own.
  if (!safeConfigValue(baseURL)) return failf("invalid Arvello baseURL {}: contains a line break", quote(baseURL));
  if (!safeConfigValue(rootID)) return failf("invalid Arvello root id {}: contains a line break", quote(rootID));

  session::ArvelloInfo info = session_->values();
  OZ_LOG("[rclone] Configuring remote 'arvello' host={} root={}", quote(info.ArvelloPlatform), quote(rootID));
  // Only the length is logged, which keeps the token itself out of the log.
  OZ_LOG("[rclone] platform access token length={}", info.ArvelloToken.size());

  auto written = edit([&](Result<std::string> text) -> Result<std::optional<std::string>> {
    // A file that cannot be read is written anew with the platform remote.
    std::vector<std::string> kept;
    // Each line that begins with "[" decides anew whether lines are dropped. From "[arvello]",
    // "type = x", "[box]", "type = box" the last two stay; if the section occurs more than once,
    // every copy goes.
    bool dropping = false;
    for (auto& line : splitConfigLines(text.value_or(""))) {
      if (line.starts_with("[arvello]")) dropping = true;
      else if (line.starts_with("[")) dropping = false;
      if (!dropping) kept.push_back(std::move(line));
    }
    std::string out = joinConfigLines(kept);
    // Without this line feed, a file whose last line is unterminated would have the new header
    // glued to that line, and the section would not be found again.
    if (!out.empty() && out.back() != '\n') out += '\n';

    const auto& s = core::settings();
    out += "[arvello]\n";
    out += "type = arvello\n";
    out += "base_url = " + baseURL + "\n";
    // The token is fetched here, under the file lock, and not taken from the values read above for
    // the log, so a renewal in between is not overwritten with the older token.
    out += "token = " + platformTokenJSON() + "\n";
    out += "root = " + rootID + "\n";
    out += fmt::format("folder_delay = {}\n", s.folderDelay);
    out += fmt::format("max_concurrency = {}\n", s.maxConcurrency);
    out += fmt::format("hydration_retries = {}\n", s.hydrationRetries);
    return out;
  });
  if (!written) return wrapErr("failed to write rclone config file", written.error());
  return ok();
}

Status ConfigFile::updatePlatformToken() {
  const std::string path = core::pathToUtf8(path_);
  // Set once the text has arrived, so that the end of the method can tell a failed write from a
  // failed read, which the callback has already logged.
  bool read = false;
  auto written = edit([&](Result<std::string> text) -> Result<std::optional<std::string>> {
    if (!text) {
      OZ_LOG("[rclone] UpdateArvelloTokenInConfig: failed to read {}: {}", quote(path), text.error());
      return std::unexpected(text.error());
    }
    read = true;
    auto lines = splitConfigLines(*text);
    auto span = findSection(lines, "arvello", SectionRule::Prefix);
    // The replacement happens inside this condition, and the span is dereferenced only when it
    // exists. Returning nothing makes edit skip the write and succeed, so a missing section or
    // token line is logged but is no error.
    if (!span || !replaceTokenLine(lines, *span, platformTokenJSON())) {
      OZ_LOG("[rclone] UpdateArvelloTokenInConfig: did not find token line in [arvello] section of {}", quote(path));
      return std::nullopt;
    }
    return joinConfigLines(lines);
  });
  if (!written && read) OZ_LOG("[rclone] UpdateArvelloTokenInConfig: failed to write {}: {}", quote(path), written.error());
  return written;
}

Status ConfigFile::replaceProviderToken(const std::string& kind, const std::string& tokenJSON) {
  // Tells the two failures apart: a read error already carries its own wrapping and is returned as
  // it is.
  bool read = false;
  auto written = edit([&](Result<std::string> text) -> Result<std::optional<std::string>> {
    if (!text) return wrapErr("failed to read rclone config", text.error());
    read = true;
    std::string section = kind;
    if (kind == "gdrive") {
      section = "gdrive";
      // The gdrive-oauth section takes precedence wherever it stands in the file; the parser's
      // trimmed names agree with the exact rule used below.
      for (const auto& s : parseConfigSections(*text).sections)
        if (s.name == "gdrive-oauth") section = "gdrive-oauth";
    }
    auto lines = splitConfigLines(*text);
    // If the section or its token line is absent, the lines are joined back unchanged and the file
    // is still written.
    if (auto span = findSection(lines, section, SectionRule::Exact)) replaceTokenLine(lines, *span, tokenJSON);
    return joinConfigLines(lines);
  });
  if (!written && read) return wrapErr("failed to write rclone config", written.error());
  return written;
}

}  // namespace ozmir::rclone

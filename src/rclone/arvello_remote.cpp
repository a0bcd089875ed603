// The platform remote in rclone.conf and the platform token it carries.
#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "core/settings.h"
#include "core/text.h"
#include "rclone/base_url.h"
#include "rclone/config_edit.h"
#include "rclone/config_sections.h"
#include "rclone/rclone.h"

namespace ozmir::rclone {

std::string Rclone::arvelloRcloneToken() const {
  session::ArvelloInfo info = session_->values();
  nlohmann::ordered_json token;
  token["access_token"] = info.ArvelloToken;
  token["token_type"] = "Bearer";
  token["refresh_token"] = info.ArvelloRefreshToken;
  token["expiry"] = formatRfc3339(info.ArvelloTokenExpiry);
  token["expires_in"] = info.ArvelloExpiresIn;
  return token.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status Rclone::ConfigureArvelloRemote(const std::string& baseURL, const std::string& rootID) {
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
  OZ_LOG("[rclone] platform access token length={}", info.ArvelloToken.size());

  std::lock_guard fileLock(configFileMu);
  std::string text = readConfigFile(ConfigPath).value_or("");
  std::vector<std::string> kept;
  bool dropping = false;
  for (auto& line : splitConfigLines(text)) {
    if (line.starts_with("[arvello]")) dropping = true;
    else if (line.starts_with("[")) dropping = false;
    if (!dropping) kept.push_back(std::move(line));
  }
  std::string out = joinConfigLines(kept);
  if (!out.empty() && out.back() != '\n') out += '\n';

  const auto& s = core::settings();
  out += "[arvello]\n";
  out += "type = arvello\n";
  out += "base_url = " + baseURL + "\n";
  out += "token = " + arvelloRcloneToken() + "\n";
  out += "root = " + rootID + "\n";
  out += fmt::format("folder_delay = {}\n", s.folderDelay);
  out += fmt::format("max_concurrency = {}\n", s.maxConcurrency);
  out += fmt::format("hydration_retries = {}\n", s.hydrationRetries);
  if (auto st = writeConfigFile(ConfigPath, out); !st) return wrapErr("failed to write rclone config file", st.error());
  return ok();
}

}  // namespace ozmir::rclone

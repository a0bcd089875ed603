/*
 * Turns a provider kind and the user's settings into an "rclone config create" command line, and a
 * failed run into a message for the user. connectionSpec picks the remote name, the backend type
 * and the key-value pairs; connectArgs flattens that spec into arguments. The caller then runs
 * rclone and, on failure, passes the same spec with the run's output to connectFailureText. No
 * state is kept between these calls.
 */
#include "sources/connect_command.h"

#include <fmt/format.h>

#include "core/build_settings.h"
#include "core/logger.h"
#include "core/text.h"

namespace ozmir::sources {

namespace {
constexpr std::string_view kMicrosoftLogin = "https://login.microsoftonline.com";
}

// The pairs passed in stay in front: SharePoint's drive_type comes first, then the two endpoint
// URLs, then the client when it is complete.
std::vector<std::string> appendMicrosoftOAuthConfigArgs(std::vector<std::string> pairs, const core::Settings& s) {
  std::string clientId = trimSpace(s.msClientId);
  std::string tenant = trimSpace(s.msTenantId);
  std::string secret = trimSpace(s.msClientSecret);
  // A blank tenant gives the path /common/oauth2/v2.0/token instead of one with an empty segment.
  if (tenant.empty()) tenant = "common";
  pairs.insert(pairs.end(), {"auth_url", fmt::format("{}/{}/oauth2/v2.0/authorize?prompt=select_account",
                                                     kMicrosoftLogin, tenant),
                             "token_url", fmt::format("{}/{}/oauth2/v2.0/token", kMicrosoftLogin, tenant)});
  // With half a client the log says which half is missing, and rclone keeps its own client. The
  // secret's value is not logged.
  if (!clientId.empty() && !secret.empty()) {
    pairs.insert(pairs.end(), {"client_id", clientId, "client_secret", secret});
  } else if (!clientId.empty()) {
    OZ_LOG("[rclone] Microsoft OAuth override ignored for client_id={}: missing client_secret (fallback to rclone "
           "defaults to avoid AADSTS9002325)",
           quote(clientId));
  } else if (!secret.empty()) {
    OZ_LOG("[rclone] Microsoft OAuth override ignored: missing client_id");
  }
  return pairs;
}

Result<ConnectionSpec> connectionSpec(std::string_view kind, const core::Settings& s) {
  // The setting only changes the section rclone writes. The kind stays "gdrive" either way, so
  // callers can test spec.kind without reading the setting.
  if (kind == "gdrive")
    return ConnectionSpec{"gdrive", s.gdriveSharedDrives ? "gdrive-oauth" : "gdrive", "drive",
                          {"scope", "drive.readonly", "client_id", build::kGdriveClientId, "client_secret",
                           build::kGdriveClientSecret}};
  if (kind == "onedrive") return ConnectionSpec{"onedrive", "onedrive", "onedrive", appendMicrosoftOAuthConfigArgs({}, s)};
  // SharePoint shares the onedrive backend with OneDrive; its own remote name and the preset
  // drive_type set it apart.
  if (kind == "sharepoint")
    return ConnectionSpec{"sharepoint", "sharepoint", "onedrive",
                          appendMicrosoftOAuthConfigArgs({"drive_type", "documentLibrary"}, s)};
  if (kind == "box")
    return ConnectionSpec{"box", "box", "box",
                          {"client_id", build::kBoxClientId, "client_secret", build::kBoxClientSecret}};
  if (kind == "dropbox")
    return ConnectionSpec{"dropbox", "dropbox", "dropbox",
                          {"client_id", build::kDropboxClientId, "client_secret", build::kDropboxClientSecret}};
  return failf("unknown provider {}", quote(kind));
}

std::vector<std::string> connectArgs(const ConnectionSpec& spec) {
  std::vector<std::string> args{"--log-level", "ERROR", "config", "create", spec.remote, spec.type};
  // The pairs must come last and in order, since rclone reads what follows the type as alternating
  // keys and values.
  args.insert(args.end(), spec.pairs.begin(), spec.pairs.end());
  return args;
}

std::string callbackPortTakenText(std::string_view oauthPort) {
  return fmt::format(
      "the sign-in port {} is already in use by another program; close that program (or restart the computer) and "
      "try again",
      oauthPort);
}

bool saysPortTaken(std::string_view output) {
  // Linux and macOS, then Windows (WSAEADDRINUSE).
  return output.find("address already in use") != std::string_view::npos ||
         output.find("Only one usage of each socket address") != std::string_view::npos;
}

std::string connectFailureText(const ConnectionSpec& spec, std::string_view error, std::string_view output,
                               std::string_view oauthPort) {
  // Only the reason is swapped when the port was taken; rclone's full output is still appended
  // below.
  std::string why = saysPortTaken(output) ? callbackPortTakenText(oauthPort) : std::string(error);
  std::string text = fmt::format("failed to create {} remote: {}\nOutput: {}", spec.kind, why, output);
  bool microsoft = spec.kind == "onedrive" || spec.kind == "sharepoint";
  if (microsoft && output.find("AADSTS9002325") != std::string_view::npos)
    text += fmt::format(
        "\nHint: Azure redirect URI must not be SPA for this flow. Use Web redirect URI http://localhost:{}/ and "
        "provide client secret for custom app registration",
        oauthPort);
  return text;
}

}  // namespace ozmir::sources

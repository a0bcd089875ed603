#pragma once
// The demo platform's parts and the routes that expose them.
#include <atomic>
#include <memory>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "behaviour.h"
#include "directory.h"
#include "folder_store.h"
#include "oauth.h"
#include "options.h"

namespace ozmir::demo {

struct Platform {
  Options options;
  Behaviour behaviour;
  std::unique_ptr<OAuth> oauth;
  std::unique_ptr<FolderStore> folders;
  Directory directory;
  std::unique_ptr<RightsLog> rights;
  std::string controlSecret;
  std::atomic<int64_t> nextRightId{1};
};

void sendJSON(httplib::Response& res, int status, const nlohmann::json& body);
// {"error": message} with the status.
void sendError(httplib::Response& res, int status, std::string_view message);

// Faults, the Bearer check on /api/, the control endpoint, error bodies and
// the request log.
void installGuards(httplib::Server& server, Platform& platform);
void registerOAuthRoutes(httplib::Server& server, Platform& platform);
// Account, validation probes, quotas, roots and folders.
void registerFolderRoutes(httplib::Server& server, Platform& platform);
// Users, groups and rights.
void registerDirectoryRoutes(httplib::Server& server, Platform& platform);

}  // namespace ozmir::demo

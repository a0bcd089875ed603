#pragma once
// App: the desktop side of the program offered to the page — the browser
// sign-in flows, dialogs, file writing, opening URLs and files, the window
// size and the update check.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/instance_manager.h"
#include "app/local_auth_server.h"
#include "app/shell.h"
#include "bridge/registry.h"
#include "core/cancel.h"
#include "core/result.h"
#include "core/worker_group.h"

namespace ozmir::app {

// The part of the platform sign-in that the browser flows drive.
class AuthFlows {
public:
  virtual ~AuthFlows() = default;
  // Fails when no PKCE challenge could be made: no sign-in starts then.
  virtual Result<std::string> BuildAuthURL(const std::string& platform, const std::string& redirectTemplate,
                                           int port) = 0;
  virtual Status ExchangeCodeForToken(const Cancel& cancel, const std::string& platform, const std::string& code) = 0;
  virtual std::string CurrentPlatformHint(const Cancel& cancel) = 0;
  // The state the last BuildAuthURL sent, which its redirect carries back.
  virtual std::string SignInState() = 0;
};

// Runs the update check; true when an installer was started.
using UpdateCheck = std::function<Result<bool>(const std::string& version, const std::string& platform)>;

class App {
public:
  App(AuthFlows* auth, InstanceManager* im, UpdateCheck updateCheck);
  ~App();

  void Startup(std::shared_ptr<DesktopShell> ctx);
  // Shut-down: every waiting sign-in flow ends as cancelled, later ones end
  // at once, and the background workers are joined.
  void Shutdown();

  std::string StartOAuthFlowDeepLink(const std::string& platform);
  std::string StartOAuthFlowLocalhost(const std::string& platform, int port);
  std::string StartOAuthFlowCustomScheme(const std::string& platform);
  void CancelOAuthFlow();

  std::vector<std::string> ShowOpenDialog(const std::string& title, const std::string& message);
  std::string ShowSaveDialog(const std::string& title, const std::string& defaultName, const nlohmann::json& fileTypes);
  Status WriteFile(const std::string& path, const std::string& content);
  Status OpenFile(const std::string& path);
  void OpenURL(const std::string& url);
  void OpenPlatformInBrowser(const std::string& address);
  void ResizeWindow(int width, int height);
  std::vector<int> GetWindowSize();
  bool MaybeStartAutoUpdate();

  // Registers the exported methods under "App".
  void bind(bridge::Registry& registry);

  // Test seams.
  std::chrono::milliseconds flowTimeout{std::chrono::seconds(300)};
  std::function<void()> exitProcess;
  // How URLs reach the browser (default: the shell's opener).
  std::function<void(const std::string&)> openExternal;

private:
  std::shared_ptr<DesktopShell> shell();
  // Opens a URL in the default browser through the shell.
  void openInBrowser(const std::string& url);
  // Codes that came while no deep-link flow waited belong to no flow.
  void dropStaleCodes();

  AuthFlows* auth_;
  InstanceManager* im_;
  UpdateCheck updateCheck_;

  std::mutex ctxMu_;  // guards ctx_
  std::shared_ptr<DesktopShell> ctx_;
  std::mutex oauthMu_;  // guards activeOAuth_
  std::shared_ptr<LocalAuthServer> activeOAuth_;
  std::mutex deepLinkMu_;  // guards cancelCh_
  std::shared_ptr<std::stop_source> cancelCh_;
  std::atomic<bool> updateLaunched_{false};
  std::stop_source life_;  // stopped at shut-down; every flow ends with it
  WorkerGroup workers_;    // window raising and the delayed quits
};

}  // namespace ozmir::app

/*
 * Gives the bridge its native operations: signing in through the browser, file dialogs, writing
 * and opening files, window size and the update check. The deep-link and localhost sign-ins follow
 * one path: register the round under a mutex, build the URL, open the browser, wait for a code and
 * exchange it for a token. CancelOAuthFlow ends a waiting round through that registration, and
 * Shutdown also through the stop source life_, which later rounds check before they start. Startup
 * has to store the shell first; until then shell() yields null and the methods that need it do
 * nothing or return an empty result.
 */
#include "app/app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/build_settings.h"
#include "core/cancel.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/text.h"

namespace ozmir::app {
using namespace std::chrono_literals;

// Both callbacks are defaults held in members. The default openExternal captures this, so the App
// must stay at its address while it can be called. std::_Exit ends the process without running
// destructors or atexit handlers. auth may be null, which the sign-ins report as an error, but im
// must be valid before a deep-link round starts, since it is used unchecked.
App::App(AuthFlows* auth, InstanceManager* im, UpdateCheck updateCheck)
    : exitProcess([] { std::_Exit(0); }),
      openExternal([this](const std::string& url) {
        if (auto sh = shell()) {
          if (auto opened = sh->openExternal(url); !opened)
            OZ_LOG("[App] failed to open the browser: {}", opened.error().message());
        }
      }),
      auth_(auth),
      im_(im),
      updateCheck_(std::move(updateCheck)) {}

App::~App() { Shutdown(); }

void App::Startup(std::shared_ptr<DesktopShell> ctx) {
  std::lock_guard lock(ctxMu_);
  ctx_ = std::move(ctx);
  OZ_LOG("[App] Startup - context stored");
}

// life_ is stopped first, so a round that registers after CancelOAuthFlow has looked still finds
// the stop and returns. Running rounds are reached by their stop callbacks, which run on this
// thread inside request_stop. The workers are joined last, once the rounds have been told to end.
void App::Shutdown() {
  // Flows that wait for the browser would hold their bridge calls, and so
  // the process, for minutes.
  life_.request_stop();
  CancelOAuthFlow();
  workers_.stopAndJoin();
}

// Returns a copy of the pointer made under the lock, so a caller can use the shell without holding
// ctxMu_ and keeps it alive meanwhile.
std::shared_ptr<DesktopShell> App::shell() {
  std::lock_guard lock(ctxMu_);
  return ctx_;
}

void App::openInBrowser(const std::string& url) {
  if (openExternal) openExternal(url);
}

// Empties the queue without waiting. The log gets the length of a code but not the code itself.
void App::dropStaleCodes() {
  while (auto stale = im_->codes().tryTake())
    OZ_LOG("[App] Dropped an authorization code (***, {} characters) that arrived while no sign-in waited",
           stale->code.size());
}

// Blocks its caller until a code arrives, the round is cancelled or flowTimeout has passed.
// Success and failure both come back as plain text, so the exact wording is what a caller has to
// tell them apart.
std::string App::StartOAuthFlowDeepLink(const std::string& platform) {
  OZ_LOG("[App] StartOAuthFlowDeepLink domain={}\n", platform);
  auto cancel = std::make_shared<std::stop_source>();
  // If life_ has already been stopped, the callback runs right here in the constructor, so a
  // shutdown just before this line is not missed. The shared pointer keeps the stop source alive
  // after CancelOAuthFlow has reset cancelCh_.
  std::stop_callback onShutdown(life_.get_token(), [cancel] { cancel->request_stop(); });
  {
    std::lock_guard lock(deepLinkMu_);
    cancelCh_ = cancel;
  }
  // Unregisters the round on each return path below. The guard is created after the block above
  // has released deepLinkMu_, which its destructor locks again.
  struct Clear {
    App* app;
    ~Clear() {
      std::lock_guard lock(app->deepLinkMu_);
      app->cancelCh_.reset();
    }
  } clear{this};

  if (life_.stop_requested()) return "OAuth flow cancelled by user";
  if (!auth_) return "Token exchange error";
  // A late code of an abandoned round would be exchanged against this
  // round's verifier and fail it.
  dropStaleCodes();
  auto url = auth_->BuildAuthURL(platform, "av-import://oauth", 0);
  if (!url) {
    OZ_LOG("[ERROR] [App] Sign-in not started: {}", url.error().message());
    return "Sign-in could not start: " + url.error().message();
  }
  OZ_LOG("[App] Opening browser at: {}", *url);
  openInBrowser(*url);

  // Only a code that carries this round's state is taken: any local program
  // can start a second instance with a link, and a code of its choosing
  // would spoil the sign-in (PKCE stops its exchange, not the spoiling).
  const std::string state = auth_->SignInState();
  // One deadline covers the whole wait, so dropped codes do not extend it: with a timeout of 300
  // s, a foreign code after 120 s leaves 180 s for the right one.
  const auto deadline = std::chrono::steady_clock::now() + flowTimeout;
  std::optional<DeepLinkCode> code;
  while (!cancel->stop_requested()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    code = im_->codes().takeFor(left, cancel->get_token());
    // An empty result means that the time ran out or the wait was stopped; the checks after the
    // loop tell which.
    if (!code || code->state == state) break;
    OZ_LOG("[App] Dropped an authorization code (***, {} characters) whose state is not this sign-in's",
           code->code.size());
    // Without this reset, a loop that ends here by deadline or cancel would leave the rejected
    // code in place, and it would be exchanged as if it had matched.
    code.reset();
  }
  // Tested before the missing code, because a cancelled wait also ends without one and would
  // otherwise be reported as a timeout. A cancel also wins over a code that arrived at the same
  // moment.
  if (cancel->stop_requested()) {
    OZ_LOG("[App] Deep link OAuth cancelled");
    return "OAuth flow cancelled by user";
  }
  if (!code) {
    OZ_LOG("[App] Deep link OAuth timeout");
    return "Timeout or no authorization response";
  }
  if (code->code.empty()) {
    OZ_LOG("[App] Received empty code from deep link");
    return "No authorization code received";
  }
  OZ_LOG("[App] Received code from deep link");
  // The round's own token goes along, so the user's cancel and a shutdown both reach a running
  // exchange. If the exchange fails for that reason, the answer is the token error, not the cancel
  // text.
  if (auto exchanged = auth_->ExchangeCodeForToken(Cancel(cancel->get_token()), platform, code->code); !exchanged) {
    OZ_LOG("[App] Token exchange error: {}", exchanged.error().message());
    return "Token exchange error";
  }
  // Raised from a worker, so the result is returned without waiting for the window. The lambda
  // holds its own reference to the shell.
  if (auto sh = shell()) workers_.start([sh](std::stop_token) { sh->raiseWindow(); });
  OZ_LOG("[App] Deep link OAuth flow success!");
  return "Deep link OAuth flow success!";
}

std::string App::StartOAuthFlowLocalhost(const std::string& platform, int port) {
  OZ_LOG("[App] StartOAuthFlowLocalhost domain={}, port={}\n", platform, port);
  // The server is shared by this call, the shutdown callback and activeOAuth_, so CancelOAuthFlow
  // can take the registered pointer away while this call still waits on the object.
  auto server = std::make_shared<LocalAuthServer>(shell(), port, workers_);
  std::stop_callback onShutdown(life_.get_token(), [server] { server->cancel(); });
  {
    std::lock_guard lock(oauthMu_);
    activeOAuth_ = server;
  }
  struct Clear {
    App* app;
    ~Clear() {
      std::lock_guard lock(app->oauthMu_);
      app->activeOAuth_.reset();
    }
  } clear{this};

  if (life_.stop_requested()) return "OAuth flow cancelled by user";
  if (!auth_) return "Token exchange error";
  // The %d goes to BuildAuthURL as it stands, with the port as a separate argument.
  auto url = auth_->BuildAuthURL(platform, "http://localhost:%d/callback", port);
  if (!url) {
    OZ_LOG("[ERROR] [App] Sign-in not started: {}", url.error().message());
    server->stop(500ms);
    return "Sign-in could not start: " + url.error().message();
  }
  OZ_LOG("[App] Opening browser at: {}", *url);
  // Only a callback that comes after this round's browser was opened
  // belongs to it.
  server->acceptCodes();
  openInBrowser(*url);

  auto code = server->waitForCode(flowTimeout);
  if (!code) {
    OZ_LOG("[App] Error waiting for code: {}", code.error().message());
    server->stop(500ms);
    // A cancel is recognised by the exact text of the server's error. If that wording changes in
    // one place only, a cancelled round is reported as a timeout.
    return code.error().message() == "OAuth flow cancelled by user" ? "OAuth flow cancelled by user"
                                                                     : "Timeout or no authorization response";
  }
  OZ_LOG("[App] Received authorization code from local server");
  auto exchanged = auth_->ExchangeCodeForToken(Cancel(life_.get_token()), platform, *code);
  // Stopped before the result is looked at, so success and failure both release the server.
  server->stop(500ms);
  if (!exchanged) {
    OZ_LOG("[App] Token exchange error: {}", exchanged.error().message());
    return "Token exchange error";
  }
  OZ_LOG("[App] Localhost OAuth flow success!");
  return "Localhost OAuth flow success!";
}

// Does not wait for a code: it opens the browser and lets this process end, so that the redirect
// starts a fresh one.
std::string App::StartOAuthFlowCustomScheme(const std::string& platform) {
  OZ_LOG("[App] StartOAuthFlowCustomScheme with platform: {}", platform);
  if (auth_) {
    auto url = auth_->BuildAuthURL(platform, "av-import://oauth", 0);
    if (!url) {
      OZ_LOG("[ERROR] [App] Sign-in not started: {}", url.error().message());
      return "Sign-in could not start: " + url.error().message();
    }
    openInBrowser(*url);
  }
  // The delay runs on a worker so that this method can return its answer first. If the workers are
  // stopped within the 300 ms, sleepFor returns false and exit is not called. exitProcess is
  // copied, so the task does not depend on this.
  workers_.start([exit = exitProcess](std::stop_token stop) {
    if (!Cancel(stop).sleepFor(300ms)) return;
    OZ_LOG("[App] Quitting to allow fresh launch from Safari redirect");
    exit();
  });
  return "Opened browser with custom scheme, forcibly quitting...";
}

void App::CancelOAuthFlow() {
  {
    std::lock_guard lock(deepLinkMu_);
    if (cancelCh_) {
      OZ_LOG("[App] Cancelling deep link OAuth flow");
      cancelCh_->request_stop();
      cancelCh_.reset();
    }
  }
  std::shared_ptr<LocalAuthServer> server;
  {
    std::lock_guard lock(oauthMu_);
    if (activeOAuth_) {
      OZ_LOG("[App] Cancelling localhost OAuth flow");
      // The pointer is moved out under the lock and cancelled after it is released, because the
      // round's own cleanup needs oauthMu_. A second cancel finds nothing registered and does
      // nothing.
      server = std::move(activeOAuth_);
    }
  }
  if (server) server->cancel();
}

std::vector<std::string> App::ShowOpenDialog(const std::string& title, const std::string& message) {
  OZ_LOG("[App] ShowOpenDialog: title={}, message={}", title, message);
  auto sh = shell();
  if (!sh) return {};
  auto chosen = sh->chooseFolder(title);
  // Three outcomes are possible: an error, no choice, or a path. The first two both return an
  // empty list, and only the log tells them apart.
  if (!chosen) {
    OZ_LOG("[App] ShowOpenDialog error: {}", chosen.error().message());
    return {};
  }
  if (!*chosen || (*chosen)->empty()) {
    OZ_LOG("[App] ShowOpenDialog: no folder selected");
    return {};
  }
  OZ_LOG("[App] ShowOpenDialog: selected folder={}", **chosen);
  return {**chosen};
}

std::string App::ShowSaveDialog(const std::string& title, const std::string& defaultName,
                                const nlohmann::json& fileTypes) {
  OZ_LOG("[App] ShowSaveDialog: title={}, defaultName={}, fileTypes={}", title, defaultName, fileTypes.dump());
  auto sh = shell();
  if (!sh) return "";
  auto chosen = sh->chooseSaveFile(title, defaultName);
  if (!chosen) {
    OZ_LOG("[App] ShowSaveDialog error: {}", chosen.error().message());
    return "";
  }
  if (!*chosen || (*chosen)->empty()) {
    OZ_LOG("[App] ShowSaveDialog: no file selected");
    return "";
  }
  OZ_LOG("[App] ShowSaveDialog: selected path={}", **chosen);
  return **chosen;
}

Status App::WriteFile(const std::string& path, const std::string& content) {
  OZ_LOG("[App] WriteFile: path={}, content length={}", path, content.size());
  // The file system would see the path only up to a NUL: "a.csv\0.txt"
  // would write a.csv.
  if (path.find('\0') != std::string::npos) {
    Error e("invalid path: it contains a NUL character");
    OZ_LOG("[App] WriteFile error: {}", e.message());
    return std::unexpected(e);
  }
  // The dialog's path is UTF-8; read any other way, a name outside ASCII
  // would make another file on Windows.
  const std::filesystem::path file = core::pathFromUtf8(path);
  // Binary mode keeps line ends as given; in text mode Windows would turn each \n into \r\n.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // close flushes what is still buffered and sets the stream's fail state if that does not work,
  // so a full disk is caught by the check below and not reported as success.
  if (out) out.close();
  if (!out) {
    Error e("open " + path + ": cannot write the file");
    OZ_LOG("[App] WriteFile error: {}", e.message());
    return std::unexpected(e);
  }
  // ec is not examined: the content is already on disk, so a file system that refuses the mode,
  // rw-r--r--, does not turn the write into an error.
  std::error_code ec;
  std::filesystem::permissions(file,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               std::filesystem::perm_options::replace, ec);
  OZ_LOG("[App] WriteFile: file written successfully to {}", path);
  return {};
}

// An empty path and a missing shell both count as success; only the shell's own failure is
// returned.
Status App::OpenFile(const std::string& path) {
  OZ_LOG("[App] OpenFile: path={}", path);
  if (path.empty()) return {};
  auto sh = shell();
  return sh ? sh->openExternal(path) : Status{};
}

void App::OpenURL(const std::string& url) {
  std::string u = trimSpace(url);
  if (!u.starts_with("http://") && !u.starts_with("https://")) return;
  openInBrowser(u);
}

void App::OpenPlatformInBrowser(const std::string& address) {
  std::string a = trimSpace(address);
  if (a.empty()) return;
  if (!a.starts_with("http://") && !a.starts_with("https://")) a = "https://" + a;
  openInBrowser(a);
}

void App::ResizeWindow(int width, int height) {
  if (auto sh = shell()) {
    // The size is set first, so that centring works with the new dimensions.
    sh->resize(width, height);
    sh->center();
  }
}

std::vector<int> App::GetWindowSize() {
  auto sh = shell();
  if (!sh) return {0, 0};
  auto [w, h] = sh->size();
  return {w, h};
}

// Returns true only when the update was launched. A missing check, a failed one and one that
// launched nothing all return false, and the application carries on.
bool App::MaybeStartAutoUpdate() {
  std::string version = trimSpace(build::kProductVersion);
  if (version.empty()) version = "0.0.0";
  std::string platform = auth_ ? auth_->CurrentPlatformHint(Cancel(life_.get_token())) : "";
  OZ_LOG("[App] Auto-update check: version={} platform={}", version, quote(platform));
  if (!updateCheck_) return false;
  auto launched = updateCheck_(version, platform);
  if (!launched) {
    OZ_LOG("[App] Auto-update check failed: {}", launched.error().message());
    return false;
  }
  if (!*launched) return false;
  updateLaunched_ = true;
  OZ_LOG("[App] Auto-update launched, quitting application");
  if (auto sh = shell()) {
    // The 2.5 s pass on a worker, so the true below gets back to the caller before the window
    // closes. A shutdown in that time ends the sleep early and skips quit.
    workers_.start([sh](std::stop_token stop) {
      if (Cancel(stop).sleepFor(2500ms)) sh->quit();
    });
  }
  return true;
}

// Callers use the strings, so renaming a method in C++ leaves them working, while changing a
// string does not. The lambdas capture this, so the registry must not call them once the App is
// gone.
void App::bind(bridge::Registry& r) {
  r.bind("App", "StartOAuthFlowDeepLink", [this](std::string p) { return StartOAuthFlowDeepLink(p); });
  r.bind("App", "StartOAuthFlowLocalhost", [this](std::string p, int port) { return StartOAuthFlowLocalhost(p, port); });
  r.bind("App", "CancelOAuthFlow", [this]() { CancelOAuthFlow(); });
  r.bind("App", "ShowOpenDialog", [this](std::string t, std::string m) { return ShowOpenDialog(t, m); });
  r.bind("App", "ShowSaveDialog",
         [this](std::string t, std::string n, nlohmann::json types) { return ShowSaveDialog(t, n, types); });
  r.bind("App", "WriteFile", [this](std::string p, std::string c) { return WriteFile(p, c); });
  r.bind("App", "OpenFile", [this](std::string p) { return OpenFile(p); });
  r.bind("App", "OpenURL", [this](std::string u) { OpenURL(u); });
  r.bind("App", "OpenPlatformInBrowser", [this](std::string a) { OpenPlatformInBrowser(a); });
  r.bind("App", "ResizeWindow", [this](int w, int h) { ResizeWindow(w, h); });
  r.bind("App", "MaybeStartAutoUpdate", [this]() { return MaybeStartAutoUpdate(); });
}

}  // namespace ozmir::app

// OzmirImport: start-up, the window (or --headless), shut-down.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/backend.h"
#include "app/catalogue_open.h"
#include "app/command_line.h"
#include "app/bindings.h"
#include "app/deep_link.h"
#include "app/instance_manager.h"
#include "app/shell.h"
#include "app/start_values.h"
#include "app/startup_error.h"
#include "app/unattended_import.h"
#include "app/import_command.h"
#include "auth/auth.h"
#include "bridge/registry.h"
#include "bridge/server.h"
#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "housekeeping/sleep_prevention.h"
#include "housekeeping/updater.h"
#include "os/console.h"
#include "os/desktop.h"
#include "host/host.h"
#include "os/process.h"
#include "os/termination.h"
#include "os/window.h"
#include "platform/http_client.h"
#include "rclone/rclone.h"
#include "status/service.h"

namespace ozmir::app {
namespace {

// How long a page in a browser tab may be gone before the program ends
// (OZ_PAGE_GONE_SECONDS shortens it for tests).
std::chrono::milliseconds pageGoneAfter() {
  auto v = host::envVar("OZ_PAGE_GONE_SECONDS");
  int seconds = 0;
  if (v && std::from_chars(v->data(), v->data() + v->size(), seconds).ec == std::errc() && seconds > 0)
    return std::chrono::seconds(seconds);
  return std::chrono::seconds(60);
}

[[noreturn]] void exitNow(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

// A start that cannot go on: the log alone would leave a user who started
// the program with nothing but an exit status, so the reason goes to
// standard error as well, and into a window when there is a screen for one.
[[noreturn]] void exitFailed(const std::string& reason, bool headless, const std::filesystem::path& dataDir) {
  OZ_LOG("{}", reason);
  std::cerr << "ozmirimport: " << log::entryText(reason) << std::endl;
  if (!headless) showStartupError(reason, dataDir);
  exitNow(1);
}

// The program from start to exit, one method per start-up stage. A stage
// that cannot go on ends the process at once (exit status 1, or 0 for a
// second instance); the objects built live until run returns.
class Program {
public:
  explicit Program(CommandLine cl) : cl_(std::move(cl)) {}
  // Once this process is the primary: sleep prevention stops and the
  // instance lock goes, before the objects they depend on are destroyed.
  ~Program() {
    if (sleep_) sleep_->Stop();
    if (im_) im_->cleanup();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int run() {
    auto start = resolveStartValues();
    dataDir_ = start.dataDir;
    settings_ = start.settings;
    if (!openLog()) return 2;
    becomePrimaryInstance();
    registerUrlScheme();
    startSleepPrevention();
    openCatalogue();
    buildServices();
    bindObjects();
    startBridge();
    createWindow();
    runShell();
    server_->stop();
    return 0;
  }

private:
  [[noreturn]] void failStart(const std::string& reason) const { exitFailed(reason, cl_.headless, dataDir_); }

  bool openLog() {
    if (auto opened = log::InitLogger(dataDir_); !opened) {
      std::cerr << "failed to open log file: " << opened.error().message() << std::endl;
      return false;
    }
    OZ_LOG("[main] Starting OzmirImport");
    if (!cl_.deepLink.empty()) OZ_LOG("[main] Launched with deep link: {}", maskDeepLinkCode(cl_.deepLink));
    return true;
  }

  // A second start forwards its deep link to the first and exits.
  void becomePrimaryInstance() {
    // Static: the listener's threads may outlive this object at exit.
    static InstanceManager im(std::make_shared<CodeQueue>(1), dataDir_ / "instance.lock");
    // A second start of the window asks the first for its window: without
    // that, a program whose window was lost would only be seen to do nothing.
    auto primary = im.tryBecomeMainInstance(cl_.deepLink, /*showPrimary=*/!cl_.headless);
    if (!primary) OZ_LOG("[main] Instance manager error: {}", primary.error().message());
    if (!primary || !*primary) {
      if (cl_.deepLink.empty()) OZ_LOG("[main] Asked the primary instance for its window, exiting");
      else OZ_LOG("[main] Forwarded deep link to primary instance, exiting");
      exitNow(0);
    }
    im_ = &im;
  }

  void registerUrlScheme() {
    if (auto exe = os::executablePath(); !exe) {
      OZ_LOG("[main] Warning: failed to register protocol handler: failed to get executable path: {}",
             exe.error().message());
    } else if (auto reg = os::registerUrlScheme("av-import", *exe); !reg) {
      OZ_LOG("[main] Warning: failed to register protocol handler: {}", reg.error().message());
    }
  }

  void startSleepPrevention() {
    sleep_ = housekeeping::NewSleepPrevention();
    sleep_->Start();
  }

  void openCatalogue() {
    auto repo = openProgramCatalogue(dataDir_);
    // No release runs: the lock file stays and the next start takes over.
    if (!repo) failStart("[main] " + repo.error().message());
    repo_.emplace(std::move(*repo));
  }

  void buildServices() {
    service_.emplace(*repo_);
    auto rc = rclone::NewRclone();
    if (!rc) failStart("[main] " + rc.error().message());
    rc_ = std::move(*rc);
    backend_.emplace(*rc_, *repo_, *service_, settings_, dataDir_);

    updater_.emplace(housekeeping::defaultUpdaterEnvironment(settings_, dataDir_), platform::sharedHttpClient());
    auth_.emplace(&*repo_, rc_.get());
    auth::installProviderTokenHook(*rc_, *repo_);
    authFlows_ = authFlowsOf(*auth_);
    app_.emplace(authFlows_.get(), im_, [this](const std::string& version, const std::string& platform) {
      return updater_->CheckAndStartAutoUpdate(version, platform);
    });
  }

  void bindObjects() {
    // A call before the shell exists has nothing that could cancel it.
    CancelSource shellCancel = [this] { return shell_ ? shell_->cancel() : Cancel::none(); };
    app_->bind(registry_);
    bindService(registry_, *service_, shellCancel);
    bindRclone(registry_, *backend_, shellCancel);
    bindAuth(registry_, *auth_, shellCancel);
    bindTransfer(registry_, *backend_, shellCancel);
    bindNtfs(registry_, *backend_, shellCancel);
    bindSources(registry_, *backend_, shellCancel);
    bindImport(registry_, *backend_);
  }

  void startBridge() {
    server_.emplace(registry_);
    if (auto started = server_->start(bridge::serverOptionsFromEnvironment()); !started)
      failStart("[main] failed to start the bridge: " + started.error().message());
  }

  // The window, unless headless; a window that cannot be made is logged
  // after the shell's turn, like a shell that fails while it runs.
  void createWindow() {
    if (!cl_.headless) {
      const std::string origin = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
      auto created = os::createWindow({.title = "OzmirImport",
                                       .width = 946,
                                       .height = 750,
                                       .url = server_->pageUrl(),
                                       .allowedUrlPrefix = origin,
                                       .openExternal = [](const std::string& url) {
                                         (void)os::openWithDefaultProgram(url);
                                       },
                                       .pageOpen = [this] { return server_->pagesOpen() > 0; },
                                       .pageGoneAfter = pageGoneAfter(),
                                       .dataDir = dataDir_});
      if (created) window_ = std::move(*created);
      else shellStatus_ = std::unexpected(created.error());
    }
    auto answers = host::envVar("AV_HEADLESS_DIALOG_ANSWERS");
    shell_ = std::make_shared<DesktopShell>(
        *server_, window_.get(), cl_.headless && answers ? core::pathFromUtf8(*answers) : std::filesystem::path());
    im_->onShowRequest([shell = shell_] { shell->bringBack(); });
  }

  void runShell() {
    if (shellStatus_) {
      onStartup();
      if (window_) {
        // A termination request closes the window like the user would.
        std::jthread terminator([this](std::stop_token stop) {
          os::waitForTermination(stop);
          if (!stop.stop_requested()) window_->quit();
        });
        shellStatus_ = window_->run();
      } else {
        std::cout << "bridge: " << server_->pageUrl() << std::endl;
        os::waitForTermination(shell_->stopToken());
      }
      onShutdown();
    }
    if (!shellStatus_) OZ_LOG("[main] Error: running the window shell failed: {}", shellStatus_.error().message());
    OZ_LOG("[main] Window shell exited");
  }

  void onStartup() {
    OZ_LOG("[main] OnStartup \u2013 initializing rclone daemon");
    rc_->SetContext(shell_);
    app_->Startup(shell_);
    auth_->StartArvelloTokenLoop(shell_);
  }

  void onShutdown() {
    OZ_LOG("[main] OnShutdown \u2013 cleaning up rclone processes");
    im_->onShowRequest(nullptr);  // the window goes with this object
    shell_->requestStop();
    // Sign-ins waiting for the browser would hold their calls, and the
    // bridge waits for every call in flight.
    app_->Shutdown();
    backend_->shutdown();
    im_->cleanup();
  }

  const CommandLine cl_;
  std::filesystem::path dataDir_;  // the program's data folder, resolved first
  core::Settings settings_;        // resolved once, from the data folder and the environment
  InstanceManager* im_ = nullptr;  // set once this process is the primary
  std::unique_ptr<housekeeping::SleepPrevention> sleep_;
  std::optional<catalogue::Repo> repo_;
  std::optional<status::Service> service_;
  std::shared_ptr<rclone::Rclone> rc_;
  std::optional<Backend> backend_;
  std::optional<housekeeping::Updater> updater_;
  std::optional<auth::Auth> auth_;
  std::unique_ptr<AuthFlows> authFlows_;
  std::optional<App> app_;
  bridge::Registry registry_;
  std::shared_ptr<DesktopShell> shell_;
  std::optional<bridge::Server> server_;
  std::unique_ptr<os::Window> window_;
  Status shellStatus_;
};

int run(int argc, char** argv) {
  os::reserveTerminationSignals();
  const std::vector<std::string> args = os::commandArguments(argc, argv);
  if (isImportCommand(args)) return runImportCommand({args.begin() + 1, args.end()});
  auto cl = parseCommandLine(args);
  if (!cl || cl->help || cl->version) {
    // A windowed program on Windows: the answer goes to the shell that asked.
    os::useParentConsole();
    if (!cl) {
      std::cerr << "ozmirimport: " << cl.error().message() << "\nTry 'ozmirimport --help'." << std::endl;
      return 1;
    }
    std::cout << (cl->help ? programHelp() : programVersion()) << std::flush;
    return 0;
  }
  return Program(std::move(*cl)).run();
}

}  // namespace
}  // namespace ozmir::app

int main(int argc, char** argv) { return ozmir::app::run(argc, argv); }

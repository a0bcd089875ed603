// OzmirImport: start-up, the window (or --headless), shut-down.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/backend.h"
#include "app/bindings.h"
#include "app/deep_link.h"
#include "app/instance_manager.h"
#include "app/shell.h"
#include "app/startup_error.h"
#include "auth/auth.h"
#include "bridge/registry.h"
#include "bridge/server.h"
#include "catalogue/repo.h"
#include "catalogue/schema.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "core/settings.h"
#include "housekeeping/sleep_prevention.h"
#include "housekeeping/updater.h"
#include "os/desktop.h"
#include "os/process.h"
#include "os/termination.h"
#include "os/window.h"
#include "platform/http_client.h"
#include "rclone/rclone.h"
#include "status/service.h"

namespace ozmir::app {
namespace {

struct CommandLine {
  bool headless = false;
  std::string deepLink;
};

// --headless may stand anywhere; of the other arguments only the first is
// looked at, and only a deep link is used.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless") cl.headless = true;
    else rest.push_back(a);
  }
  if (!rest.empty() && isDeepLinkArgument(rest.front())) cl.deepLink = rest.front();
  return cl;
}

// Releases that run on every way out once this process is the primary.
struct Releases {
  InstanceManager& im;
  housekeeping::SleepPrevention* sleep = nullptr;
  ~Releases() {
    if (sleep) sleep->Stop();
    im.cleanup();
  }
};

[[noreturn]] void exitNow(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}

// A start that cannot go on: the log alone would leave a user who started
// the program with nothing but an exit status, so the reason goes to
// standard error as well, and into a window when there is a screen for one.
[[noreturn]] void exitFailed(const std::string& reason, bool headless) {
  OZ_LOG("{}", reason);
  std::cerr << "ozmirimport: " << log::entryText(reason) << std::endl;
  if (!headless) showStartupError(reason);
  exitNow(1);
}

int run(int argc, char** argv) {
  os::reserveTerminationSignals();
  const CommandLine cl = parseCommandLine(argc, argv);
  core::setSettings(core::resolveSettings());

  if (auto opened = log::InitLogger(); !opened) {
    std::cerr << "failed to open log file: " << opened.error().message() << std::endl;
    return 2;
  }
  OZ_LOG("[main] Starting OzmirImport");
  if (!cl.deepLink.empty()) OZ_LOG("[main] Launched with deep link: {}", maskDeepLinkCode(cl.deepLink));

  auto codes = std::make_shared<CodeQueue>(1);
  static InstanceManager im(codes, core::BaseDir() / "instance.lock");
  auto primary = im.tryBecomeMainInstance(cl.deepLink);
  if (!primary) OZ_LOG("[main] Instance manager error: {}", primary.error().message());
  if (!primary || !*primary) {
    OZ_LOG("[main] Forwarded deep link to primary instance, exiting");
    exitNow(0);
  }
  Releases releases{im};

  if (auto exe = os::executablePath(); !exe) {
    OZ_LOG("[main] Warning: failed to register protocol handler: failed to get executable path: {}",
           exe.error().message());
  } else if (auto reg = os::registerUrlScheme("av-import", *exe); !reg) {
    OZ_LOG("[main] Warning: failed to register protocol handler: {}", reg.error().message());
  }

  auto sleep = housekeeping::NewSleepPrevention();
  sleep->Start();
  releases.sleep = sleep.get();

  const auto dbPath = core::BaseDir() / "catalogue.db";
  auto db = catalogue::openCatalogue(dbPath);
  if (!db) {
    // No release runs: the lock file stays and the next start takes over.
    exitFailed("[main] failed to open catalogue: " + db.error().message(), cl.headless);
  }
  OZ_LOG("[main] catalogue.db = {}", dbPath.string());
  catalogue::Repo repo(*db);
  if (auto m = repo.MigrateFoldersStatusColumn(Cancel::none()); !m)
    OZ_LOG("[main] Migration warning: {}", m.error().message());
  if (auto m = repo.MigratePerformanceIndexes(Cancel::none()); !m)
    OZ_LOG("[main] Migration warning: {}", m.error().message());

  status::Service service(repo);
  auto rc = rclone::NewRclone();
  if (!rc) {
    exitFailed("[main] " + rc.error().message(), cl.headless);
  }
  rclone::Rclone& rcl = **rc;
  Backend backend(rcl, service);

  housekeeping::Updater updater(housekeeping::defaultUpdaterEnvironment(), platform::sharedHttpClient());
  auth::Auth auth(&repo, &rcl);
  auth::installProviderTokenHook(rcl, repo);
  auto authFlows = authFlowsOf(auth);
  App app(authFlows.get(), &im, [&updater](const std::string& version, const std::string& platform) {
    return updater.CheckAndStartAutoUpdate(version, platform);
  });

  bridge::Registry registry;
  std::shared_ptr<DesktopShell> shell;
  CancelSource shellCancel = [&shell] { return shell ? shell->cancel() : Cancel::none(); };
  app.bind(registry);
  bindService(registry, service, shellCancel);
  bindRclone(registry, backend, shellCancel);
  bindAuth(registry, auth, shellCancel);
  bindTransfer(registry, backend, shellCancel);
  bindSources(registry, backend, shellCancel);

  bridge::Server server(registry);
  if (auto started = server.start(bridge::serverOptionsFromEnvironment()); !started) {
    exitFailed("[main] failed to start the bridge: " + started.error().message(), cl.headless);
  }

  std::unique_ptr<os::Window> window;
  Status shellStatus;
  if (!cl.headless) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto created = os::createWindow({.title = "OzmirImport",
                                     .width = 946,
                                     .height = 750,
                                     .url = server.pageUrl(),
                                     .allowedUrlPrefix = origin,
                                     .openExternal = [](const std::string& url) {
                                       (void)os::openWithDefaultProgram(url);
                                     }});
    if (created) window = std::move(*created);
    else shellStatus = std::unexpected(created.error());
  }
  const char* answers = std::getenv("AV_HEADLESS_DIALOG_ANSWERS");
  shell = std::make_shared<DesktopShell>(server, window.get(),
                                         cl.headless && answers ? std::filesystem::path(answers) : std::filesystem::path());

  auto onStartup = [&] {
    OZ_LOG("[main] OnStartup \u2013 initializing rclone daemon");
    rcl.SetContext(shell);
    app.Startup(shell);
    auth.StartArvelloTokenLoop(shell);
  };
  auto onShutdown = [&] {
    OZ_LOG("[main] OnShutdown \u2013 cleaning up rclone processes");
    shell->requestStop();
    // Sign-ins waiting for the browser would hold their calls, and the
    // bridge waits for every call in flight.
    app.Shutdown();
    backend.shutdown();
    im.cleanup();
  };

  if (shellStatus) {
    onStartup();
    if (window) {
      // A termination request closes the window like the user would.
      std::jthread terminator([&](std::stop_token stop) {
        os::waitForTermination(stop);
        if (!stop.stop_requested()) window->quit();
      });
      shellStatus = window->run();
    } else {
      std::cout << "bridge: " << server.pageUrl() << std::endl;
      os::waitForTermination(shell->stopToken());
    }
    onShutdown();
  }
  if (!shellStatus) OZ_LOG("[main] Error: running the window shell failed: {}", shellStatus.error().message());
  OZ_LOG("[main] Window shell exited");
  server.stop();
  return 0;
}

}  // namespace
}  // namespace ozmir::app

int main(int argc, char** argv) { return ozmir::app::run(argc, argv); }

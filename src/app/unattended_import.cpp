#include "app/unattended_import.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/backend.h"
#include "app/catalogue_open.h"
#include "app/import_command.h"
#include "app/instance_manager.h"
#include "app/progress_line.h"
#include "app/start_values.h"
#include "auth/auth.h"
#include "catalogue/repo.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/settings.h"
#include "core/text.h"
#include "housekeeping/sleep_prevention.h"
#include "os/console.h"
#include "os/file_write.h"
#include "os/termination.h"
#include "rclone/rclone.h"
#include "status/service.h"
#include "transfer/report_csv.h"

namespace ozmir::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kTerminalEvery = 1s;
constexpr auto kPlainEvery = 10s;

// The command's lines: progress redrawn in place on a terminal, plain lines
// otherwise; messages on their own lines.
class Console {
public:
  Console() : terminal_(os::standardOutputIsTerminal()) {}
  bool terminal() const { return terminal_; }
  // Before the log is open its entries would go to standard error, twice.
  void logging() { logging_ = true; }

  void progress(const std::string& line) {
    std::lock_guard lock(consoleMu_);
    if (terminal_) {
      // Blanks over what a longer line left, rather than an escape sequence
      // that not every Windows console reads.
      std::cout << '\r' << line << std::string(line.size() < shown_ ? shown_ - line.size() : 0, ' ') << std::flush;
      shown_ = line.size();
      open_ = true;
    } else {
      std::cout << line << std::endl;
    }
  }
  void say(const std::string& text) {
    std::lock_guard lock(consoleMu_);
    endLine();
    std::cout << text << std::endl;
    if (logging_) OZ_LOG("[import-command] {}", text);
  }
  void error(const std::string& text) {
    std::lock_guard lock(consoleMu_);
    endLine();
    std::cout << std::flush;
    std::cerr << "ozmirimport import: " << text << std::endl;
    if (logging_) OZ_LOG("[import-command] error: {}", text);
  }

private:
  void endLine() {
    if (open_) std::cout << '\n';
    open_ = false;
    shown_ = 0;
  }
  const bool terminal_;
  std::atomic<bool> logging_ = false;
  std::mutex consoleMu_;  // guards the console's lines and open_
  bool open_ = false;     // a progress line waits for its end
  size_t shown_ = 0;      // length of the progress line on screen
};

// The shell context the backend and the token upkeep expect, without a
// window: its cancellation is the command's interruption.
class CommandContext : public ShellContext {
public:
  explicit CommandContext(std::stop_token stop) : stop_(std::move(stop)) {}
  Cancel cancel() const override { return Cancel(stop_); }
  void emitEvent(std::string_view, const nlohmann::json&) override {}

private:
  std::stop_token stop_;
};

class ImportRun {
public:
  ImportRun(ImportCommand cmd, Console& out) : cmd_(std::move(cmd)), out_(out) {}

  ImportExit run() {
    if (auto st = checkInputs(); !st) return stopWith(st.error().message());
    auto start = resolveStartValues();
    dataDir_ = start.dataDir;
    settings_ = start.settings;
    if (auto opened = log::InitLogger(dataDir_); !opened) return stopWith("cannot open the log: " + opened.error().message());
    out_.logging();
    OZ_LOG("[import-command] starting: {} source(s) into {}", cmd_.sources.size(), quote(cmd_.dest));
    // Static, as in the window's start: the listener's threads may outlive
    // this object at exit.
    static InstanceManager im(std::make_shared<CodeQueue>(1), dataDir_ / "instance.lock");
    auto primary = im.tryBecomeMainInstance("");
    if (!primary) return stopWith("cannot take the instance lock: " + primary.error().message());
    if (!*primary)
      return stopWith("the OzmirImport window is open and holds the catalogue: close it, then run the command again");
    struct Release {
      InstanceManager& im;
      ~Release() { im.cleanup(); }
    } release{im};
    std::jthread watcher([this](std::stop_token st) {
      os::waitForTermination(st);
      if (!st.stop_requested()) interrupt_.request_stop();
    });
    // A scheduled import runs while nobody uses the computer: without this
    // it would fall asleep under the copy.
    auto awake = housekeeping::NewSleepPrevention();
    awake->Start();
    ImportExit exit = runOpen();
    if (backend_) backend_->shutdown();
    return exit;
  }

private:
  ImportExit stopWith(const std::string& message) {
    out_.error(message);
    return ImportExit::NotStarted;
  }
  Cancel cancel() const { return Cancel(interrupt_.get_token()); }
  bool interrupted() const { return interrupt_.stop_requested(); }

  // What can be checked before the catalogue is opened.
  Status checkInputs() {
    // One source at a time, as in the window: folders of this computer, or
    // folders of one connected cloud source.
    for (const auto& s : cmd_.sources) {
      if (!isCloudSource(s)) continue;
      auto [remote, path] = splitCloudSource(s);
      if (cloudRemote_.empty()) cloudRemote_ = remote;
      if (remote != cloudRemote_)
        return failf("--source {}: all sources must be folders of one cloud source ({}), or all folders of this "
                     "computer",
                     quote(s), quote(cloudRemote_));
      cloudRoots_.push_back(path);
    }
    if (!cloudRemote_.empty() && cloudRoots_.size() != cmd_.sources.size())
      return fail("the sources mix folders of this computer and of a cloud source: import them in two runs");
    for (auto& s : cmd_.sources) {
      if (!cloudRemote_.empty()) break;
      std::error_code ec;
      fs::path p = fs::absolute(core::pathFromUtf8(s), ec).lexically_normal();
      if (ec || !fs::is_directory(p, ec)) return failf("--source {}: no such folder", quote(s));
      std::string text = core::pathToUtf8(p);
      while (text.size() > 1 && (text.ends_with('/') || text.ends_with('\\')) && !text.ends_with(":\\"))
        text.pop_back();
      s = text;
    }
    if (!cmd_.report.empty()) {
      const fs::path report = core::pathFromUtf8(cmd_.report);
      std::error_code ec;
      // Written through a link, the report would replace (or create) whatever
      // the link points at.
      if (fs::is_symlink(report, ec))
        return failf("--report {} is a link: give the path of the report file itself", quote(cmd_.report));
      const bool existed = fs::exists(report, ec);
      if (existed && fs::is_directory(report, ec)) return failf("--report {} is a folder", quote(cmd_.report));
      if (existed && !fs::is_regular_file(report, ec))
        return failf("--report {} is not a regular file", quote(cmd_.report));
      std::ofstream probe(report, std::ios::app | std::ios::binary);
      if (!probe) return failf("--report {}: cannot write there", quote(cmd_.report));
      probe.close();
      if (!existed) fs::remove(report, ec);
    }
    return {};
  }

  ImportExit runOpen() {
    auto repo = openProgramCatalogue(dataDir_);
    if (!repo) return stopWith(repo.error().message());
    repo_.emplace(std::move(*repo));
    service_.emplace(*repo_);
    auto rc = rclone::NewRclone();
    if (!rc) return stopWith(rc.error().message());
    rc_ = std::move(*rc);
    backend_.emplace(*rc_, *repo_, *service_, settings_, dataDir_, [this](const std::string& line) { out_.say(line); });
    auth_.emplace(&*repo_, rc_.get());
    auth::installProviderTokenHook(*rc_, *repo_);
    ctx_ = std::make_shared<CommandContext>(interrupt_.get_token());
    rc_->SetContext(ctx_);

    if (auto st = auth_->UseStoredSignIn(cancel()); !st)
      return stopWith(st.error().message() + ": sign in once in the window, then run the command again");
    auth_->StartArvelloTokenLoop(ctx_);
    if (!cloudRemote_.empty()) {
      if (auto st = useCloudSource(); !st) return interruptedOr(st.error().message());
    }
    return runImport();
  }

  // The window connected the cloud source; its token goes into rclone.conf
  // as the window's start puts it there.
  Status useCloudSource() {
    auto provider = repo_->ProviderByKind(cancel(), cloudRemote_);
    if (!provider || provider->ID == 0)
      return failf("the cloud source {} is not connected: connect it once in the window, then run the command "
                   "again",
                   quote(cloudRemote_));
    cloudProvider_ = provider->ID;
    if (!provider->AccessToken.empty()) {
      if (auto st = rc_->injectTokenIntoConfig(provider->Kind, provider->AccessToken); !st)
        OZ_LOG("[import-command] failed to put the token of {} into rclone.conf: {}", provider->Kind, st.error());
    }
    return {};
  }

  // The program's import, as the window runs it: a selection imported before
  // resumes, or brings its changes with --incremental; a cloud selection is
  // listed and catalogued again (files already sent keep their status), and
  // rclone compares each file with the platform's copy.
  ImportExit runImport() {
    imports::ImportPlan plan;
    plan.Source = cloudRemote_.empty() ? "local" : cloudRemote_;
    plan.Roots = cloudRemote_.empty() ? cmd_.sources : cloudRoots_;
    plan.ProviderID = cloudProvider_;
    plan.DestPath = destinationParts(cmd_.dest);
    plan.mode = cmd_.incremental ? imports::Mode::Incremental : imports::Mode::First;
    plan.Detect = true;
    plan.CheckNames = cmd_.checkNames;
    imports::Imports& imports = backend_->imports;
    auto started = imports.start(plan);
    if (!started) return stopWith(started.error().message());
    std::stop_callback stopping(interrupt_.get_token(), [&imports] { imports.stop(); });
    imports::ImportState ended;
    {
      std::jthread progress([this, &imports](std::stop_token st) {
        // The line follows the copy only: before it, the notes say what happens.
        Cancel wait(st);
        auto now = imports.state();
        while (!now.CopyStarted && now.Running && wait.sleepFor(100ms)) now = imports.state();
        if (!now.CopyStarted || st.stop_requested()) return;
        pid_ = now.ProviderID;
        showProgress(st);
      });
      ended = imports.wait(Cancel::none());  // the interruption ends the import, not this wait
    }
    pid_ = ended.ProviderID;
    if (!ended.CopyStarted) {
      if (ended.outcome == imports::Outcome::Interrupted || interrupted()) {
        out_.say("interrupted before anything was copied");
        return ImportExit::Interrupted;
      }
      if (ended.phase == imports::Phase::Destination) return stopWith("--dest " + quote(cmd_.dest) + ": " + ended.Error);
      return stopWith(ended.Error);
    }
    return finish(ended.outcome == imports::Outcome::Failed ? fail(ended.Error) : Status{});
  }

  ImportExit interruptedOr(const std::string& message) {
    if (interrupted()) {
      out_.say("interrupted before anything was copied");
      return ImportExit::Interrupted;
    }
    return stopWith(message);
  }

  status::Service::Unsent leftToSend() {
    // A read that fails shows no progress rather than stopping the import;
    // the last line is read after the interruption too.
    return service_->GetUnsent(Cancel::none(), pid_).value_or(status::Service::Unsent{});
  }

  void showProgress(std::stop_token stop) {
    const auto start = leftToSend();
    const auto began = std::chrono::steady_clock::now();
    const auto every = out_.terminal() ? kTerminalEvery : kPlainEvery;
    Cancel wait(stop);
    // The sums read every unsent file's row (a quarter of a second at a
    // million): read again only once fifty times their cost has passed, so
    // the line costs the import at most 2 % of a core.
    auto now = start;
    auto nextRead = began;
    auto show = [&] {
      const auto readAt = std::chrono::steady_clock::now();
      if (readAt >= nextRead) {
        now = leftToSend();
        nextRead = readAt + (std::chrono::steady_clock::now() - readAt) * 50;
      }
      const auto live = backend_->engine.progress().snapshot();
      out_.progress(progressLine(
          {.filesDone = std::max<int64_t>(0, start.files - now.files),
           .filesTotal = start.files,
           .failed = live.failedCount,
           .bytesDone = std::max<int64_t>(0, start.bytes - now.bytes),
           .bytesTotal = start.bytes,
           .seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()}));
    };
    while (wait.sleepFor(every)) show();
    nextRead = began;  // the last line says where the run ended
    show();
  }

  ImportExit finish(const Status& copied) {
    // The summary is read after the import, interrupted or not.
    const Cancel own = Cancel::none();
    auto stats = service_->GetTransferStats(own, pid_);
    const int64_t left = repo_->CountLeftToCopy(own, pid_).value_or(-1);
    const int64_t failed = stats ? stats->Failed : 0;
    writeReport();
    if (interrupted()) {
      out_.say(fmt::format("interrupted: {} element(s) left; run the same command again to resume", left));
      return ImportExit::Interrupted;
    }
    if (!copied) out_.error(copied.error().message());
    sayWhereFilesStand(stats ? stats->NotImported : 0);
    // A cloud source's catalogue may hold earlier selections never sent:
    // only the copy's own result and the failures count there.
    const bool leftOver = cloudRemote_.empty() && left != 0;
    if (!copied || failed > 0 || leftOver) return ImportExit::FilesFailed;
    out_.say("complete");
    return ImportExit::Complete;
  }

  // The files by where they stand, so that the line adds up to the files of
  // the selection; folders and left-out elements on lines of their own.
  void sayWhereFilesStand(int64_t notImported) {
    // Read once the import has ended, like the rest of the summary.
    if (auto s = service_->GetStanding(Cancel::none(), pid_); !s) {
      out_.error("cannot read the catalogue's summary: " + s.error().message());
    } else {
      out_.say(fmt::format("{} of {} file(s) on the platform, {} failed, {} not sent yet", s->copied, s->files,
                           s->failed, s->unsent));
      if (s->foldersFailed > 0 || s->foldersPending > 0)
        out_.say(fmt::format("{} folder(s) could not be created, {} not created yet", s->foldersFailed,
                             s->foldersPending));
    }
    if (notImported > 0)
      out_.say(fmt::format("{} item(s) not imported: links or special files (named in the report)", notImported));
  }

  // The window's report: every path with its status; after an incremental
  // pass, what it did with each path it found changed, and the files
  // removed from the source.
  void writeReport() {
    if (cmd_.report.empty()) return;
    auto rows = backend_->upkeep.GetAllFilesForCSV(pid_);
    if (!rows) {
      out_.error("cannot read the report from the catalogue: " + rows.error().message());
      return;
    }
    // It lists every imported path: readable by its owner only, written
    // beside its place and renamed into it, so that a link put there
    // meanwhile is replaced rather than followed.
    const fs::path report = core::pathFromUtf8(cmd_.report);
    std::error_code ec;
    if (fs::is_symlink(report, ec)) {
      out_.error("the report " + quote(cmd_.report) + " is now a link: it was not written");
      return;
    }
    if (auto st = os::writeFileAtomic(report, transfer::reportCsv(*rows)); !st)
      out_.error("cannot write the report " + quote(cmd_.report) + ": " + st.error().message());
    else out_.say("report written to " + cmd_.report);
  }

  ImportCommand cmd_;
  Console& out_;
  std::stop_source interrupt_;
  std::filesystem::path dataDir_;  // the program's data folder, resolved before the log opens
  core::Settings settings_;        // resolved once, from the data folder and the environment
  std::optional<catalogue::Repo> repo_;
  std::optional<status::Service> service_;
  std::shared_ptr<rclone::Rclone> rc_;
  std::optional<Backend> backend_;
  std::optional<auth::Auth> auth_;  // after the backend: its token loop ends first
  std::shared_ptr<CommandContext> ctx_;
  int64_t cloudProvider_ = 0;  // the connected cloud source's catalogue
  int64_t pid_ = 0;
  std::string cloudRemote_;              // the cloud source's remote; empty for local folders
  std::vector<std::string> cloudRoots_;  // its chosen folders
};

}  // namespace

int runImportCommand(const std::vector<std::string>& args) {
  os::useParentConsole();
  Console out;
  auto cmd = parseImportCommand(args);
  if (!cmd) {
    out.error(cmd.error().message());
    std::cerr << "Try 'ozmirimport import --help'." << std::endl;
    return static_cast<int>(ImportExit::NotStarted);
  }
  if (cmd->help) {
    std::cout << importCommandHelp();
    return 0;
  }
  return static_cast<int>(ImportRun(std::move(*cmd), out).run());
}

}  // namespace ozmir::app

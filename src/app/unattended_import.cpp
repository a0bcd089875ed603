#include "app/unattended_import.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/backend.h"
#include "app/catalogue_open.h"
#include "app/import_command.h"
#include "app/instance_manager.h"
#include "app/progress_line.h"
#include "auth/auth.h"
#include "catalogue/item_status.h"
#include "catalogue/repo.h"
#include "core/base_dir.h"
#include "core/logger.h"
#include "core/path_utf8.h"
#include "core/providers.h"
#include "core/settings.h"
#include "core/text.h"
#include "housekeeping/sleep_prevention.h"
#include "os/console.h"
#include "os/file_write.h"
#include "os/termination.h"
#include "platform/platform_api.h"
#include "rclone/rclone.h"
#include "sources/file_uri.h"
#include "sources/local_walk.h"
#include "sources/local_prep_result.h"
#include "sources/remote_records.h"
#include "status/service.h"
#include "transfer/check_issue.h"
#include "transfer/incremental_pass.h"
#include "transfer/queued_cloud.h"
#include "transfer/report_csv.h"

namespace ozmir::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDest = "arvello";  // the platform remote in rclone.conf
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

enum class Mode { First, Resume, Incremental };

class ImportRun {
public:
  ImportRun(ImportCommand cmd, Console& out) : cmd_(std::move(cmd)), out_(out) {}

  ImportExit run() {
    if (auto st = checkInputs(); !st) return stopWith(st.error().message());
    core::setSettings(core::resolveSettings());
    if (auto opened = log::InitLogger(); !opened) return stopWith("cannot open the log: " + opened.error().message());
    out_.logging();
    OZ_LOG("[import-command] starting: {} source(s) into {}", cmd_.sources.size(), quote(cmd_.dest));
    // Static, as in the window's start: the listener's threads may outlive
    // this object at exit.
    static InstanceManager im(std::make_shared<CodeQueue>(1), core::BaseDir() / "instance.lock");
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
    auto repo = openProgramCatalogue();
    if (!repo) return stopWith(repo.error().message());
    repo_.emplace(std::move(*repo));
    service_.emplace(*repo_);
    auto rc = rclone::NewRclone();
    if (!rc) return stopWith(rc.error().message());
    rc_ = std::move(*rc);
    backend_.emplace(*rc_, *service_);
    auth_.emplace(&*repo_, rc_.get());
    auth::installProviderTokenHook(*rc_, *repo_);
    ctx_ = std::make_shared<CommandContext>(interrupt_.get_token());
    rc_->SetContext(ctx_);

    if (auto st = auth_->UseStoredSignIn(cancel()); !st)
      return stopWith(st.error().message() + ": sign in once in the window, then run the command again");
    auth_->StartArvelloTokenLoop(ctx_);
    const std::string platform = auth_->session().values().ArvelloPlatform;

    auto folderID = platform::ResolveArvelloFolderPath(*rc_, cancel(), destinationParts(cmd_.dest));
    if (!folderID) return interruptedOr("--dest " + quote(cmd_.dest) + ": " + folderID.error().message());
    if (auto st = rc_->ConfigureArvelloRemote("https://" + platform, *folderID); !st)
      return stopWith("cannot configure the platform destination: " + st.error().message());
    folderID_ = *folderID;
    return cloudRemote_.empty() ? importLocal() : importCloud();
  }

  // A cloud selection: listed and catalogued again (files already sent keep
  // their status), then copied folder by folder; rclone compares each file
  // with the platform's copy, so a run after an interruption sends only
  // what is missing or changed. An incremental pass of the same chosen
  // folders records what changed and sends only that.
  ImportExit importCloud() {
    auto provider = repo_->ProviderByKind(cancel(), cloudRemote_);
    if (!provider || provider->ID == 0)
      return stopWith(fmt::format("the cloud source {} is not connected: connect it once in the window, then run the "
                                  "command again",
                                  quote(cloudRemote_)));
    pid_ = provider->ID;
    if (!provider->AccessToken.empty()) {
      if (auto st = rc_->injectTokenIntoConfig(provider->Kind, provider->AccessToken); !st)
        OZ_LOG("[import-command] failed to put the token of {} into rclone.conf: {}", provider->Kind, st.error());
    }
    const Mode mode = cmd_.incremental && sameCloudSelection() ? Mode::Incremental : Mode::First;
    std::optional<catalogue::Pass> pass;
    if (mode == Mode::Incremental) {
      if (auto last = transfer::lastPass(backend_->importer, cancel(), pid_); last && *last)
        out_.say("bringing the changes since " + formatRfc3339((*last)->StartedAt));
      out_.say("listing the chosen folders");
      auto prepared = transfer::prepareCloudIncrementalPass(backend_->importer, cancel(), pid_, cloudRoots_);
      if (!prepared)
        return interruptedOr("comparing the source with the catalogue failed: " + prepared.error().message());
      pass = *prepared;
      out_.say(fmt::format("{} file(s) added, {} changed, {} to try again, {} removed from the source "
                           "(removed files stay on the platform)",
                           pass->Added, pass->Changed, pass->Retried, pass->Removed));
    } else {
      if (cmd_.incremental) out_.say("no earlier import of these folders: importing them whole");
      out_.say("listing the chosen folders");
      if (auto st = backend_->sources.SetSourceRoots(cancel(), cloudRemote_, cloudRoots_); !st)
        return interruptedOr("cannot list the chosen folders: " + st.error().message());
      if (auto st = backend_->sources.IndexChosenFolders(cancel(), cloudRoots_); !st)
        return interruptedOr("cataloguing failed: " + st.error().message());
    }
    if (auto st = checkCapacity(); !st) return interruptedOr(st.error().message());
    if (cmd_.checkNames) {
      if (auto st = checkNames(cloudRemote_, cloudRoots_); !st) return interruptedOr(st.error().message());
    }
    if (interrupted()) return finish({});
    Status copied;
    {
      std::jthread progress([this](std::stop_token st) { showProgress(st); });
      transfer::Importer& im = backend_->importer;
      if (mode == Mode::Incremental) {
        copied = im.CopyQueuedFiles(cancel(), pid_, kDest, 0);
        if (auto ended = transfer::endPass(im, cancel(), pid_, pass->ID)) pass = *ended;
      } else {
        copied = transfer::copyAsFirstPass(im, cancel(), pid_, [&] {
          return im.CopyFoldersConcurrently(cancel(), cloudRemote_, cloudRoots_, kDest, 0);
        });
      }
    }
    return finish(copied);
  }

  // Whether the cloud catalogue holds exactly these chosen folders,
  // catalogued whole and imported before.
  bool sameCloudSelection() {
    auto unfinished = repo_->CataloguingUnfinished(cancel(), pid_);
    if (!unfinished || *unfinished) return false;
    auto last = transfer::lastPass(backend_->importer, cancel(), pid_);
    if (!last || !*last) return false;
    auto parents = repo_->ItemParents(cancel(), pid_);
    auto paths = repo_->FolderPaths(cancel(), pid_);
    if (!parents || !paths) return false;
    auto stored = transfer::chosenRootsOf(*parents, *paths);
    std::set<std::string> chosen;
    for (const auto& r : cloudRoots_) chosen.insert(sources::chosenFolderPath(r));
    return std::set<std::string>(stored.begin(), stored.end()) == chosen;
  }

  ImportExit interruptedOr(const std::string& message) {
    if (interrupted()) {
      out_.say("interrupted before anything was copied");
      return ImportExit::Interrupted;
    }
    return stopWith(message);
  }

  // Whether the catalogue holds exactly these chosen folders, catalogued whole.
  bool sameSelection(int64_t pid) {
    auto unfinished = repo_->CataloguingUnfinished(cancel(), pid);
    if (!unfinished || *unfinished) return false;
    auto roots = repo_->ListLocalRoots(cancel(), pid);
    if (!roots || roots->size() != cmd_.sources.size()) return false;
    std::map<std::string, std::string> stored;
    for (const auto& r : *roots) stored[r.RootName] = r.RootURI;
    for (const auto& s : cmd_.sources) {
      auto uri = sources::fileURIFromPath(s);
      auto it = stored.find(sources::localRootName(s));
      if (!uri || it == stored.end() || it->second != *uri) return false;
    }
    return true;
  }

  ImportExit importLocal() {
    auto pid = backend_->sources.EnsureLocalProvider();
    if (!pid) return stopWith("cannot open the local source: " + pid.error().message());
    pid_ = *pid;
    const bool same = sameSelection(pid_);
    const int64_t left = same ? repo_->CountLeftToCopy(cancel(), pid_).value_or(0) : 0;
    Mode mode = Mode::First;
    if (same && cmd_.incremental) mode = Mode::Incremental;
    else if (same && left > 0) mode = Mode::Resume;

    std::optional<catalogue::Pass> pass;
    switch (mode) {
      case Mode::First: {
        out_.say(cmd_.incremental ? "no earlier import of these folders: importing them whole"
                                  : "cataloguing the chosen folders");
        auto prep = backend_->sources.PrepareLocalTransfer(cancel(), cmd_.sources);
        if (!prep) return interruptedOr("cataloguing failed: " + prep.error().message());
        out_.say(fmt::format("catalogued {} file(s) in {} folder(s)", prep->totalFiles, prep->totalFolders));
        break;
      }
      case Mode::Resume:
        out_.say(fmt::format("resuming the interrupted import: {} element(s) left", left));
        break;
      case Mode::Incremental: {
        if (auto last = transfer::lastPass(backend_->importer, cancel(), pid_); last && *last)
          out_.say("bringing the changes since " + formatRfc3339((*last)->StartedAt));
        auto prepared = transfer::prepareLocalIncrementalPass(backend_->importer, cancel(), pid_);
        if (!prepared) return interruptedOr("comparing the source with the catalogue failed: " +
                                            prepared.error().message());
        pass = *prepared;
        out_.say(fmt::format("{} file(s) added, {} changed, {} to try again, {} removed from the source "
                             "(removed files stay on the platform)",
                             pass->Added, pass->Changed, pass->Retried, pass->Removed));
        break;
      }
    }
    if (auto st = checkCapacity(); !st) return interruptedOr(st.error().message());
    if (cmd_.checkNames) {
      if (auto st = checkNames("local", cmd_.sources); !st) return interruptedOr(st.error().message());
    }
    if (interrupted()) return finish({});

    Status copied;
    {
      std::jthread progress([this](std::stop_token st) { showProgress(st); });
      transfer::Importer& im = backend_->importer;
      switch (mode) {
        case Mode::First:
          copied = transfer::copyAsFirstPass(im, cancel(), pid_,
                                             [&] { return im.CopyLocalToArvello(cancel(), cmd_.sources, kDest); });
          break;
        case Mode::Resume:
          copied = im.CopyQueuedFiles(cancel(), pid_, kDest, 0);
          transfer::endOpenPass(im, cancel(), pid_);
          break;
        case Mode::Incremental:
          copied = im.CopyQueuedFiles(cancel(), pid_, kDest, 0);
          if (auto ended = transfer::endPass(im, cancel(), pid_, pass->ID)) pass = *ended;
          break;
      }
    }
    return finish(copied);
  }

  // The room left on the platform against what is still to send, as the
  // window checks it; a check that cannot be made does not stop the import.
  Status checkCapacity() {
    auto c = platform::CheckArvelloRemainingCapacity(*rc_, *service_, cancel(), pid_, folderID_);
    if (!c) {
      if (interrupted()) return std::unexpected(c.error());
      out_.say("warning: the platform's quotas could not be checked: " + c.error().message());
      return {};
    }
    if (c->Allowed) return {};
    const auto& s = c->BlockingScope == "platform" ? c->Platform : c->BlockingScope == "user" ? c->User : c->Folder;
    return failf("not enough room on the platform ({} quota): {} left, {} to import", c->BlockingScope,
                 byteText(s.RemainingBytes), byteText(c->SourceBytes));
  }

  Status checkNames(const std::string& source, const std::vector<std::string>& roots) {
    out_.say("checking the names against the platform's rules");
    auto issues = backend_->importer.DryRunCheckFolders(cancel(), source, roots, kDest, 0);
    if (!issues) return wrapErr("the name check failed", issues.error());
    if (issues->empty()) {
      out_.say("no name the platform would refuse");
      return {};
    }
    out_.say(fmt::format("{} name(s) the platform would refuse (tried anyway, reported as failed):", issues->size()));
    for (const auto& i : *issues) out_.say(fmt::format("  {} {}: {}", i.Type, i.Path, i.Error));
    return {};
  }

  struct Left {
    int64_t files = 0, bytes = 0;
  };
  Left leftToSend() {
    auto row = repo_->QueryRowContext<int64_t, int64_t>(
        Cancel::none(), "SELECT COUNT(*), COALESCE(SUM(size), 0) FROM files WHERE provider_id = ? AND status = " OZ_FILE_SEEN,
        pid_);
    if (!row) return {};
    return {std::get<0>(*row), std::get<1>(*row)};
  }

  void showProgress(std::stop_token stop) {
    const Left start = leftToSend();
    const auto began = std::chrono::steady_clock::now();
    const auto every = out_.terminal() ? kTerminalEvery : kPlainEvery;
    Cancel wait(stop);
    // The sums read every unsent file's row (a quarter of a second at a
    // million): read again only once fifty times their cost has passed, so
    // the line costs the import at most 2 % of a core.
    Left now = start;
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
    auto files = repo_->QueryRowContext<int64_t, int64_t, int64_t, int64_t>(
        Cancel::none(),
        "SELECT COUNT(*), COALESCE(SUM(status = " OZ_FILE_COPIED "), 0), COALESCE(SUM(status = " OZ_FILE_FAILED "), 0), "
        "COALESCE(SUM(status = " OZ_FILE_SEEN "), 0) FROM files WHERE provider_id = ?",
        pid_);
    auto folders = repo_->QueryRowContext<int64_t, int64_t>(
        Cancel::none(),
        "SELECT COALESCE(SUM(status = " OZ_FOLDER_FAILED "), 0), COALESCE(SUM(status = " OZ_FOLDER_PENDING "), 0) "
        "FROM folders WHERE provider_id = ?",
        pid_);
    if (files) {
      auto [total, sent, failed, unsent] = *files;
      out_.say(fmt::format("{} of {} file(s) on the platform, {} failed, {} not sent yet", sent, total, failed, unsent));
    }
    if (folders && (std::get<0>(*folders) > 0 || std::get<1>(*folders) > 0))
      out_.say(fmt::format("{} folder(s) could not be created, {} not created yet", std::get<0>(*folders),
                           std::get<1>(*folders)));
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
  std::optional<catalogue::Repo> repo_;
  std::optional<status::Service> service_;
  std::shared_ptr<rclone::Rclone> rc_;
  std::optional<Backend> backend_;
  std::optional<auth::Auth> auth_;  // after the backend: its token loop ends first
  std::shared_ptr<CommandContext> ctx_;
  std::string folderID_;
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

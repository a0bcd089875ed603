// The unattended import command: the real program run as a command, the
// real rclone behind the shim, the demo platform for the sign-in, the folder
// tree and the quotas, its storage folder standing for the platform's files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <sstream>

#include <future>
#include <thread>

#include "canned_platform.h"
#include "demo_platform_harness.h"
#include "os/loopback.h"
#include "os/process.h"
#include "program_harness.h"
#include "stored_sign_in.h"
#include "support/temp_dir.h"

namespace ozmir::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one finished command leaves behind. The two streams are kept apart because refusals are
// looked for in err, totals and progress in out.
struct CommandRun {
  os::ExitStatus exit;
  std::string out, err;
};

// Each test gets its own temporary directory, for the source tree, the program's data and the
// reports, and its own demo platform. The usual path is to build the source with file(), store the
// sign-in, run the command, then read its exit code, its output and the files under dest(). Runs
// within one test share the same program data, which is how a second command resumes or updates
// what the first one did.
class ImportCommand : public ::testing::Test {
protected:
  // The folder Projets is made straight in the storage folder, so that "Documents
  // partagés/Projets" is a valid destination from the start. When the platform does not start, the
  // ASSERT leaves SetUp with platform_ still null, and gtest then skips the test body that would
  // use it.
  void SetUp() override {
    auto dp = DemoPlatform::start({.args = {"--root", "Documents partagés"}});
    ASSERT_TRUE(dp) << dp.error().message();
    platform_ = std::move(*dp);
    fs::create_directories(platform_->storageDir() / "Documents partagés" / "Projets");
    fs::create_directories(source_);
  }

  // The stored sign-in the window leaves behind.
  void signIn() { storeSignIn(*platform_, dataDir()); }


  // Builds the command without starting it, so that a test can still replace the program, add to
  // the environment, or start the process itself to get at its pid.
  os::Command command(std::vector<std::string> args, std::vector<std::string> env = {}) {
    os::Command cmd;
    cmd.spec.program = demoProgramPath().string();
    cmd.spec.args = {"import"};
    cmd.spec.args.insert(cmd.spec.args.end(), args.begin(), args.end());
    // The three folder variables lead inside dir_, which keeps a run away from the data of whoever
    // runs the tests.
    cmd.spec.extraEnv = {"APPDATA=" + (dir_ / "appdata").string(), "AV_AUTO_UPDATE_ENABLED=false",
                         "XDG_DATA_HOME=" + (dir_ / "xdg-data").string(),
                         "XDG_CONFIG_HOME=" + (dir_ / "xdg-config").string(),
                         "AV_CA_BUNDLE=" + platform_->caFile().string(),
                         "OZ_SHIM_FOLDER_MAP=" + platform_->foldersFile().string(), "AV_RCLONE_TRANSFERS=2"};
    // The caller's variables are added after the defaults. The list from connectDropbox() repeats
    // AV_CA_BUNDLE, but with the same value, so it does not matter which of the two entries
    // counts.
    cmd.spec.extraEnv.insert(cmd.spec.extraEnv.end(), env.begin(), env.end());
    cmd.spec.output = os::Output::Separate;
    return cmd;
  }

  // Blocks until the command ends, for 120 s at most. A run that could not be carried out is
  // recorded as a failure, yet its result is still returned, so that the caller's own checks print
  // what the command said. An exit code other than 0 is no failure here: tests expect 1, 2 and 3
  // as well.
  CommandRun run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    auto cmd = command(std::move(args), std::move(env));
    auto r = os::runToEnd(cmd, Cancel::none().withTimeout(120s));
    EXPECT_TRUE(r.status) << r.status.error().message();
    return {r.exit, r.out, r.err};
  }

  // The chosen folder keeps its own name at the destination: source_/Dossier arrives as
  // dest()/Dossier. The test has to create Dossier with file() first. Extra options go last, so
  // importArgs({"--incremental"}) gives --source, --dest, then --incremental.
  std::vector<std::string> importArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--source", (source_ / "Dossier").string(), "--dest", "Documents partagés/Projets"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // The path is relative to source_, not to Dossier: "Dossier/sub/3.txt" creates
  // source_/Dossier/sub/3.txt and the folders above it. Called again for the same path it replaces
  // the content, which the incremental tests use to change a file.
  void file(const fs::path& rel, const std::string& content = "x") {
    fs::create_directories((source_ / rel).parent_path());
    writeFile(source_ / rel, content);
  }
  fs::path dest() const { return platform_->storageDir() / "Documents partagés" / "Projets"; }
  // Counts regular files at every depth and leaves folders out, so an empty folder needs a check
  // of its own. A folder that does not exist counts as 0, which lets a test poll the destination
  // before the copy has created it.
  size_t filesIn(const fs::path& folder) const {
    size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }
  // Has to agree with the APPDATA given by command(): the stored sign-in is written here for the
  // program to find, and app.log is read from here.
  fs::path dataDir() const { return dir_ / "appdata" / "OzmirImport"; }
  // Leaves web_ answering and the window closed again. The list it returns must be passed to the
  // later commands and windows that use the cloud source. An empty list means that the canned API
  // or the window did not start, and callers stop on it.
  std::vector<std::string> connectDropbox(const fs::path& cloud);

  // The order of these members counts: source_ is initialised from dir_, and dir_, being first, is
  // destroyed last, after both servers.
  TempDir dir_;
  fs::path source_ = dir_ / "source";
  std::unique_ptr<DemoPlatform> platform_;
  std::unique_ptr<CannedPlatform> web_;  // the cloud service's own API, when a test connects one
};

// Ten command lines that must each exit with 1 and their own message. The sign-in is stored and
// both source folders exist, so that no case is refused for a reason other than the one it is
// about.
TEST_F(ImportCommand, BadInputStopsBeforeAnythingIsCopied) {
  file("Dossier/a.txt");
  file("ailleurs/Dossier/b.txt");
  signIn();
  const std::string src = (source_ / "Dossier").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--source", src, "--dest", "Documents partagés/Projets", "--fast"}, "unknown option \"--fast\""},
      {{"--source", (source_ / "absent").string(), "--dest", "Documents partagés/Projets"}, "no such folder"},
      {{"--dest", "Documents partagés/Projets"}, "no --source given"},
      {{"--source", src, "--dest", "Documents partagés/Inconnu"}, "has no folder \"Inconnu\""},
      {{"--source", src, "--dest", "Nulle part"}, "the platform has no root folder \"Nulle part\""},
      {{"--source", src, "--source", (source_ / "ailleurs" / "Dossier").string(), "--dest", "Documents partagés"},
       "two sources are both named \"Dossier\""},
      {{"--source", src, "--dest", "Documents partagés", "--report", (dir_ / "absent" / "r.csv").string()},
       "cannot write there"},
      {{"--source", src, "--dest", "Documents partagés", "--report", dir_.path().string()}, "is a folder"},
      // A link in the report's place would have the report overwrite, or
      // create, whatever it points at.
      {{"--source", src, "--dest", "Documents partagés", "--report", (dir_ / "lien.csv").string()}, "is a link"},
      {{"--source", src, "--dest", "Documents partagés", "--report", (dir_ / "lien mort.csv").string()}, "is a link"},
  };
  // One link leads to an existing file, the other to a name that does not exist. The dead one
  // matters because a check that follows links, as fs::exists does, would see nothing there and
  // let the report be created at the link's target.
  writeFile(dir_ / "précieux.txt", "à garder");
  fs::create_symlink(dir_ / "précieux.txt", dir_ / "lien.csv");
  fs::create_symlink(dir_ / "jamais créé.txt", dir_ / "lien mort.csv");
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit.code, 1) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Checked once after the loop, since a file copied by any of the cases would still be there. The
  // two checks after it show that neither link was followed: one target kept its text, the other
  // was not created.
  EXPECT_EQ(filesIn(platform_->storageDir()), 0u);
  EXPECT_EQ(readFile(dir_ / "précieux.txt"), "à garder");
  EXPECT_FALSE(fs::exists(dir_ / "jamais créé.txt"));
}

// The source and the destination are both valid and only signIn() is left out, so the missing
// sign-in is the one reason for exit code 1.
TEST_F(ImportCommand, WithoutAStoredSignInItAsksForOneInTheWindow) {
  file("Dossier/a.txt");
  auto r = run(importArgs());
  EXPECT_EQ(r.exit.code, 1);
  EXPECT_NE(r.err.find("sign in once in the window"), std::string::npos) << r.err;
}

// The tokens expire between the sign-in and the run, so the command starts with one that is out of
// date and has no window to ask in. The content of the uploaded file is read as well, because exit
// code 0 alone would not show that it arrived.
TEST_F(ImportCommand, AnExpiredTokenIsRefreshedWithTheStoredRefreshToken) {
  file("Dossier/a.txt", "a");
  signIn();
  ASSERT_TRUE(platform_->control({{"expire_tokens", true}}));
  auto r = run(importArgs());
  EXPECT_EQ(r.exit.code, 0) << r.out << r.err;
  EXPECT_EQ(readFile(dest() / "Dossier" / "a.txt"), "a");
}

TEST_F(ImportCommand, ACompleteImportWritesTheReportAndExitsWithZero) {
  for (int i = 0; i < 5; i++) file("Dossier/sub/" + std::to_string(i) + ".txt", std::to_string(i));
  fs::create_directories(source_ / "Dossier" / "vide");
  signIn();
  const auto report = dir_ / "rapport.csv";
  auto r = run(importArgs({"--check-names", "--report", report.string()}));
  EXPECT_EQ(r.exit.code, 0) << r.out << r.err;
  // The count would be 5 even if the empty folder had been lost, hence the separate look at
  // "vide".
  EXPECT_EQ(filesIn(dest() / "Dossier"), 5u);
  EXPECT_TRUE(fs::is_directory(dest() / "Dossier" / "vide"));
  EXPECT_NE(r.out.find("no name the platform would refuse"), std::string::npos) << r.out;
  // Not a terminal: plain lines, no carriage returns.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  const std::string csv = readFile(report);
  // The header must be the very first bytes of the file. A row has the same four fields, and the
  // last stays empty on success, as in "file;Dossier/sub/3.txt;copied;".
  EXPECT_TRUE(csv.starts_with("type;path;status;error_message\n")) << csv;
  // It names every imported path: its owner's alone.
  EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(csv.find("file;Dossier/sub/3.txt;copied;\n"), std::string::npos) << csv;
  // A scheduled import must not let the computer fall asleep under it.
  const std::string log = readFile(dataDir() / "app.log");
  // Both lines are required: with the first alone, a command that kept the computer awake and did
  // not let go of it would pass.
  EXPECT_NE(log.find("the computer is kept awake while the program works"), std::string::npos);
  EXPECT_NE(log.find("the computer may sleep again"), std::string::npos);
}

// Exit code 2 stands for an import that ran to its end with failed files, apart from 1, refused at
// the start, and 3, interrupted. The name check only reports the bad name: the import goes on and
// ok.txt still arrives.
TEST_F(ImportCommand, RefusedFilesEndWithStatusTwoAndAreInTheReport) {
  file("Dossier/ok.txt");
  file("Dossier/bad: name.txt");
  signIn();
  const auto report = dir_ / "rapport.csv";
  auto r = run(importArgs({"--check-names", "--report", report.string()}));
  EXPECT_EQ(r.exit.code, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("1 name(s) the platform would refuse"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dest() / "Dossier" / "ok.txt"));
  const std::string csv = readFile(report);
  EXPECT_NE(csv.find("file;Dossier/bad: name.txt;failed;"), std::string::npos) << csv;
}

// A name that ends with a blank is refused by the platform: rclone's report
// names it byte for byte, and so must the catalogue's account of it.
TEST_F(ImportCommand, NamesEndingWithABlankAreAccountedForAndTheEndLinesAddUp) {
  // Fifty plain names, then one ending with one blank and one ending with two. The end line must
  // share out 50 + 2 = 52 files as 50 arrived, 2 failed and 0 waiting.
  for (int i = 0; i < 50; i++) file("Dossier/" + std::to_string(i) + ".txt");
  file("Dossier/compte rendu.txt ");
  file("Dossier/sous dossier/notes.txt  ");
  signIn();
  const auto report = dir_ / "rapport.csv";
  auto r = run(importArgs({"--report", report.string()}));
  EXPECT_EQ(r.exit.code, 2) << r.out << r.err;
  EXPECT_EQ(filesIn(dest() / "Dossier"), 50u);
  EXPECT_NE(r.out.find("50 of 52 file(s) on the platform, 2 failed, 0 not sent yet"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("resume"), std::string::npos) << "nothing is left to resume: " << r.out;
  const std::string csv = readFile(report);
  // The blanks stand right before the semicolon, so a trimmed name such as "compte
  // rendu.txt;failed;" would not match.
  for (const char* path : {"Dossier/compte rendu.txt ;failed;", "Dossier/sous dossier/notes.txt  ;failed;"})
    EXPECT_NE(csv.find(std::string("file;") + path), std::string::npos) << path << "\n" << csv;

  // Run again: the refusals stand, nothing is sent twice, nothing is left.
  auto again = run(importArgs());
  // Still 2, although this run had nothing left to send: the exit code tells the state of the
  // whole import, not only what the last run did.
  EXPECT_EQ(again.exit.code, 2) << again.out << again.err;
  EXPECT_NE(again.out.find("50 of 52 file(s) on the platform, 2 failed, 0 not sent yet"), std::string::npos)
      << again.out;
}

TEST_F(ImportCommand, AnInterruptedImportIsResumedByTheSameCommand) {
  for (int i = 0; i < 200; i++) file("Dossier/" + std::to_string(i) + ".txt", std::string(4096, 'x'));
  signIn();
  // 200 files of 4096 bytes are 819,200 bytes. At 64 KiB a second rclone needs about 12.5 s for
  // them, long enough to interrupt the copy midway.
  auto cmd = command(importArgs(), {"RCLONE_BWLIMIT=64k"});
  // Started here rather than left to runToEnd(), so that cmd.process holds the pid before the
  // other thread runs and the signal below has a target.
  ASSERT_TRUE(cmd.start());
  auto ran = std::async(std::launch::async, [&] { return os::runToEnd(cmd); });
  // Ten files on the platform prove that the copy is under way. The wait_for both paces the
  // polling, 20 ms a turn, and ends the loop if the command finishes early; without it a command
  // that failed at once would keep the test here for ever.
  while (filesIn(dest()) < 10 && ran.wait_for(20ms) != std::future_status::ready) {
  }
  ::kill(cmd.process->pid(), SIGINT);
  auto first = ran.get();
  ASSERT_TRUE(first.status);
  EXPECT_EQ(first.exit.code, 3) << first.out << first.err;
  EXPECT_NE(first.out.find("run the same command again to resume"), std::string::npos) << first.out;
  ASSERT_LT(filesIn(dest() / "Dossier"), 200u) << "the copy ended before it could be interrupted";

  // The same arguments without the bandwidth limit, so the rest goes quickly. The final count of
  // 200 shows that what the first run had not sent was found again.
  auto second = run(importArgs());
  EXPECT_EQ(second.exit.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("resuming the interrupted import"), std::string::npos) << second.out;
  EXPECT_EQ(filesIn(dest() / "Dossier"), 200u);
}

TEST_F(ImportCommand, OnATerminalTheProgressLineIsRedrawnInPlace) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the command a terminal";
  for (int i = 0; i < 100; i++) file("Dossier/" + std::to_string(i) + ".txt", std::string(4096, 'x'));
  signIn();
  // script(1) runs the command on a pseudo-terminal of its own.
  std::string line = "'" + demoProgramPath().string() + "' import";
  // The whole command is one string that a shell will split, so each argument is put in single
  // quotes. Unquoted, "Documents partagés/Projets" would become two arguments.
  for (const auto& a : importArgs()) line += " '" + a + "'";
  // Only the environment and the capture of the output are kept from command(). The program and
  // its arguments are replaced, "import" included, since it is already part of the line.
  auto cmd = command({}, {"RCLONE_BWLIMIT=64k"});
  cmd.spec.program = "/usr/bin/script";
  // With -e script(1) returns the exit code of the command it ran, which the check for 0 relies
  // on. -f writes the output out as it comes, and /dev/null takes the recording, as the test reads
  // the standard output instead.
  cmd.spec.args = {"-qfec", line, "/dev/null"};
  auto r = os::runToEnd(cmd, Cancel::none().withTimeout(120s));
  ASSERT_TRUE(r.status) << r.status.error().message();
  EXPECT_EQ(r.exit.code, 0) << r.out;
  // 100 files of 4096 bytes make 409,600 bytes, or 400.0 KB of 1024 bytes. The carriage return in
  // front is what shows the line drawn over the previous one.
  EXPECT_NE(r.out.find("\r100/100 files, 400.0 KB/400.0 KB"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" left"), std::string::npos) << r.out;
  EXPECT_EQ(filesIn(dest() / "Dossier"), 100u);
}

// The window runs on the same appdata folder as the command and stays open until the test ends, so
// both want the one catalogue. The empty storage folder shows that the command gave way before
// copying.
TEST_F(ImportCommand, TheCommandDoesNotRunWhileTheWindowHoldsTheCatalogue) {
  file("Dossier/a.txt");
  signIn();
  auto window = HeadlessProgram::start({.appData = dir_ / "appdata", .program = demoProgramPath()});
  ASSERT_TRUE(window) << window.error().message();
  auto r = run(importArgs());
  EXPECT_EQ(r.exit.code, 1);
  EXPECT_NE(r.err.find("the OzmirImport window is open"), std::string::npos) << r.err;
  EXPECT_EQ(filesIn(platform_->storageDir()), 0u);
}

// A Dropbox whose files are the folder `cloud`/home, connected once in the
// window; the environment the program needs to reach it.
std::vector<std::string> ImportCommand::connectDropbox(const fs::path& cloud) {
  // The shim finds this map through OZ_SHIM_CLOUD_DIRS. With it "dropbox:Equipe" reads the local
  // folder cloud/home/Equipe.
  writeFile(dir_ / "cloud-dirs.json",
            nlohmann::json{{"dropbox", {{"key", "root_namespace"}, {"dirs", {{"", (cloud / "home").string()}}}}}}.dump());
  auto web = CannedPlatform::startHttps(platform_->dataDir());
  EXPECT_TRUE(web) << web.error().message();
  if (!web) return {};
  web_ = std::move(*web);
  // The root and home namespaces carry the same id, which in Dropbox's API is a plain account
  // without a team space.
  web_->answer("POST", "/dropbox/2/users/get_current_account", 200,
               R"({"root_info":{".tag":"user","root_namespace_id":"222","home_namespace_id":"222"}})");
  // Port 0 lets the system pick a free port. The listener is a temporary that does not outlive
  // this statement, so only its number is kept for the program to use.
  const std::vector<std::string> env = {"OZ_SHIM_CLOUD_DIRS=" + (dir_ / "cloud-dirs.json").string(),
                                        "AV_DROPBOX_API_URL=https://" + web_->host() + "/dropbox",
                                        // a port of its own: tests run side by side
                                        "AV_RCLONE_AUTH_SERVER_PORT=" + std::to_string((*os::listenLoopback(0))->port()),
                                        "AV_CA_BUNDLE=" + platform_->caFile().string()};
  signIn();
  auto window = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = env, .program = demoProgramPath()});
  EXPECT_TRUE(window) << window.error().message();
  if (!window) return {};
  auto connected = (*window)->call("Rclone", "ConnectAndIndex", nlohmann::json::array({"Dropbox"}));
  EXPECT_TRUE(connected && !connected->contains("error")) << (connected ? connected->dump() : "no answer");
  // The window has to be closed before returning: as long as it is open, a command on the same
  // data exits with 1.
  EXPECT_TRUE((*window)->stop());
  return env;
}

TEST_F(ImportCommand, ACloudSourceConnectedInTheWindowIsImportedByItsRemoteName) {
  const fs::path cloud = dir_ / "cloud";
  fs::create_directories(cloud / "home" / "Equipe" / "Plans");
  writeFile(cloud / "home" / "Equipe" / "Plans" / "p.txt", "plan");
  writeFile(cloud / "home" / "Equipe" / "e.txt", "equipe");
  const auto env = connectDropbox(cloud);
  ASSERT_FALSE(env.empty());
  auto r = run({"--source", "dropbox:Equipe", "--dest", "Documents partagés/Projets", "--check-names"}, env);
  EXPECT_EQ(r.exit.code, 0) << r.out << r.err;
  EXPECT_EQ(readFile(dest() / "Equipe" / "Plans" / "p.txt"), "plan");
  EXPECT_EQ(readFile(dest() / "Equipe" / "e.txt"), "equipe");

  // The environment is the one that works for Dropbox, but no "box" was connected in it, so the
  // refusal comes from the name alone.
  auto unknown = run({"--source", "box:Equipe", "--dest", "Documents partagés/Projets"}, env);
  EXPECT_EQ(unknown.exit.code, 1);
  EXPECT_NE(unknown.err.find("the cloud source \"box\" is not connected"), std::string::npos) << unknown.err;
  // Neither source_/Dossier nor a root folder "X" exists in this test, yet the message must be
  // about the mix: that rule is checked before either of them is looked up.
  auto mixed = run({"--source", "dropbox:Equipe", "--source", (source_ / "Dossier").string(), "--dest", "X"}, env);
  EXPECT_EQ(mixed.exit.code, 1);
  EXPECT_NE(mixed.err.find("mix folders of this computer and of a cloud source"), std::string::npos) << mixed.err;
}

TEST_F(ImportCommand, TheWindowSeesTheLastPassAndBringsTheChanges) {
  file("Dossier/a.txt", "a");
  signIn();
  ASSERT_EQ(run(importArgs()).exit.code, 0);
  file("Dossier/b.txt", "b");
  auto window = HeadlessProgram::start({.appData = dir_ / "appdata",
                                        .extraEnv = {"AV_CA_BUNDLE=" + platform_->caFile().string(),
                                                     "OZ_SHIM_FOLDER_MAP=" + platform_->foldersFile().string()},
                                        .program = demoProgramPath()});
  ASSERT_TRUE(window) << window.error().message();
  auto call = [&](const std::string& method, nlohmann::json args) {
    // QuickStart is the one method used here that belongs to Auth. A call that fails is recorded
    // and gives null.
    auto answer = (*window)->call(method == "QuickStart" ? "Auth" : "Rclone", method, std::move(args));
    EXPECT_TRUE(answer && !answer->contains("error")) << method << ": " << (answer ? answer->dump() : "no answer");
    return answer ? answer->value("result", nlohmann::json()) : nlohmann::json();
  };
  call("QuickStart", nlohmann::json::array());
  // The id returned is that of the provider the command imported with, since the command's pass is
  // found under it just below.
  const int64_t pid = call("EnsureLocalProvider", nlohmann::json::array()).get<int64_t>();
  auto last = call("GetLastPass", {pid});
  EXPECT_EQ(last["kind"], "first");
  EXPECT_EQ(last["complete"], true);
  EXPECT_FALSE(last["finishedAt"].is_null());

  // Only b.txt was written after the command's pass, so one file is added. The last check of the
  // test makes sure that this pass has taken the place of the first as the latest.
  auto pass = call("StartIncrementalPass", {pid, "arvello"});
  EXPECT_EQ(pass["kind"], "incremental") << pass.dump();
  EXPECT_EQ(pass["added"], 1);
  EXPECT_EQ(pass["complete"], true);
  EXPECT_EQ(readFile(dest() / "Dossier" / "b.txt"), "b");
  EXPECT_EQ(call("GetLastPass", {pid})["id"], pass["id"]);
}

// The real rclone with its log copied into a file, for the shim to run.
fs::path loggingRclone(const fs::path& dir, const fs::path& log) {
  const fs::path script = dir / "rclone-logged";
  // Descriptor 3 keeps the script's real standard output. In the pipeline rclone's log goes into
  // tee, its standard output goes around it through 3, and tee sends the log on to standard error,
  // so the caller still gets both streams where it expects them. pipefail hands back rclone's
  // failure instead of tee's success. tee -a adds to the file, so several runs end up in one log.
  writeFile(script, "#!/bin/bash\nset -o pipefail\nexec 3>&1\nrclone \"$@\" 2>&1 1>&3 | tee -a '" + log.string() +
                        "' 1>&2\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// The names rclone's log says it copied.
std::set<std::string> copiedNames(const std::string& log) {
  std::set<std::string> names;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // With false as its last argument parse() returns a discarded value instead of throwing, so
    // lines that are not JSON are skipped. The check for an object must come before value(), which
    // throws on other types.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.value("msg", "").starts_with("Copied")) continue;
    // Only the last part of the path is kept, "n2.txt" for "Dossier/nouveau/n2.txt", so the files
    // a test compares need names that differ between folders.
    names.insert(fs::path(j.value("object", "")).filename().string());
  }
  return names;
}

TEST_F(ImportCommand, AnIncrementalPassCopiesWhatWasAddedOrChangedAndReportsWhatWasRemoved) {
  for (const char* f : {"Dossier/keep1.txt", "Dossier/sub/keep2.txt", "Dossier/gone.txt"}) file(f, f);
  file("Dossier/change.txt", "old");
  file("Dossier/touch.txt", "aaaa");
  signIn();
  auto first = run(importArgs());
  ASSERT_EQ(first.exit.code, 0) << first.out << first.err;
  ASSERT_EQ(filesIn(dest() / "Dossier"), 5u);
  // A file replaced by a new one gets another inode number. The same number before and after a
  // pass shows that the file was left in place, which equal content could not.
  auto inode = [&](const char* rel) {
    struct stat st {};
    ::stat((dest() / rel).c_str(), &st);
    return st.st_ino;
  };
  const auto keep1 = inode("Dossier/keep1.txt"), keep2 = inode("Dossier/sub/keep2.txt");

  file("Dossier/change.txt", "new content");
  file("Dossier/touch.txt", "bbbb");  // same size: only its time tells
  // "aaaa" and "bbbb" are both four bytes and may be written within the same moment. Ten seconds
  // more make the times differ even where they are stored coarsely.
  fs::last_write_time(source_ / "Dossier" / "touch.txt",
                      fs::last_write_time(source_ / "Dossier" / "touch.txt") + std::chrono::seconds(10));
  file("Dossier/new.txt", "new");
  file("Dossier/nouveau/n2.txt", "n2");
  fs::remove(source_ / "Dossier" / "gone.txt");
  const auto log = dir_ / "rclone.log";
  const auto report = dir_ / "pass.csv";
  auto pass = run(importArgs({"--incremental", "--report", report.string()}),
                  {"OZ_REAL_RCLONE=" + loggingRclone(dir_.path(), log).string()});
  EXPECT_EQ(pass.exit.code, 0) << pass.out << pass.err;
  EXPECT_NE(pass.out.find("2 file(s) added, 2 changed, 0 to try again, 1 removed"), std::string::npos) << pass.out;

  // The sets must be equal: keep1.txt or keep2.txt among the names would mean that unchanged files
  // were sent again.
  EXPECT_EQ(copiedNames(readFile(log)), (std::set<std::string>{"change.txt", "touch.txt", "new.txt", "n2.txt"}))
      << readFile(log);
  EXPECT_EQ(readFile(dest() / "Dossier" / "change.txt"), "new content");
  EXPECT_EQ(readFile(dest() / "Dossier" / "touch.txt"), "bbbb");
  EXPECT_EQ(readFile(dest() / "Dossier" / "nouveau" / "n2.txt"), "n2");
  EXPECT_EQ(readFile(dest() / "Dossier" / "gone.txt"), "Dossier/gone.txt") << "removed from the source, kept on the platform";
  EXPECT_EQ(inode("Dossier/keep1.txt"), keep1);
  EXPECT_EQ(inode("Dossier/sub/keep2.txt"), keep2);

  const std::string csv = readFile(report);
  // The report covers the whole import, not just this pass: keep1.txt is listed as copied although
  // nothing was sent for it. A new folder has a row of its own beside its file's.
  for (const char* line : {"file;Dossier/new.txt;added;\n", "file;Dossier/nouveau/n2.txt;added;\n",
                           "folder;Dossier/nouveau;added;\n", "file;Dossier/change.txt;changed;\n",
                           "file;Dossier/touch.txt;changed;\n", "file;Dossier/gone.txt;removed;\n",
                           "file;Dossier/keep1.txt;copied;\n"})
    EXPECT_NE(csv.find(line), std::string::npos) << line << csv;

  // A pass with nothing changed copies nothing.
  fs::remove(log);
  // The log was deleted first because the script only adds to it. It may not come back if rclone
  // is not run, and the check below takes that as nothing copied.
  auto again = run(importArgs({"--incremental"}), {"OZ_REAL_RCLONE=" + loggingRclone(dir_.path(), log).string()});
  EXPECT_EQ(again.exit.code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("0 file(s) added, 0 changed, 0 to try again, 0 removed"), std::string::npos) << again.out;
  EXPECT_TRUE(copiedNames(fs::exists(log) ? readFile(log) : "").empty());
}

TEST_F(ImportCommand, AnIncrementalPassOfACloudSourceBringsItsChangesAndTheWindowOffersTheNext) {
  const fs::path cloud = dir_ / "cloud";
  const fs::path equipe = cloud / "home" / "Equipe";
  fs::create_directories(equipe / "Plans");
  for (const char* f : {"keep.txt", "Plans/p.txt", "gone.txt"}) writeFile(equipe / f, f);
  writeFile(equipe / "change.txt", "old");
  const auto env = connectDropbox(cloud);
  ASSERT_FALSE(env.empty());
  const std::vector<std::string> args = {"--source", "dropbox:Equipe", "--dest", "Documents partagés/Projets"};
  auto first = run(args, env);
  ASSERT_EQ(first.exit.code, 0) << first.out << first.err;
  ASSERT_EQ(filesIn(dest() / "Equipe"), 4u);
  struct stat kept {};
  ::stat((dest() / "Equipe" / "keep.txt").c_str(), &kept);

  // After this block two files are new, new.txt and Neuf/n.txt, one has changed and one is gone,
  // which gives the 2, 1 and 1 of the summary line.
  writeFile(equipe / "change.txt", "new content");
  writeFile(equipe / "new.txt", "new");
  fs::create_directories(equipe / "Neuf");
  writeFile(equipe / "Neuf" / "n.txt", "n");
  fs::remove(equipe / "gone.txt");
  const auto log = dir_ / "rclone.log";
  const auto report = dir_ / "pass.csv";
  auto withLog = env;
  withLog.push_back("OZ_REAL_RCLONE=" + loggingRclone(dir_.path(), log).string());
  auto incremental = args;
  incremental.insert(incremental.end(), {"--incremental", "--report", report.string()});
  auto pass = run(incremental, withLog);
  EXPECT_EQ(pass.exit.code, 0) << pass.out << pass.err;
  EXPECT_NE(pass.out.find("2 file(s) added, 1 changed, 0 to try again, 1 removed"), std::string::npos) << pass.out;
  EXPECT_EQ(copiedNames(readFile(log)), (std::set<std::string>{"change.txt", "new.txt", "n.txt"})) << readFile(log);
  EXPECT_EQ(readFile(dest() / "Equipe" / "change.txt"), "new content");
  EXPECT_EQ(readFile(dest() / "Equipe" / "Neuf" / "n.txt"), "n");
  EXPECT_EQ(readFile(dest() / "Equipe" / "gone.txt"), "gone.txt") << "removed from the source, kept on the platform";
  struct stat still {};
  ::stat((dest() / "Equipe" / "keep.txt").c_str(), &still);
  EXPECT_EQ(still.st_ino, kept.st_ino);
  const std::string csv = readFile(report);
  for (const char* line : {"file;Equipe/new.txt;added;\n", "file;Equipe/Neuf/n.txt;added;\n",
                           "folder;Equipe/Neuf;added;\n", "file;Equipe/change.txt;changed;\n",
                           "file;Equipe/gone.txt;removed;\n", "file;Equipe/keep.txt;copied;\n"})
    EXPECT_NE(csv.find(line), std::string::npos) << line << csv;

  // The window offers the changes since this pass at start, and brings them.
  writeFile(equipe / "Plans" / "q.txt", "q");
  // command() adds the folder map by itself, but a window started directly does not get it, and
  // the list from connectDropbox() leaves it out.
  auto windowEnv = env;
  windowEnv.push_back("OZ_SHIM_FOLDER_MAP=" + platform_->foldersFile().string());
  auto window = HeadlessProgram::start({.appData = dir_ / "appdata", .extraEnv = windowEnv, .program = demoProgramPath()});
  ASSERT_TRUE(window) << window.error().message();
  auto call = [&](const std::string& object, const std::string& method, nlohmann::json args) {
    auto answer = (*window)->call(object, method, std::move(args));
    EXPECT_TRUE(answer && !answer->contains("error")) << method << ": " << (answer ? answer->dump() : "no answer");
    return answer ? answer->value("result", nlohmann::json()) : nlohmann::json();
  };
  call("Auth", "QuickStart", nlohmann::json::array());
  auto last = call("Rclone", "GetLastImport", nlohmann::json::array());
  EXPECT_EQ(last["kind"], "dropbox") << last.dump();
  EXPECT_EQ(last["pass"]["kind"], "incremental");
  EXPECT_EQ(last["pass"]["complete"], true);
  // The id comes from the last import itself, so the window can go on from a cloud import without
  // being told which source it was. Only Plans/q.txt is new since then, hence one file added.
  auto next = call("Rclone", "StartIncrementalPass", {last["providerId"], "arvello"});
  EXPECT_EQ(next["added"], 1) << next.dump();
  EXPECT_EQ(next["complete"], true);
  EXPECT_EQ(readFile(dest() / "Equipe" / "Plans" / "q.txt"), "q");
}

}  // namespace
}  // namespace ozmir::test

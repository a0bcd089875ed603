/*
 * Runs the updater from manifest request to launch against an HTTP server on the loopback address.
 * The fixture serves manifest_ and installer_ from a server thread and counts the requests for
 * each. env() supplies a launcher that only records the path it is given, so no installer is run.
 * Tests alter the manifest or the environment first, then call the updater, and read the counters
 * once it has returned.
 */
#include "housekeeping/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "os/crypto.h"
#include "support/temp_dir.h"

namespace ozmir::housekeeping {
namespace {
namespace fs = std::filesystem;

// A local update server: a manifest under /windows/default/prod.json and the
// installer it names.
class UpdaterTest : public ::testing::Test {
protected:
  // The port is bound before the thread starts, so port_ is known and requests can be made as soon
  // as the wait below ends.
  void SetUp() override {
    server_.Get("/windows/default/prod.json", [this](const httplib::Request&, httplib::Response& res) {
      ++manifestRequests_;
      res.set_content(manifest_, "application/json");
    });
    server_.Get("/files/OzmirImport-Setup.exe", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads_;
      res.set_content(installer_, "application/octet-stream");
    });
    server_.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This comes after the bind because the manifest's address contains port_, which is still 0
    // before it.
    setManifest("1.0.1", crypto::md5Hex(installer_));
  }
  void TearDown() override {
    // stop() makes listen_after_bind() return; joining first would wait for ever.
    server_.stop();
    thread_.join();
  }

  void setManifest(const std::string& version, const std::string& md5, const std::string& name = "OzmirImport-Setup.exe") {
    manifest_ = nlohmann::json{{"version", version},
                               {"name", name},
                               {"md5", md5},
                               {"url", base() + "/files/OzmirImport-Setup.exe"}}
                    .dump();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  UpdaterEnvironment env() {
    UpdaterEnvironment e;
    // force lets the check run although the test program is not in an installed folder.
    e.force = true;
    e.baseUrl = base();
    e.artifactHint = "import";
    e.osVersionHint = "10";
    e.updatesDir = dir_ / "updates";
    e.launchInstaller = [this](const fs::path& p) {
      launched_.push_back(p);
      return Status{};
    };
    return e;
  }

  test::TempDir dir_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string manifest_;
  std::string installer_ = "MZ fake installer bytes";
  int manifestRequests_ = 0;
  int downloads_ = 0;
  std::vector<fs::path> launched_;
  platform::HttpClient http_;
};

TEST_F(UpdaterTest, DownloadsChecksAndLaunchesANewerInstaller) {
  Updater u(env(), http_);
  auto launched = u.CheckAndStartAutoUpdate("1.0.0", "acme.ozmir.fr");
  ASSERT_TRUE(launched) << launched.error().message();
  EXPECT_TRUE(*launched);
  ASSERT_EQ(launched_.size(), 1u);
  // The launcher gets the complete file under its final name, and the ".download" file used on the
  // way is gone.
  EXPECT_EQ(test::readFile(launched_[0]), installer_);
  EXPECT_FALSE(fs::exists(dir_ / "updates" / "OzmirImport-Setup.exe.download"));

  // Present with the right digest: started again without a download.
  EXPECT_TRUE(*Updater(env(), http_).CheckAndStartAutoUpdate("1.0.0", ""));
  EXPECT_EQ(downloads_, 1);
}

TEST_F(UpdaterTest, NothingHappensWithoutANewerMatchingManifest) {
  // The same version, an older one, and a newer one whose file is not an installer for this
  // platform.
  struct Case {
    const char* version;
    const char* name;
  } cases[] = {{"1.0.0", "OzmirImport-Setup.exe"}, {"0.9", "OzmirImport-Setup.exe"}, {"2.0", "OzmirImport.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setManifest(c.version, crypto::md5Hex(installer_), c.name);
    auto launched = Updater(env(), http_).CheckAndStartAutoUpdate("1.0.0", "");
    // An error and a plain false are both accepted; only a launch would be wrong.
    if (launched) {
      EXPECT_FALSE(*launched);
    }
  }
  setManifest("2.0", crypto::md5Hex(installer_));
  auto otherProduct = env();
  otherProduct.artifactHint = "sync";
  auto launched = Updater(otherProduct, http_).CheckAndStartAutoUpdate("1.0.0", "");
  EXPECT_FALSE(launched && *launched);
  EXPECT_TRUE(launched_.empty());
  // The manifest alone settled each case, so the installer was never fetched.
  EXPECT_EQ(downloads_, 0);
}

TEST_F(UpdaterTest, AHashMismatchLeavesNoInstaller) {
  // The text has the length of an MD5 digest but is not the installer's, so the failure comes only
  // after the download, when the bytes are hashed.
  setManifest("1.0.1", std::string(32, '0'));
  auto launched = Updater(env(), http_).CheckAndStartAutoUpdate("1.0.0", "");
  ASSERT_FALSE(launched);
  EXPECT_NE(launched.error().message().find("downloaded installer hash mismatch: expected 000"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "updates" / "OzmirImport-Setup.exe"));
  EXPECT_TRUE(launched_.empty());
}

TEST_F(UpdaterTest, SkippedWhenDisabledOrNotInstalled) {
  auto disabled = env();
  disabled.enabled = false;
  EXPECT_FALSE(*Updater(disabled, http_).CheckAndStartAutoUpdate("1.0.0", ""));
  // Without force the program folder is compared with the local application data folder, and here
  // it lies outside.
  auto elsewhere = env();
  elsewhere.force = false;
  elsewhere.programDir = "/opt/ozmir";
  elsewhere.localAppData = "/home/u/.local";
  EXPECT_FALSE(*Updater(elsewhere, http_).CheckAndStartAutoUpdate("1.0.0", ""));
  // Both refusals come before any request is sent, and both are a successful false, not an error.
  EXPECT_EQ(manifestRequests_, 0);
}

TEST(UpdaterLinux, NeverStartsADownloadedInstaller) {
  test::TempDir dir;
  auto env = defaultUpdaterEnvironment(core::Settings{}, dir.path());
  // The file exists, so the refusal cannot be put down to a missing installer.
  test::writeFile(dir / "setup.exe", "MZ");
  EXPECT_FALSE(env.launchInstaller(dir / "setup.exe"));
}

}  // namespace
}  // namespace ozmir::housekeeping

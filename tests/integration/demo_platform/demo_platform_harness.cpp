#include "demo_platform_harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/build_settings.h"
#include "core/crypto.h"

extern char** environ;

namespace ozmir::test {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kStartBudget = std::chrono::seconds(30);

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path programPath() {
  if (const char* dir = std::getenv("OZ_BUILD_DIR"); dir && *dir) {
    fs::path p = fs::path(dir) / "ozmir-demo-platform";
    if (fs::exists(p)) return p;
  }
  return OZ_DEMO_PLATFORM_PROGRAM;
}

// The first line the child writes, within the start budget.
Result<std::string> readFirstLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kStartBudget;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("the demo platform did not report its address in time");
    pollfd pfd{fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail("the demo platform ended before reporting its address");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

void stopChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

PkcePair makePkcePair() {
  PkcePair p;
  p.verifier = crypto::randomToken(32);
  p.challenge = crypto::base64Url(crypto::sha256(p.verifier));
  return p;
}

Result<std::unique_ptr<DemoPlatform>> DemoPlatform::start(DemoPlatformOptions options) {
  std::unique_ptr<DemoPlatform> dp(new DemoPlatform());
  if (options.dataDir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "ozmir-demo-platform-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return fail("cannot make a temporary folder for the demo platform");
    dp->ownedDir_ = tmpl;
    dp->dataDir_ = dp->ownedDir_ / "data";
  } else {
    dp->dataDir_ = fs::absolute(options.dataDir);
  }
  std::error_code ec;
  fs::create_directories(dp->dataDir_, ec);
  const fs::path log = dp->dataDir_ / "demo-platform.log";

  std::vector<std::string> args{programPath().string(), "--listen", "127.0.0.1:0", "--data", dp->dataDir_.string()};
  if (options.autoApprove) args.push_back("--auto-approve");
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail("cannot make a pipe for the demo platform");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return failf("cannot start {}: {}", args[0], std::strerror(rc));
  }
  dp->pid_ = pid;

  auto line = readFirstLine(out[0]);
  ::close(out[0]);
  constexpr std::string_view kPrefix = "listening https://127.0.0.1:";
  if (!line || !line->starts_with(kPrefix)) {
    std::string why = line ? "unexpected first line " + *line : line.error().message();
    return failf("demo platform: {}; its log:\n{}", why, readText(log));
  }
  dp->port_ = std::atoi(line->c_str() + kPrefix.size());
  dp->controlSecret_ = readText(dp->dataDir_ / "control.secret");
  while (!dp->controlSecret_.empty() && std::isspace(static_cast<unsigned char>(dp->controlSecret_.back())))
    dp->controlSecret_.pop_back();

  platform::HttpClientOptions o;
  o.caBundle = dp->caFile().string();
  dp->client_ = std::make_unique<platform::HttpClient>(o);
  o.followRedirects = false;
  dp->noRedirectClient_ = std::make_unique<platform::HttpClient>(o);
  return dp;
}

DemoPlatform::~DemoPlatform() {
  stopChild(pid_);
  if (!ownedDir_.empty()) {
    std::error_code ec;
    fs::remove_all(ownedDir_, ec);
  }
}

std::string DemoPlatform::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string DemoPlatform::url(std::string_view path) const { return "https://" + host() + std::string(path); }

std::string DemoPlatform::clientId() const { return build::kPlatformClientId; }

Status DemoPlatform::control(const json& change) const {
  auto res = client_->postJSON(Cancel::none(), url("/__control"), change.dump(), {{"X-Control-Secret", controlSecret_}});
  if (!res) return wrapErr("control request failed", res.error());
  if (res->status != 200) return failf("control answered {}: {}", res->status, res->body);
  return {};
}

Result<std::string> DemoPlatform::authorize(std::string_view challenge, std::string_view redirectUri) const {
  std::string query = platform::encodeQuery({{"client_id", clientId()},
                                             {"response_type", "code"},
                                             {"redirect_uri", std::string(redirectUri)},
                                             {"code_challenge", std::string(challenge)},
                                             {"code_challenge_method", "S256"}});
  auto res = noRedirectClient_->get(Cancel::none(), url("/oauth2/authorize?" + query));
  if (!res) return wrapErr("authorize request failed", res.error());
  if (res->status != 302) return failf("authorize answered {}: {}", res->status, res->body);
  std::string location = res->header("Location");
  auto q = location.find('?');
  std::string code = q == std::string::npos ? "" : platform::queryValue(platform::parseQuery(location.substr(q + 1)), "code");
  if (code.empty()) return failf("no code in the redirect {}", location);
  return code;
}

Result<platform::HttpResponse> DemoPlatform::token(const platform::QueryValues& form) const {
  return client_->postForm(Cancel::none(), url("/oauth2/token"), form);
}

Result<DemoTokens> DemoPlatform::signIn(std::string_view redirectUri) const {
  PkcePair pkce = makePkcePair();
  std::string code = OZ_TRY(authorize(pkce.challenge, redirectUri));
  auto res = OZ_TRY(token({{"grant_type", "authorization_code"},
                           {"code", code},
                           {"client_id", clientId()},
                           {"redirect_uri", std::string(redirectUri)},
                           {"code_verifier", pkce.verifier}}));
  if (res.status != 200) return failf("token exchange answered {}: {}", res.status, res.body);
  json j = json::parse(res.body, nullptr, false);
  if (!j.is_object() || !j.contains("access_token")) return failf("token answer without access_token: {}", res.body);
  return DemoTokens{j.value("access_token", ""), j.value("refresh_token", ""), j.value("expires_in", int64_t{0})};
}

Result<platform::HttpResponse> DemoPlatform::getWithToken(std::string_view path, std::string_view accessToken) const {
  platform::HttpRequest r;
  r.url = url(path);
  r.bearer(accessToken);
  return client_->send(Cancel::none(), std::move(r));
}

Result<std::map<int64_t, fs::path>> DemoPlatform::folderMap() const {
  json j = json::parse(readText(foldersFile()), nullptr, false);
  if (!j.is_object()) return fail("folders.json is not a JSON object");
  std::map<int64_t, fs::path> out;
  for (const auto& [id, dir] : j.items()) {
    if (!dir.is_string()) return failf("folders.json: entry {} is not a path", id);
    out[std::stoll(id)] = dir.get<std::string>();
  }
  return out;
}

std::optional<int64_t> DemoPlatform::folderId(const fs::path& dir) const {
  auto map = folderMap();
  if (!map) return std::nullopt;
  std::error_code ec;
  fs::path want = fs::weakly_canonical(dir, ec);
  for (const auto& [id, d] : *map)
    if (d == want) return id;
  return std::nullopt;
}

std::vector<json> DemoPlatform::rights() const {
  std::vector<json> out;
  std::ifstream in(rightsFile());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
  return out;
}

ScopedCaBundle::ScopedCaBundle(const fs::path& caFile, core::Settings base) : base_(std::move(base)) {
  core::Settings s = base_;
  s.caBundle = caFile.string();
  core::setSettings(s);
}

ScopedCaBundle::~ScopedCaBundle() { core::setSettings(base_); }

}  // namespace ozmir::test

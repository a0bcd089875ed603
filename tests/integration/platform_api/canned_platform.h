#pragma once
// A stand-in for the platform that answers chosen paths with chosen bodies,
// over HTTPS with a demo platform's certificate (so the program's client
// trusts it through the same ca.pem) or over plain HTTP. For answers the
// demo platform never gives: other answer shapes, HTML where JSON is
// expected, token answers without a token. It counts requests per path and
// can hold them until the test releases them.
//
//   auto cp = CannedPlatform::startHttps(dp->dataDir());
//   cp->answer("GET", "/api/folder/5", 200, R"([{"id":6,"name":"A"}])");
//   ... ListArvelloFolders with platform cp->host() ...
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/result.h"

namespace httplib {
class Server;
}

namespace ozmir::test {

class CannedPlatform {
public:
  // Uses DIR/server.pem and DIR/server.key, as a demo platform leaves them.
  static Result<std::unique_ptr<CannedPlatform>> startHttps(const std::filesystem::path& demoDataDir);
  static Result<std::unique_ptr<CannedPlatform>> startHttp();
  ~CannedPlatform();
  CannedPlatform(const CannedPlatform&) = delete;
  CannedPlatform& operator=(const CannedPlatform&) = delete;

  // "127.0.0.1:PORT".
  std::string host() const;

  // Requests of that method and path (the query is not compared) get this
  // answer; others get 404 with a JSON error.
  void answer(const std::string& method, const std::string& path, int status, std::string body,
              std::string contentType = "application/json");
  // Requests for the path wait until release() (at most 30 s).
  void hold(const std::string& path);
  void release();
  // Requests seen for the path (counted on arrival).
  int hits(const std::string& path) const;
  // Requests for the path that are waiting in hold().
  int waiting(const std::string& path) const;

private:
  CannedPlatform() = default;
  static Result<std::unique_ptr<CannedPlatform>> run(std::unique_ptr<CannedPlatform> cp);

  struct Answer {
    int status = 200;
    std::string body, contentType;
  };
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;  // guards the maps and the hold state below
  std::condition_variable released_;
  std::map<std::string, Answer> answers_;  // "METHOD path"
  std::map<std::string, int> hits_;
  std::map<std::string, int> waiting_;
  std::string heldPath_;
  bool holding_ = false;
};

}  // namespace ozmir::test

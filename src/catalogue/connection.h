#pragma once
// The raw SQLite connection with its cache of prepared statements, and the
// Lease that gives one holder at a time the right to use it. Nothing here
// locks: Db hands out leases, Tx lends its own.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "catalogue/statement.h"
#include "core/result.h"

struct sqlite3;

namespace ozmir::catalogue {

class Connection {
public:
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* raw() const { return db_; }

  // A statement prepared once per SQL text and kept for reuse; while the
  // cached one is lent out (e.g. its result set is still open), a fresh one
  // is prepared instead.
  Result<Stmt> statement(std::string_view sql);

  // A statement of the caller's own, finalized when it is closed.
  Result<Stmt> prepare(std::string_view sql);

  // Several statements separated by ";", run one after another; the first
  // failure stops the script (earlier statements stay applied).
  Status execScript(std::string_view sql);

private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Result<sqlite3_stmt*> prepareRaw(std::string_view sql, bool persistent);

  static constexpr size_t kMaxCachedStatements = 256;
  sqlite3* db_;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  // Node-based, so the address of `inUse` a lent Stmt keeps stays valid.
  std::unordered_map<std::string, Cached> cache_;
};

// Exclusive use of the connection. An owning lease holds the connection's
// lock and releases it when destroyed; a borrowed lease (from an open
// transaction) releases nothing.
class Lease {
public:
  Lease() = default;
  Lease(Connection& conn, std::unique_lock<std::mutex> lock, std::atomic<std::thread::id>* holder)
      : conn_(&conn), lock_(std::move(lock)), holder_(holder) {}
  static Lease borrowed(Connection& conn) {
    Lease l;
    l.conn_ = &conn;
    return l;
  }
  ~Lease() { release(); }
  Lease(Lease&& o) noexcept
      : conn_(std::exchange(o.conn_, nullptr)), lock_(std::move(o.lock_)), holder_(std::exchange(o.holder_, nullptr)) {}
  Lease& operator=(Lease&& o) noexcept {
    if (this != &o) {
      release();
      conn_ = std::exchange(o.conn_, nullptr);
      lock_ = std::move(o.lock_);
      holder_ = std::exchange(o.holder_, nullptr);
    }
    return *this;
  }

  Connection& conn() const { return *conn_; }
  explicit operator bool() const { return conn_ != nullptr; }

  void release() {
    if (lock_.owns_lock()) {
      if (holder_) holder_->store(std::thread::id());
      lock_.unlock();
    }
    conn_ = nullptr;
    holder_ = nullptr;
  }

private:
  Connection* conn_ = nullptr;
  std::unique_lock<std::mutex> lock_;
  std::atomic<std::thread::id>* holder_ = nullptr;
};

}  // namespace ozmir::catalogue

#pragma once
// The catalogue database: one SQLite connection for the whole process.
//
// Every call on Db takes the connection for the time it runs; a result set
// (Rows) or a transaction (Tx) keeps it until it is closed, and every other
// thread waits. Code holding a transaction runs its statements on the Tx,
// which already holds the connection. A thread that calls Db while it holds
// the connection gets an error instead of waiting on itself forever.
//
//   db.exec("UPDATE files SET status=? WHERE id=?", "copied", id);
//   auto n = db.queryRow<int64_t>("SELECT COUNT(*) FROM files WHERE provider_id=?", pid);
//   db.query("SELECT name FROM files WHERE provider_id=?", pid, [&](const Row& r) -> Status {...});
//   auto tx = db.beginTx();  ... tx->exec(...); tx->commit();
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "catalogue/connection.h"
#include "catalogue/row.h"
#include "catalogue/statement.h"
#include "core/result.h"

namespace ozmir::catalogue {

// An open result set; holds the connection until it is closed or destroyed.
//   while (rows.next()) { ... rows.row() ... }  OZ_CHECK(rows.status());
class Rows {
public:
  Rows(Lease lease, Stmt stmt) : lease_(std::move(lease)), stmt_(std::move(stmt)) {}
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;

  // Advances to the next row; false at the end or after an error.
  bool next();
  Row row() const { return stmt_.row(); }
  // The error that ended the iteration, if any.
  const Status& status() const { return status_; }
  // Advances to the first row: NoRows when there is none.
  Status first();
  void close();

private:
  Lease lease_;  // declared first: released after the statement is closed
  Stmt stmt_;
  Status status_;
  bool done_ = false;
};

enum class TxBehavior { Deferred, Immediate, Exclusive };

struct TxOptions {
  // Immediate takes the write lock at once, so a later write inside the
  // transaction cannot fail as busy because another process began writing.
  TxBehavior behavior = TxBehavior::Deferred;
};

// The statement operations shared by Db (takes the connection per call) and
// Tx (uses the connection it holds). `Self` provides `Result<Lease> lease()`.
template <typename Self>
class Executor {
public:
  // Runs one statement; rows it yields are skipped.
  template <typename... A>
  Result<ExecResult> exec(std::string_view sql, const A&... args) {
    auto lease = self().lease();
    if (!lease) return std::unexpected(lease.error());
    auto stmt = lease->conn().statement(sql);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->exec(args...);
  }

  // The first row as T... (one value, or a tuple for several columns);
  // ErrorKind::NoRows when the statement yields none.
  template <typename... T, typename... A>
  Result<RowValue<T...>> queryRow(std::string_view sql, const A&... args) {
    auto lease = self().lease();
    if (!lease) return std::unexpected(lease.error());
    auto stmt = lease->conn().statement(sql);
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->template queryRow<T...>(args...);
  }

  // An open result set; it holds the connection until closed.
  template <typename... A>
  Result<Rows> rows(std::string_view sql, const A&... args) {
    auto lease = self().lease();
    if (!lease) return std::unexpected(lease.error());
    auto stmt = lease->conn().statement(sql);
    if (!stmt) return std::unexpected(stmt.error());
    OZ_CHECK(stmt->bind(args...));
    return Rows(std::move(*lease), std::move(*stmt));
  }

  // query(sql, args..., callback): the callback sees each row in turn and
  // returns void or Status (an error stops the iteration and is returned).
  // It must not run statements on the catalogue: the result set holds it.
  template <typename... A>
  Status query(std::string_view sql, A&&... argsThenCallback) {
    static_assert(sizeof...(A) >= 1, "query needs a row callback");
    constexpr size_t n = sizeof...(A) - 1;
    auto all = std::forward_as_tuple(std::forward<A>(argsThenCallback)...);
    auto& callback = std::get<n>(all);
    auto rs = [&]<size_t... I>(std::index_sequence<I...>) {
      return rows(sql, std::get<I>(all)...);
    }(std::make_index_sequence<n>{});
    if (!rs) return std::unexpected(rs.error());
    while (rs->next()) {
      using R = std::invoke_result_t<decltype(callback)&, const Row&>;
      if constexpr (std::is_void_v<R>) {
        callback(rs->row());
      } else {
        Status st = callback(rs->row());
        if (!st) return st;
      }
    }
    return rs->status();
  }

  // Several statements separated by ";" (schema scripts).
  Status execScript(std::string_view sql) {
    auto lease = self().lease();
    if (!lease) return std::unexpected(lease.error());
    return lease->conn().execScript(sql);
  }

private:
  Self& self() { return static_cast<Self&>(*this); }
};

class Tx;

class Db : public Executor<Db> {
public:
  // Opens (creating when missing) the database file. A file that is not a
  // database opens here and fails at its first statement.
  static Result<std::shared_ptr<Db>> open(const std::filesystem::path& file);

  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Result<Tx> beginTx(TxOptions options = {});

  // Waits for the connection; fails at once when this thread already holds
  // it (an open transaction or result set of its own).
  Result<Lease> lease();

  const std::filesystem::path& file() const { return file_; }

  // For a holder that lets go of the connection only to take it straight
  // back (a long bulk write between its transactions): waits, up to
  // `limit`, until the threads already waiting for the connection have had
  // it. A mutex gives no such turn by itself.
  void yieldToWaiters(std::chrono::milliseconds limit);

private:
  Db(std::unique_ptr<Connection> conn, std::filesystem::path file)
      : conn_(std::move(conn)), file_(std::move(file)) {}

  std::unique_ptr<Connection> conn_;
  std::filesystem::path file_;
  // Guards conn_ (and its statement cache): held by one statement, result
  // set or transaction at a time.
  std::mutex connectionMu_;
  // The thread that holds connectionMu_, to turn self-deadlock into an error.
  std::atomic<std::thread::id> holder_;
  // Threads blocked in lease(), and how many leases were granted so far.
  std::atomic<int> waiting_{0};
  std::atomic<uint64_t> granted_{0};
};

// A transaction; holds the connection from begin to commit or rollback. When
// destroyed while still open it rolls back. It belongs to the thread that
// began it (the self-deadlock check knows the holder by thread).
class Tx : public Executor<Tx> {
public:
  Tx(Tx&&) noexcept = default;
  Tx& operator=(Tx&& o) noexcept;
  ~Tx();

  // A statement of this transaction's own, to run many times; close it (or
  // let it go) before the transaction ends.
  Result<Stmt> prepare(std::string_view sql);

  // Committing or rolling back a second time fails: the transaction is done.
  // `committed` runs after a successful COMMIT while the connection is still
  // held, so nothing another thread reads can be ahead of what it publishes.
  Status commit(const std::function<void()>& committed = {});
  Status rollback();
  bool open() const { return static_cast<bool>(lease_); }

  // The connection this transaction holds, lent to its statements.
  Result<Lease> lease();

private:
  friend class Db;
  explicit Tx(Lease lease) : lease_(std::move(lease)) {}
  Status finish(std::string_view sql, const std::function<void()>& done = {});
  void rollbackAbandoned();

  Lease lease_;
};

}  // namespace ozmir::catalogue

/*
 * Shares one connection between threads by passing a Lease along: Db::lease locks the mutex, and
 * the lease then moves into a Rows or Tx, whose end unlocks it. Statements on a Tx borrow from the
 * lease it already has. Commit and rollback both end in Tx::finish, which gives the connection
 * back whether or not the SQL succeeded.
 */
#include "catalogue/db.h"

#include <sqlite3.h>

#include "core/logger.h"

namespace ozmir::catalogue {

bool Rows::next() {
  if (done_ || !stmt_) return false;
  auto more = stmt_.step();
  if (more && *more) return true;
  if (!more) status_ = std::unexpected(more.error());
  // Running out of rows or failing frees the connection at once, without waiting for the Rows to
  // be destroyed.
  close();
  return false;
}

Status Rows::first() {
  if (next()) return {};
  // next() returns false for an error as well as for no rows; status_ tells them apart.
  if (!status_) return status_;
  return std::unexpected(noRowsError());
}

void Rows::close() {
  done_ = true;
  // The statement closes while the lock is still held, because its inUse flag lives in the cache
  // all threads share.
  stmt_.close();
  lease_.release();
}

Result<std::shared_ptr<Db>> Db::open(const std::filesystem::path& file) {
  auto conn = Connection::open(file);
  if (!conn) return std::unexpected(conn.error());
  return std::shared_ptr<Db>(new Db(std::move(*conn), file));
}

Result<Lease> Db::lease() {
  // Only this thread ever stores its own id in holder_, so the comparison is sound without the
  // lock.
  if (holder_.load() == std::this_thread::get_id())
    return fail("catalogue connection is already held by this thread (use its open transaction, or close its result set first)");
  // Trying first keeps waiting_ to threads that found the connection taken, the count
  // yieldToWaiters reads.
  std::unique_lock lock(connectionMu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    waiting_.fetch_add(1);
    lock.lock();
    waiting_.fetch_sub(1);
  }
  granted_.fetch_add(1);
  holder_.store(std::this_thread::get_id());
  return Lease(*conn_, std::move(lock), &holder_);
}

// The caller must have released the connection, or no grant can happen and this spins until the
// limit. With 10 grants so far and 2 waiters it returns at 12; a grant to a latecomer counts too.
void Db::yieldToWaiters(std::chrono::milliseconds limit) {
  const int waiters = waiting_.load();
  if (waiters == 0) return;
  // Each waiter that gets the connection counts one grant.
  const uint64_t target = granted_.load() + static_cast<uint64_t>(waiters);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (granted_.load() < target && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

Result<Tx> Db::beginTx(TxOptions options) {
  auto lease = this->lease();
  if (!lease) return std::unexpected(lease.error());
  const char* begin = options.behavior == TxBehavior::Immediate   ? "BEGIN IMMEDIATE"
                      : options.behavior == TxBehavior::Exclusive ? "BEGIN EXCLUSIVE"
                                                                  : "BEGIN";
  auto stmt = lease->conn().statement(begin);
  if (!stmt) return std::unexpected(stmt.error());
  auto r = stmt->exec();
  if (!r) return std::unexpected(r.error());
  stmt->close();
  return Tx(std::move(*lease));
}

Tx& Tx::operator=(Tx&& o) noexcept {
  if (this != &o) {
    // Roll back before replacing the lease: assigning over it would only unlock, leaving the
    // transaction open for the next holder.
    if (open()) rollbackAbandoned();
    lease_ = std::move(o.lease_);
  }
  return *this;
}

Tx::~Tx() {
  if (open()) rollbackAbandoned();
}

void Tx::rollbackAbandoned() {
  // A transaction left open belongs to a path that already failed or gave
  // up; nobody is left to take the rollback's error, so it goes to the log.
  if (auto st = rollback(); !st) OZ_LOG("[sqlite] rolling back an abandoned transaction failed: {}", st.error());
}

Result<Lease> Tx::lease() {
  if (!lease_) return fail("sql: transaction has already been committed or rolled back");
  return Lease::borrowed(lease_.conn());
}

Result<Stmt> Tx::prepare(std::string_view sql) {
  if (!lease_) return fail("sql: transaction has already been committed or rolled back");
  return lease_.conn().prepare(sql);
}

Status Tx::finish(std::string_view sql, const std::function<void()>& done) {
  if (!lease_) return fail("sql: transaction has already been committed or rolled back");
  auto stmt = lease_.conn().statement(sql);
  Status st = stmt ? statusOf(stmt->exec()) : Status(std::unexpected(stmt.error()));
  if (stmt) stmt->close();
  // A failed COMMIT can leave the transaction open: end it so the connection
  // goes back clean.
  if (!st && sqlite3_get_autocommit(lease_.conn().raw()) == 0) {
    // The COMMIT's error is the answer; this only tidies up after it.
    if (auto rb = lease_.conn().statement("ROLLBACK")) (void)rb->exec();
  }
  if (st && done) done();
  // Released even after a failed COMMIT, so the Tx is no longer open and its destructor does not
  // roll back again.
  lease_.release();
  return st;
}

Status Tx::commit(const std::function<void()>& committed) { return finish("COMMIT", committed); }
Status Tx::rollback() { return finish("ROLLBACK"); }

}  // namespace ozmir::catalogue

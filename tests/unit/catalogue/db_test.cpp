/*
 * Exercises the SQLite wrapper on a database file of its own per test: binding and reading values,
 * error kinds, transactions, result sets and use from several threads. The threading and
 * transaction tests rest on one rule, that the connection of a Db has one holder at a time. An
 * open transaction or result set is such a holder; another thread waits for it, while a second
 * call on db from the holding thread gets an error. A commit, the destruction of an open
 * transaction or the end of the rows hands the connection on.
 */
#include "catalogue/db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "catalogue/sqlite_error.h"
#include "support/temp_dir.h"

namespace ozmir::catalogue {
namespace {

struct DbTest : ::testing::Test {
  test::TempDir dir;
  std::shared_ptr<Db> db = *Db::open(dir / "t.db");
  void SetUp() override {
    // The tests lean on this schema: k is UNIQUE for the duplicate case, and the value columns
    // accept NULL so that a row with only k set can test NULL reads.
    ASSERT_TRUE(db->execScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT UNIQUE, i INTEGER, r REAL, "
                               "b BOOL, tm TIMESTAMP)"));
  }
};

TEST_F(DbTest, BindsAndReadsEveryType) {
  const Time when = Time::fromUnix(1765800000, 500000000);
  ASSERT_TRUE(db->exec("INSERT INTO t (k, i, r, b, tm) VALUES (?, ?, ?, ?, ?)", std::string("a"), int64_t{-7}, 2.5,
                       true, when));
  auto row = db->queryRow<std::string, int64_t, double, bool, Time>("SELECT k, i, r, b, tm FROM t");
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(*row, std::make_tuple(std::string("a"), int64_t{-7}, 2.5, true, when));

  // Empty optionals and Null bind NULL; std::string_view and literals bind text.
  ASSERT_TRUE(db->exec("INSERT INTO t (k, i, tm) VALUES (?, ?, ?)", std::string_view("b"), std::optional<int>(), null));
  auto opt = db->queryRow<std::optional<int64_t>, std::optional<Time>>("SELECT i, tm FROM t WHERE k = 'b'");
  ASSERT_TRUE(opt);
  EXPECT_EQ(*opt, std::make_tuple(std::optional<int64_t>(), std::optional<Time>()));
}

TEST_F(DbTest, NullIntoPlainTypeFailsNamingTheColumn) {
  ASSERT_TRUE(db->exec("INSERT INTO t (k) VALUES ('a')"));
  EXPECT_FALSE(db->queryRow<int64_t>("SELECT i FROM t"));
  EXPECT_FALSE(db->queryRow<double>("SELECT r FROM t"));
  EXPECT_FALSE(db->queryRow<bool>("SELECT b FROM t"));
  EXPECT_FALSE(db->queryRow<Time>("SELECT tm FROM t"));
  auto s = db->queryRow<std::string>("SELECT tm FROM t");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "column 0 (\"tm\"): converting NULL to string is unsupported");
}

TEST_F(DbTest, TextThatIsNotANumberDoesNotReadAsZero) {
  // SQLite keeps text that does not look like a number as text even in an INTEGER column, and its
  // own integer conversion would turn it into 0.
  ASSERT_TRUE(db->exec("INSERT INTO t (k, i) VALUES ('a', 'twelve')"));
  EXPECT_FALSE(db->queryRow<int64_t>("SELECT i FROM t"));
}

TEST_F(DbTest, ErrorKinds) {
  auto none = db->queryRow<int64_t>("SELECT i FROM t WHERE k = 'missing'");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ErrorKind::NoRows));

  ASSERT_TRUE(db->exec("INSERT INTO t (k) VALUES ('dup')"));
  auto dup = db->exec("INSERT INTO t (k) VALUES ('dup')");
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is(ErrorKind::Uniqueness));
  EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: t.k");

  auto bad = db->exec("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("syntax error"), std::string::npos);

  auto args = db->exec("INSERT INTO t (k) VALUES (?)");
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error().message(), "sql: expected 1 arguments, got 0");

  EXPECT_FALSE(db->exec("SELECT 1; SELECT 2"));  // scripts go through execScript
}

TEST(SqliteError, KindsByCode) {
  struct Case {
    int rc;
    ErrorKind kind;
  } cases[] = {
      {SQLITE_BUSY, ErrorKind::Busy},
      {SQLITE_BUSY_SNAPSHOT, ErrorKind::Busy},
      {SQLITE_LOCKED, ErrorKind::Busy},
      {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::Uniqueness},
      {SQLITE_CONSTRAINT_PRIMARYKEY, ErrorKind::Uniqueness},
      {SQLITE_CONSTRAINT_NOTNULL, ErrorKind::Other},
      {SQLITE_NOTADB, ErrorKind::Other},
  };
  // The mapping needs the extended code: UNIQUE, PRIMARYKEY and NOTNULL share the primary code
  // SQLITE_CONSTRAINT, yet only the first two count as Uniqueness.
  for (auto c : cases) {
    Error e = sqliteError(c.rc, "text");
    EXPECT_EQ(e.kind(), c.kind) << c.rc;
    EXPECT_EQ(e.message(), "text");
  }
}

TEST_F(DbTest, BusyFromAnotherProcessIsBusyKind) {
  // Another connection (as another process would) holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "t.db").string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A short timeout makes the insert give up after about 50 ms instead of holding up the test.
  ASSERT_TRUE(db->exec("PRAGMA busy_timeout = 50"));
  auto r = db->exec("INSERT INTO t (k) VALUES ('x')");
  // The lock and the second handle are released before the assertions, because a failing ASSERT
  // leaves the test at once.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Busy)) << r.error().message();
  EXPECT_NE(r.error().message().find("locked"), std::string::npos);
}

TEST_F(DbTest, TransactionCommitsRollsBackAndEndsOnce) {
  {
    auto tx = db->beginTx();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("INSERT INTO t (k) VALUES ('kept')"));
    ASSERT_TRUE(tx->commit());
    // A finished transaction refuses both a second commit and further statements, so the late row
    // is not written.
    auto again = tx->commit();
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message().find("already been committed"), std::string::npos);
    EXPECT_FALSE(tx->exec("INSERT INTO t (k) VALUES ('late')"));
  }
  {
    auto tx = db->beginTx(TxOptions{TxBehavior::Immediate});
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->exec("INSERT INTO t (k) VALUES ('dropped')"));
    // The transaction sees its own uncommitted row: kept plus dropped makes 2, and after the
    // rollback the count is back to 1.
    EXPECT_EQ(*tx->queryRow<int64_t>("SELECT COUNT(*) FROM t"), 2);
  }  // destroyed open: rolled back, connection free again
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(DbTest, HolderOfTheConnectionGetsAnErrorInsteadOfDeadlock) {
  ASSERT_TRUE(db->exec("INSERT INTO t (k) VALUES ('a')"));
  Status inner;
  // The callback runs while the query holds the connection. It returns nothing, so the inner error
  // is carried out through a variable and the outer query still succeeds.
  ASSERT_TRUE(db->query("SELECT k FROM t", [&](const Row&) { inner = statusOf(db->exec("DELETE FROM t")); }));
  ASSERT_FALSE(inner);
  EXPECT_NE(inner.error().message().find("already held by this thread"), std::string::npos);

  auto tx = db->beginTx();
  ASSERT_TRUE(tx);
  EXPECT_FALSE(db->exec("DELETE FROM t"));
  // The transaction's own handle works, also for the same statement while a
  // result set of it is open (the cached statement is busy).
  ASSERT_TRUE(tx->query("SELECT k FROM t", [&](const Row&) -> Status {
    return statusOf(tx->queryRow<std::string>("SELECT k FROM t"));
  }));
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE(db->exec("DELETE FROM t"));
}

TEST_F(DbTest, QueryCallbackErrorStopsAndIsReturned) {
  ASSERT_TRUE(db->execScript("INSERT INTO t (k) VALUES ('a'); INSERT INTO t (k) VALUES ('b');"));
  int seen = 0;
  auto st = db->query("SELECT k FROM t ORDER BY k", [&](const Row&) -> Status {
    ++seen;
    return fail("stop here");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "stop here");
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(db->exec("DELETE FROM t"));  // the result set was closed
}

TEST_F(DbTest, OpenResultSetHoldsTheConnection) {
  ASSERT_TRUE(db->exec("INSERT INTO t (k) VALUES ('a')"));
  auto rows = db->rows("SELECT k FROM t");
  ASSERT_TRUE(rows);
  std::atomic<bool> written{false};
  std::jthread writer([&] {
    EXPECT_TRUE(db->exec("INSERT INTO t (k) VALUES ('b')"));
    written = true;
  });
  // Gives the writer time to reach its wait. A late start cannot fail the check, since the insert
  // is blocked for as long as rows is open.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written.load());
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(*rows->row().get<std::string>(0), "a");
  EXPECT_FALSE(rows->next());  // the end closes the result set
  writer.join();
  EXPECT_TRUE(written.load());
}

TEST_F(DbTest, ManyThreadsLoseNoWrites) {
  constexpr int kThreads = 6, kEach = 150;
  std::atomic<int> failures{0};
  {
    // The inner scope joins the threads when the vector is destroyed, so the counts below see
    // finished work.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          std::string key = std::to_string(t) + ":" + std::to_string(i);
          bool ok;
          // Each branch must leave i one above the number in the key. For key 2:3 the transaction
          // inserts 3 and raises it to 4, while for key 2:4 the value 5 is inserted directly.
          if (i % 3 == 0) {
            auto tx = db->beginTx();
            ok = tx && tx->exec("INSERT INTO t (k, i) VALUES (?, ?)", key, i) &&
                 tx->exec("UPDATE t SET i = i + 1 WHERE k = ?", key) && tx->commit();
          } else if (i % 3 == 1) {
            ok = db->exec("INSERT INTO t (k, i) VALUES (?, ?)", key, i + 1).has_value();
          } else {
            ok = db->exec("INSERT INTO t (k, i) VALUES (?, ?)", key, i + 1).has_value() &&
                 db->query("SELECT COUNT(*) FROM t", [](const Row&) {}).has_value();
          }
          if (!ok) ++failures;
        }
      });
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT COUNT(*) FROM t"), kThreads * kEach);
  // Recomputes the expected value from the part after the colon, so a lost update shows even when
  // no row is missing; 6 threads with 150 keys make 900 rows.
  EXPECT_EQ(*db->queryRow<int64_t>("SELECT COUNT(*) FROM t WHERE i = CAST(substr(k, instr(k, ':') + 1) AS INTEGER) + 1"),
            kThreads * kEach);
}

}  // namespace
}  // namespace ozmir::catalogue

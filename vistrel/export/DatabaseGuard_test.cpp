// SPDX-License-Identifier: BSD-3-Clause
#include "DatabaseGuard.h"

#include "ExportTestScene.h"
#include "ModelExport.h"
#include "testing/TestFolder.h"

#include "platform/PlatformError.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace vistrel
{
namespace
{

// SQL on a database file, through SQLite itself; the number a query's first row gives, or -1.
long long Query(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    long long value = -1;
    while (sqlite3_step(statement) == SQLITE_ROW)
        if (value == -1)
            value = sqlite3_column_type(statement, 0) == SQLITE_TEXT
                        ? std::string(reinterpret_cast<const char*>(
                              sqlite3_column_text(statement, 0))) == "ok"
                        : sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Opens, runs the statements and closes (which recovers a stale WAL or hot journal).
long long OnDatabase(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const long long value = Query(db, sql);
    sqlite3_close(db);
    return value;
}

// A process of its own that works on the database (locks are per process) and stops as work
// says; the pipe lets it wait for the test at a point of its choosing.
struct Child
{
    pid_t Pid = -1;
    int ToChild[2] = {-1, -1}, FromChild[2] = {-1, -1};
    explicit Child(const std::function<void(Child&)>& work)
    {
        EXPECT_EQ(::pipe(ToChild), 0);
        EXPECT_EQ(::pipe(FromChild), 0);
        Pid = ::fork();
        if (Pid == 0)
        {
            work(*this);
            ::_exit(0); // without closing the database: as a program that stopped
        }
    }
    void Tell(int fd) const
    {
        const char byte = 1;
        EXPECT_EQ(::write(fd, &byte, 1), 1);
    }
    void Hear(int fd) const
    {
        char byte = 0;
        EXPECT_EQ(::read(fd, &byte, 1), 1);
    }
    void Finish()
    {
        int status = -1;
        EXPECT_EQ(::waitpid(Pid, &status, 0), Pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {ToChild[0], ToChild[1], FromChild[0], FromChild[1]})
            ::close(fd);
    }
};

// What a program may leave beside the old database, or hold on it.
struct InUse
{
    const char* Name;
    std::function<void(Child&, sqlite3*)> Work; // in the child, on the open old database
    const char* Refusal;
    long long ChildRowsAfter; // the child's rows once the old database is opened again
    bool Holds = false;       // the child waits, holding its lock, until the export was tried
};

// In the child: holds the lock its transaction took until the test has tried the export.
void HoldUntilTold(Child& child, sqlite3* db)
{
    child.Tell(child.FromChild[1]);
    child.Hear(child.ToChild[0]);
    Query(db, "COMMIT");
    sqlite3_close(db);
}

std::vector<InUse> InUseCases()
{
    return {
        {"a stale WAL",
         [](Child&, sqlite3* db)
         {
             Query(db, "PRAGMA journal_mode=WAL");
             Query(db, "PRAGMA wal_autocheckpoint=0");
             Query(db, "INSERT INTO t VALUES ('child', 0)");
         },
         "database.db-wal holds changes of the old database", 1},
        {"a hot journal",
         [](Child&, sqlite3* db)
         {
             // A cache of a few pages spills the change into the file before it is committed.
             Query(db, "PRAGMA cache_size=2");
             Query(db, "BEGIN");
             Query(db, "UPDATE t SET v = 'child', b = randomblob(600)");
         },
         "database.db-journal holds an unfinished change of the old database", 0},
        {"a held lock",
         [](Child& child, sqlite3* db)
         {
             Query(db, "BEGIN EXCLUSIVE");
             Query(db, "INSERT INTO t VALUES ('child', 0)");
             HoldUntilTold(child, db);
         },
         "database.db is in use by another program", 1, true},
        // A reader's lock is on the shared bytes only, not on the pending or the reserved byte.
        {"a reader",
         [](Child& child, sqlite3* db)
         {
             Query(db, "BEGIN");
             Query(db, "SELECT count(*) FROM t");
             HoldUntilTold(child, db);
         },
         "database.db is in use by another program", 0, true},
    };
}

// The old database: 200 rows of 600 bytes each, enough pages for a cache of two to spill.
void MakeOldDatabase(const std::string& path)
{
    ASSERT_EQ(OnDatabase(path, "CREATE TABLE t (v TEXT, b BLOB)"), -1);
    ASSERT_EQ(OnDatabase(path, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n "
                               "WHERE k < 200) INSERT INTO t SELECT 'old', randomblob(600) FROM n"),
              -1);
}

TEST(DatabaseGuard, RefusesADatabaseInUseAndLosesNoneOfItsChanges)
{
    for (const auto& c : InUseCases())
    {
        SCOPED_TRACE(c.Name);
        const testfolder::Folder folder("database-guard");
        const std::string dir = folder / "model";
        std::filesystem::create_directory(dir);
        const std::string old = dir + "/database.db";
        ASSERT_NO_FATAL_FAILURE(MakeOldDatabase(old));

        Child child(
            [&](Child& self)
            {
                sqlite3* db = nullptr;
                sqlite3_open(old.c_str(), &db);
                c.Work(self, db);
            });
        if (c.Holds)
            child.Hear(child.FromChild[0]);
        else
            child.Finish();

        const exporttest::Scene s = exporttest::MakeScene(0, {0.05, 0.3, -0.1});
        const ExportScene scene{s.Model, {640, 480}, {"a.png", "b.png", "c.png"}};
        const auto exportModel = [&]
        { ExportModelFolder(dir, scene, std::vector<cv::Vec3b>(s.Model.Points.size()), "{}", {}); };
        try
        {
            exportModel();
            ADD_FAILURE() << "not refused";
        }
        catch (const platform::PlatformError& e)
        {
            EXPECT_EQ(std::string(e.what()).rfind(
                          "cannot write the export " + dir + ": " + dir + "/" + c.Refusal, 0),
                      0u)
                << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/cameras.txt")); // nothing written
        if (c.Holds)
        {
            child.Tell(child.ToChild[1]);
            child.Finish();
        }

        // The old database as its last program left it: sound, with the child's committed rows
        // and without its unfinished ones.
        EXPECT_EQ(OnDatabase(old, "PRAGMA integrity_check"), 1);
        EXPECT_EQ(OnDatabase(old, "SELECT count(*) FROM t WHERE v = 'child'"), c.ChildRowsAfter);
        EXPECT_EQ(OnDatabase(old, "SELECT count(*) FROM t WHERE v = 'old'"), 200);

        // Once nothing has it open any more, the export replaces it with a sound one.
        EXPECT_NO_THROW(exportModel());
        EXPECT_EQ(OnDatabase(old, "PRAGMA integrity_check"), 1);
        EXPECT_EQ(OnDatabase(old, "SELECT count(*) FROM images"), 3);
    }
}

} // namespace
} // namespace vistrel

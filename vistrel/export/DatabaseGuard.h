// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <string>

namespace vistrel
{

// The model's database.db is replaced by a rename, which SQLite knows nothing of: an old
// database.db-wal or hot database.db-journal beside it would be applied to the new file at its
// next opening (corrupting it), and a program in a transaction on the old file would lose that
// transaction. So the database is replaced only when nothing shows the old one in use:
// - no database.db-wal (its changes belong to the old file; SQLite removes it when the last
//   connection closes, so it shows one still open or one that stopped without closing);
// - no hot database.db-journal (one that starts with SQLite's journal header: an unfinished
//   transaction, to be rolled back into the old file);
// - no lock of another process on SQLite's lock bytes of database.db (a reader or writer now).
// The guard takes those lock bytes itself for as long as it lives, so that no SQLite program
// starts a transaction on the old file while it is being replaced. It raises
// platform::PlatformError "cannot write ROLE FOLDER: why" in one line when the database is in
// use; a folder or database that does not exist yet is not in use.
class DatabaseGuard
{
public:
    DatabaseGuard(const std::string& role, const std::string& folder);
    ~DatabaseGuard();
    DatabaseGuard(const DatabaseGuard&) = delete;
    DatabaseGuard& operator=(const DatabaseGuard&) = delete;

private:
    int Descriptor = -1;
};

// The same check, before any work, without keeping the lock.
void CheckDatabaseReplaceable(const std::string& role, const std::string& folder);

} // namespace vistrel

#pragma once
// The default store: one SQLite file in WAL mode in the data folder.
//
// Reads run on the caller's thread on a pooled read connection (WAL readers never
// wait for the writer). Writes go to one writer thread, which commits whatever
// writes are queued in one transaction (group commit), each write in a savepoint
// of its own, and reports them done only after the commit is on disk
// (synchronous=FULL: a reported write survives the process being killed).
#include "server/backend/store.h"

#include <memory>
#include <string>

namespace backend {

struct SqliteStoreOptions {
    std::string path;              // database file; its folder must exist
    int max_batch = 256;           // writes committed together at most
    int busy_timeout_ms = 5000;
};

// Opens (creating if needed) the store. Returns null and sets `error` on failure.
std::unique_ptr<Store> open_sqlite_store(const SqliteStoreOptions& options, std::string& error);

}  // namespace backend

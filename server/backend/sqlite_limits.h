#pragma once
// The limits of the SQLite store (limits_store.h), in a file of their own beside
// the store's, so they never wait behind the store's durable group commit; the
// file is synced only at its checkpoints (WAL with synchronous=NORMAL).
//
// Attempts are counted in the file, each in a transaction of its own (a login
// costs a hash anyway). Ids taken once (a nonce on every request) are decided
// in memory, as one process uses a SQLite store, and written to the file
// behind, within a few tens of milliseconds, so a restart still knows them: a
// process killed outright may forget the ids of its last moment. A file that
// cannot be read is made afresh: it holds nothing a player keeps.
#include "server/backend/limits_store.h"

#include <cstddef>
#include <memory>
#include <string>

namespace backend {

// `max_remembered`: ids held in memory at most (once_memory.h).
std::unique_ptr<LimitsStore> open_sqlite_limits(const std::string& path, std::string& error,
                                                std::size_t max_remembered = 1000000);

}  // namespace backend

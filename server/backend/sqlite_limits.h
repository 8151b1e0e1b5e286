#pragma once
// The limits of the SQLite store (limits_store.h), in a file of their own beside
// the store's. Taking a nonce never waits behind the store's durable group
// commit, and the file is synced only at its checkpoints (WAL with
// synchronous=NORMAL): a killed process loses none of it, a machine that
// crashes at most its last moment. Processes sharing the data folder share the
// file through SQLite's locks. A file that cannot be read is made afresh: it
// holds nothing a player keeps.
#include "server/backend/limits_store.h"

#include <memory>
#include <string>

namespace backend {

std::unique_ptr<LimitsStore> open_sqlite_limits(const std::string& path, std::string& error);

}  // namespace backend

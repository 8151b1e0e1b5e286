#pragma once
// The limits of the PostgreSQL store (limits_store.h), in tables beside the
// store's, in its schema. They are written on connections of their own that
// commit without waiting for the server's disk flush (synchronous_commit off):
// a row is visible to every process at once, and a crash of the database
// server forgets at most its last fraction of a second of them. Attempts under
// a limited key are counted under a transaction lock on that key, so no two
// processes pass a limit together. A thread sweeps expired rows away from the
// request path.
#include "server/backend/limits_store.h"
#include "server/backend/postgresql_store.h"

#include <memory>
#include <string>

namespace backend {

// Creates the tables when missing. Null and `error` set when the server cannot be used.
std::unique_ptr<LimitsStore> open_postgresql_limits(const PostgresqlStoreOptions& options, std::string& error);

}  // namespace backend

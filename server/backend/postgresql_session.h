#pragma once
// What the PostgreSQL store and its limits do alike with a database server:
// their tables made once across processes starting together, connections set
// to the store's schema with their statements prepared, and the lock that
// serialises writes under one name.
#include "server/backend/postgresql_store.h"

#include <pqxx/pqxx>

#include <exception>
#include <memory>
#include <span>
#include <string>

namespace backend::pg {

struct Statement {
    const char* name;
    const char* sql;
};

// Prepared as "lock" wherever writes are serialised by a name. Advisory locks
// are one space for the whole database: the schema is part of the key, so
// services (or test runs) on other schemas of one database never wait for, or
// deadlock with, this one's names.
inline constexpr Statement kNameLock{
    "lock", "SELECT pg_advisory_xact_lock(hashtextextended(current_schema() || chr(10) || $1, 0))"};

// Creates the store's schema when it is set and runs `tables` in it, under the
// database-wide lock `lock_id`. Throws what the server answers.
void create_tables(const PostgresqlStoreOptions& options, long lock_id, const char* tables);

// A new connection on the store's schema: `setup` (may be null) run first,
// then every statement prepared.
std::unique_ptr<pqxx::connection> connect(const PostgresqlStoreOptions& options,
                                          std::span<const Statement> statements, const char* setup = nullptr);

// The server's message without its trailing line break.
std::string message_of(const std::exception& e);

}  // namespace backend::pg

/*
 * Opens PostgreSQL connections for the store and its limits: one short-lived to create tables,
 * others set up and handed to the caller.
 */
#include "server/backend/postgresql_session.h"

namespace backend::pg {

void create_tables(const PostgresqlStoreOptions& options, long lock_id, const char* tables) {
    pqxx::connection c(options.connection);
    pqxx::work w(c);
    // Taken before any CREATE and held until the commit, since IF NOT EXISTS alone can still
    // collide between concurrent sessions.
    w.exec("SELECT pg_advisory_xact_lock(" + std::to_string(lock_id) + ")");
    if (!options.schema.empty()) {
        w.exec("CREATE SCHEMA IF NOT EXISTS " + w.quote_name(options.schema));
        w.exec("SET LOCAL search_path TO " + w.quote_name(options.schema));
    }
    w.exec(tables);
    w.commit();
}

std::unique_ptr<pqxx::connection> connect(const PostgresqlStoreOptions& options,
                                          std::span<const Statement> statements, const char* setup) {
    auto c = std::make_unique<pqxx::connection>(options.connection);
    if (!options.schema.empty() || setup) {
        pqxx::nontransaction n(*c);
        // Must precede the prepares, whose unqualified table names are resolved through
        // search_path.
        if (!options.schema.empty()) n.exec("SET search_path TO " + n.quote_name(options.schema));
        if (setup) n.exec(setup);
        n.commit();
    }
    for (const auto& s : statements) c->prepare(s.name, s.sql);
    return c;
}

std::string message_of(const std::exception& e) {
    // Strips trailing spaces as well, so a text of nothing else becomes empty.
    std::string text = e.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace backend::pg

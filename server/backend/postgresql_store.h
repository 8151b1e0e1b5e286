#pragma once
// The store on a PostgreSQL server, for several padlark-server processes that
// serve the same players (backend.store = "postgresql").
//
// Reads run on the caller's thread on a pooled read-only connection, each
// statement on its own: under READ COMMITTED a statement inside a transaction
// sees no more than one run alone, and a read saves its BEGIN and COMMIT round
// trips. Writes go to writer threads, each with its own connection;
// each write is one transaction, reported done only after its COMMIT returned
// (synchronous_commit as the server has it, on by default: the commit is on
// disk). The server flushes concurrent commits together, so several writers
// share each flush. Document changes (merges) have writers of their own, which
// write every change waiting in one statement, one commit for them all.
//
// Several processes may write at once, so every read-then-write of the service
// is made safe in the database itself, never in process memory: a document's
// change writes only if the document's version is still the one it read, and
// reads again otherwise (concurrent merges of one document never lose a key);
// a write transaction that reads a document locks its
// row; a write that checks a name before it creates it
// (user, e-mail, group, queue) first takes a transaction lock on that name (a
// player's name before a queue's, so two writes never wait for each other in a
// deadlock; the schema is part of each lock, so other schemas never wait for
// these); a message or push is taken with a row lock that skips rows another
// receiver holds, so no two receivers get one message; a reset link is deleted
// and returned in one statement, so it works once.
//
// A connection that breaks (the server restarted) is dropped; the call that
// saw it fails with a store fault, and the next call connects afresh.
#include "server/backend/store.h"

#include <memory>
#include <string>

namespace backend {

struct PostgresqlStoreOptions {
    // libpq connection string or URI ("host=... dbname=... user=..."); a password
    // is better kept in PGPASSWORD or ~/.pgpass than here. Never logged.
    std::string connection;
    // Schema the tables live in (created when missing); empty: the connection's
    // default (public). Lets several services or test runs share one database.
    std::string schema;
    // Write transactions in flight at once. Each waits for the server's flush of
    // its commit, and the server flushes the commits waiting together with one
    // fdatasync, so durable writes per second grow nearly with the number of
    // writes waiting side by side. Each writer keeps one server connection.
    int writers = 32;
    // Writers of document changes (merges), each with its own connection. Each
    // writes every change waiting in one statement and one commit: a few of
    // them keep the rounds full, and more would split the same changes into
    // more, emptier rounds.
    int change_writers = 4;
    int max_readers = 16; // read connections kept at most
    int connect_timeout_seconds = 5;
};

// Connects, creates the schema when needed and starts the writers. Returns null
// and sets `error` (no secrets in it) when the server cannot be used.
std::unique_ptr<Store> open_postgresql_store(const PostgresqlStoreOptions& options, std::string& error);

}  // namespace backend

/*
 * Assembles the backend from a store, a service and an HTTP server, and takes it down again. The
 * start checks the settings first, then opens the store, builds the service on it and lets the
 * HTTP server pass each request to the service. Stopping runs the other way, from the HTTP server
 * to the store, so no layer loses the one it rests on while still at work. Errors come back as a
 * null server and a text.
 */
#include "server/backend/backend_server.h"

#include "platform/settings/settings.h"
#include "server/backend/http_server.h"
#include "server/backend/password_hasher.h"
#include "server/backend/service.h"
#include "server/backend/sqlite_store.h"
#ifdef PADLARK_HAVE_POSTGRESQL
#include "server/backend/postgresql_store.h"
#endif

#include <spdlog/spdlog.h>

#include <filesystem>

namespace backend {

// The listen address and the store fall back to the defaults of the struct. The port does not: it
// becomes 8420 here, where the struct has 0 for any free port, so that clients can find a
// configured server again.
BackendServerOptions backend_options_from_settings(const settings::Settings& s) {
    BackendServerOptions o;
    o.listen_address = s.get_text("backend.listenAddress", o.listen_address);
    o.port = static_cast<int>(s.get_int("backend.port", 8420));
    o.data_dir = s.get_text("backend.dataDir", "padlark-data");
    o.store = s.get_text("backend.store", o.store);
    return o;
}

namespace {

// The store the settings choose: the SQLite file in the data folder, or a
// PostgreSQL server several backend processes share.
std::unique_ptr<Store> open_store(const settings::Settings& settings, const BackendServerOptions& options,
                                  std::string& error) {
#ifdef PADLARK_HAVE_POSTGRESQL
    // Any other name falls through to SQLite below; start() has already turned down names this
    // build does not know.
    if (options.store == "postgresql") {
        PostgresqlStoreOptions o;
        o.connection = settings.get_text("backend.postgresql");
        o.schema = settings.get_text("backend.postgresqlSchema");
        o.writers = static_cast<int>(settings.get_int("backend.postgresqlWriters", o.writers));
        o.change_writers = static_cast<int>(settings.get_int("backend.postgresqlChangeWriters", o.change_writers));
        o.max_readers = static_cast<int>(settings.get_int("backend.postgresqlReaders", o.max_readers));
        auto store = open_postgresql_store(o, error);
        if (!store) error = "cannot open the store: " + error;
        return store;
    }
#endif
    SqliteStoreOptions o;
    o.path = (std::filesystem::path(options.data_dir) / "padlark-backend.sqlite").string();
    o.max_batch = static_cast<int>(settings.get_int("backend.maxWriteBatch", 256));
    auto store = open_sqlite_store(o, error);
    if (!store) error = "cannot open the store " + o.path + ": " + error;
    return store;
}

}  // namespace

// The store is shared between this struct and the service. The members are declared in the order
// they depend on each other, and C++ destroys them in reverse.
struct BackendServer::Impl {
    std::shared_ptr<Store> store;
    std::unique_ptr<BackendService> service;
    std::unique_ptr<HttpServer> http;
    std::string host;
    unsigned short port = 0;
};

BackendServer::BackendServer() : impl_(std::make_unique<Impl>()) {}

BackendServer::~BackendServer() { stop(); }

// The settings are checked before anything is written to disk, so a bad configuration leaves no
// data folder behind. The password hasher is also chosen before the service exists to use it.
std::unique_ptr<BackendServer> BackendServer::start(const settings::Settings& settings,
                                                    const BackendServerOptions& options, std::string& error) {
    if (settings.get_text("app.apiKey").empty() || settings.get_text("app.secretKey").empty()) {
        error = "the settings app.apiKey and app.secretKey are required";
        return nullptr;
    }
    // The length is counted in bytes, so a character outside ASCII counts more than once in UTF-8.
    if (settings.get_text("server.sessionKey").size() < 16) {
        error = "the setting server.sessionKey must hold at least 16 characters";
        return nullptr;
    }
#ifdef PADLARK_HAVE_POSTGRESQL
    const bool known_store = options.store == "sqlite" || options.store == "postgresql";
    const char* stores = "sqlite, postgresql";
#else
    const bool known_store = options.store == "sqlite";
    const char* stores = "sqlite";
#endif
    if (!known_store) {
        error = "unknown store '" + options.store + "' (this build has: " + stores + ")";
        return nullptr;
    }
    // Hashing in helper processes, when the helper is installed beside the program.
    const std::string hasher = settings.get_text("backend.hasherProgram");
    // The setting has three cases: "none" clears the helper program, an empty value picks the
    // default one, and anything else is taken as the program to run. A program that is turned down
    // ends the start.
    if (hasher == "none") {
        set_password_hasher_program("");
    } else if (!set_password_hasher_program(hasher.empty() ? default_password_hasher_program() : hasher)) {
        error = "backend.hasherProgram is not an executable: " + hasher;
        return nullptr;
    }
    // With an error code passed in, the call reports failure without throwing, and a folder that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(options.data_dir, ec);
    if (ec) {
        error = "cannot create the data folder " + options.data_dir + ": " + ec.message();
        return nullptr;
    }
    std::unique_ptr<Store> store = open_store(settings, options, error);
    if (!store) return nullptr;

    // The constructor is private, so make_unique cannot reach it. From here on an early return
    // destroys the server, and its destructor stops whatever has been set up so far.
    std::unique_ptr<BackendServer> server(new BackendServer());
    auto& m = *server->impl_;
    m.store = std::move(store);
    m.service = std::make_unique<BackendService>(service_config_from_settings(settings, options.data_dir), m.store);

    HttpServerOptions http_options;
    http_options.address = options.listen_address;
    http_options.port = static_cast<unsigned short>(options.port);
    http_options.threads = static_cast<int>(settings.get_int("backend.ioThreads", 0));
    http_options.body_limit = static_cast<std::size_t>(settings.get_int("backend.maxBodyBytes", 64 * 1024));
    http_options.request_timeout_seconds = static_cast<int>(settings.get_int("backend.requestTimeoutSeconds", 10));
    http_options.idle_timeout_seconds = static_cast<int>(settings.get_int("backend.idleTimeoutSeconds", 75));
    http_options.max_connections = static_cast<int>(settings.get_int("backend.maxConnections", 4096));
    http_options.max_connections_per_address = static_cast<int>(
        settings.get_int("backend.maxConnectionsPerAddress", http_options.max_connections_per_address));
    http_options.crowded_idle_timeout_seconds = static_cast<int>(
        settings.get_int("backend.crowdedIdleTimeoutSeconds", http_options.crowded_idle_timeout_seconds));
    // The handler holds a plain pointer to the service, so the HTTP server must be stopped before
    // the service is destroyed; stop() keeps that order.
    BackendService* service = m.service.get();
    m.http = std::make_unique<HttpServer>(http_options,
                                          [service](HttpRequest req, Responder respond) {
                                              service->handle(std::move(req), std::move(respond));
                                          });
    // The port actually bound is kept, since the one asked for may be 0. A result of 0 means the
    // start failed, with the reason in error.
    m.port = m.http->start(error);
    if (m.port == 0) return nullptr;
    // A wildcard address is for listening on all interfaces and is no destination, so clients on
    // this machine are given the loopback address instead.
    m.host = options.listen_address == "0.0.0.0" || options.listen_address == "::" ? "127.0.0.1" : options.listen_address;
    // This has to wait until host and port are stored, because address() is built from them.
    if (settings.get_text("backend.publicUrl").empty()) m.service->set_public_url("http://" + server->address());
    spdlog::info("backend: serving on {}:{}, data in {}", options.listen_address, m.port, options.data_dir);
    return server;
}

unsigned short BackendServer::port() const { return impl_->port; }

// An IPv6 host contains colons itself and needs brackets to set the port apart: "::1" with port
// 8420 gives "[::1]:8420".
std::string BackendServer::address() const {
    const bool v6 = impl_->host.find(':') != std::string::npos;
    return (v6 ? "[" + impl_->host + "]" : impl_->host) + ":" + std::to_string(impl_->port);
}

// The order matters: the HTTP server stops first so that it no longer feeds the service, and the
// store closes only after the service has finished its jobs. The HTTP object itself is freed after
// the service, which was handed its responders. A second call finds null pointers and does
// nothing, which the destructor relies on after an explicit stop. Host and port stay readable.
void BackendServer::stop() {
    auto& m = *impl_;
    if (m.http) m.http->stop();
    m.service.reset();  // finishes hashing and mail jobs; waiting receives are dropped
    if (m.store) m.store->close();
    m.http.reset();
    m.store.reset();
}

// Port 0 lets several embedded backends run side by side, each with its own data folder. On
// failure the server stays null, the address stays empty and error holds the reason, so the result
// must be tested before use.
EmbeddedBackend start_embedded_backend(const settings::Settings& settings, const std::string& data_dir) {
    EmbeddedBackend out;
    BackendServerOptions options;
    options.listen_address = "127.0.0.1";
    options.port = 0;
    options.data_dir = data_dir;
    options.store = settings.get_text("backend.store", options.store);
    out.server = BackendServer::start(settings, options, out.error);
    if (out.server) out.address = out.server->address();
    return out;
}

}  // namespace backend

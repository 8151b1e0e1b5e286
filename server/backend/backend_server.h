#pragma once
// The whole backend in one object: store, service and HTTP front. Used by the
// padlark-server program (also as this machine's services, which the game
// starts when no backend address is configured) and, embedded, by tests.
//
//   std::string error;
//   auto server = backend::BackendServer::start(settings, {"127.0.0.1", 0, data_dir}, error);
//   server->address();   // "127.0.0.1:41234"
#include <memory>
#include <string>

namespace settings {
class Settings;
}

namespace backend {

struct BackendServerOptions {
    std::string listen_address = "127.0.0.1";
    int port = 0;          // 0: any free port
    std::string data_dir;  // holds padlark-backend.sqlite and the mail outbox
    std::string store = "sqlite";
};

// Options as the settings give them: backend.listenAddress, backend.port, backend.dataDir, backend.store.
BackendServerOptions backend_options_from_settings(const settings::Settings& settings);

class BackendServer {
public:
    // Opens the store, binds and serves. Returns null with `error` set on failure.
    static std::unique_ptr<BackendServer> start(const settings::Settings& settings, const BackendServerOptions& options,
                                                std::string& error);
    ~BackendServer();  // stops
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    unsigned short port() const;
    // host:port as a client on this machine reaches it.
    std::string address() const;
    void stop();

    struct Impl;

private:
    BackendServer();
    std::unique_ptr<Impl> impl_;
};

// A backend inside the calling process: same service on 127.0.0.1, any free
// port, store in `data_dir`. `address` is what backend::Client should use.
struct EmbeddedBackend {
    std::unique_ptr<BackendServer> server;
    std::string address;
    std::string error;
    explicit operator bool() const { return server != nullptr; }
};
EmbeddedBackend start_embedded_backend(const settings::Settings& settings, const std::string& data_dir);

}  // namespace backend

// padlark-server: the cloud backend and (when built) the room service, for
// several devices on a network.
//
//   padlark-server --address 0.0.0.0 --port 8420 --data /var/lib/padlark
//
// Prints "READY <pid> <backend port> <rooms port>" on stdout once serving, then
// runs until SIGINT or SIGTERM.
#include "platform/settings/settings.h"
#include "server/backend/backend_server.h"
#include "server/keys/server_keys.h"

#if PADLARK_HAVE_ROOMS
#include "server/rooms/room_server.h"
#endif

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    CLI::App app{"Padlark server: cloud backend and room service"};
    std::string config_file;
    std::string address;
    int port = -1;
    int rooms_port = -1;
    std::string data_dir;
    bool no_backend = false;
    bool no_rooms = false;
    app.add_option("--config", config_file, "settings file laid over config/padlark.toml");
    app.add_option("--address", address, "listen address of both services (default backend.listenAddress)");
    app.add_option("--port", port, "backend port, 0 = any free port (default backend.port)");
    app.add_option("--rooms-port", rooms_port, "room service port, 0 = any free port (default rooms.port)");
    app.add_option("--data", data_dir, "data folder of the backend store and outbox (default backend.dataDir)");
    app.add_flag("--no-backend", no_backend, "do not start the cloud backend");
    app.add_flag("--no-rooms", no_rooms, "do not start the room service");
    CLI11_PARSE(app, argc, argv);

    settings::Settings settings;
    if (auto err = settings.load_file(settings::Settings::default_path()); !err.empty()) {
        std::cerr << err << "\n";
        return 2;
    }
    if (!config_file.empty()) {
        if (auto err = settings.load_file(config_file); !err.empty()) {
            std::cerr << err << "\n";
            return 2;
        }
    }
    settings.apply_environment();

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<backend::BackendServer> backend_server;
    int backend_port = 0;
    // The published development keys are for this machine only.
    for (const auto& [service, listen] :
         {std::pair<const char*, std::string>{"backend", no_backend ? "" : address.empty() ? settings.get_text("backend.listenAddress", "127.0.0.1") : address},
          std::pair<const char*, std::string>{"rooms", no_rooms ? "" : address.empty() ? settings.get_text("rooms.listenAddress", "127.0.0.1") : address}}) {
        if (listen.empty()) continue;
        if (const auto refusal = server_keys::refuse_to_serve(settings, listen); !refusal.empty()) {
            std::cerr << "padlark-server: " << service << ": " << refusal << "\n";
            return 1;
        }
    }
    if (!no_backend) {
        auto options = backend::backend_options_from_settings(settings);
        if (!address.empty()) options.listen_address = address;
        if (port >= 0) options.port = port;
        if (!data_dir.empty()) options.data_dir = data_dir;
        std::string error;
        backend_server = backend::BackendServer::start(settings, options, error);
        if (!backend_server) {
            std::cerr << "padlark-server: backend: " << error << "\n";
            return 1;
        }
        backend_port = backend_server->port();
    }

    int bound_rooms_port = 0;
#if PADLARK_HAVE_ROOMS
    std::unique_ptr<rooms::RoomServer> room_server;
    if (!no_rooms) {
        auto config = rooms::RoomServerConfig::from_settings(settings);
        if (!address.empty()) config.address = address;
        if (rooms_port >= 0) config.port = static_cast<std::uint16_t>(rooms_port);
        try {
            room_server = std::make_unique<rooms::RoomServer>(config);
            bound_rooms_port = room_server->start();
            if (const auto fds = rooms::RoomServer::descriptor_limit(); fds < config.max_connections + 256)
                std::cerr << "padlark-server: rooms: the process may open " << fds
                          << " descriptors, fewer than rooms.maxConnections (" << config.max_connections
                          << ") needs; raise the hard limit (ulimit -Hn, or LimitNOFILE= in a service unit)\n";
        } catch (const std::exception& e) {
            std::cerr << "padlark-server: rooms: " << e.what() << "\n";
            return 1;
        }
    }
#else
    (void)rooms_port;
    (void)no_rooms;
#endif
    if (!backend_server && bound_rooms_port == 0) {
        std::cerr << "padlark-server: nothing to run\n";
        return 2;
    }
    std::printf("READY %d %d %d\n", static_cast<int>(::getpid()), backend_port, bound_rooms_port);
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    spdlog::info("padlark-server: stopping");
#if PADLARK_HAVE_ROOMS
    if (room_server) room_server->stop();
#endif
    if (backend_server) backend_server->stop();
    return 0;
}

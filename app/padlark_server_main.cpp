// padlark-server: the cloud backend and (when built) the room service, for
// several devices on a network.
//
//   padlark-server --address 0.0.0.0 --port 8420 --data /var/lib/padlark
//
// Prints "READY <pid> <backend port> <rooms port>" on stdout once serving, then
// runs until SIGINT or SIGTERM.
//
//   padlark-server --machine-services DIR [--port P] [--rooms-port Q] [--linger S]
//
// serves the game copies of this machine instead (the game starts it so; see
// protocol/machine_meeting.h): loopback only, store and keys in DIR, ports P and
// Q when free (else any free port), leaving once no copy has used it for S
// seconds.
#include "platform/settings/settings.h"
#include "server/backend/backend_server.h"
#include "server/keys/server_keys.h"
#include "server/machine/machine_host.h"

#if PADLARK_HAVE_ROOMS
#include "server/rooms/room_server.h"
#endif

#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

struct Services {
    std::unique_ptr<backend::BackendServer> backend;
#if PADLARK_HAVE_ROOMS
    std::unique_ptr<rooms::RoomServer> rooms;
#endif
    int rooms_port = 0;

    void stop() {
#if PADLARK_HAVE_ROOMS
        if (rooms) rooms->stop();
#endif
        if (backend) backend->stop();
    }
};

std::unique_ptr<backend::BackendServer> start_backend(const settings::Settings& settings,
                                                      backend::BackendServerOptions options, bool any_port_if_taken,
                                                      std::string& error) {
    auto server = backend::BackendServer::start(settings, options, error);
    if (!server && any_port_if_taken && options.port != 0) {
        spdlog::info("backend: port {} not usable ({}); taking any free port", options.port, error);
        options.port = 0;
        error.clear();  // the start reads a non-empty error as a failure of its own
        server = backend::BackendServer::start(settings, options, error);
    }
    return server;
}

#if PADLARK_HAVE_ROOMS
// Returns the port, or 0 with `error` set.
int start_rooms(rooms::RoomServerConfig config, bool any_port_if_taken,
                std::unique_ptr<rooms::RoomServer>& server, std::string& error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            server = std::make_unique<rooms::RoomServer>(config);
            return server->start();
        } catch (const std::exception& e) {
            server.reset();
            error = e.what();
            if (!any_port_if_taken || config.port == 0) break;
            spdlog::info("rooms: port {} not usable ({}); taking any free port", config.port, error);
            config.port = 0;
        }
    }
    return 0;
}
#endif

// Waits up to `poll` for SIGINT or SIGTERM (blocked in every thread).
bool stop_signal_within(const sigset_t& signals, std::chrono::milliseconds poll) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(poll.count() / 1000);
    ts.tv_nsec = static_cast<long>((poll.count() % 1000) * 1'000'000);
    return sigtimedwait(&signals, nullptr, &ts) > 0;
}

// Every connection is an open file, and the usual soft limit (1,024) is far
// below the connections the services accept: take all the system allows this
// process, and say so when even that is short of the settings.
void raise_open_file_limit(const settings::Settings& settings, bool backend, bool rooms) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    if (r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::getrlimit(RLIMIT_NOFILE, &r);
    }
    // Beside the connections: the stores, the hash helpers' pipes, logs.
    long long wanted = 256;
    if (backend) wanted += settings.get_int("backend.maxConnections", 4096);
    if (rooms) wanted += settings.get_int("rooms.maxConnections", 20000);
    if (r.rlim_cur != RLIM_INFINITY && static_cast<long long>(r.rlim_cur) < wanted)
        spdlog::warn("padlark-server: {} open files allowed, the connection limits need about {}; raise the "
                     "limit (ulimit -n, LimitNOFILE=) or lower backend.maxConnections / rooms.maxConnections",
                     static_cast<long long>(r.rlim_cur), wanted);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Padlark server: cloud backend and room service"};
    std::string config_file;
    std::string address;
    int port = -1;
    int rooms_port = -1;
    std::string data_dir;
    bool no_backend = false;
    bool no_rooms = false;
    std::string machine_dir;
    double linger_seconds = 10;
    app.add_option("--config", config_file, "settings file laid over config/padlark.toml");
    app.add_option("--address", address, "listen address of both services (default backend.listenAddress)");
    app.add_option("--port", port, "backend port, 0 = any free port (default backend.port)");
    app.add_option("--rooms-port", rooms_port, "room service port, 0 = any free port (default rooms.port)");
    app.add_option("--data", data_dir, "data folder of the backend store and outbox (default backend.dataDir)");
    app.add_flag("--no-backend", no_backend, "do not start the cloud backend");
    app.add_flag("--no-rooms", no_rooms, "do not start the room service");
    app.add_option("--machine-services", machine_dir,
                   "serve the game copies of this machine, meeting them in this folder (loopback only; "
                   "store and keys there)");
    app.add_option("--linger", linger_seconds, "with --machine-services: seconds to stay once no copy uses them")
        ->check(CLI::Range(0.0, 86400.0));
    CLI11_PARSE(app, argc, argv);
    const bool machine = !machine_dir.empty();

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

    std::unique_ptr<machine::MachineHost> host;
    if (machine) {
        if (!address.empty() && !server_keys::is_loopback(address)) {
            std::cerr << "padlark-server: --machine-services listens on loopback only\n";
            return 2;
        }
        address = "127.0.0.1";
        if (!data_dir.empty()) {
            std::cerr << "padlark-server: --machine-services keeps its data in its own folder; drop --data\n";
            return 2;
        }
        std::string error;
        host = machine::MachineHost::claim(machine_dir, error);
        if (!host) {
            std::cerr << "padlark-server: " << error << "\n";
            return 3;
        }
        data_dir = machine_dir + "/backend";
        // Other users of the machine reach loopback too: random keys of this
        // folder, never the published development ones.
        if (const auto error_keys = server_keys::use_machine_keys(settings, machine_dir); !error_keys.empty()) {
            std::cerr << "padlark-server: no keys of this machine: " << error_keys << "\n";
            return 1;
        }
        // A machine's players are one or two at a time: one thread of each kind and
        // a few hundred connections are plenty.
        settings.set("backend.ioThreads", "1");
        settings.set("backend.hashThreads", "1");
        settings.set("rooms.threads", "1");
        settings.set("backend.maxConnections", "256");
        settings.set("rooms.maxConnections", "256");
    }

    // A machine's own services serve a copy or two of the game: no need to warn there.
    raise_open_file_limit(settings, !no_backend && !machine, !no_rooms && !machine);
    // The log goes to standard output; once whatever read it has gone (a closed
    // pipe, a restarted journal) a log line must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    // Block the stop signals before any thread starts, so that only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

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
    Services services;
    int backend_port = 0;
    if (!no_backend) {
        auto options = backend::backend_options_from_settings(settings);
        if (!address.empty()) options.listen_address = address;
        if (port >= 0) options.port = port;
        if (!data_dir.empty()) options.data_dir = data_dir;
        std::string error;
        services.backend = start_backend(settings, options, machine, error);
        if (!services.backend) {
            std::cerr << "padlark-server: backend: " << error << "\n";
            return 1;
        }
        backend_port = services.backend->port();
    }

#if PADLARK_HAVE_ROOMS
    if (!no_rooms) {
        auto config = rooms::RoomServerConfig::from_settings(settings);
        if (!address.empty()) config.address = address;
        if (rooms_port >= 0) config.port = static_cast<std::uint16_t>(rooms_port);
        std::string error;
        services.rooms_port = start_rooms(config, machine, services.rooms, error);
        if (services.rooms_port == 0) {
            std::cerr << "padlark-server: rooms: " << error << "\n";
            services.stop();
            return 1;
        }
        if (const auto fds = rooms::RoomServer::descriptor_limit(); fds < config.max_connections + 256)
            std::cerr << "padlark-server: rooms: the process may open " << fds
                      << " descriptors, fewer than rooms.maxConnections (" << config.max_connections
                      << ") needs; raise the hard limit (ulimit -Hn, or LimitNOFILE= in a service unit)\n";
    }
#else
    (void)rooms_port;
    (void)no_rooms;
#endif
    if (!services.backend && services.rooms_port == 0) {
        std::cerr << "padlark-server: nothing to run\n";
        return 2;
    }
    std::printf("READY %d %d %d\n", static_cast<int>(::getpid()), backend_port, services.rooms_port);
    std::fflush(stdout);

    if (host) {
        machine::Meeting meeting;
        meeting.pid = static_cast<long>(::getpid());
        if (services.backend) meeting.backend = services.backend->address();
        if (services.rooms_port != 0) meeting.rooms = "127.0.0.1:" + std::to_string(services.rooms_port);
        std::string error;
        if (!host->publish(meeting, error)) {
            std::cerr << "padlark-server: " << error << "\n";
            services.stop();
            return 1;
        }
        spdlog::info("padlark-server: serving this machine's games from {} (backend {}, rooms {})", host->folder(),
                     meeting.backend, meeting.rooms);
        const auto linger = std::chrono::milliseconds(static_cast<long long>(linger_seconds * 1000));
        const bool unused = host->wait_until_unused(
            linger, [&](std::chrono::milliseconds poll) { return stop_signal_within(signals, poll); });
        spdlog::info("padlark-server: {}", unused ? "no game uses the services any more; leaving" : "stopping");
        host->withdraw();
        services.stop();
        return 0;
    }

    int received = 0;
    sigwait(&signals, &received);
    spdlog::info("padlark-server: stopping");
    services.stop();
    return 0;
}

#include "app/game_services.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/settings.h"

#ifdef PADLARK_SCENES
#ifdef PADLARK_BACKEND_CLIENT
#include "scenes/backend_record_lookup.h"
#endif
#endif
#ifdef PADLARK_BACKEND_CLIENT
#include "platform/backend/client.h"
#endif
#ifdef PADLARK_ROOMS_CLIENT
#include "platform/rooms/room_client.h"
#ifdef PADLARK_SCENES
#include "online/room_service.h"
#endif
#endif
#ifdef PADLARK_BACKEND_SERVER
#include "server/backend/backend_server.h"
#endif
#if defined(PADLARK_BACKEND_SERVER) || defined(PADLARK_ROOMS_SERVER)
#include "server/keys/server_keys.h"
#endif
#ifdef PADLARK_ROOMS_SERVER
#include "server/rooms/room_server.h"
#endif

namespace padlark {

struct GameServices::Impl {
    // A copy taken at start: the on-demand starts may run on a client's thread,
    // so they never read the engine's live settings.
    engine::Settings settings;
    std::string profile_dir;
    std::mutex mutex;  // guards the embedded services and their addresses

#if defined(PADLARK_BACKEND_SERVER) || defined(PADLARK_ROOMS_SERVER)
    // The embedded services share random keys of this machine, never the
    // published development ones (other users of the machine reach loopback too).
    // Called with `mutex` held, before either service starts.
    void use_machine_keys() {
        if (const auto error = server_keys::use_machine_keys(settings, profile_dir); !error.empty())
            spdlog::error("services: no keys of this machine ({}); using the configured ones", error);
    }
#endif

#ifdef PADLARK_BACKEND_SERVER
    backend::EmbeddedBackend embedded_backend;
    bool backend_tried = false;

    std::string backend_address() {
        std::lock_guard lock(mutex);
        if (!backend_tried) {
            backend_tried = true;
            use_machine_keys();
            // One device serves one or two local players: one thread of each kind is plenty.
            engine::Settings local = settings;
            local.set("backend.ioThreads", "1");
            local.set("backend.hashThreads", "1");
            embedded_backend = backend::start_embedded_backend(local, profile_dir + "/backend");
            if (embedded_backend)
                spdlog::info("backend: running on {} with its store in the profile folder", embedded_backend.address);
            else
                spdlog::error("backend: could not start the game's own backend: {}", embedded_backend.error);
        }
        return embedded_backend ? embedded_backend.address : std::string();
    }
#endif
#ifdef PADLARK_ROOMS_SERVER
    std::unique_ptr<rooms::RoomServer> embedded_rooms;
    std::string rooms_address_;
    bool rooms_tried = false;

    std::string rooms_address() {
        std::lock_guard lock(mutex);
        if (!rooms_tried) {
            rooms_tried = true;
            use_machine_keys();
            auto config = rooms::RoomServerConfig::from_settings(settings);
            config.address = "127.0.0.1";
            config.port = 0;
            config.threads = 1;
            try {
                embedded_rooms = std::make_unique<rooms::RoomServer>(config);
                const auto port = embedded_rooms->start();
                rooms_address_ = "127.0.0.1:" + std::to_string(port);
                spdlog::info("rooms: running on {}", rooms_address_);
            } catch (const std::exception& e) {
                embedded_rooms.reset();
                spdlog::error("rooms: could not start the game's own room service: {}", e.what());
            }
        }
        return rooms_address_;
    }
#endif
#ifdef PADLARK_BACKEND_CLIENT
    // Last: goes first, so no call is in flight when the services stop.
    std::unique_ptr<backend::Client> backend_client;
#endif
#ifdef PADLARK_ROOMS_CLIENT
    // The online scene's room client; it asks the backend client for tokens, so it goes before it.
    std::unique_ptr<rooms::RoomClient> room_client;
#endif
    engine::Engine* engine = nullptr;
};

GameServices::GameServices() : impl_(std::make_unique<Impl>()) {}

GameServices::~GameServices() {
#ifdef PADLARK_ROOMS_CLIENT
#ifdef PADLARK_SCENES
    // The loaded scene may still refer to the room client: take it out of the game first.
    if (impl_->engine) online::install_room_service(impl_->engine->context(), {});
#endif
    impl_->room_client.reset();
    rooms::RoomClientConfig::set_default_address_on_demand(nullptr);
#endif
#ifdef PADLARK_BACKEND_CLIENT
#ifdef PADLARK_SCENES
    records::RecordLookup::install(nullptr);
#endif
    if (impl_->backend_client) backend::Client::set_global(nullptr);
    impl_->backend_client.reset();
#endif
}

void GameServices::start(engine::Engine& engine) {
    Impl& d = *impl_;
    d.engine = &engine;
    d.settings = engine.settings();
    d.profile_dir = engine.profile_dir();
    engine::Settings& settings = engine.settings();
    (void)settings;
#if defined(PADLARK_ROOMS_SERVER) && defined(PADLARK_ROOMS_CLIENT)
    if (settings.get_text("rooms.address").empty())
        rooms::RoomClientConfig::set_default_address_on_demand([&d] { return d.rooms_address(); });
#endif
#ifdef PADLARK_BACKEND_CLIENT
    d.backend_client = std::make_unique<backend::Client>(engine.main_thread());
    d.backend_client->initialize(settings);
#ifdef PADLARK_BACKEND_SERVER
    if (settings.get_text("backend.address").empty())
        d.backend_client->set_address_on_demand([&d] { return d.backend_address(); });
#endif
    d.backend_client->set_session_file(engine.profile_dir() + "/backend-sessions.json");
    backend::Client::set_global(d.backend_client.get());
#ifdef PADLARK_SCENES
    // The in-game profile panels look records up through this client.
    records::RecordLookup::install(engine, std::make_shared<records::BackendRecordLookup>(*d.backend_client, settings));
#endif
#endif
#if defined(PADLARK_ROOMS_CLIENT) && defined(PADLARK_SCENES)
    // One room client for the online scene, made when that scene first needs it.
    online::RoomService service;
    service.client_source = [&d, &engine] {
        if (!d.room_client)
            d.room_client = std::make_unique<rooms::RoomClient>(engine.main_thread(),
                                                                rooms::RoomClientConfig::from_settings(d.settings));
        return d.room_client.get();
    };
    service.api_key = settings.get_text("app.apiKey");
    service.secret_key = settings.get_text("app.secretKey");
#ifdef PADLARK_BACKEND_CLIENT
    service.session_token = [client = d.backend_client.get()](const std::string& user) {
        return client->session_token(user);
    };
    service.backend = d.backend_client.get();
#endif
    online::install_room_service(engine.context(), std::move(service));
#endif
}

}  // namespace padlark

#include "app/game_services.h"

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
#ifdef PADLARK_MACHINE_SERVICES
#include "platform/machine/machine_services.h"
#endif

namespace padlark {

struct GameServices::Impl {
    // A copy taken at start, from which the room client is made when the
    // online scene first needs it.
    engine::Settings settings;
#ifdef PADLARK_MACHINE_SERVICES
    // This machine's services, when an address is not configured. Made at start
    // (nothing happens until a client asks), cancelled before the clients go.
    std::unique_ptr<machine::MachineServices> machine_services;
#endif
#ifdef PADLARK_BACKEND_CLIENT
    // After the machine's services: goes before them, so no client thread asks them afterwards.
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
#ifdef PADLARK_MACHINE_SERVICES
    // A client still waiting for the services to start stops waiting: the
    // program is ending, and a server on its way up leaves by itself when unused.
    if (impl_->machine_services) impl_->machine_services->cancel();
#endif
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

void GameServices::start(engine::Engine& engine, const std::string& config_file) {
    Impl& d = *impl_;
    d.engine = &engine;
    d.settings = engine.settings();
    engine::Settings& settings = engine.settings();
    (void)settings;
    (void)config_file;
#ifdef PADLARK_MACHINE_SERVICES
    if (settings.get_text("backend.address").empty() || settings.get_text("rooms.address").empty())
        d.machine_services =
            std::make_unique<machine::MachineServices>(machine::machine_services_options(settings, config_file));
    machine::MachineServices* shared = d.machine_services.get();
#endif
#if defined(PADLARK_MACHINE_SERVICES) && defined(PADLARK_ROOMS_CLIENT)
    if (settings.get_text("rooms.address").empty())
        rooms::RoomClientConfig::set_default_address_on_demand([shared] { return shared->addresses().rooms; });
#endif
#ifdef PADLARK_BACKEND_CLIENT
    d.backend_client = std::make_unique<backend::Client>(engine.main_thread());
    d.backend_client->initialize(settings);
#ifdef PADLARK_MACHINE_SERVICES
    if (settings.get_text("backend.address").empty())
        d.backend_client->set_address_on_demand([shared] { return shared->addresses().backend; });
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

// A settings file laid over the defaults, as --config does, then read by every
// part that takes its configuration from settings: the game's backend and room
// clients, the backend service and the room service.
#include <spdlog/spdlog.h>

#include "fuzz/fuzz_support.h"
#include "platform/rooms/room_client.h"
#include "platform/settings/settings.h"
#include "server/backend/backend_server.h"
#include "server/backend/service_config.h"
#include "server/rooms/room_server.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file = fuzz::scratch_dir() / "settings.toml";
    fuzz::write_file(file, {reinterpret_cast<const char*>(data), size});

    settings::Settings settings;
    settings.set("app.apiKey", std::string(64, 'a'));
    const std::string error = settings.load_file(file.string());
    fuzz::check(error.empty() || error.find(file.string()) != std::string::npos,
                "a refused settings file is named in its error: " + error);

    for (const auto& [key, value] : settings.values()) {
        fuzz::check(settings.get_text(key) == value, "get_text gives the stored text of " + key);
        (void)settings.get_int(key, -1);
        (void)settings.get_bool(key, false);
    }
    (void)rooms::RoomServerConfig::from_settings(settings);
    (void)rooms::RoomClientConfig::from_settings(settings);
    (void)backend::backend_options_from_settings(settings);
    (void)backend::service_config_from_settings(settings, fuzz::scratch_dir().string());
    return 0;
}

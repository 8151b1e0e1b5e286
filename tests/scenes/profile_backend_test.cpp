// The profile panel against a real backend on loopback: a player's record,
// stored as the sign-up stores it, shows in the panel through the game's
// backend client, with "First Game" for a player who has not won yet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/canvas_texts.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/record_lookup.h"
#include "core/victory_decision_maker.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/settings.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/backend_record_lookup.h"
#include "scenes/register_all_scenes.h"
#include "server/backend/backend_server.h"

namespace fs = std::filesystem;

namespace {

// Finds the first object of that name that is active along with its parents, or null. The scene
// keeps ownership, so the pointer must not outlive it.
engine::GameObject* active(engine::Scene& s, const std::string& name) {
    for (const auto& o : s.objects())
        if (o->name() == name && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

}  // namespace

TEST(ProfileOverTheBackend, TheStoredRecordShowsWithFirstGame) {
    // The process id keeps test processes running at the same time out of each other's data; the
    // removal below clears what an earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("padlark-profile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    engine::Settings settings;
    ASSERT_EQ(settings.load_file(std::string(PADLARK_SOURCE_DIR) + "/config/padlark.toml"), "");
    // Small hashing limits and single threads keep the backend light. They must be set before the
    // backend starts, as it is given these settings then.
    settings.set("backend.hashOpsLimit", "1");
    settings.set("backend.hashMemLimitKiB", "8");
    settings.set("backend.hashThreads", "1");
    settings.set("backend.ioThreads", "1");
    settings.set("backend.hasherProgram", "none");
    auto embedded = backend::start_embedded_backend(settings, (dir / "backend").string());
    ASSERT_TRUE(embedded) << embedded.error;

    engine::EngineOptions o;
    o.seed = 3;
    o.profile_dir = (dir / "profile").string();
    engine::Engine eng(o);
    scenes::register_all_scenes(eng);
    // The client works with the engine's main thread, so replies are awaited by running frames in
    // pump, not by blocking. Declared after the engine, it is also destroyed before it.
    backend::Client client(eng.main_thread());
    ASSERT_TRUE(client.initialize(settings));
    client.set_address(embedded.address);

    // Frames at the pace of real time until `done` or 10 s.
    auto pump = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            eng.run_frame(16'667);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        // Asks once more after the loop, so the result tells whether the condition holds, not
        // merely that the time ran out.
        return done();
    };
    auto call = [&](const std::function<bool(backend::CallbackPtr)>& request) {
        // 0 means still waiting, 1 success and -1 an error. The callbacks share ownership, so a
        // reply that comes after a timed-out wait still writes to live memory.
        auto ok = std::make_shared<int>(0);
        ASSERT_TRUE(request(backend::make_callback([ok](const backend::Response&) { *ok = 1; },
                                                   [ok](const backend::BackendError&) { *ok = -1; })));
        ASSERT_TRUE(pump([ok] { return *ok != 0; }));
        ASSERT_EQ(*ok, 1);
    };
    call([&](backend::CallbackPtr cb) {
        return backend::UserService(client).createUser("Ann", "pw-Ann-long-enough", "ann@example.org", cb);
    });
    // Each call waits for its reply, so the user exists before the record is stored.
    call([&](backend::CallbackPtr cb) {
        return backend::StorageService(client).insertDocument(
            "player", "Ann",
            R"({"name":"Ann","gameswon":0,"gameslost":2,"gamescompleted":2,"leastmoves":100,"frogbadges":0,"frogstars":0,"lifes":10})",
            cb);
    });

    // Installed before the scene loads, so that the profile button's request goes to the backend
    // started above.
    records::RecordLookup::install(std::make_shared<records::BackendRecordLookup>(client, settings));
    eng.prefs().set_text("Player1", "Ann");
    eng.load_scene(SceneNames::SameDevice);
    eng.run_frame(16'667);
    auto* button = active(eng.scene(), "UserProfilePlayer1ButtonClick");
    ASSERT_NE(button, nullptr);
    button->get_component<engine::UiButton>()->click();
    auto* loading = eng.scene().find_any("Loading");
    // The click only starts the request: no frame has run since, so the loading sign must already
    // be up, and it goes away once the lookup has ended.
    ASSERT_TRUE(loading->active_in_hierarchy());
    EXPECT_TRUE(pump([&] { return !loading->active_in_hierarchy(); }));
    auto text = [&](const char* name) { return eng.scene().find_any(name)->get_component<engine::UiText>()->text; };
    // The stored leastmoves is 100, but with gameswon at 0 the panel shows the words instead of
    // that number.
    EXPECT_EQ(text("LeastMoves"), "First Game");
    EXPECT_EQ(text("gamesLost"), "2");
    EXPECT_EQ(text("TotalGames"), "2");
    EXPECT_EQ(text("internetErrortext"), "");
    EXPECT_TRUE(CanvasTexts::statsLoaded);
    // The installed lookup is global but built on the local client, so it is taken out before the
    // client goes out of scope.
    records::RecordLookup::install(nullptr);
    fs::remove_all(dir);
}

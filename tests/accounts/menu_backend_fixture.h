#pragma once
// The menu scene against a real backend on loopback (cheapest password hash),
// played as a player would: clicks by name, typing into fields, frames at the
// pace of real time while replies travel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/settings.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/register_all_scenes.h"
#include "server/backend/backend_server.h"
#include "tests/support/scene_driver.h"

class MenuBackend : public ::testing::Test, protected SceneDriver {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("padlark-menu-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(settings.load_file(std::string(PADLARK_SOURCE_DIR) + "/config/padlark.toml"), "");
        settings.set("backend.hashOpsLimit", "1");
        settings.set("backend.hashMemLimitKiB", "8");
        settings.set("backend.hashThreads", "1");
        settings.set("backend.ioThreads", "1");
        settings.set("backend.hasherProgram", "none");
        settings.set("backend.clientTimeoutSeconds", "10");
        start_backend();
    }
    void TearDown() override {
        backend::Client::set_global(nullptr);
        client.reset();
        eng.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }

    void start_backend() {
        auto embedded = backend::start_embedded_backend(settings, (dir / "backend").string());
        ASSERT_TRUE(embedded) << embedded.error;
        server = std::move(embedded.server);
        settings.set("backend.address", embedded.address);
    }
    std::filesystem::path outbox() const { return dir / "backend" / "outbox"; }

    // A new run of the game on the same profile: class-level fields start anew.
    void launch(std::string_view scene = SceneNames::PlayingMode) {
        backend::Client::set_global(nullptr);
        client.reset();
        eng.reset();
        engine::EngineOptions o;
        o.seed = 5;
        o.profile_dir = (dir / "profile").string();
        // A new engine is a new game: its class-level fields start afresh.
        eng = std::make_unique<engine::Engine>(o);
        eng->settings() = settings;
        scenes::register_all_scenes(*eng);
        if (on_engine_made) on_engine_made(*eng);
        client = std::make_unique<backend::Client>(eng->main_thread());
        EXPECT_TRUE(client->initialize(settings));
        client->set_session_file((dir / "profile" / "sessions.json").string());
        backend::Client::set_global(client.get());
        eng->load_scene(scene);
        eng->run_frame(step_ticks);
    }

    // Frames at the pace of real time until `done` or 10 s.
    bool pump(const std::function<bool()>& done, double limit_seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            eng->run_frame(step_ticks);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Waits for the busy indicator of a call to go again.
    bool settle() {
        pump([] { return false; }, 0.05);
        return pump([this] { return !shown("Loading"); });
    }

    void type(const std::string& field, const std::string& value) {
        auto* o = object(field);
        ASSERT_NE(o, nullptr) << field;
        o->get_component<engine::UiInputField>()->set_text(value);
    }
    std::string field(const std::string& name) {
        auto* o = object(name);
        return o ? o->get_component<engine::UiInputField>()->text : "<missing>";
    }
    engine::Color colour_of(const std::string& name) { return object(name)->get_component<engine::UiText>()->color; }
    std::string pref(const char* key) { return eng->prefs().get_text(key, "<absent>"); }

    // Sign-up through the panel, from wherever it was opened.
    void sign_up(const std::string& name, const std::string& password, const std::string& email) {
        type("SignupUsernameIF", name);
        type("SignupPasswordIF", password);
        type("emailIf", email);
        click("OnSignUpButtonClick");
        ASSERT_TRUE(settle());
    }
    void log_in(const std::string& name, const std::string& password) {
        type("usernameIF", name);
        type("passwordIF", password);
        click("OnLoginButtonClick");
        ASSERT_TRUE(settle());
    }
    // A new account made and signed in as player 1 from a fresh profile.
    void signed_in_as(const std::string& name) {
        launch();
        click("OnSignupButtonClick");
        sign_up(name, "pw-" + name, name + "@example.org");
        click("InstructionsCloseButtonClick");
        log_in(name, "pw-" + name);
        ASSERT_EQ(pref("Player1"), name);
    }

    // Runs on every new engine before its first scene (installs stand-ins).
    std::function<void(engine::Engine&)> on_engine_made;
    std::filesystem::path dir;
    engine::Settings settings;
    std::unique_ptr<backend::BackendServer> server;
    std::unique_ptr<backend::Client> client;
};

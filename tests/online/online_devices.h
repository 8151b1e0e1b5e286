#pragma once
// Copies of the game in one process, each with its own engine, profile,
// backend client and room client, meeting through a real backend and room
// service on loopback. The online match tests and the online benchmark share
// it, so it uses no test framework: a step that fails says why in a text.
//
// Two clocks meet here. Game time is the engine's: frames of any length, so a
// minute of play costs no wall time. The network is real: waiting for a reply
// means running frames while real time passes, up to a bound.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/game_constants.h"
#include "core/position.h"
#include "core/scene_position.h"
#include "online/frog_controller_mul.h"
#include "online/room_management.h"
#include "online/room_service.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/backend/client.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/settings.h"
#include "platform/engine/ui_widgets.h"
#include "platform/rooms/room_client.h"
#include "scenes/register_all_scenes.h"
#include "server/backend/backend_server.h"
#include "server/rooms/room_server.h"

namespace online_test {

constexpr engine::Ticks kStep = 20'000;  // one 20 ms physics step per frame

inline std::string temp_dir(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("padlark-online-" + tag + "-" + std::to_string(::getpid()) + "-" +
                      std::to_string(randombytes_random()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The settings of both services and every device: the cheapest password hash
// (this checks play, not hashing) and keys of this run, never the published ones.
inline engine::Settings service_settings(std::string* error) {
    engine::Settings s;
    if (auto e = s.load_file(std::string(PADLARK_SOURCE_DIR) + "/config/padlark.toml"); !e.empty() && error)
        *error = e;
    s.set("backend.hashOpsLimit", "1");
    s.set("backend.hashMemLimitKiB", "8");
    s.set("backend.hashThreads", "2");
    s.set("backend.ioThreads", "2");
    s.set("backend.signUpsPerAddress", "1000");
    s.set("server.sessionKey", "online-test-session-" + std::to_string(randombytes_random()));
    s.set("server.voucherKey", "online-test-voucher-" + std::to_string(randombytes_random()));
    return s;
}

// One device: the game's engine with its own profile and its own two clients.
struct Device {
    std::string name, profile;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<backend::Client> backend;
    std::unique_ptr<rooms::RoomClient> room;

    Device(std::string user, const engine::Settings& settings, const std::string& backend_address,
           const std::string& rooms_address, std::uint64_t seed)
        : name(std::move(user)), profile(temp_dir(name)) {
        engine::EngineOptions o;
        o.seed = seed;
        o.profile_dir = profile;
        eng = std::make_unique<engine::Engine>(o);
        eng->settings() = settings;
        scenes::register_all_scenes(*eng);
        backend = std::make_unique<backend::Client>(eng->main_thread());
        backend->initialize(settings);
        backend->set_address(backend_address);
        rooms::RoomClientConfig rc = rooms::RoomClientConfig::from_settings(settings);
        rc.address = rooms_address;
        room = std::make_unique<rooms::RoomClient>(eng->main_thread(), rc);
        online::RoomService service;
        service.client_source = [r = room.get()] { return r; };
        service.session_token = [b = backend.get()](const std::string& u) { return b->session_token(u); };
        service.api_key = settings.get_text("app.apiKey");
        service.secret_key = settings.get_text("app.secretKey");
        service.backend = backend.get();
        online::install_room_service(eng->context(), std::move(service));
        eng->prefs().set_text(PrefKeys::Player1, name);
    }
    ~Device() {
        // The scene still refers to the room client until it ends: uninstall first.
        online::install_room_service(eng->context(), {});
        room.reset();
        backend.reset();
        eng.reset();
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
    }

    void frame(engine::Ticks length = kStep) { eng->run_frame(length); }
    engine::Scene& scene() { return eng->scene(); }
    FrogController_mul& fc() { return *scene().find("Main Camera")->get_component<FrogController_mul>(); }
    RoomManagement& rm() { return *scene().find("Main Camera")->get_component<RoomManagement>(); }
    VictoryDecisionMaker_mul& victory() {
        return *scene().find("frogisland")->get_component<VictoryDecisionMaker_mul>();
    }
    template <class F>
    auto in(F f) {
        engine::ActiveEngine active(*eng);
        return f();
    }
    std::string local_colour() {
        return in([] { return std::string(VictoryDecisionMaker_mul::player1.get()); });
    }
    int move() {
        return in([] { return static_cast<int>(FrogController_mul::move.get()); });
    }
    bool my_turn() {
        return in([&] { return fc().isplayer1trun; });
    }
    bool shown(const std::string& object) {
        auto* o = scene().find_any(object);
        return o && o->active_in_hierarchy();
    }
    std::string text_of(const std::string& object) {
        auto* o = scene().find_any(object);
        return o ? o->get_component<engine::UiText>()->text : "<missing>";
    }
    // The rules value of this board; empty while a frog is on its way.
    std::optional<rules::Position> position() {
        return in([&] { return rules::position_of(fc()); });
    }
    bool at_rest() {
        return in([&] { return rules::position_of(fc()).has_value() && !fc().isFrogJumping; });
    }
    // A press that begins in one step, held two, then released.
    void tap(float x, float y) {
        const engine::Vec2 s = scene().main_camera()->world_to_screen({x, y}, eng->screen_size());
        eng->input().press_primary(s);
        frame();
        frame();
        eng->input().release_primary();
        frame();
        frame();
    }
    // The first half of a move: the tap that selects its frog.
    void select(const rules::Move& m) { tap(static_cast<float>(m.frog.x), static_cast<float>(m.frog.y)); }
    // The rest of a move whose frog is selected: the pads of a jump and Go, or
    // the cell of a slide.
    void finish(const rules::Move& m) {
        if (m.is_jump()) {
            for (const rules::Cell& c : m.hops) tap(static_cast<float>(c.x), static_cast<float>(c.y));
            in([&] { fc().player1jump->click(); });
        } else {
            const rules::Cell to = m.destination();
            tap(static_cast<float>(to.x), static_cast<float>(to.y));
        }
    }
    // Plays `m` by taps (and Go for a jump), as the player would.
    void play(const rules::Move& m) {
        in([&] {
            select(m);
            finish(m);
        });
    }
};

// The services and the devices that meet through them.
class Match {
public:
    Match() = default;
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;
    ~Match() { stop(); }

    // Starts both services on free loopback ports; `configure_rooms` may change
    // the room service's settings first. Returns what went wrong, or "".
    std::string start(const std::function<void(rooms::RoomServerConfig&)>& configure_rooms = {}) {
        std::string error;
        settings_ = service_settings(&error);
        if (!error.empty()) return error;
        data_ = temp_dir("services");
        auto embedded = backend::start_embedded_backend(settings_, data_);
        if (!embedded) return "backend: " + embedded.error;
        backend_server_ = std::move(embedded.server);
        backend_address_ = embedded.address;
        auto rc = rooms::RoomServerConfig::from_settings(settings_);
        rc.address = "127.0.0.1";
        rc.port = 0;
        if (configure_rooms) configure_rooms(rc);
        rooms_ = std::make_unique<rooms::RoomServer>(rc);
        rooms_address_ = "127.0.0.1:" + std::to_string(rooms_->start());
        return "";
    }
    void stop() {
        devices_.clear();
        rooms_.reset();
        backend_server_.reset();
        if (!data_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(data_, ec);
            data_.clear();
        }
    }

    // A new device whose player has an account, is signed in and has a record.
    Device& add_device(const std::string& name, std::uint64_t seed, std::string* error) {
        devices_.push_back(std::make_unique<Device>(name, settings_, backend_address_, rooms_address_, seed));
        Device& d = *devices_.back();
        const std::string e = sign_up_and_in(d);
        if (error) *error = e;
        return d;
    }

    // Frames on every device until `done`, letting real time pass for the network.
    bool pump(const std::function<bool()>& done, double real_seconds = 10) {
        using namespace std::chrono_literals;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& d : devices_) d->frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // Frames on every device, as fast as they run, until `done`, within a bound
    // of real time (the benchmark's waits: no sleep adds to what it measures).
    bool spin(const std::function<bool()>& done, double real_seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            for (auto& d : devices_) d->frame();
        }
        return true;
    }
    // `frames` frames on every device (game time), with the network's replies.
    void play_frames(int frames) {
        using namespace std::chrono_literals;
        for (int i = 0; i < frames; ++i) {
            for (auto& d : devices_) d->frame();
            if (i % 10 == 0) std::this_thread::sleep_for(1ms);
        }
    }
    // `seconds` of game time on every device in step, in frames of `frame`
    // ticks (several physics steps each): long waits of the game cost little
    // wall time. Replies that arrive meanwhile are handled frame by frame.
    void advance(double seconds, engine::Ticks frame = 100'000) {
        for (engine::Ticks t = 0; t < engine::seconds_to_ticks(seconds); t += frame)
            for (auto& d : devices_) d->frame(frame);
    }

    // Both devices go online by the random route and wait until the game is on
    // and the toss panel has closed on both; `each_frame` (if any) looks on
    // after every round of frames.
    std::string meet(Device& a, Device& b, const std::function<void()>& each_frame = {}) {
        for (Device* d : {&a, &b}) {
            d->eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
            d->eng->load_scene(SceneNames::Online);
        }
        auto looking = [&](bool done) {
            if (each_frame) each_frame();
            return done;
        };
        if (!pump([&] { return looking(a.rm().game_started() && b.rm().game_started()); }, 20))
            return "the two devices never met";
        if (!pump([&] { return looking(!a.shown("TossPanel") && !b.shown("TossPanel")); }, 20))
            return "the toss panel stayed";
        return "";
    }

    // Whether every frog of each colour stands at the same place on both boards, slot by slot.
    static bool same_boards(Device& a, Device& b) {
        for (bool orange : {true, false}) {
            const auto& fa = a.fc().frogs_of(orange);
            const auto& fb = b.fc().frogs_of(orange);
            if (fa.size() != 24 || fb.size() != 24) return false;
            for (std::size_t i = 0; i < fa.size(); ++i)
                if (!(fa[i]->position() == fb[i]->position())) return false;
        }
        return true;
    }
    // The device whose player holds the colour to move on `a`'s counter.
    static Device& mover(Device& a, Device& b) {
        const bool orange_to_move = a.move() % 2 != 0;
        const bool a_orange = a.local_colour() == "orange";
        return orange_to_move == a_orange ? a : b;
    }

    const engine::Settings& settings() const { return settings_; }
    backend::BackendServer* backend_server() { return backend_server_.get(); }
    std::vector<std::unique_ptr<Device>>& devices() { return devices_; }

private:
    // Runs one backend request to its reply; returns what went wrong, or "".
    template <class Request>
    std::string request(Device& d, const std::string& what, Request&& send) {
        bool done = false, ok = false;
        send(backend::make_callback([&](const backend::Response&) { done = ok = true; },
                                    [&](const backend::BackendError&) { done = true; }));
        if (!pump([&] { return done; })) return what + " of " + d.name + " had no reply";
        return ok ? "" : what + " of " + d.name + " failed";
    }
    std::string sign_up_and_in(Device& d) {
        const std::string password = "frogs-" + d.name;
        if (auto e = request(d, "sign-up", [&](auto cb) {
                backend::UserService(*d.backend).createUser(d.name, password, d.name + "@example.com", cb);
            });
            !e.empty())
            return e;
        if (auto e = request(d, "sign-in", [&](auto cb) {
                backend::UserService(*d.backend).authenticateUser(d.name, password, cb);
            });
            !e.empty())
            return e;
        // The player's record, as sign-up in the menu makes it.
        return request(d, "record", [&](auto cb) {
            backend::StorageService(*d.backend)
                .insertDocument("player", d.name,
                                R"({"name":")" + d.name + R"(","gameswon":0,"gameslost":0,"gamescompleted":0})", cb);
        });
    }

    engine::Settings settings_;
    std::string data_, backend_address_, rooms_address_;
    std::unique_ptr<backend::BackendServer> backend_server_;
    std::unique_ptr<rooms::RoomServer> rooms_;
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace online_test

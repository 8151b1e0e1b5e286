// Two devices in one process, each its own engine, profile, backend client and
// room client, meeting through a real backend and room service on loopback.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/board.h"
#include "core/game_constants.h"
#include "core/position.h"
#include "core/scene_position.h"
#include "online/frog_controller_mul.h"
#include "online/game_messages.h"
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

namespace {

using namespace std::chrono_literals;
constexpr engine::Ticks kStep = 20'000;  // one 20 ms physics step per frame

std::string temp_dir(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("padlark-online-" + tag + "-" + std::to_string(::getpid()) + "-" +
                      std::to_string(randombytes_random()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

engine::Settings service_settings() {
    engine::Settings s;
    EXPECT_EQ(s.load_file(std::string(PADLARK_SOURCE_DIR) + "/config/padlark.toml"), "");
    s.set("backend.hashOpsLimit", "1");
    s.set("backend.hashMemLimitKiB", "8");
    s.set("backend.hashThreads", "2");
    s.set("backend.ioThreads", "2");
    s.set("backend.signUpsPerAddress", "1000");
    // Keys of this test run, shared by both services, never the published ones.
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

    void frame() { eng->run_frame(kStep); }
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
    bool shown(const std::string& object) {
        auto* o = scene().find_any(object);
        return o && o->active_in_hierarchy();
    }
    std::string text_of(const std::string& object) {
        auto* o = scene().find_any(object);
        return o ? o->get_component<engine::UiText>()->text : "<missing>";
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
};

class OnlineMatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("PADLARK_TEST_DEBUG")) spdlog::set_level(spdlog::level::debug);
        settings_ = service_settings();
        data_ = temp_dir("services");
        auto embedded = backend::start_embedded_backend(settings_, data_);
        ASSERT_TRUE(embedded) << embedded.error;
        backend_server_ = std::move(embedded.server);
        backend_address_ = embedded.address;
        auto rc = rooms::RoomServerConfig::from_settings(settings_);
        rc.address = "127.0.0.1";
        rc.port = 0;
        rooms_ = std::make_unique<rooms::RoomServer>(rc);
        rooms_address_ = "127.0.0.1:" + std::to_string(rooms_->start());
    }
    void TearDown() override {
        devices_.clear();
        rooms_.reset();
        backend_server_.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_, ec);
    }

    Device& device(const std::string& name, std::uint64_t seed) {
        devices_.push_back(std::make_unique<Device>(name, settings_, backend_address_, rooms_address_, seed));
        Device& d = *devices_.back();
        sign_up_and_in(d);
        return d;
    }

    // Frames on every device until `done`, letting real time pass for the network.
    bool pump(const std::function<bool()>& done, double real_seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& d : devices_) d->frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    // `frames` frames on every device (game time), with the network's replies.
    void play_frames(int frames) {
        for (int i = 0; i < frames; ++i) {
            for (auto& d : devices_) d->frame();
            if (i % 10 == 0) std::this_thread::sleep_for(1ms);
        }
    }

    void sign_up_and_in(Device& d) {
        bool done = false, ok = false;
        backend::UserService(*d.backend)
            .createUser(d.name, "frogs-" + d.name, d.name + "@example.com",
                        backend::make_callback([&](const backend::Response&) { done = ok = true; },
                                               [&](const backend::BackendError&) { done = true; }));
        ASSERT_TRUE(pump([&] { return done; }));
        ASSERT_TRUE(ok) << "sign-up of " << d.name;
        done = ok = false;
        backend::UserService(*d.backend)
            .authenticateUser(d.name, "frogs-" + d.name,
                              backend::make_callback([&](const backend::Response&) { done = ok = true; },
                                                     [&](const backend::BackendError&) { done = true; }));
        ASSERT_TRUE(pump([&] { return done; }));
        ASSERT_TRUE(ok) << "sign-in of " << d.name;
        // The player's record, as sign-up in the menu makes it.
        done = ok = false;
        backend::StorageService(*d.backend)
            .insertDocument("player", d.name,
                            R"({"name":")" + d.name + R"(","gameswon":0,"gameslost":0,"gamescompleted":0})",
                            backend::make_callback([&](const backend::Response&) { done = ok = true; },
                                                   [&](const backend::BackendError&) { done = true; }));
        ASSERT_TRUE(pump([&] { return done; }));
        ASSERT_TRUE(ok);
    }

    // Both devices go online by the random route and wait until the game is on
    // and the toss panel has closed on both.
    void meet(Device& a, Device& b) {
        for (Device* d : {&a, &b}) {
            d->eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
            d->eng->load_scene(SceneNames::Online);
        }
        ASSERT_TRUE(pump([&] { return a.rm().game_started() && b.rm().game_started(); }, 20))
            << "the two devices never met";
        ASSERT_TRUE(pump([&] { return !a.shown("TossPanel") && !b.shown("TossPanel"); }, 20));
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

    // The device of the colour to move plays `m` by taps (and Go for a jump).
    void play(Device& d, const rules::Move& m) {
        d.tap(static_cast<float>(m.frog.x), static_cast<float>(m.frog.y));
        if (m.is_jump()) {
            for (const rules::Cell& c : m.hops) d.tap(static_cast<float>(c.x), static_cast<float>(c.y));
            d.in([&] { d.fc().player1jump->click(); });
        } else {
            const rules::Cell to = m.destination();
            d.tap(static_cast<float>(to.x), static_cast<float>(to.y));
        }
    }
    static bool at_rest(Device& d) {
        return d.in([&] { return rules::position_of(d.fc()).has_value() && !d.fc().isFrogJumping; });
    }

    engine::Settings settings_;
    std::string data_, backend_address_, rooms_address_;
    std::unique_ptr<backend::BackendServer> backend_server_;
    std::unique_ptr<rooms::RoomServer> rooms_;
    std::vector<std::unique_ptr<Device>> devices_;
};

TEST_F(OnlineMatch, TwoDevicesMeetAgreeOnTheCoinAndKeepOneBoardMoveByMove) {
    Device& a = device("ann", 11);
    Device& b = device("bob", 12);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));

    // One coin value, stored on both; the colours are opposite, and so are the coin faces.
    const int coin_a = a.eng->prefs().get_int(PrefKeys::cointossval, 0);
    EXPECT_TRUE(coin_a == 1 || coin_a == 2);
    EXPECT_EQ(coin_a, b.eng->prefs().get_int(PrefKeys::cointossval, 0));
    EXPECT_EQ(a.eng->prefs().get_text(PrefKeys::OwnerofRoom, ""), b.eng->prefs().get_text(PrefKeys::OwnerofRoom, ""));
    ASSERT_FALSE(a.local_colour().empty());
    EXPECT_NE(a.local_colour(), b.local_colour());
    EXPECT_EQ(a.eng->prefs().get_text(PrefKeys::Player2, ""), "bob");
    EXPECT_EQ(b.eng->prefs().get_text(PrefKeys::Player2, ""), "ann");
    EXPECT_NE(a.text_of("Tosswinnertext"), "");
    EXPECT_EQ(a.text_of("Tosswinnertext"), b.text_of("Tosswinnertext"));
    ASSERT_TRUE(same_boards(a, b));

    // Twelve moves, jumps when there are any, each played on the device of the
    // colour to move and replayed on the other.
    int jumps = 0;
    for (int n = 0; n < 12; ++n) {
        Device& mover = a.move() % 2 != 0 ? (a.local_colour() == "orange" ? a : b)
                                          : (a.local_colour() == "green" ? a : b);
        Device& other = &mover == &a ? b : a;
        const auto position = mover.in([&] { return rules::position_of(mover.fc()); });
        ASSERT_TRUE(position);
        const auto moves = rules::legal_moves(*position);
        ASSERT_FALSE(moves.empty());
        const auto jump = std::find_if(moves.begin(), moves.end(), [](const rules::Move& m) { return m.is_jump(); });
        const rules::Move m = jump != moves.end() ? *jump : moves[static_cast<std::size_t>(n * 7) % moves.size()];
        jumps += m.is_jump() ? 1 : 0;
        const int before = mover.move();
        mover.in([&] { play(mover, m); });
        ASSERT_TRUE(pump([&] { return other.move() == before + 1 && at_rest(a) && at_rest(b); }, 20))
            << "move " << n << " was not replayed";
        play_frames(20);
        ASSERT_TRUE(same_boards(a, b)) << "boards apart after move " << n;
        EXPECT_EQ(a.in([&] { return rules::position_of(a.fc()); }), b.in([&] { return rules::position_of(b.fc()); }));
    }
    EXPECT_GE(jumps, 1) << "no jump sequence was replayed";
}

TEST_F(OnlineMatch, AThirdPlayerIsNotSeatedInAFullRoom) {
    Device& a = device("cy", 21);
    Device& b = device("di", 22);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    Device& c = device("ed", 23);
    c.eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
    c.eng->load_scene(SceneNames::Online);
    // The full room no longer matches: the third player waits in another room
    // (his own, or one the others made while looking for each other).
    ASSERT_TRUE(pump([&] { return !c.eng->prefs().get_text(PrefKeys::OwnerofRoom, "").empty(); }));
    EXPECT_NE(c.eng->prefs().get_text(PrefKeys::OwnerofRoom, ""), a.eng->prefs().get_text(PrefKeys::OwnerofRoom, ""));
    play_frames(300);
    EXPECT_FALSE(c.rm().game_started());
    EXPECT_FALSE(c.eng->prefs().has_key(PrefKeys::Player2));
    EXPECT_TRUE(c.shown("WaitingPanel"));
    EXPECT_EQ(a.eng->prefs().get_text(PrefKeys::Player2, ""), "di");
}

TEST_F(OnlineMatch, AMessageThatDoesNotFitTheBoardIsRefusedAndThePositionsRepairIt) {
    Device& a = device("fay", 31);
    Device& b = device("gus", 32);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    Device& orange = a.local_colour() == "orange" ? a : b;
    Device& green = &orange == &a ? b : a;
    // Green's device claims a slide of an orange frog on orange's turn: the
    // orange device does not replay it, and asks for green's positions, which
    // change nothing because the boards agree.
    green.in([&] {
        green.room->send_chat(online::frog_selected_message({21, 18, 0}, "orange"));
        green.room->send_chat(online::slide_started_message({21, 18, 0}, "moveright", 2));
    });
    play_frames(100);
    EXPECT_EQ(orange.move(), 1);
    EXPECT_TRUE(same_boards(a, b));
    // A frog moved on one board only (a lost message) is put back by the broadcast.
    green.in([&] { green.fc().frogs_of(false)[0]->set_position({23, 16, 0}); });
    ASSERT_FALSE(same_boards(a, b));
    green.in([&] { green.room->send_chat(online::positions_request_message()); });
    // The request reaches the orange device, whose broadcast repairs green's board.
    ASSERT_TRUE(pump([&] { return same_boards(a, b); }, 10));
    // The boards agree as soon as the moved frog's message is in; the rest of
    // the broadcast may still be on its way. Once all 48 are, the slot is 0 again.
    EXPECT_TRUE(pump([&] { return green.in([&] { return green.fc().Frog_index; }) == 0; }, 10));
    EXPECT_EQ(green.in([&] { return green.fc().Frog_index; }), 0);
}

TEST_F(OnlineMatch, AnOpponentWhoLeavesLosesAndTheLossIsWrittenWithTheRoomsVoucher) {
    Device& a = device("hal", 41);
    Device& b = device("ida", 42);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    b.in([&] { b.fc().onQuit(); });
    ASSERT_TRUE(pump([&] { return a.shown("VictoryPanel"); }, 20));
    EXPECT_EQ(a.text_of("vic_text"), "hal Won");
    // The loss in ida's record, written by hal's device with the voucher.
    std::optional<nlohmann::json> record;
    ASSERT_TRUE(pump(
        [&] {
            bool done = false;
            backend::StorageService(*a.backend)
                .findDocuments("player", "ida", "name", "ida",
                               backend::make_callback([&](const backend::Response& r) {
                                   if (!r.documents.empty()) record = nlohmann::json::parse(r.documents[0].json);
                                   done = true;
                               }, [&](const backend::BackendError&) { done = true; }));
            pump([&] { return done; });
            return record && record->value("gameslost", 0) == 1;
        },
        10));
    EXPECT_EQ(record->value("gamescompleted", 0), 1);
}

}  // namespace

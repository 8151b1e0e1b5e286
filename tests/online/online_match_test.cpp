// Two devices in one process, each its own engine, profile, backend client and
// room client, meeting through a real backend and room service on loopback.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "core/board.h"
#include "online/game_messages.h"
#include "platform/engine/animator.h"
#include "tests/online/online_devices.h"

namespace {

using online_test::Device;

class OnlineMatch : public ::testing::Test, protected online_test::Match {
protected:
    void SetUp() override {
        if (std::getenv("PADLARK_TEST_DEBUG")) spdlog::set_level(spdlog::level::debug);
        ASSERT_EQ(start([this](rooms::RoomServerConfig& c) { configure_rooms(c); }), "");
    }
    void TearDown() override { stop(); }
    // A fixture may change the room service's settings before it starts.
    virtual void configure_rooms(rooms::RoomServerConfig&) {}

    Device& device(const std::string& name, std::uint64_t seed) {
        std::string error;
        Device& d = add_device(name, seed, &error);
        EXPECT_EQ(error, "");
        return d;
    }
    void meet(Device& a, Device& b) { ASSERT_EQ(Match::meet(a, b), ""); }
    void play(Device& d, const rules::Move& m) { d.play(m); }
    static bool at_rest(Device& d) { return d.at_rest(); }
    // The frogs whose selection ring is lit on `d`'s board.
    static int ringed_frogs(Device& d) {
        return d.in([&] {
            int n = 0;
            for (bool orange : {true, false})
                for (engine::GameObject* f : d.fc().frogs_of(orange))
                    if (auto* a = f->get_component<engine::Animator>();
                        a && a->get_integer(board::select_param) == board::select_selected)
                        ++n;
            return n;
        });
    }

    // `user`'s record as `reader` reads it now.
    std::optional<nlohmann::json> read_record(Device& reader, const std::string& user) {
        std::optional<nlohmann::json> record;
        bool done = false;
        backend::StorageService(*reader.backend)
            .findDocuments("player", user, "name", user,
                           backend::make_callback(
                               [&](const backend::Response& r) {
                                   if (!r.documents.empty()) record = nlohmann::json::parse(r.documents[0].json);
                                   done = true;
                               },
                               [&](const backend::BackendError&) { done = true; }));
        pump([&] { return done; });
        return record;
    }
    // `user`'s record as `reader` finds it once it shows a loss (none within 10 s).
    std::optional<nlohmann::json> record_with_a_loss(Device& reader, const std::string& user) {
        std::optional<nlohmann::json> record;
        pump([&] { return (record = read_record(reader, user)) && record->value("gameslost", 0) >= 1; }, 10);
        if (record && record->value("gameslost", 0) < 1) record.reset();
        return record;
    }
};

TEST_F(OnlineMatch, TwoDevicesMeetAgreeOnTheCoinAndKeepOneBoardMoveByMove) {
    Device& a = device("ann", 11);
    Device& b = device("bob", 12);
    // The toss tells its result on both devices and closes by itself: it never
    // shows the same-device game's Go button, which would do nothing here.
    bool result_told = false, go_shown = false;
    ASSERT_EQ(Match::meet(a, b, [&] {
        for (Device* d : {&a, &b}) {
            result_told = result_told || d->shown("Tosswinnertext");
            go_shown = go_shown || d->shown("OnGoButtonClick");
        }
    }), "");
    EXPECT_TRUE(result_told);
    EXPECT_FALSE(go_shown);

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
        play(mover, m);
        ASSERT_TRUE(pump([&] { return other.move() == before + 1 && at_rest(a) && at_rest(b); }, 20))
            << "move " << n << " was not replayed";
        play_frames(20);
        ASSERT_TRUE(same_boards(a, b)) << "boards apart after move " << n;
        // A finished move leaves no frog ringed, on the mover's board and where it was replayed.
        const char* kind = m.is_jump() ? "jump" : "slide";
        EXPECT_EQ(ringed_frogs(mover), 0) << "the mover's board after the " << kind << " of move " << n;
        EXPECT_EQ(ringed_frogs(other), 0) << "the replaying board after the " << kind << " of move " << n;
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
    // What each device sends, seen on its way out (on the client's thread, for
    // as long as the client lives: the counts are shared with it).
    auto counter = [](std::shared_ptr<std::atomic<int>> count, auto asks) {
        return [count, asks](const std::string& text) {
            if (const auto chat = online::read_chat(text, true))
                if (std::any_of(chat->actions.begin(), chat->actions.end(), [&](const auto& a) { return std::visit(asks, a); }))
                    ++*count;
            return false;
        };
    };
    auto requests = std::make_shared<std::atomic<int>>(0);
    auto green_placed = std::make_shared<std::atomic<int>>(0);
    orange.room->set_chat_loss_for_test(counter(requests, [](const auto& a) {
        return std::is_same_v<std::decay_t<decltype(a)>, online::OpponentAsksForPositions>;
    }));
    green.room->set_chat_loss_for_test(counter(green_placed, [](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        return std::is_same_v<A, online::OrangeFrogPlaced> || std::is_same_v<A, online::GreenFrogPlaced>;
    }));
    // Green's device claims a slide of an orange frog on orange's turn: the
    // orange device does not replay it, and asks for green's positions (once
    // for the selection, once for the slide), which change nothing because the
    // boards agree. Green's answers must all be out before its board changes
    // below, or they would carry the change to orange's board.
    green.in([&] {
        green.room->send_chat(online::frog_selected_message({21, 18, 0}, "orange"));
        green.room->send_chat(online::slide_started_message({21, 18, 0}, "moveright", 2));
    });
    ASSERT_TRUE(pump([&] { return *requests == 2 && *green_placed == 2 * 48; }, 20))
        << *requests << " requests for positions, " << *green_placed << " positions sent in answer";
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
    const auto record = record_with_a_loss(a, "ida");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("gameslost", 0), 1);
    EXPECT_EQ(record->value("gamescompleted", 0), 1);
}

// What one device's room client sends, seen on the way out, where a chat can
// be lost as on a broken network. Shared with the client's I/O thread, so it
// lives as long as the client looks at it.
struct ChatTap {
    std::atomic<int> orange_positions{0};  // 24 in every position broadcast
    std::string lose_key;                  // chats with this key are lost...
    std::atomic<int> lose_left{0};         // ...this many times
    int broadcasts() const { return orange_positions / 24; }
};

std::shared_ptr<ChatTap> tap_chats(Device& d, std::string lose_key = "", int lose = 0) {
    auto tap = std::make_shared<ChatTap>();
    tap->lose_key = std::move(lose_key);
    tap->lose_left = lose;
    d.room->set_chat_loss_for_test([tap](const std::string& text) {
        if (text.find("\"osyncfrogx\"") != std::string::npos) ++tap->orange_positions;
        if (tap->lose_key.empty() || text.find(tap->lose_key) == std::string::npos) return false;
        return tap->lose_left-- > 0;
    });
    return tap;
}

// Whether some frog of the board shows as selected.
bool any_frog_selected(Device& d) {
    return d.in([&] {
        for (bool orange : {true, false})
            for (auto* f : d.fc().frogs_of(orange))
                if (auto* a = f->get_component<engine::Animator>(); a && a->get_integer(board::select_param) == 1)
                    return true;
        return false;
    });
}

TEST_F(OnlineMatch, ATurnThatRunsOutPassesOnBothDevicesAndTheNextPlayerPlaysOn) {
    Device& a = device("jo", 51);
    Device& b = device("kim", 52);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    Device& orange = mover(a, b);
    Device& green = &orange == &a ? b : a;
    play(orange, rules::legal_moves(*orange.position()).front());
    ASSERT_TRUE(pump([&] { return green.move() == 2 && at_rest(a) && at_rest(b); }));
    // Green picks a frog, then lets the clock run out with it selected.
    const auto replies = rules::legal_moves(*green.position());
    ASSERT_FALSE(replies.empty());
    green.in([&] { green.select(replies.front()); });
    ASSERT_TRUE(pump([&] { return any_frog_selected(orange); })) << "the selection never showed on the other board";

    // Each device runs its own clock: 60 s, the 2 s of grace, the 2 s pop-up.
    advance(66);
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->name);
        EXPECT_EQ(d->move(), 3);
        EXPECT_EQ(d->text_of("TurnSwitchText"), "Time's up. " + orange.name + " is now the current player");
        EXPECT_FALSE(d->shown("TurnSwitchPopup"));
        // The expired selection went with the turn, on both boards.
        EXPECT_FALSE(any_frog_selected(*d));
    }
    EXPECT_TRUE(orange.my_turn());
    EXPECT_FALSE(green.my_turn());
    ASSERT_TRUE(same_boards(a, b));
    EXPECT_EQ(a.position(), b.position());

    // Orange plays on, and green's board follows.
    const auto next = rules::legal_moves(*orange.position());
    ASSERT_FALSE(next.empty());
    play(orange, next.front());
    ASSERT_TRUE(pump([&] { return green.move() == 4 && at_rest(a) && at_rest(b); }, 20))
        << "orange's move was not replayed";
    EXPECT_TRUE(same_boards(a, b));
    EXPECT_EQ(a.position(), b.position());
    EXPECT_TRUE(green.my_turn());
}

// A slide's message that reaches the service or is lost on its way: the
// device that moved repairs the other board by a position broadcast 120 s
// after its frog landed, unless a message came back in time to cancel it.
struct LostSlideCase {
    const char* name;
    const char* lost_key;  // the slide's message is lost when set
    int broadcasts;        // position broadcasts the mover sends within 125 s
};

void PrintTo(const LostSlideCase& c, std::ostream* os) { *os << c.name; }

class FallbackResync : public OnlineMatch, public ::testing::WithParamInterface<LostSlideCase> {};

TEST_P(FallbackResync, TheMoverBroadcastsItsPositionsOnlyWhenItsSlideWasNotRelayed) {
    const LostSlideCase& c = GetParam();
    Device& a = device("lu", 61);
    Device& b = device("mo", 62);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    Device& orange = mover(a, b);
    Device& green = &orange == &a ? b : a;
    const auto orange_sent = tap_chats(orange, c.lost_key, 1);
    const auto green_sent = tap_chats(green);

    const auto opening = rules::legal_moves(*orange.position());
    ASSERT_FALSE(opening.empty());
    play(orange, opening.front());
    ASSERT_TRUE(pump([&] { return orange.move() == 2 && at_rest(orange); }));
    if (c.broadcasts == 0) {
        ASSERT_TRUE(pump([&] { return green.move() == 2 && at_rest(green); })) << "the slide was not replayed";
        // A second synchronisation running beside the slide's own: one
        // cancellation stops every one of them.
        orange.in([&] { orange.fc().SynchronizeData(); });
    } else {
        play_frames(50);
        ASSERT_FALSE(same_boards(a, b)) << "the lost slide reached the other board";
    }

    // The echo of the slide's message cancels the synchronisation 5 s after it
    // came back, unless that message never did.
    auto syncing = [&] { return orange.in([&] { return orange.fc().is_routine_running("SyncData"); }); };
    EXPECT_TRUE(syncing());
    advance(2);
    EXPECT_TRUE(syncing());
    advance(4);
    EXPECT_EQ(syncing(), c.broadcasts > 0);

    // Just short of two minutes after the landing nothing has been sent.
    advance(112);
    EXPECT_EQ(orange_sent->broadcasts(), 0);
    EXPECT_EQ(green_sent->broadcasts(), 0);
    EXPECT_EQ(same_boards(a, b), c.broadcasts == 0);

    advance(3);
    ASSERT_TRUE(pump([&] { return same_boards(a, b) && a.move() == b.move() && orange_sent->broadcasts() >= c.broadcasts; }))
        << "the boards stayed apart";
    EXPECT_EQ(a.position(), b.position());
    advance(4);
    // The boards agree once the moved frog's message is in; the rest of a
    // broadcast may still be on its way. Once all 48 are, the slot is 0 again.
    EXPECT_TRUE(pump([&] { return green.in([&] { return green.fc().Frog_index; }) == 0; }));
    EXPECT_EQ(orange_sent->broadcasts(), c.broadcasts);
    EXPECT_EQ(green_sent->broadcasts(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnlineMatch, FallbackResync,
                         ::testing::Values(LostSlideCase{"SlideRelayed", "", 0},
                                           LostSlideCase{"SlideLost", "\"selectedobjectmove\"", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnlineMatch, AConnectionDownForLessThanAMinuteComesBackAndTheGameGoesOn) {
    Device& a = device("ned", 71);
    Device& b = device("ola", 72);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    {
        Device& first = mover(a, b);
        play(first, rules::legal_moves(*first.position()).front());
        ASSERT_TRUE(pump([&] { return a.move() == 2 && b.move() == 2 && at_rest(a) && at_rest(b); }));
    }
    Device& dropped = mover(a, b);
    Device& stayer = &dropped == &a ? b : a;
    dropped.room->set_network_down_for_test(true);
    ASSERT_TRUE(pump([&] {
        return dropped.shown("ConnectionWarningPanel") && stayer.shown("ConnectionWarningPanel");
    })) << "the drop was not seen on both devices";
    EXPECT_EQ(dropped.text_of("WarningText"), " You are Disconnected");
    EXPECT_EQ(stayer.text_of("WarningText"), dropped.name + " lost the connection");
    for (Device* d : {&dropped, &stayer}) EXPECT_FALSE(d->shown("warningButton")) << d->name;
    // Meanwhile the dropped board drifts, as a message lost with the link would leave it.
    dropped.in([&] { dropped.fc().frogs_of(true)[0]->set_position({40, 40, 40}); });

    // Half a minute away, then the network is back.
    advance(30);
    EXPECT_TRUE(dropped.shown("ConnectionWarningPanel"));
    dropped.room->set_network_down_for_test(false);
    ASSERT_TRUE(pump([&] {
        return !dropped.shown("ConnectionWarningPanel") && !stayer.shown("ConnectionWarningPanel") &&
               same_boards(a, b);
    })) << "no recovery, or no position broadcast after it";
    EXPECT_EQ(dropped.text_of("WarningText"), " You are Connected");
    EXPECT_EQ(stayer.text_of("WarningText"), dropped.name + " Connect the room");
    for (Device* d : {&dropped, &stayer})
        EXPECT_TRUE(d->scene().find_any("warningButton")->active_self()) << d->name;

    // Past the minute since the drop: the wait for the connection was called off.
    advance(40);
    for (Device* d : {&a, &b}) EXPECT_FALSE(d->shown("VictoryPanel")) << d->name;

    // The player to move plays, and the other board follows.
    Device& m = mover(a, b);
    Device& other = &m == &a ? b : a;
    const int before = other.move();
    play(m, rules::legal_moves(*m.position()).front());
    ASSERT_TRUE(pump([&] { return other.move() == before + 1 && at_rest(a) && at_rest(b); }, 20));
    EXPECT_TRUE(same_boards(a, b));
    EXPECT_EQ(a.position(), b.position());
}

TEST_F(OnlineMatch, AMoveMadeWhileTheLinkIsDownReachesTheOtherBoardAfterTheRecovery) {
    Device& a = device("rae", 91);
    Device& b = device("sol", 92);
    ASSERT_NO_FATAL_FAILURE(meet(a, b));
    Device& dropped = mover(a, b);
    Device& stayer = &dropped == &a ? b : a;
    dropped.room->set_network_down_for_test(true);
    ASSERT_TRUE(pump([&] {
        return dropped.shown("ConnectionWarningPanel") && stayer.shown("ConnectionWarningPanel");
    }));
    // The player to move plays while the link is down: the messages wait in the client.
    play(dropped, rules::legal_moves(*dropped.position()).front());
    ASSERT_TRUE(pump([&] { return dropped.move() == 2 && at_rest(dropped); }));
    advance(5);
    EXPECT_EQ(stayer.move(), 1);
    // Back: the stayer's broadcast (its board from before the move) and the move
    // itself cross; both boards must end with the move played, once.
    dropped.room->set_network_down_for_test(false);
    ASSERT_TRUE(pump([&] {
        return !dropped.shown("ConnectionWarningPanel") && !stayer.shown("ConnectionWarningPanel") &&
               stayer.move() == 2 && at_rest(a) && at_rest(b);
    })) << "no recovery, or the move never reached the other board";
    play_frames(100);
    EXPECT_TRUE(same_boards(a, b));
    EXPECT_EQ(dropped.move(), 2);
    EXPECT_EQ(stayer.move(), 2);
    EXPECT_EQ(a.position(), b.position());
    EXPECT_TRUE(stayer.my_turn());
}

TEST_F(OnlineMatch, APlayerWhoGaveUpWaitingIsNotJoinedNorChargedALoss) {
    Device& a = device("tam", 95);
    a.eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
    a.eng->load_scene(SceneNames::Online);
    ASSERT_TRUE(pump([&] { return !a.eng->prefs().get_text(PrefKeys::OwnerofRoom, "").empty(); }))
        << "no room for the first player";
    advance(61);
    EXPECT_TRUE(a.shown("TimeOutPanel"));
    EXPECT_EQ(a.text_of("Timeouttext"), "No Opponent Found");
    EXPECT_FALSE(a.shown("Loading"));

    // A second player looks for a game afterwards, then the first goes back to the menu.
    Device& b = device("uma", 96);
    b.eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
    b.eng->load_scene(SceneNames::Online);
    pump([&] { return b.rm().game_started(); }, 1.5);
    EXPECT_FALSE(a.rm().game_started());
    EXPECT_FALSE(b.rm().game_started()) << "a game began against a player who had given up";
    EXPECT_TRUE(b.shown("WaitingPanel"));
    a.in([&] { a.rm().OnTimeoutPanelButtonClick(); });
    play_frames(300);
    EXPECT_FALSE(b.shown("VictoryPanel"));
    const auto record = read_record(b, "tam");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("gameslost", 0), 0) << "the player who gave up was charged a loss";
}

TEST_F(OnlineMatch, AnOpponentWhoLeavesBeforeTheGameStartsEndsTheWaitWithoutAGame) {
    Device& a = device("val", 97);
    Device& b = device("wes", 98);
    for (Device* d : {&a, &b}) {
        d->eng->prefs().set_text(PrefKeys::buttonclick, Routes::Random);
        d->eng->load_scene(SceneNames::Online);
    }
    // Both seated, the ready routine's 3 s not over yet: the second player leaves.
    ASSERT_TRUE(pump([&] {
        return a.eng->prefs().get_text(PrefKeys::Player2, "") == "wes" &&
               b.eng->prefs().get_text(PrefKeys::Player2, "") == "val";
    }));
    ASSERT_FALSE(a.rm().game_started());
    b.in([&] { b.rm().OnTimeoutPanelButtonClick(); });
    ASSERT_TRUE(pump([&] { return a.shown("TimeOutPanel"); })) << "the departure was not seen";
    EXPECT_EQ(a.text_of("Timeouttext"), "wes left the room");
    EXPECT_FALSE(a.shown("Loading"));
    advance(10);
    EXPECT_FALSE(a.rm().game_started()) << "a half-started game";
    EXPECT_FALSE(a.shown("VictoryPanel"));
    // Its button leads back to the menu.
    a.in([&] { a.rm().OnTimeoutPanelButtonClick(); });
    play_frames(2);
    EXPECT_EQ(a.eng->scene_name(), SceneNames::PlayingMode);
}

// The service holds a dropped seat for 2 s of real time (the game asks for a
// minute): a seat given up costs no minute of wall time.
class OnlineMatchShortSeatHold : public OnlineMatch {
protected:
    void configure_rooms(rooms::RoomServerConfig& c) override { c.max_recovery_seconds = 2; }
};

TEST_F(OnlineMatchShortSeatHold, AConnectionDownForMoreThanAMinuteLosesTheGameForTheDroppedPlayer) {
    Device& dropped = device("pia", 81);
    Device& stayer = device("quinn", 82);
    ASSERT_NO_FATAL_FAILURE(meet(dropped, stayer));
    dropped.room->set_network_down_for_test(true);
    ASSERT_TRUE(pump([&] { return dropped.shown("ConnectionWarningPanel"); }));
    advance(61);
    ASSERT_TRUE(pump([&] { return dropped.shown("VictoryPanel") && stayer.shown("VictoryPanel"); }, 20));
    EXPECT_EQ(dropped.text_of("vic_text"), "quinn Won");
    EXPECT_TRUE(dropped.shown("GreatTryText"));
    EXPECT_FALSE(dropped.shown("KudosImage"));
    EXPECT_EQ(stayer.text_of("vic_text"), "quinn Won");
    EXPECT_TRUE(stayer.shown("KudosImage"));
    EXPECT_FALSE(stayer.shown("GreatTryText"));
    // The service vouched for the departure: the loss is in the dropped player's record, once.
    const auto record = record_with_a_loss(stayer, "pia");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("gameslost", 0), 1);
    EXPECT_EQ(record->value("gamescompleted", 0), 1);
}

}  // namespace

// The menu scene played headless without a backend: its back buttons, the
// rules panel at first launch, the same-device start's edges, invitations as
// the queue carries them, the reply routing of a login and the screen families.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "accounts/account_callbacks.h"
#include "accounts/login.h"
#include "platform/engine/audio_source.h"
#include "core/game_constants.h"
#include "menu/play_mode_selection.h"
#include "menu/screen_family.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "scenes/register_all_scenes.h"
#include "tests/support/scene_driver.h"

// Fixture that starts the menu scene before each test. A test may call `launch` again to play a
// restart: the engine is new, the preferences are carried over.
class Menu : public ::testing::Test, protected SceneDriver {
protected:
    void SetUp() override { launch(); }
    // A fresh run: `before` seconds of the program pass in another scene first.
    void launch(double before = 0, bool signed_in = true) {
        // Holds the preferences while the engine is exchanged. They are copied by kind, integers
        // as integers and the rest as text, so that the new run reads them back the same way.
        engine::PreferenceStore kept;
        const bool keep = eng != nullptr;
        if (keep)
            for (auto& [k, v] : eng->prefs().all())
                v.kind == engine::PreferenceStore::Value::Kind::Int ? kept.set_int(k, v.int_value)
                                                                     : kept.set_text(k, v.text_value);
        // The assignment destroys the old engine with its scene, so the preferences must have been
        // copied by now, and pointers to its objects must not be used afterwards. Static fields of
        // the menu classes are not reset by this.
        eng = std::make_unique<engine::Engine>(engine::EngineOptions{});
        scenes::register_all_scenes(*eng);
        for (auto& [k, v] : kept.all())
            v.kind == engine::PreferenceStore::Value::Kind::Int ? eng->prefs().set_int(k, v.int_value)
                                                                 : eng->prefs().set_text(k, v.text_value);
        // Only the first launch of a test stores the name; on a restart the carried preferences
        // decide who is signed in.
        if (signed_in && !keep) eng->prefs().set_text("Player1", "Ann");
        if (before > 0) {
            // A scene with one bare object, which lets program time pass without the menu running.
            eng->register_scene("elsewhere", [](engine::Scene& s) { s.create_object("x"); });
            eng->load_scene("elsewhere");
            eng->run_for(before, step_ticks);
        }
        // Set before the menu scene loads, so that its connection test finds the address. When
        // empty, the setting is left alone.
        if (!ping_address.empty()) eng->settings().set("app.pingAddress", ping_address);
        eng->load_scene(SceneNames::PlayingMode);
        // One frame, so that tests meet a menu that has already started. Tests that count time
        // must include it.
        eng->run_frame(step_ticks);
    }
    // Looked up on each call, because a launch replaces the object; do not keep the reference
    // across one.
    PlayModeSelection& menu() { return *object("Main Camera")->get_component<PlayModeSelection>(); }
    // Taken up by the next `launch`, so set it first.
    std::string ping_address;
};

namespace {

// A loopback port that listens; with `stalled` its one-place queue is taken, so
// a further connect is never answered.
struct Listener {
    // A filler of -1 means that no extra connection was opened, and the destructor then leaves it
    // alone.
    int fd = -1, filler = -1;
    unsigned short port = 0;
    explicit Listener(bool stalled) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which makes the system choose a free one at bind, so tests do not
        // collide on a fixed number.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 0);
        // Goes in as the size of the buffer; the call then writes the address with the chosen port
        // into `a`, which the filler also uses to connect.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // The socket address holds the port in network byte order.
        port = ntohs(a.sin_port);
        if (stalled) {
            // This connection is never accepted, so it keeps its place in the queue until the
            // listener is destroyed.
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~Listener() {
        if (filler >= 0) ::close(filler);
        ::close(fd);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

}  // namespace

// Time is counted in frames, not on the clock. The launch has already run one frame, so 244 more
// make 245 * 20 ms = 4.9 s, and 6 more make 5.02 s, just past the limit. The status goes from 1,
// pending, to 3, failed.
TEST_F(Menu, AConnectionTestThatTakesLongerThanFiveSecondsWarnsOnce) {
    // Must live through the whole test: closing the socket would end the stall.
    Listener stalled(true);
    ping_address = stalled.address();
    launch();
    // Frames of 20 ms: 4.9 s pass with the ping still pending.
    eng->run_frames(244, step_ticks);
    EXPECT_EQ(menu().connectionstatus, 1);
    EXPECT_FALSE(shown("WarningPanel"));
    eng->run_frames(6, step_ticks);
    EXPECT_EQ(menu().connectionstatus, 3);
    EXPECT_FALSE(menu().thereIsConnection);
    eng->run_frame(step_ticks);  // the menu's next frame shows it
    ASSERT_TRUE(shown("WarningPanel"));
    EXPECT_EQ(text_of("warningText"), "Please check your internet connection");
    // Hidden by hand, so that a second warning within the next 20 frames would show.
    object("WarningPanel")->set_active(false);
    eng->run_frames(20, step_ticks);
    EXPECT_FALSE(shown("WarningPanel"));  // once per failed test
}

TEST_F(Menu, AConnectionTestThatIsAnsweredConnects) {
    Listener open(false);
    ping_address = open.address();
    launch();
    // The answer arrives in real time, so each frame is paired with a short sleep. At most 200
    // frames of 20 ms are 4 s of game time, which stays below the five second limit, so a slow
    // reply is not turned into a timeout by the loop itself.
    for (int i = 0; i < 200 && menu().connectionstatus == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        eng->run_frame(step_ticks);
    }
    EXPECT_EQ(menu().connectionstatus, 2);
    EXPECT_TRUE(menu().thereIsConnection);
    EXPECT_FALSE(shown("WarningPanel"));
}

TEST_F(Menu, BackButtonsLeaveTheTopPanelFirst) {
    click("OnPAPDDButtonClick");
    click("InvtfrndBtn");
    EXPECT_TRUE(shown("InvitePlayerPanel"));
    // The preference records which way leads into an online game; the other routes store "random"
    // and "InviteAccept".
    EXPECT_EQ(eng->prefs().get_text("buttonclick", ""), "invite");
    click("invitPlybackbtn");  // the invite panel goes back to the online choice, not the menu
    EXPECT_FALSE(shown("InvitePlayerPanel"));
    EXPECT_TRUE(shown("SelectGamePrefpanel"));
    click("SelMatPrefbckbtn");
    EXPECT_FALSE(shown("SelectGamePrefpanel"));
    EXPECT_TRUE(shown("ModeSelectionPanel"));

    click("OnPAPSDButtonClick");
    click("OnLoginPannelOpenerButtonClick");
    EXPECT_TRUE(shown("LogInPanel_player2"));
    click("logInP2Bckbtn");
    EXPECT_FALSE(shown("LogInPanel_player2"));
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    click("PAPSDbackBtn");
    EXPECT_FALSE(shown("PAPSD_Start_Panel"));
    EXPECT_TRUE(shown("ModeSelectionPanel"));
}

TEST_F(Menu, TheRulesPanelGreetsTheFirstLaunchesUntilDeclined) {
    // Just started, never declined: the rules with the way to decline them.
    EXPECT_TRUE(shown("InstructionPanel"));
    EXPECT_TRUE(shown("togglebtn"));
    EXPECT_TRUE(object("RulesToggle")->get_component<engine::UiToggle>()->click());
    // A stored 1 means that the rules were declined. The default of -1 tells a key that was never
    // written from a stored value.
    EXPECT_EQ(eng->prefs().get_int("ToggleVal", -1), 1);
    click("InstructionsCloseButtonClick");
    EXPECT_FALSE(shown("InstructionPanel"));
    EXPECT_FALSE(shown("togglebtn"));
    // The choice is a preference and so survives the restart.
    launch();
    EXPECT_FALSE(shown("InstructionPanel"));
    EXPECT_TRUE(object("RulesToggle")->get_component<engine::UiToggle>()->is_on());
    // The secondary button forgets the choice; a launch then greets again.
    eng->input().press_secondary({10, 10});
    // A frame must run between press and release, so that the menu can see the button go down.
    steps(1);
    eng->input().release_secondary();
    // The key is removed, not set to zero.
    EXPECT_FALSE(eng->prefs().has_key("ToggleVal"));
    launch();
    EXPECT_TRUE(shown("InstructionPanel"));
    // A menu reached later than 5 s into the program does not.
    eng->prefs().delete_key("ToggleVal");
    // With no refusal stored, the 6 s spent in the other scene are the one reason for the rules to
    // stay closed.
    launch(6);
    EXPECT_FALSE(shown("InstructionPanel"));
    // The instructions button opens them without the toggle; closing scrolls back to the top.
    click("InstructionsButtonClick");
    EXPECT_TRUE(shown("InstructionPanel"));
    EXPECT_FALSE(shown("togglebtn"));
    auto* contents = object("Contents")->get_component<engine::RectTransform>();
    // Plays a list scrolled by 400: at rest the offsets are about 0 and -1015, and -1015 + 400 =
    // -615. Closing must restore both, since changing one alone would alter the height of the
    // contents.
    contents->offset_max.y = 400;
    contents->offset_min.y = -615;
    click("InstructionsCloseButtonClick");
    EXPECT_FLOAT_EQ(contents->offset_max.y, 6.394159e-05f);
    EXPECT_FLOAT_EQ(contents->offset_min.y, -1015);
}

TEST_F(Menu, ContinueNeedsPlayerTwoWithLivesLeft) {
    click("OnPAPSDButtonClick");
    // No saved game: player 2 must sign in again.
    EXPECT_EQ(eng->prefs().get_int("loadlastgame", 0), 2);
    EXPECT_FALSE(shown("SaveLoadPanel"));
    // The buttons follow the preferences when the menu runs its next frame, so they are checked
    // after it.
    eng->run_frame(step_ticks);
    EXPECT_FALSE(shown("OnContinueButtonClick"));
    EXPECT_TRUE(shown("OnLoginPannelOpenerButtonClick"));
    eng->prefs().set_text("Player2", "Bob");
    eng->prefs().set_int("loadlastgame", 1);
    eng->prefs().set_int("lifesleftp2", 0);
    eng->run_frame(step_ticks);
    click("OnContinueButtonClick");
    EXPECT_TRUE(shown("WarningPanel"));
    EXPECT_EQ(text_of("warningText"), "Bob is out of lives");
    // Leaves time for a scene change to take effect, so that staying in the menu means none was
    // asked for.
    eng->run_frames(3, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
    // With lives but player 2 still the default name, nothing starts either.
    object("WarningPanel")->set_active(false);
    // Lives are restored, so the default name is now the only obstacle.
    eng->prefs().set_int("lifesleftp2", 3);
    eng->prefs().set_text("Player2", "Player2");
    click("OnContinueButtonClick");
    eng->run_frames(3, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
}

TEST_F(Menu, TheResumeAnswersWaitWhileBusy) {
    // Set directly because no mode button is clicked here. The field is static and could still
    // hold a value from an earlier test; it decides which scene the answer opens.
    menu::PlayModeSelectionClassFields::modename = "paaisd";
    object("SaveLoadPanel")->set_active(true);
    // The visible loading panel is what makes the menu busy. Both answers are ignored under it,
    // and the same "no" works once it is hidden.
    object("Loading")->set_active(true);
    click("SaveLoadNo");
    click("SaveLoadYes");
    eng->run_frames(3, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
    object("Loading")->set_active(false);
    click("SaveLoadNo");
    eng->run_frames(3, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::VersusComputer);
}

TEST_F(Menu, TheComputerGameStartsAfterItsNote) {
    click("OnPA_AI_SDButtonClick");
    EXPECT_TRUE(shown("NotePanel"));
    click("OnNoteOkClick");
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::VersusComputer);
    EXPECT_EQ(menu::PlayModeSelectionClassFields::modename, "paaisd");
}

TEST_F(Menu, SoundAndAutoSaveButtonsShowTheirState) {
    EXPECT_EQ(object("onSoundToggleClick")->get_component<engine::UiImage>()->sprite, "Graphics/UI/button_music_on");
    click("onSoundToggleClick");
    EXPECT_EQ(eng->prefs().get_int("SoundVal", -1), 0);
    EXPECT_EQ(object("onSoundToggleClick")->get_component<engine::UiImage>()->sprite, "Graphics/UI/button_music_off");
    EXPECT_FALSE(object("menuSound")->get_component<engine::AudioSource>()->is_playing());
    // The new engine shows the off sprite because the sound choice comes from the preferences,
    // unlike auto save below, which does not outlast a start.
    launch();
    EXPECT_EQ(object("onSoundToggleClick")->get_component<engine::UiImage>()->sprite, "Graphics/UI/button_music_off");
    click("AutoSaveClick");
    EXPECT_FALSE(menu::PlayModeSelectionClassFields::isAutoSave);
    EXPECT_EQ(object("AutoSaveClick")->get_component<engine::UiImage>()->sprite, "Graphics/UI/button_save_off");
    launch();  // every start switches it back on
    EXPECT_TRUE(menu::PlayModeSelectionClassFields::isAutoSave);
}

// Each row fails a login with one code and checks three effects: which player's line gets the
// message, whether the loading panel goes away and whether the name field is emptied.
TEST_F(Menu, ALoginReplyReachesTheMenuOfTheMomentByItsCode) {
    struct Case {
        int code;
        bool player1;
        const char* message;
        bool fields_cleared;
    };
    for (const Case& c : {Case{1500, true, "Internal Server Error Please Try Again", false},
                          Case{1401, true, "Client Is Not Authorized", true},
                          Case{2006, false, "User Not Found", true}, Case{2002, false, "Please check entered Username/Password", false},
                          Case{2601, true, "", false}}) {
        // A new menu for each row, so that messages and cleared fields of the previous row cannot
        // pass for results of this one.
        launch(0, false);
        auto* login = object("Main Camera")->get_component<Login>();
        // Tells the reply who was signing in, and so which of the two message lines it writes to.
        login->player1Loginclick = c.player1;
        object("usernameIF")->get_component<engine::UiInputField>()->set_text("Ann");
        object("usernameIF_P2")->get_component<engine::UiInputField>()->set_text("Bob");
        object("passwordIF_P2")->get_component<engine::UiInputField>()->set_text("pw");
        object("Loading")->set_active(true);
        // The callback is given the engine, not the menu, and looks for its targets when the reply
        // comes. The first number is 400 in all rows, so the code after it makes the difference.
        LoginCallBack(*eng).on_failure({400, c.code, ""});
        const char* where = c.player1 ? "popUpText" : "popUptextLogInP2";
        EXPECT_EQ(text_of(where), c.message) << c.code;
        // An empty message marks a code that the menu does not answer: for 2601 the loading panel
        // stays up.
        EXPECT_EQ(shown("Loading"), c.message[0] == 0) << c.code;
        // 1400, 1401 and 2000/2006 clear player 1's fields whoever was signing in.
        EXPECT_EQ(object("usernameIF")->get_component<engine::UiInputField>()->text.empty(), c.fields_cleared) << c.code;
        // A wrong password clears the password alone; the row also expects player 1's name to be
        // kept.
        if (c.code == 2002) {
            EXPECT_EQ(object("passwordIF_P2")->get_component<engine::UiInputField>()->text, "");
        }
    }
}

TEST_F(Menu, InvitingOneselfIsRefusedHoweverTheNameWasTyped) {
    click("OnPAPDDButtonClick");
    click("InvtfrndBtn");
    object("InviteIF")->get_component<engine::UiInputField>()->set_text("Ann");
    click("OnInviteButtonClick");
    EXPECT_EQ(text_of("inviteText"), "You can not play with same user");
    EXPECT_FALSE(shown("Loading"));  // no call made
    // Typed "ann", the backend finds Ann: refused on its answer.
    menu().OnPlayerFound("Ann");
    EXPECT_EQ(text_of("inviteText"), "You can not play with same user");
    // The name must not be stored, since the invitation was refused.
    EXPECT_FALSE(eng->prefs().has_key("usernameforinvite"));
    EXPECT_TRUE(shown("InvitePlayerPanel"));
}

TEST_F(Menu, TheOnlineButtonsEnterTheOnlineSceneByTheirRoutes) {
    click("OnPAPDDButtonClick");
    click("RanPlybtn");
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::Online);
    EXPECT_EQ(eng->prefs().get_text("buttonclick", ""), "random");
    // An invitation waiting from an earlier run: accepting it enters as its guest.
    eng->prefs().set_text("invited", "R7");
    launch();
    ASSERT_TRUE(shown("InviteNotificationPanel"));
    click("OnInviteAcceptButtonClick");
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::Online);
    EXPECT_EQ(eng->prefs().get_text("buttonclick", ""), "InviteAccept");
}

TEST_F(Menu, ALoginInsideTheMenuKeepsOneInvitationPoll) {
    // Taken after the launch, so the poll started by the menu is already counted.
    const std::size_t timers = scene().scheduler().timer_count();
    menu().CustomOnStartFunction();  // as every login does
    menu().CustomOnStartFunction();
    // The count is taken after a further frame. An equal number means that each repeated start
    // replaced the earlier poll instead of adding one.
    eng->run_frame(step_ticks);
    EXPECT_EQ(scene().scheduler().timer_count(), timers);
}

TEST(Invitations, TheQueueTextNamesTheRoomAndTheInviter) {
    struct Case {
        const char* text;
        bool ok;
        const char* room;
        const char* inviter;
    };
    // The room stands between two ^ and the inviter between two ~, so "^room-42^~Ann Lee~" gives
    // "room-42" and "Ann Lee", space included. Refused are a text without the marks, one whose
    // room is not closed by a second ^ and one with an empty room.
    for (const Case& c : {Case{"^R^~U~", true, "R", "U"}, Case{"^room-42^~Ann Lee~", true, "room-42", "Ann Lee"},
                          Case{"Decline", false, "", ""}, Case{"^R~U~", false, "", ""}, Case{"^^~U~", false, "", ""}}) {
        std::string room, inviter;
        EXPECT_EQ(menu::parse_invitation(c.text, room, inviter), c.ok) << c.text;
        // The outputs are compared on success only; what they hold after a refusal is left open.
        if (c.ok) {
            EXPECT_EQ(room, c.room);
            EXPECT_EQ(inviter, c.inviter);
        }
    }
}

TEST(ScreenFamilies, TabletsAreToldByTheirShape) {
    using menu::ScreenFamily;
    struct Case {
        float w, h;
        ScreenFamily family;
    };
    // Width over height decides. 2048x1536 is 1.33 and 2560x1800 is 1.42, both in the 4:3 family;
    // 1.6 is 16:10; 1280x720 at 1.78 and 2340x1080 at 2.17 are base. An upright 1536x2048 gives
    // 0.75 and is base too, so a narrow ratio alone does not make a tablet.
    for (const Case& c : {Case{2048, 1536, ScreenFamily::tablet_4_3}, Case{2560, 1800, ScreenFamily::tablet_4_3},
                          Case{1024, 768, ScreenFamily::tablet_4_3}, Case{2560, 1600, ScreenFamily::tablet_16_10},
                          Case{1280, 800, ScreenFamily::tablet_16_10}, Case{1920, 1200, ScreenFamily::tablet_16_10},
                          Case{1280, 720, ScreenFamily::base}, Case{1920, 1080, ScreenFamily::base},
                          Case{960, 540, ScreenFamily::base}, Case{2340, 1080, ScreenFamily::base},
                          Case{1536, 2048, ScreenFamily::base}})
        EXPECT_EQ(menu::screen_family({c.w, c.h}), c.family) << c.w << "x" << c.h;
}

// The in-game panels: the profile lookup with its busy time-out, the record
// texts, the instructions and their scroll, the promotion panel of the game
// against the computer, and the lives routine of a new game.
#include "core/resume_choice.h"
#include "tests/scenes/saved_game_fixture.h"

namespace {

// Drives the panels of a running game with the record lookup and the lives routine replaced by
// fakes that only record and count. Both are installed when an engine is made, before its scene
// loads, so the scene meets them from its start. A click on a profile adds an entry to the list of
// calls, and the test then answers through the stored callback whenever it chooses, or not at all.
// This puts the order of answer, time-out and scene change in the test's hands. The fakes belong
// to the fixture and not to the engine, so their counts carry on across a relaunch.
class FakeLookup : public records::RecordLookup {
public:
    struct Call {
        std::string database, collection, key, value;
        std::shared_ptr<DocumentFetchCallback> callback;
    };
    std::vector<Call> calls;
    int initialized = 0;
    void initialize(engine::Engine&) override { ++initialized; }
    void findDocuments(const std::string& database, const std::string& collection, const std::string& key,
                       const std::string& value, std::shared_ptr<DocumentFetchCallback> callback) override {
        // Nothing is answered here. The entry shares ownership of the callback, so a test can
        // still call it long after the request.
        calls.push_back({database, collection, key, value, std::move(callback)});
    }
};

// Counts the start and the deduction apart, with two seconds of game time between them, so a test
// can tell a routine that has begun from one that has finished.
class CountingLives : public lives::LivesRoutine {
public:
    int started = 0, deducted = 0;
    engine::Routine Updatelifes(CanvasTexts&) override {
        ++started;
        co_await engine::WaitForSeconds{2};
        ++deducted;
    }
};

// Its leastmoves of 100 shows as "First Game" even though gameswon is 3, while a record with 17
// shows "17".
constexpr const char* ann_record =
    R"({"name":"Ann","gameswon":3,"gameslost":2,"gamescompleted":5,"leastmoves":100,"frogbadges":1,"frogstars":4,"lifes":9})";

class Panels : public SavedGameTest {
protected:
    void on_engine_made() override {
        records::RecordLookup::install(*eng, lookup);
        lives::LivesRoutine::install(*eng, lives);
    }
    // Both fakes are built with the fixture object, before SetUp runs, so the pointers are already
    // set when on_engine_made installs them.
    std::shared_ptr<FakeLookup> lookup = std::make_shared<FakeLookup>();
    std::shared_ptr<CountingLives> lives = std::make_shared<CountingLives>();
};

}  // namespace

TEST_F(Panels, AProfileShowsTheRecordAndFirstGameBeforeAWin) {
    begin(1);
    EXPECT_GE(lookup->initialized, 1);
    click("UserProfilePlayer1ButtonClick");
    ASSERT_EQ(lookup->calls.size(), 1u);
    const auto& call = lookup->calls[0];
    EXPECT_EQ(call.database, "player");
    EXPECT_EQ(call.collection, "Ann");
    EXPECT_EQ(call.key, "name");
    EXPECT_EQ(call.value, "Ann");
    EXPECT_TRUE(shown("UserProfilePanel"));
    EXPECT_TRUE(shown("Loading"));
    EXPECT_EQ(text_of("playername"), "Ann");
    EXPECT_TRUE(shown("LeaderboardButtonP1"));
    EXPECT_FALSE(shown("LeaderboardButtonP2"));
    // The board waits behind the panel.
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, nullptr);

    // No answer has been given yet, so frames alone must not mark the record as loaded.
    steps(3);  // the answer comes in a later frame
    EXPECT_FALSE(CanvasTexts::statsLoaded);
    // Two documents come back and the texts are filled from the first; the second has another name
    // and must not replace it.
    call.callback->on_success({ann_record, R"({"name":"someone else"})"});
    EXPECT_TRUE(CanvasTexts::statsLoaded);
    EXPECT_FALSE(shown("Loading"));
    EXPECT_EQ(text_of("gamesWon"), "3");
    EXPECT_EQ(text_of("gamesLost"), "2");
    EXPECT_EQ(text_of("TotalGames"), "5");
    EXPECT_EQ(text_of("LeastMoves"), "First Game");
    EXPECT_EQ(text_of("FrogBadges"), "1");
    EXPECT_EQ(text_of("FrogStars"), "4");
    EXPECT_EQ(text_of("internetErrortext"), "");

    // Once he has won, his fewest moves show; an absent key reads as 0.
    click("OnCloseButtonClick");
    EXPECT_FALSE(shown("UserProfilePanel"));
    click("UserProfilePlayer1ButtonClick");
    // The second click has added a new entry, so the answer goes to the latest call and not to the
    // first one.
    lookup->calls.back().callback->on_success({R"({"name":"Ann","leastmoves":17,"gameswon":1})"});
    EXPECT_EQ(text_of("LeastMoves"), "17");
    EXPECT_EQ(text_of("FrogStars"), "0");
    // A document that is not JSON is left to the time-out and breaks nothing.
    click("UserProfilePlayer1ButtonClick");
    lookup->calls.back().callback->on_success({"{not json"});
    EXPECT_TRUE(shown("Loading"));
    // The value of the previous answer stays, because the unreadable document changes no text.
    EXPECT_EQ(text_of("LeastMoves"), "17");
}

TEST_F(Panels, PlayerTwosProfileUsesHisOwnCollection) {
    // The sign-in flag decides whether the id is added to the collection name. Player 2 has flag 1
    // and id 1234, giving "Bob1234"; player 1 has an id too, but with flag 0 his collection stays
    // "Ann". The value searched for is the bare name in both cases.
    eng->prefs().set_int("FacebookClickPlayer2", 1);
    eng->prefs().set_text("Facebookuserid2", "1234");
    eng->prefs().set_int("FacebookClickPlayer1", 0);  // player 1 signed in with a password
    eng->prefs().set_text("Facebookuserid1", "999");
    begin(1);
    click("UserProfilePlayer2ButtonClick");
    ASSERT_EQ(lookup->calls.size(), 1u);
    EXPECT_EQ(lookup->calls[0].collection, "Bob1234");
    EXPECT_EQ(lookup->calls[0].value, "Bob");
    EXPECT_EQ(text_of("playername"), "Bob");
    EXPECT_FALSE(shown("LeaderboardButtonP1"));
    EXPECT_TRUE(shown("LeaderboardButtonP2"));
    click("OnCloseButtonClick");
    click("UserProfilePlayer1ButtonClick");
    EXPECT_EQ(lookup->calls[1].collection, "Ann");
}

TEST_F(Panels, NoAnswerWithinFiveSecondsAsksToCheckTheConnection) {
    begin(1);
    click("UserProfilePlayer1ButtonClick");
    // The waits of 4.9 s and 0.2 s close in on the five-second limit from both sides.
    seconds(4.9);
    EXPECT_TRUE(shown("Loading"));
    EXPECT_EQ(text_of("internetErrortext"), "");
    seconds(0.2);
    EXPECT_FALSE(shown("Loading"));
    EXPECT_TRUE(shown("UserProfilePanel"));
    EXPECT_EQ(text_of("internetErrortext"), "Please check your internet connection!");
    // A late answer still fills the texts.
    lookup->calls[0].callback->on_success({ann_record});
    EXPECT_EQ(text_of("LeastMoves"), "First Game");
    // A failed lookup shows nothing until the time-out; a new request clears the message.
    click("OnCloseButtonClick");
    click("UserProfilePlayer2ButtonClick");
    EXPECT_EQ(text_of("internetErrortext"), "");
    // The failure itself changes nothing on screen. One second later the panel is still loading,
    // and only after 5.2 s in all does the message appear.
    lookup->calls[1].callback->on_failure(2601);
    seconds(1);
    EXPECT_TRUE(shown("Loading"));
    EXPECT_EQ(text_of("internetErrortext"), "");
    seconds(4.2);
    EXPECT_EQ(text_of("internetErrortext"), "Please check your internet connection!");
}

TEST_F(Panels, AnAnswerAfterTheSceneHasGoneReachesNothing) {
    begin(1);
    click("UserProfilePlayer1ButtonClick");
    // Keeps the callback past the end of the scene that asked, so the late call below must cope
    // with its panel being gone.
    auto callback = lookup->calls[0].callback;
    click("OnCloseButtonClick");
    quit_as_player1();
    callback->on_success({ann_record});
    EXPECT_FALSE(CanvasTexts::statsLoaded);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
}

TEST_F(Panels, InstructionsCloseOtherPanelsAndOpenAtTheTop) {
    begin(1);
    // Opens the profile, with its loading sign, and then a warning, so that the instructions have
    // all of these to close.
    click("UserProfilePlayer1ButtonClick");
    fc().warn("Frog cannot be moved diagonally");
    ASSERT_TRUE(shown("WarningPanel"));
    click("OnInstructionButtonClick");
    EXPECT_TRUE(shown("InstructionPanel"));
    EXPECT_FALSE(shown("UserProfilePanel"));
    EXPECT_FALSE(shown("Loading"));
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_NE(text_of("RulesText1").find("island"), std::string::npos);
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, nullptr);

    // The player scrolls down and closes them.
    auto* scroll = object("InstructionScroll")->get_component<engine::UiScrollRect>();
    auto* content = object("Contents")->get_component<engine::RectTransform>();
    // The lines below move this rectangle by hand, which stands for scrolling only if it is the
    // very content the scroll area uses.
    ASSERT_EQ(scroll->content, &content->game_object());
    scroll->vertical_normalized_position = 0.25f;
    // The page is 1015 high here, from -700 to 315, and again after reopening, from -1015 to about
    // 0. Reopening therefore moves it to the top without resizing it, and the side margins of 3
    // and -3 are kept.
    content->offset_min = {3, -700};
    content->offset_max = {-3, 315};
    click("OnInstructionButtonCloseClick");
    EXPECT_FALSE(shown("InstructionPanel"));
    click("OnInstructionButtonClick");
    EXPECT_FLOAT_EQ(scroll->vertical_normalized_position, 1);
    EXPECT_FLOAT_EQ(content->offset_max.y, -0.000061035f);
    EXPECT_FLOAT_EQ(content->offset_min.y, -1015);
    EXPECT_FLOAT_EQ(content->offset_min.x, 3);
    EXPECT_FLOAT_EQ(content->offset_max.x, -3);
}

TEST_F(Panels, AgainstTheComputerPlayerTwoIsTheComputerWithAPromotion) {
    // The same-device scene from set-up has not run a step yet, so the count of 0 below speaks for
    // the computer game alone.
    eng->load_scene(SceneNames::VersusComputer);
    steps(1);
    EXPECT_EQ(text_of("player2name"), "Computer");
    EXPECT_EQ(lives->started, 0);  // games against the computer cost no life
    click("UserProfilePlayer2ButtonClick");
    EXPECT_TRUE(shown("PromotionPanel"));
    EXPECT_FALSE(shown("UserProfilePanel"));
    EXPECT_TRUE(lookup->calls.empty());
    click("OnPromotionPanelCloseButtonClick");
    EXPECT_FALSE(shown("PromotionPanel"));
    click("UserProfilePlayer1ButtonClick");
    ASSERT_EQ(lookup->calls.size(), 1u);
    // The lookup for a game against the computer searches by "nameAI", where the same-device game
    // uses "name".
    EXPECT_EQ(lookup->calls[0].key, "nameAI");
}

TEST_F(Panels, ANewGameCostsALifeAndAResumedOneDoesNot) {
    begin(1);
    EXPECT_EQ(lives->started, 1);
    EXPECT_EQ(lives->deducted, 0);
    // Just past the routine's two-second wait, so the deduction has now happened once.
    seconds(2.1);
    EXPECT_EQ(lives->deducted, 1);
    tap(21, 18);
    tap(22, 18);
    // Lets the slide to (22, 18) finish before quitting, so the saved game holds a completed move.
    seconds(1.2);
    quit_as_player1();

    relaunch_and_resume();
    EXPECT_EQ(lives->started, 1);
    // Longer than the two-second wait, so a second routine started by the resume would show up in
    // the count.
    seconds(3);
    EXPECT_EQ(lives->deducted, 1);
    EXPECT_EQ(FrogController::move, 2);

    // A new game from the quit panel of a resumed game is fresh, and costs a life.
    click("QuitGamePlyr2Click");
    click("StartNewGamePlyr2Click");
    eng->run_frames(2, step_ticks);
    EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
    EXPECT_TRUE(shown("TossPanel"));
    EXPECT_EQ(FrogController::move, 1);
    // The saved game had this frog on (22, 18); finding one on (21, 18) again shows that the board
    // was set up anew.
    EXPECT_NE(frog_at(21, 18), nullptr);
    EXPECT_EQ(lives->started, 2);
}

TEST_F(Panels, QuittingTheComputerGameSavesEvenWithAutoSaveOff) {
    eng->load_scene(SceneNames::VersusComputer);
    steps(1);
    object("TossPanel")->set_active(false);
    // Auto-save goes off before quitting, so the file found below can only come from the quit
    // itself.
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    click("QuitGamePlyr1Click");
    click("QuitCurrentGamePlyr1Click");
    saved_game::flush();  // saves are written in the background
    EXPECT_TRUE(std::filesystem::exists(dir / "AnnAI"));
    EXPECT_FALSE(saved());  // the same-device file is another one
    // The game against the computer has its own file, the player's name followed by "AI", and its
    // own class name; asking for "GameData" here would give no record.
    const auto r = serial::read_record((dir / "AnnAI").string(), "GameData_AI");
    ASSERT_TRUE(r.record) << r.error;
    EXPECT_EQ(r.record->fields.size(), 103u);
    // The scene change is checked only after further frames have run, since the click alone is not
    // relied on to complete it.
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
}

// Leaving a same-device game and coming back: the record on disk, the moments
// it is written, the restore frog by frog, and the finished-game markers.
#include "core/resume_choice.h"
#include "core/save_load_manager_ai.h"
#include "tests/scenes/saved_game_fixture.h"

namespace {

// Parked frogs come back at z 0, still off the board.
SavedState as_restored(SavedState s) {
    for (auto* list : {&s.green, &s.orange})
        for (FrogState& f : *list)
            if (f.position == board::parking_point) f.position.z = 0;
    return s;
}

}  // namespace

TEST_F(SavedGameTest, AGameQuitInTheMiddleComesBackFrogByFrog) {
    begin(2);  // Bob holds orange
    tap(21, 18);
    tap(22, 18);  // move 1: right
    seconds(1.2);
    tap(26, 18);
    tap(25, 18);  // move 2: left
    seconds(1.2);
    tap(26, 17);
    tap(26, 18);  // move 3
    seconds(1.2);
    tap(24, 14);
    tap(24, 15);  // move 4
    seconds(1.2);
    ASSERT_EQ(FrogController::move, 5);
    const SavedState left = snapshot();
    ASSERT_EQ(left.first_direction, "right");
    ASSERT_EQ(left.green_inside, 2);
    quit_as_player1();
    ASSERT_TRUE(saved());

    SavedState restored;
    relaunch_and_resume(&restored);
    EXPECT_FALSE(shown("TossPanel"));
    EXPECT_EQ(restored.green, left.green);
    EXPECT_EQ(restored.orange, left.orange);
    EXPECT_EQ(restored.move, left.move);
    EXPECT_EQ(restored.first_direction, left.first_direction);
    // 0.1 s later the victory state is back as well.
    SavedState now = snapshot();
    now.green = left.green;
    now.orange = left.orange;
    EXPECT_EQ(now, left);
    EXPECT_TRUE(vdm().startgame);
    EXPECT_TRUE(vdm().timerOn);
    // The first direction came back with its flag; the others stay clear.
    EXPECT_TRUE(fc().bool_moveright);
    EXPECT_FALSE(fc().bool_moveleft || fc().bool_moveup || fc().bool_movedown);
    // Player 1 (green after toss 2) shows the green logo.
    EXPECT_TRUE(object("greenFrogP1")->get_component<engine::UiImage>()->enabled());
    EXPECT_FALSE(object("orangeFrogP1")->get_component<engine::UiImage>()->enabled());

    // Play goes on with the saved side to move: move 5 is orange's (Bob's).
    tap(22, 18);
    EXPECT_EQ(fc().selectedObject, frog_at(22, 18));
    tap(22, 17);
    seconds(1.2);
    EXPECT_EQ(FrogController::move, 6);
    EXPECT_NE(frog_at(22, 17), nullptr);
}

TEST_F(SavedGameTest, ASaveBeforeTheFirstMoveHasANullDirection) {
    begin(1);
    fc().Save();
    const auto raw = entries();
    ASSERT_EQ(raw.size(), 103u);
    EXPECT_FALSE(raw[102].has_value());
    EXPECT_EQ(raw[96], "1");
    EXPECT_EQ(raw[0], "(20.0, 20.0, 0.0)");  // the first green frog of the layout
    relaunch_and_resume();
    EXPECT_EQ(FrogController::secondDircVal, "");
    EXPECT_FALSE(fc().bool_moveup || fc().bool_movedown || fc().bool_moveleft || fc().bool_moveright);
    EXPECT_EQ(FrogController::move, 1);
    // Orange opens, and its direction is the one the second move must reverse.
    tap(21, 18);
    tap(22, 18);
    EXPECT_TRUE(fc().right_slide_go);
    EXPECT_EQ(FrogController::secondDircVal, "right");
}

TEST_F(SavedGameTest, AFrogSavedBetweenCellsComesBackAtTheWholePart) {
    begin(1);
    engine::GameObject* mover = frog_at(21, 18);
    tap(21, 18);
    tap(22, 18);
    while (mover->position().x < 21.45f) steps(1);
    ASSERT_LT(mover->position().x, 21.6f);
    quit_as_player1();
    const auto raw = entries();
    ASSERT_EQ(raw.size(), 103u);
    bool found = false;
    for (std::size_t k = 24; k < 48; ++k)
        if (raw[k]->rfind("(21.5, 18.0", 0) == 0) found = true;
    ASSERT_TRUE(found) << "no orange frog saved at 21.5";
    relaunch_and_resume();
    EXPECT_NE(frog_at(21, 18), nullptr);
    EXPECT_EQ(frog_at(22, 18), nullptr);
    EXPECT_EQ(FrogController::move, 2);  // the slide had handed the turn over
}

TEST_F(SavedGameTest, ACapturedFrogStaysOffTheBoard) {
    begin(1);
    arrange({{"orange", 22, 16}, {"green", 23, 16}, {"green", 25, 17}, {"orange", 24, 17}, {"green", 20, 20}});
    FrogController::move = 3;
    engine::GameObject* victim = frog_at(23, 16);
    tap(22, 16);
    tap(24, 16);
    click("On_Go_ButtonClickP1");
    forget_save();
    for (int i = 0; i < 400 && victim->position() != board::parking_point; ++i) steps(1);
    ASSERT_EQ(victim->position(), board::parking_point);
    // Parking the frog saved the game (auto-save is on).
    ASSERT_TRUE(saved());
    seconds(2.5);
    const SavedState left = snapshot();
    fc().Save();
    int parked_entries = 0;
    for (const auto& e : entries())
        if (e == "(40.0, 40.0, 40.0)") ++parked_entries;
    EXPECT_EQ(parked_entries, 48 - 4);

    SavedState restored;
    relaunch_and_resume(&restored);
    EXPECT_EQ(restored.green, as_restored(left).green);
    EXPECT_EQ(restored.orange, as_restored(left).orange);
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 1);
    EXPECT_EQ(VictoryDecisionMaker::orange_inside_island, 2);
    // The frogs restored at (40, 40, 0) are not counted on the island and the game goes on.
    steps(5);
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 1);
    EXPECT_EQ(text_of("vic_text"), "");
    EXPECT_EQ(scene().find_all_with_tag("green").size(), 24u);
}

TEST_F(SavedGameTest, WhenTheGameIsWrittenWithAutoSaveOnAndOff) {
    begin(1);
    // On: every pointer release.
    forget_save();
    tap(24, 16);
    EXPECT_TRUE(saved());
    // Off: no release, no quit writes.
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    forget_save();
    tap(24, 16);
    tap(21, 18);
    tap(22, 18);
    seconds(1.2);
    EXPECT_FALSE(saved());
    click("QuitGamePlyr2Click");
    click("QuitCurrentGamePlyr2Click");
    EXPECT_FALSE(saved());
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
    // And with nothing saved the menu starts a fresh game without asking.
    click("OnPAPSDButtonClick");
    EXPECT_FALSE(shown("SaveLoadPanel"));
}

TEST_F(SavedGameTest, QuittingWithAutoSaveOnWritesBeforeTheMenuLoads) {
    begin(1);
    tap(21, 18);
    tap(22, 18);
    seconds(1.2);
    forget_save();
    click("QuitGamePlyr2Click");
    click("QuitCurrentGamePlyr2Click");
    EXPECT_TRUE(saved());
    EXPECT_EQ(eng->scene_name(), SceneNames::SameDevice);  // the menu loads in the background
    EXPECT_TRUE(shown("Loading"));
    EXPECT_EQ(entries()[96], "2");
    EXPECT_EQ(entries()[102], "right");
}

TEST_F(SavedGameTest, AWonGameIsNotOfferedAgain) {
    // A saved game in progress is offered.
    begin(1);
    EXPECT_EQ(eng->prefs().get_int("Anngamecomplete", -1), 0);
    fc().Save();
    launch(SceneNames::PlayingMode);
    click("OnPAPSDButtonClick");
    EXPECT_TRUE(shown("SaveLoadPanel"));
    // The question comes with the start panel, over a hidden mode selection.
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    EXPECT_FALSE(shown("ModeSelectionPanel"));
    click("SaveLoadNo");
    EXPECT_EQ(eng->prefs().get_int("loadlastgame", 0), 2);
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    continue_with_player2();
    // "No" starts a fresh game: a toss, the old file still there.
    EXPECT_EQ(eng->scene_name(), SceneNames::SameDevice);
    EXPECT_TRUE(shown("TossPanel"));
    EXPECT_TRUE(saved());

    // That game is won; its file stays but is not offered any more.
    begin(1);
    arrange({{"orange", 23, 16}, {"green", 23, 17}, {"green", 27, 13}});
    FrogController::move = 4;
    tap(23, 17);
    tap(23, 15);
    click("On_Go_ButtonClickP2");
    seconds(1.0);
    ASSERT_EQ(text_of("vic_text"), "Bob Won");
    EXPECT_EQ(eng->prefs().get_int("Anngamecomplete", -1), 0);
    seconds(2.1);
    EXPECT_EQ(eng->prefs().get_int("Anngamecomplete", -1), 1);
    EXPECT_EQ(eng->prefs().get_int("loadlastgame", -1), 2);
    EXPECT_TRUE(saved());
    launch(SceneNames::PlayingMode);
    click("OnPAPSDButtonClick");
    EXPECT_FALSE(shown("SaveLoadPanel"));
    continue_with_player2();
    EXPECT_TRUE(shown("TossPanel"));
}

TEST_F(SavedGameTest, ADamagedFileStartsAFreshGame) {
    begin(1);
    fc().Save();
    const std::string good = [&] {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto short_record = entries();
    short_record.resize(100);
    const std::string cases[] = {good.substr(0, good.size() - 7), std::string(good.size(), 'x'),
                                 serial::encode({"GameData_AI", entries()}), serial::encode({"GameData", short_record})};
    for (const std::string& bytes : cases) {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
        launch(SceneNames::PlayingMode);
        click("OnPAPSDButtonClick");
        EXPECT_FALSE(shown("SaveLoadPanel"));
        continue_with_player2();
        ASSERT_EQ(eng->scene_name(), SceneNames::SameDevice);
        EXPECT_TRUE(shown("TossPanel"));
        EXPECT_EQ(FrogController::move, 1);
        // Even a yes to a file that went bad after the question starts a fresh game.
        launch(SceneNames::PlayingMode);
        resume_choice::choose_mode(*eng, "papsd");
        resume_choice::SaveLoadYes(*eng);
        eng->run_frames(2, step_ticks);
        EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
        EXPECT_TRUE(shown("TossPanel"));
    }
}

TEST_F(SavedGameTest, ARecordOutsideWhatAGameCanReachIsNeverOffered) {
    begin(1);
    fc().Save();
    const saved_game::SavedEntries good = entries();
    ASSERT_EQ(good.size(), 103u);
    struct Edit {
        const char* what;
        std::size_t index;
        const char* value;
    };
    const Edit edits[] = {
        {"move counter at the integer limit", 96, "2147483647"},
        {"island counts at the integer limit", 97, "2147483647"},
        {"island count at the negative limit", 98, "-2147483648"},
        {"a frog far off the board", 3, "(99.0, 13.0, 0.0)"},
        {"a pose code at the integer limit", 50, "2147483647"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        saved_game::SavedEntries hostile = good;
        hostile[e.index] = e.value;
        if (e.index == 97) hostile[98] = e.value;
        ASSERT_TRUE(serial::write_record(file(), serial::Record{"GameData", hostile}).empty());
        launch(SceneNames::PlayingMode);
        click("OnPAPSDButtonClick");
        EXPECT_FALSE(shown("SaveLoadPanel"));
        // A yes given anyway starts a fresh game, which plays on.
        resume_choice::choose_mode(*eng, "papsd");
        resume_choice::SaveLoadYes(*eng);
        eng->run_frames(2, step_ticks);
        ASSERT_EQ(eng->scene_name(), SceneNames::SameDevice);
        EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
        EXPECT_TRUE(shown("TossPanel"));
        EXPECT_EQ(FrogController::move, 1);
        begin(1);
        tap(21, 18);
        tap(22, 18);
        seconds(1.2);
        EXPECT_EQ(FrogController::move, 2);
    }
}

TEST_F(SavedGameTest, TheComputerGamesFileIsSeparateAndOfItsOwnClass) {
    begin(2);
    tap(21, 18);
    tap(22, 18);
    seconds(1.2);
    forget_save();
    // The versus-computer manager, fed here by the same-device board and victory fields.
    using V = VictoryDecisionMaker;
    SaveLoadManager_AI::save(fc(), {V::coin_toss_val, V::player1, V::player2, V::orange_inside_island,
                                    V::green_inside_island});
    const std::string ai_file = (dir / "AnnAI").string();
    saved_game::flush();  // saves are written in the background
    ASSERT_TRUE(std::filesystem::exists(ai_file));
    EXPECT_FALSE(saved());  // the same-device file is not touched
    EXPECT_EQ(SaveLoadManager_AI::abc, "Ann");
    menu::PlayModeSelectionClassFields::filestream = ai_file;
    const auto entries_ai = SaveLoadManager_AI::LoadPlayer();
    ASSERT_TRUE(entries_ai);
    EXPECT_EQ((*entries_ai)[99], "green");
    EXPECT_EQ((*entries_ai)[101], "2");
    EXPECT_EQ((*entries_ai)[102], "right");
    // Each reader takes only its own class, whatever file it is pointed at.
    EXPECT_FALSE(SaveLoadManager::LoadPlayer());
    fc().Save();
    menu::PlayModeSelectionClassFields::filestream = file();
    EXPECT_TRUE(SaveLoadManager::LoadPlayer());
    EXPECT_FALSE(SaveLoadManager_AI::LoadPlayer());
    // The menu points each mode at its own file.
    resume_choice::choose_mode(*eng, "paaisd");
    EXPECT_EQ(menu::PlayModeSelectionClassFields::filestream, ai_file);
    resume_choice::choose_mode(*eng, "papsd");
    EXPECT_EQ(menu::PlayModeSelectionClassFields::filestream, file());
}

TEST_F(SavedGameTest, AnUnfinishedComputerGameIsOfferedFromItsModeButton) {
    eng->load_scene(SceneNames::VersusComputer);
    steps(1);
    object("TossPanel")->set_active(false);
    click("QuitGamePlyr1Click");
    click("QuitCurrentGamePlyr1Click");  // quitting the computer game always saves
    saved_game::flush();
    ASSERT_TRUE(std::filesystem::exists(dir / "AnnAI"));

    launch(SceneNames::PlayingMode);
    click("OnPA_AI_SDButtonClick");
    click("OnNoteOkClick");
    ASSERT_TRUE(shown("SaveLoadPanel"));
    EXPECT_EQ(eng->scene_name(), SceneNames::PlayingMode);
    click("SaveLoadYes");
    for (int i = 0; i < 10 && (eng->scene_name() != SceneNames::VersusComputer || accounts::LoginClassFields::isSaveLoadYes); ++i)
        eng->run_physics_steps(1, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::VersusComputer);
    EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);  // the saved game was taken up
    EXPECT_FALSE(shown("TossPanel"));              // a resumed game has no toss

    // Without an unfinished game the button starts a fresh one at once.
    std::filesystem::remove(dir / "AnnAI");
    launch(SceneNames::PlayingMode);
    click("OnPA_AI_SDButtonClick");
    click("OnNoteOkClick");
    eng->run_frames(2, step_ticks);
    EXPECT_EQ(eng->scene_name(), SceneNames::VersusComputer);
    EXPECT_TRUE(shown("TossPanel"));
}

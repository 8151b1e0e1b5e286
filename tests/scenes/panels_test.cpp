// The in-game buttons this scene already has: quit, new game and back to the
// menu, and the names on the canvas.
#include "core/canvas_texts.h"
#include "tests/scenes/game_fixture.h"

TEST_F(SameDeviceGame, TheCanvasShowsBothPlayersNames) {
    eng->prefs().set_text("Player1", "Ann");
    eng->prefs().set_text("Player2", "Bob");
    // The names are stored before this load because the scene copies them to the canvas and the
    // static fields as it starts.
    eng->load_scene(SceneNames::SameDevice);
    steps(1);
    EXPECT_EQ(text_of("player1name"), "Ann");
    EXPECT_EQ(text_of("player2name"), "Bob");
    EXPECT_EQ(CanvasTexts::plyr1nm, "Ann");
    EXPECT_EQ(FrogController::username, "Ann");
}

TEST_F(SameDeviceGame, QuitPanelsOpenOneAtATimeAndCancelCloses) {
    begin();
    click("QuitGamePlyr1Click");
    EXPECT_TRUE(shown("QuitGamePlyr1Panel"));
    // Opening the second player's question also closes the first player's, without a cancel in
    // between.
    click("QuitGamePlyr2Click");
    EXPECT_FALSE(shown("QuitGamePlyr1Panel"));
    EXPECT_TRUE(shown("QuitGamePlyr2Panel"));
    // The board takes no input behind an open panel.
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, nullptr);
    click("CancelClick");
    EXPECT_FALSE(shown("QuitGamePlyr2Panel"));
}

TEST_F(SameDeviceGame, QuittingSavesWithAutoSaveAndReturnsToTheMenu) {
    struct Case {
        bool auto_save;
        int saves;
    };
    for (Case c : {Case{true, 1}, Case{false, 0}}) {
        start(7);
        begin();
        menu::PlayModeSelectionClassFields::isAutoSave = c.auto_save;
        // The counter is static and runs on across both cases, so only its growth is compared: one
        // save with auto-save on, none with it off.
        const int before = SaveLoadManager::saves_requested;
        click("QuitGamePlyr2Click");
        click("QuitCurrentGamePlyr2Click");
        EXPECT_EQ(SaveLoadManager::saves_requested - before, c.saves);
        eng->run_frame(step_ticks);
        EXPECT_EQ(eng->scene_name(), "_PlayingMode");
    }
}

TEST_F(SameDeviceGame, ANewGameFromTheQuitPanelNeverResumes) {
    begin();
    // Leftovers of a running game: a resumed scene would keep this counter and skip the toss, so
    // the checks for move 1 and a visible toss panel prove that the new game dropped both.
    FrogController::move = 5;
    accounts::LoginClassFields::isSaveLoadYes = true;
    click("QuitGamePlyr1Click");
    click("StartNewGamePlyr1Click");
    EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
    steps(1);
    EXPECT_EQ(FrogController::move, 1);
    EXPECT_TRUE(shown("TossPanel"));
    EXPECT_FALSE(shown("QuitGamePlyr1Panel"));
}

TEST_F(SameDeviceGame, TheMenuButtonStartsTheSameDeviceGame) {
    eng->prefs().set_text("Player1", "Ann");
    eng->prefs().set_text("Player2", "Bob");
    eng->load_scene(SceneNames::PlayingMode);
    // Cleared between two loads of the menu, so the true value found afterwards can only come from
    // the second load.
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    eng->load_scene(SceneNames::PlayingMode);
    eng->run_frame(step_ticks);
    EXPECT_TRUE(menu::PlayModeSelectionClassFields::isAutoSave);
    click("OnPAPSDButtonClick");
    EXPECT_TRUE(shown("PAPSD_Start_Panel"));
    continue_with_player2();
    EXPECT_EQ(eng->scene_name(), "_PaP_same_device_Gameplay");
    EXPECT_EQ(menu::PlayModeSelectionClassFields::modename, "papsd");
}

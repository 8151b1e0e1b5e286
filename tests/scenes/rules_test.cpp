// Press rules: selection, colour warnings, jump steps, slides, the diagonal
// warning, the clock gates and saving at every release.
#include "tests/scenes/game_fixture.h"

namespace {

struct WarningCase {
    int move;
    int x, y;  // an opponent frog
    const char* warning;
};

class ColourWarning : public SameDeviceGame, public ::testing::WithParamInterface<WarningCase> {};

}  // namespace

TEST_P(ColourWarning, PressingAnOpponentFrogWithNothingSelectedWarns) {
    const auto& c = GetParam();
    begin();
    FrogController::move = c.move;
    tap(c.x, c.y);
    EXPECT_TRUE(shown("WarningPanel"));
    EXPECT_EQ(text_of("warningText"), c.warning);
    EXPECT_EQ(fc().selectedObject, nullptr);
    // The board takes no input while the warning is up; OK closes it.
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, nullptr);
    click("OnWarningOkClick");
    EXPECT_FALSE(shown("WarningPanel"));
}

INSTANTIATE_TEST_SUITE_P(Colours, ColourWarning,
                         ::testing::Values(WarningCase{1, 20, 18, "Please Select Orange Color Frog"},
                                           WarningCase{2, 21, 18, "Please Select Green Color Frog"}));

TEST_F(SameDeviceGame, PressingAnOpponentFrogWhileAFrogIsSelectedDoesNothing) {
    begin();
    tap(21, 18);
    ASSERT_EQ(fc().selectedObject, frog_at(21, 18));
    tap(20, 18);
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_EQ(fc().selectedObject, frog_at(21, 18));
}

TEST_F(SameDeviceGame, SelectingMarksOnlyTheSelectedFrog) {
    begin();
    tap(21, 18);
    EXPECT_EQ(select_anim(frog_at(21, 18)), 1);
    tap(21, 16);
    EXPECT_EQ(select_anim(frog_at(21, 18)), 0);
    EXPECT_EQ(select_anim(frog_at(21, 16)), 1);
    EXPECT_EQ(fc().selectedObject, frog_at(21, 16));
    EXPECT_EQ(fc().temp_gO_pos, (engine::Vec3{21, 16, 0}));
}

namespace {
// An orange frog at (20, 15) with green frogs to jump: right over (21, 15), then
// up over (22, 16); and one at (20, 16) right of nothing.
const std::vector<Placed> jump_board = {
    {"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}, {"green", 27, 20}, {"orange", 26, 20}};
}

TEST_F(SameDeviceGame, JumpStepsArePickedOneClickAtATimeFromThePathEnd) {
    begin();
    arrange(jump_board);
    FrogController::move = 3;
    tap(20, 15);
    // (22, 17) is a landing of the search, but the first step must be measured from the frog.
    fc().temp_gO_pos = frog_at(20, 15)->position();
    tap(20, 17);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_FALSE(shown("WarningPanel")) << text_of("warningText");
    // Over (21, 15): picked, glowing, and the path end moves there.
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    EXPECT_EQ(pad_at(22, 15)->tag(), "newbackCircle");
    EXPECT_EQ(pad_at(22, 15)->get_component<engine::SpriteRenderer>()->sprite, "Graphics/lillypad_glowing");
    EXPECT_EQ(fc().temp_gO_pos, (engine::Vec3{22, 15, 0.1f}));
    // Now measured from (22, 15): up over (22, 16).
    tap(22, 17);
    ASSERT_EQ(fc().Selected_lilypad.size(), 2u);
    EXPECT_EQ(fc().Selected_lilypad[1], pad_at(22, 17));
    // A picked pad cannot be picked again.
    tap(22, 15);
    EXPECT_EQ(fc().Selected_lilypad.size(), 2u);
}

TEST_F(SameDeviceGame, APadTwoCellsAwayWithNothingBetweenIsIgnored) {
    begin();
    arrange({{"orange", 20, 15}, {"green", 27, 20}});
    FrogController::move = 3;
    tap(20, 15);
    tap(22, 15);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_EQ(pad_at(22, 15)->tag(), "backCircle");
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_FALSE(fc().isFrogJumping);
}

TEST_F(SameDeviceGame, DiagonalPadWarnsOnlyBeforeAJumpPadIsPicked) {
    begin();
    arrange(jump_board);
    FrogController::move = 3;
    tap(20, 15);
    tap(21, 16);
    EXPECT_TRUE(shown("WarningPanel"));
    EXPECT_EQ(text_of("warningText"), "Frog cannot be moved diagonally");
    click("OnWarningOkClick");
    tap(20, 15);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    tap(21, 16);
    EXPECT_FALSE(shown("WarningPanel"));
}

TEST_F(SameDeviceGame, AnAdjacentPadSlidesEvenWithJumpPadsPickedAndDropsThePath) {
    begin();
    arrange(jump_board);
    FrogController::move = 3;
    tap(20, 15);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    tap(20, 16);  // up, one cell from the frog itself
    EXPECT_TRUE(fc().up_slide_go);
    // The picked path is dropped when the slide starts, so nothing glows any more.
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_EQ(pad_at(22, 15)->tag(), "backCircle");
    EXPECT_EQ(pad_at(22, 15)->get_component<engine::SpriteRenderer>()->sprite, "Graphics/lilypad_island");
    seconds(1.5);
    EXPECT_EQ(frog_at(20, 16)->tag(), "orange");
    EXPECT_EQ(fc().selectedObject, nullptr);
    // Neither Go button can launch a jump sequence without a frog.
    click("On_Go_ButtonClickP1");
    click("On_Go_ButtonClickP2");
    steps(5);
    EXPECT_FALSE(fc().isFrogJumping);
    EXPECT_EQ(frog_at(20, 16)->tag(), "orange");
}

TEST_F(SameDeviceGame, GoIsIgnoredWhileNoFrogIsSelectedEvenWithAPickedPad) {
    begin();
    arrange(jump_board);
    FrogController::move = 3;
    tap(20, 15);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    fc().selectedObject = nullptr;  // a selection lost some other way
    click("On_Go_ButtonClickP1");
    steps(2);
    EXPECT_FALSE(fc().isFrogJumping);
    EXPECT_FALSE(fc().up_jump_go || fc().down_jump_go || fc().left_jump_go || fc().right_jump_go);
}

TEST_F(SameDeviceGame, ASlideMovesOneCellOntoAnEmptyPad) {
    begin();
    arrange({{"orange", 22, 16}, {"green", 27, 20}});
    FrogController::move = 3;
    struct Case {
        int x, y;
    };
    // Right, down, left, up, each from where the last ended.
    for (Case to : {Case{23, 16}, Case{23, 15}, Case{22, 15}, Case{22, 16}}) {
        FrogController::move = 3;
        engine::GameObject* mover = nullptr;
        for (auto* f : frogs())
            if (f->tag() == "orange" && f->position().x < 30) mover = f;
        const auto from = mover->position();
        tap(from.x, from.y);
        tap(to.x, to.y);
        seconds(1.2);
        EXPECT_EQ(mover->position(), (engine::Vec3{static_cast<float>(to.x), static_cast<float>(to.y), 0}));
        EXPECT_FALSE(fc().isFrogJumping);
    }
}

TEST_F(SameDeviceGame, SelectionNeedsMoreThanAlmostOneSecondAndAPadClickMoreThanNone) {
    begin();
    arrange({{"orange", 22, 16}, {"green", 27, 20}});
    FrogController::move = 3;
    fc().targetTime = 0.99f + 0.02f;  // one step later it is 0.99
    tap(22, 16);
    EXPECT_EQ(fc().selectedObject, nullptr);
    fc().targetTime = 30;
    tap(22, 16);
    ASSERT_EQ(fc().selectedObject, frog_at(22, 16));
    fc().targetTime = 0.02f;  // 0 when the pad is pressed
    tap(23, 16);
    EXPECT_FALSE(fc().right_slide_go);
    EXPECT_EQ(frog_at(22, 16)->tag(), "orange");
}

TEST_F(SameDeviceGame, EveryPointerReleaseSavesWhileAutoSaveIsOn) {
    begin();
    const int before = SaveLoadManager::saves_requested;
    tap(24, 16);  // an empty island pad: the press does nothing
    tap(20, 20);  // the opponent's frog: a warning
    EXPECT_EQ(SaveLoadManager::saves_requested, before + 2);
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    click("OnWarningOkClick");
    tap(24, 16);
    EXPECT_EQ(SaveLoadManager::saves_requested, before + 2);
}

TEST_F(SameDeviceGame, HoldingThePointerOnAFrogRepeatsTheSelection) {
    eng->prefs().set_int("SoundVal", 1);  // the selection sound is heard
    eng->reload_scene();
    begin();
    eng->input().press_primary(screen_of(21, 18));
    steps(3);
    auto* sound = object("selectFrogSound")->get_component<engine::AudioSource>();
    EXPECT_EQ(sound->play_count(), 3);
    eng->input().release_primary();
    steps(1);
    // Pads are back in the pointer test after the release.
    EXPECT_EQ(pad_at(22, 18)->layer(), 0);
}

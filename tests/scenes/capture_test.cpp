// Jump sequences: hops every 1.7 s, captures that drown and park the jumped
// frog, the celebration, the Go buttons' turn checks.
#include "tests/scenes/game_fixture.h"

namespace {

struct Watch {
    int max_pose = 0;
    bool celebrated = false;
};

}  // namespace

class Jumps : public SameDeviceGame {
protected:
    // Picks the path by tapping each pad, launches it with the player's Go, and
    // runs until the sequence ends, watching the mover's pose codes.
    Watch play(int fx, int fy, const std::vector<std::pair<int, int>>& path, const char* go) {
        engine::GameObject* mover = frog_at(fx, fy);
        tap(fx, fy);
        for (auto [x, y] : path) tap(x, y);
        EXPECT_EQ(fc().Selected_lilypad.size(), path.size());
        click(go);
        Watch w;
        for (int i = 0; i < 1000 && (fc().isFrogJumping || i < 5); ++i) {
            steps(1);
            const int p = pose(mover);
            if (p >= 16 && p <= 19) w.celebrated = true;
            w.max_pose = std::max(w.max_pose, p);
        }
        return w;
    }
};

TEST_F(Jumps, AJumpOverTwoOpponentsRemovesBothAndCelebratesOnce) {
    eng->prefs().set_int("SoundVal", 1);  // both splashes are heard
    begin(1);
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}, {"green", 27, 20}});
    FrogController::move = 3;
    engine::GameObject* g1 = frog_at(21, 15);
    engine::GameObject* g2 = frog_at(22, 16);
    auto* splash = object("drownSplashSound")->get_component<engine::AudioSource>();
    const int saves = SaveLoadManager::saves_requested;
    const int splashes = splash->play_count();
    tap(20, 15);
    tap(22, 15);
    tap(22, 17);
    const int saves_before_go = SaveLoadManager::saves_requested;
    click("On_Go_ButtonClickP1");
    // The opponent's turn starts the moment the sequence is launched.
    EXPECT_EQ(FrogController::move, 4);
    EXPECT_EQ(FrogController::movsOrng, 1);
    steps(1);
    EXPECT_EQ(text_of("player2Timer"), "00:59");
    bool celebrated = false;
    for (int i = 0; i < 400 && fc().isFrogJumping; ++i) {
        steps(1);
        const int p = pose(frog_at(22, 17) ? frog_at(22, 17) : fc().selectedObject);
        if (p >= 16 && p <= 19) celebrated = true;
    }
    EXPECT_TRUE(celebrated);
    EXPECT_EQ(g1->position(), board::parking_point);
    EXPECT_EQ(g2->position(), board::parking_point);
    EXPECT_EQ(g1->tag(), "green");
    EXPECT_EQ(splash->play_count(), splashes + 2);
    ASSERT_NE(frog_at(22, 17), nullptr);
    EXPECT_EQ(frog_at(22, 17)->tag(), "orange");
    EXPECT_EQ(pose(frog_at(22, 17)), 50);
    EXPECT_EQ(select_anim(frog_at(22, 17)), 0);
    EXPECT_TRUE(fc().OutFrog_tag.empty());
    EXPECT_EQ(fc().selectedObject, nullptr);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_EQ(pad_at(22, 17)->tag(), "backCircle");
    EXPECT_EQ(pad_at(22, 17)->get_component<engine::SpriteRenderer>()->sprite, "Graphics/lilypad_island");
    // Each parked frog was saved (auto-save is on).
    EXPECT_EQ(SaveLoadManager::saves_requested - saves_before_go, 2);
    (void)saves;
    // Parked frogs are still found by their label: 24 of each colour.
    EXPECT_EQ(scene().find_all_with_tag("green").size(), 24u);
}

TEST_F(Jumps, HopsStartEvery1point7SecondsAndTheCaptureSinksAfterTheHop) {
    begin(1);
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}, {"green", 27, 20}});
    FrogController::move = 3;
    engine::GameObject* mover = frog_at(20, 15);
    engine::GameObject* g1 = frog_at(21, 15);
    tap(20, 15);
    tap(22, 15);
    tap(22, 17);
    click("On_Go_ButtonClickP1");
    EXPECT_TRUE(fc().right_jump_go);
    EXPECT_EQ(pose(g1), 10);
    EXPECT_EQ(select_anim(g1), 2);
    seconds(0.8);  // a hop covers its two cells in about 0.67 s
    EXPECT_EQ(mover->position(), (engine::Vec3{22, 15, 0}));
    EXPECT_EQ(g1->position(), board::parking_point);
    seconds(0.8);  // 1.6 s: the second hop has not started
    EXPECT_EQ(mover->position(), (engine::Vec3{22, 15, 0}));
    seconds(0.2);  // 1.8 s
    EXPECT_TRUE(fc().up_jump_go);
    EXPECT_GT(mover->position().y, 15.0f);
}

TEST_F(Jumps, JumpingOwnColourRemovesNothingAndDoesNotCelebrate) {
    begin(1);
    arrange({{"orange", 20, 15}, {"orange", 21, 15}, {"green", 27, 20}});
    FrogController::move = 3;
    engine::GameObject* own = frog_at(21, 15);
    const Watch w = play(20, 15, {{22, 15}}, "On_Go_ButtonClickP1");
    EXPECT_FALSE(w.celebrated);
    EXPECT_EQ(own->position(), (engine::Vec3{21, 15, 0}));
    EXPECT_NE(frog_at(22, 15), nullptr);
    EXPECT_EQ(FrogController::move, 4);
}

TEST_F(Jumps, GoLaunchesOnlyForThePlayerToMove) {
    begin(1);
    arrange({{"orange", 27, 13}, {"green", 20, 15}, {"orange", 21, 15}});
    FrogController::move = 4;  // green: player 2 with coin 1
    tap(20, 15);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    click("On_Go_ButtonClickP1");  // not interactable, and not player 1's turn anyway
    fc().On_Go_ButtonClickP1();
    steps(2);
    EXPECT_FALSE(fc().isFrogJumping);
    click("On_Go_ButtonClickP2");
    EXPECT_TRUE(fc().isFrogJumping);
    EXPECT_FALSE(object("On_Go_ButtonClickP2")->get_component<engine::UiButton>()->interactable);
    EXPECT_TRUE(object("On_Go_ButtonClickP1")->get_component<engine::UiButton>()->interactable);
}

TEST_F(Jumps, GoAtMoveOneOrTwoOnlyResetsTheCircleSprite) {
    begin(1);
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 27, 20}});
    tap(20, 15);
    tap(22, 15);
    auto* probe = frog_at(20, 15)->get_component<Frog_Raycast>();
    probe->spriteObj->sprite = "something else";
    click("On_Go_ButtonClickP1");
    steps(2);
    EXPECT_FALSE(fc().isFrogJumping);
    EXPECT_EQ(probe->spriteObj->sprite, "Graphics/orangecircle");
    EXPECT_EQ(FrogController::move, 1);
}

TEST_F(Jumps, AMovingFrogIsDrawnAboveTheOthersUntilItArrives) {
    begin(1);
    arrange({{"orange", 22, 16}, {"green", 27, 20}});
    FrogController::move = 3;
    auto* circle = frog_at(22, 16)->get_component<Frog_Raycast>()->spriteObj;
    tap(22, 16);
    tap(22, 17);
    steps(2);
    EXPECT_EQ(circle->draw_order, 3);
    seconds(1);
    EXPECT_EQ(circle->draw_order, 2);
    // An upward slide passes its cell by one step and then snaps onto it.
    EXPECT_EQ(frog_at(22, 17)->get_component<Frog_Raycast>()->spriteObj, circle);
}

TEST(CelebrationCodes, FollowTheMoversFacing) {
    struct Case {
        int from, to;
    };
    for (Case c : {Case{8, 19}, Case{15, 19}, Case{11, 19}, Case{5, 18}, Case{14, 18}, Case{6, 18}, Case{1, 16},
                   Case{12, 16}, Case{9, 16}, Case{4, 17}, Case{13, 17}, Case{3, 17}})
        EXPECT_EQ(board::celebration_code(c.from), c.to) << c.from;
    for (int other : {0, 2, 7, 10, 16, 50}) EXPECT_FALSE(board::celebration_code(other)) << other;
}

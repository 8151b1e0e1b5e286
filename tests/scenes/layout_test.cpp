/*
 * Checks the board at the start of a same-device game and what a saved record does to it. The
 * layout tests run one step so that the scene builds itself, then read tags, poses and components
 * straight from the scene. The record tests go through two stages: parse_saved_entries accepts or
 * refuses the whole list and raises isloaded, and the next step moves the frogs, sets the counter
 * and lowers the flag. Much of the state checked, such as move and isloaded, is static in
 * FrogController rather than held by a scene object.
 */
#include "tests/scenes/game_fixture.h"

TEST_F(SameDeviceGame, NewGameLaysOutTheCheckerboardAroundAnEmptyIsland) {
    steps(1);
    EXPECT_EQ(scene().find_all_with_tag("orange").size(), 24u);
    EXPECT_EQ(scene().find_all_with_tag("green").size(), 24u);
    EXPECT_EQ(fc().lilypad_ref.size(), 64u);
    for (int x = 20; x <= 27; ++x)
        for (int y = 13; y <= 20; ++y) {
            auto* f = frog_at(x, y);
            if (board::is_island_cell(x, y)) {
                EXPECT_EQ(f, nullptr) << x << "," << y;
            } else {
                // ASSERT rather than EXPECT, because the next check dereferences the frog.
                ASSERT_NE(f, nullptr) << x << "," << y;
                EXPECT_EQ(f->tag(), (x + y) % 2 ? "orange" : "green") << x << "," << y;
            }
        }
    // Fixed corners check the colours without the parity formula: 20 + 20 = 40 is even, so green,
    // while 21 + 20 = 41 is odd, so orange.
    EXPECT_EQ(frog_at(20, 20)->tag(), "green");
    EXPECT_EQ(frog_at(21, 20)->tag(), "orange");
    EXPECT_EQ(frog_at(27, 13)->tag(), "green");
}

TEST_F(SameDeviceGame, IslandPadsShowTheIslandPictureAndKnowIt) {
    steps(1);
    for (int x = 20; x <= 27; ++x)
        for (int y = 13; y <= 20; ++y) {
            auto* pad = pad_at(x, y);
            ASSERT_NE(pad, nullptr);
            const bool island = board::is_island_cell(x, y);
            EXPECT_EQ(pad->get_component<LilypadInfo>()->IsOnIsland, island) << x << "," << y;
            EXPECT_EQ(pad->get_component<engine::SpriteRenderer>()->sprite,
                      island ? "Graphics/lilypad_island" : "Graphics/lillypad");
            EXPECT_EQ(pad->tag(), "backCircle");
            EXPECT_FLOAT_EQ(pad->position().z, 0.1f);
        }
}

TEST_F(SameDeviceGame, FrogsStartWithTheirBlocksPoseAndRememberWhereTheyWereMade) {
    steps(1);
    struct Case {
        int x, y, code;
    };
    for (Case c : {Case{21, 18, 8}, Case{26, 18, 1}, Case{22, 20, 5}, Case{25, 20, 4}}) {
        auto* f = frog_at(c.x, c.y);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(pose(f), c.code) << c.x << "," << c.y;
        EXPECT_EQ(f->get_component<Frog>()->InitialPosition, (engine::Vec2{float(c.x), float(c.y)}));
    }
}

namespace {
struct SoundCase {
    int sound_val;  // -1: absent
    float volume;
};
class LayoutSound : public SameDeviceGame, public ::testing::WithParamInterface<SoundCase> {};
}  // namespace

TEST_P(LayoutSound, GameSoundsAreSilentUnlessSwitchedOn) {
    const auto& c = GetParam();
    // With -1 the preference is never written, so that case covers a player who has no stored
    // setting; it must be as silent as a stored 0.
    if (c.sound_val >= 0) eng->prefs().set_int("SoundVal", c.sound_val);
    steps(1);
    for (const char* s : {"slideSound", "jumpSound", "drownSplashSound", "selectFrogSound", "selectLilyPadSound",
                          "backgroundSound", "gameWonSound", "coinTossSound"})
        EXPECT_EQ(object(s)->get_component<engine::AudioSource>()->volume, c.volume) << s;
}

INSTANTIATE_TEST_SUITE_P(Prefs, LayoutSound, ::testing::Values(SoundCase{-1, 0}, SoundCase{0, 0}, SoundCase{1, 1}));

TEST_F(SameDeviceGame, AResumedSceneKeepsTheMoveCounterAndSkipsTheToss) {
    start(7);
    eng->prefs().set_int("SoundVal", 1);  // the background music is heard at once
    // Set before the load, since the test is that starting the scene with the resume flag raised
    // leaves this value alone.
    FrogController::move = 7;
    accounts::LoginClassFields::isSaveLoadYes = true;
    eng->load_scene(SceneNames::SameDevice);
    steps(1);
    // No saved file here: nothing to apply, the counter is untouched and nothing crashes.
    EXPECT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
    EXPECT_EQ(FrogController::move, 7);
    EXPECT_FALSE(shown("TossPanel"));
    EXPECT_EQ(object("backgroundSound")->get_component<engine::AudioSource>()->play_count(), 1);
}

namespace {
std::vector<std::string> saved_record() {
    std::vector<std::string> r;
    // One green and two orange frogs on the board (one caught between cells), the rest parked.
    for (int k = 0; k < 24; ++k) r.push_back(k == 0 ? "(23.0, 16.0, 0.0)" : "(40.0, 40.0, 40.0)");
    for (int k = 0; k < 24; ++k) r.push_back(k == 0 ? "(22.0, 16.0, 0.0)" : k == 1 ? "(21.5, 13.0, 0.0)" : "(40.0, 40.0, 40.0)");
    // Poses follow the 48 positions in the same order, greens first, so entry 48 is the first
    // green frog's pose, 12.
    for (int k = 0; k < 48; ++k) r.push_back(k == 0 ? "12" : "8");
    r.insert(r.end(), {"9", "1", "1", "green", "orange", "2", "left"});
    return r;
}
}  // namespace

TEST_F(SameDeviceGame, ALoadedRecordPlacesTheFrogsAtTheFirstStep) {
    steps(1);
    ASSERT_TRUE(fc().parse_saved_entries(saved_record()));
    EXPECT_TRUE(FrogController::isloaded);
    EXPECT_TRUE(fc().bool_moveleft);
    EXPECT_EQ(FrogController::secondDircVal, "left");
    EXPECT_EQ(FrogController::coinTossVal, 2);
    // Parsing alone moves no frog; this step applies the waiting record and clears isloaded.
    steps(1);
    EXPECT_FALSE(FrogController::isloaded);
    EXPECT_EQ(FrogController::move, 9);
    const auto green = scene().find_all_with_tag("green");
    const auto orange = scene().find_all_with_tag("orange");
    // The record carries no frog names: its entries match the frogs by their order in the tag
    // lookup, so that order must stay stable.
    EXPECT_EQ(green[0]->position(), (engine::Vec3{23, 16, 0}));
    EXPECT_EQ(pose(green[0]), 12);
    // The recorded z of 40 is not taken over; the frog stays at z 0.
    EXPECT_EQ(green[1]->position(), (engine::Vec3{40, 40, 0}));  // parked frogs stay off the board
    EXPECT_EQ(orange[0]->position(), (engine::Vec3{22, 16, 0}));
    EXPECT_EQ(orange[1]->position(), (engine::Vec3{21, 13, 0}));  // only the whole part is read
}

TEST_F(SameDeviceGame, AShortOrGarbledRecordIsRefusedWhole) {
    steps(1);
    auto shortened = saved_record();
    // Sixty entries hold all 48 positions but only 12 poses, so good leading data does not save a
    // record that is cut off.
    shortened.resize(60);
    EXPECT_FALSE(fc().parse_saved_entries(shortened));
    auto garbled = saved_record();
    // Entry 50 is the third green frog's pose, so the positions before it have already been
    // readable when the bad entry is met.
    garbled[50] = "not a number";
    EXPECT_FALSE(fc().parse_saved_entries(garbled));
    EXPECT_FALSE(FrogController::isloaded);
    // No positions from either refused record may stay behind, or a later step could apply half a
    // board.
    EXPECT_TRUE(fc().posX.empty());
    steps(1);
    EXPECT_EQ(FrogController::move, 1);
    EXPECT_NE(frog_at(21, 18), nullptr);
}

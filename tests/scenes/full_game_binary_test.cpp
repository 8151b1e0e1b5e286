// The scripted game through the padlark program itself, as a player's replay
// would run it: it must end on the same state as in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/scenes/state_hash.h"
#include "tests/support/isolated_services.h"

TEST(PadlarkProgram, TheScriptedGameEndsOnThePinnedState) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("padlark-full-game-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    isolate_machine_services();
    // The same script, with its final dump written to a file.
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/full_game.script");
    ASSERT_TRUE(in);
    std::ofstream script(dir / "game.script");
    for (std::string line; std::getline(in, line);)
        script << (line == "dump" ? "dump " + (dir / "final.json").string() : line) << '\n';
    script.close();
    const std::string cmd = std::string("\"") + PADLARK_EXE + "\" --headless --seed 1 --profile \"" +
                            (dir / "profile").string() + "\" --script \"" + (dir / "game.script").string() +
                            "\" > \"" + (dir / "out.txt").string() + "\" 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream dump_file(dir / "final.json");
    std::stringstream text;
    text << dump_file.rdbuf();
    std::ifstream out_file(dir / "out.txt");
    std::stringstream out;
    out << out_file.rdbuf();
    fs::remove_all(dir);
    ASSERT_EQ(status, 0) << out.str().substr(0, 600);
    const auto dump = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << out.str().substr(0, 600);
    EXPECT_EQ(dump["scene"], "_PaP_same_device_Gameplay");
    EXPECT_EQ(rules_state_hash(dump), full_game_hash);
}

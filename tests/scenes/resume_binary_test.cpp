// Leaving a game and resuming it in a new run of the padlark program on the
// same profile: the board after the resume is, frog by frog, the board left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/isolated_services.h"

namespace fs = std::filesystem;

namespace {

// Plays a game in two separate padlark processes that share one profile folder, and compares the
// board dumped before leaving with the board after resuming. Each run gets a copy of its script in
// which every bare "dump" line names its own JSON file, and the parsed files come back with the
// exit status and console output. Frog positions and pose codes are taken from the first dump
// after the resume, game counters and names from the second.
struct ScriptRun {
    int status = -1;
    std::string output;
    std::vector<nlohmann::json> dumps;
};

// Runs a script of tests/scenes in padlark --headless, each "dump" into a file of its own.
ScriptRun run_script(const fs::path& dir, const std::string& name) {
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/" + name);
    std::ofstream script(dir / name);
    std::vector<fs::path> files;
    for (std::string line; std::getline(in, line);) {
        if (line == "dump") {
            // The number is the count of dumps so far: the first in a.script goes to
            // a.script.0.json, the next to a.script.1.json.
            files.push_back(dir / (name + "." + std::to_string(files.size()) + ".json"));
            line = "dump " + files.back().string();
        }
        script << line << '\n';
    }
    // Closing writes out buffered lines, so the child process reads the whole script.
    script.close();
    const std::string cmd = std::string("\"") + PADLARK_EXE + "\" --headless --seed 1 --profile \"" +
                            (dir / "profile").string() + "\" --script \"" + (dir / name).string() + "\" > \"" +
                            (dir / (name + ".out")).string() + "\" 2>&1";
    ScriptRun r;
    r.status = std::system(cmd.c_str());
    std::ifstream out(dir / (name + ".out"));
    std::stringstream text;
    text << out.rdbuf();
    r.output = text.str();
    for (const auto& f : files) {
        std::ifstream d(f);
        std::stringstream t;
        t << d.rdbuf();
        // With exceptions off, a missing or malformed dump becomes a discarded value, which the
        // test checks for before using it.
        r.dumps.push_back(nlohmann::json::parse(t.str(), nullptr, false));
    }
    return r;
}

struct Frog {
    std::string tag;
    nlohmann::json position;
    nlohmann::json pose;
    bool operator==(const Frog&) const = default;
};

// The frogs in scene order with the pose code of each one's body (the child made right after it).
std::vector<Frog> frogs(const nlohmann::json& dump) {
    std::vector<Frog> out;
    for (const auto& o : dump["objects"]) {
        const std::string tag = o.value("tag", "");
        // The null pose marks a frog still waiting for its body; once filled, later "body" objects
        // leave it alone.
        if (tag == "orange" || tag == "green") out.push_back({tag, o["position"], nullptr});
        else if (o.value("name", "") == "body" && !out.empty() && out.back().pose.is_null())
            out.back().pose = o["animator"]["parameters"]["orange"];
    }
    return out;
}

}  // namespace

TEST(PadlarkProgram, AGameLeftAndResumedInANewRunIsTheGameThatWasLeft) {
    const fs::path dir = fs::temp_directory_path() / ("padlark-resume-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    isolate_machine_services();
    const ScriptRun leave = run_script(dir, "resume_leave.script");
    ASSERT_EQ(leave.status, 0) << leave.output.substr(0, 800);
    EXPECT_TRUE(fs::exists(dir / "profile" / "Ann"));
    const ScriptRun back = run_script(dir, "resume_come_back.script");
    // The folder can go before the checks because output and dumps are already in memory.
    fs::remove_all(dir);
    ASSERT_EQ(back.status, 0) << back.output.substr(0, 800);
    ASSERT_EQ(leave.dumps.size(), 1u);
    ASSERT_EQ(back.dumps.size(), 2u);
    const nlohmann::json& left = leave.dumps[0];
    const nlohmann::json& placed = back.dumps[0];
    const nlohmann::json& later = back.dumps[1];
    ASSERT_FALSE(left.is_discarded() || placed.is_discarded() || later.is_discarded());
    EXPECT_EQ(placed["scene"], "_PaP_same_device_Gameplay");

    const auto before = frogs(left), after = frogs(placed);
    // Both sizes are asserted first, since the loop indexes the two lists together.
    ASSERT_EQ(before.size(), 48u);
    ASSERT_EQ(after.size(), 48u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "frog " << i;

    const auto& was = left["class_fields"];
    // The victory state returns slightly after the frogs are placed, while idle animation soon
    // alters pose codes, so neither dump could serve for both comparisons.
    const auto& now = later["class_fields"];
    EXPECT_EQ(placed["class_fields"]["Login.isSaveLoadYes"], false);
    for (const char* field : {"FrogController.move", "FrogController.secondDircVal", "VictoryDecisionMaker.coin_toss_val",
                              "VictoryDecisionMaker.player1", "VictoryDecisionMaker.player2",
                              "VictoryDecisionMaker.orange_inside_island", "VictoryDecisionMaker.green_inside_island"})
        EXPECT_EQ(now[field], was[field]) << field;
    // A fresh game starts at move 1, so 5 shows that real progress was carried over.
    EXPECT_EQ(was["FrogController.move"], 5);
    // No toss this time: the toss panel stays closed.
    for (const auto& o : later["objects"]) {
        if (o["name"] == "TossPanel") {
            EXPECT_EQ(o["shown"], false);
        }
    }
}

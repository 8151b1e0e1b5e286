// The saved-game file without a scene: the text forms, which records may be
// resumed, and what the reader does with every kind of damaged file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/game_constants.h"
#include "core/saved_game_file.h"
#include "core/saved_game_text.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/serial/binary_record_file.h"

namespace fs = std::filesystem;
using saved_game::why_not_resumable;

namespace {

// A whole record as a game in progress leaves it.
saved_game::SavedEntries whole_record() {
    // The tests below change entries by index: 0 to 47 are positions, 48 to 95 pose codes, 96 the
    // move counter, 97 and 98 the green and orange island counts, 99 and 100 the colours, 101 the
    // toss and 102 the direction, 103 in all.
    saved_game::SavedEntries r;
    // Every fifth entry, ten in all, has the parked position. The other 38 share one cell, and the
    // record still has to pass as resumable.
    for (int k = 0; k < 48; ++k) r.emplace_back(k % 5 == 0 ? "(40.0, 40.0, 40.0)" : "(21.0, 13.0, 0.0)");
    // Codes run from 0 to 11 and repeat, well inside the accepted range of 0 to 50.
    for (int k = 0; k < 48; ++k) r.emplace_back(std::to_string(k % 12));
    for (const char* v : {"5", "1", "2", "orange", "green", "1", "up"}) r.emplace_back(v);
    return r;
}

class SavedGameOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("padlark-save-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Binary mode keeps the bytes as given, and truncating makes sure nothing of a longer earlier
    // file is left behind the new content.
    static void write_bytes(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    fs::path dir;
};

}  // namespace

TEST(SavedGameText, VectorsHaveOneDecimalAndAPointWhateverTheLocale) {
    // A locale with a decimal comma must not leak into the file.
    const char* had = std::setlocale(LC_NUMERIC, nullptr);
    // The copy is needed because the next setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string previous = had ? had : "C";
    // Where this locale is not installed the call returns null and changes nothing, and the same
    // texts are expected.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(saved_game::vector_text({20, 13, 0}), "(20.0, 13.0, 0.0)");
    EXPECT_EQ(saved_game::vector_text({40, 40, 40}), "(40.0, 40.0, 40.0)");
    EXPECT_EQ(saved_game::vector_text({21.46f, 17.04f, 0}), "(21.5, 17.0, 0.0)");
    // -0.04 rounds to zero, and the sign has to go with it: plain printf formatting would give
    // "-0.0".
    EXPECT_EQ(saved_game::vector_text({-0.04f, 0.96f, 0.1f}), "(0.0, 1.0, 0.1)");
    // The locale belongs to the whole process, so later tests would run with the decimal comma if
    // it stayed.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(SavedGameText, OnlyTheWholePartOfEachCoordinateIsRead) {
    struct Case {
        const char* entry;
        // Index 1 is the first digit of x. Index 6 is the blank before y when x has two digits, so
        // the reader has to accept a leading blank; in "(20.0," it is already the end of the text.
        std::size_t at;
        std::optional<float> expected;
    };
    // The fraction is cut off and not rounded: 21.5 reads as 21 and 19.9 as 19.
    const Case cases[] = {
        {"(20.0, 13.0, 0.0)", 1, 20}, {"(20.0, 13.0, 0.0)", 6, 13}, {"(21.5, 13.0, 0.0)", 1, 21},
        {"(40.0, 40.0, 40.0)", 6, 40}, {"(26.9, 19.9, 0.0)", 6, 19}, {"(x0.0, 13.0, 0.0)", 1, std::nullopt},
        {"(20.0,", 6, std::nullopt},   {"", 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(saved_game::whole_part_at(c.entry, c.at), c.expected) << c.entry << " @" << c.at;
}

TEST(SavedGameText, WhichRecordsCanBeResumed) {
    // The function answers with a reason, so empty text means that the record can be resumed.
    EXPECT_EQ(why_not_resumable(whole_record()), "");
    auto null_direction = whole_record();
    null_direction[102] = std::nullopt;
    EXPECT_EQ(why_not_resumable(null_direction), "");

    struct Fault {
        const char* what;
        std::size_t index;
        std::optional<std::string> value;
    };
    // Some values are only wrong in part or in context: "8x" begins like a number, and "orange" at
    // 100 is a valid colour that entry 99 already has.
    const Fault faults[] = {
        {"position", 3, "(ab.0, 13.0, 0.0)"},  {"position", 30, std::nullopt}, {"position", 7, "20.0, 13.0"}, {"position", 8, "(20.0, 1"},
        {"pose code", 50, "eight"},            {"pose code", 90, "8x"},        {"move", 96, ""},
        {"island count", 98, "1.5"},           {"colour", 99, "purple"},       {"colour", 100, "orange"},
        {"toss", 101, "3"},                    {"direction", 102, "sideways"},
    };
    for (const Fault& f : faults) {
        // Each fault goes into a fresh whole record, so a refusal can only come from that one
        // entry.
        auto r = whole_record();
        r[f.index] = f.value;
        EXPECT_NE(why_not_resumable(r), "") << f.what << " at " << f.index;
    }
    auto short_record = whole_record();
    short_record.resize(102);
    EXPECT_NE(why_not_resumable(short_record).find("102 entries"), std::string::npos);
}

TEST(SavedGameText, ARecordOutsideWhatAGameCanReachIsDamaged) {
    struct Edit {
        const char* what;
        std::size_t index;
        const char* value;
        bool resumable;
    };
    // These values are well formed, so only their range can decide. Limits are pinned from both
    // sides where it matters: pose code 50 passes and 51 fails, an island count of 24 passes and
    // 25 fails. Being parked takes more than a 40 in x.
    const Edit edits[] = {
        {"move counter at the integer limit", 96, "2147483647", false},
        {"move counter 0", 96, "0", false},
        {"negative move counter", 96, "-3", false},
        {"move counter above a million", 96, "1000001", false},
        {"move counter of a million", 96, "1000000", true},
        {"green island count at the limit", 97, "2147483647", false},
        {"orange island count at the negative limit", 98, "-2147483648", false},
        {"island count of 25", 97, "25", false},
        {"island count of 24", 98, "24", true},
        {"negative island count", 97, "-1", false},
        {"pose code at the limit", 60, "2147483647", false},
        {"negative pose code", 80, "-1", false},
        {"pose code 50", 80, "50", true},
        {"pose code 51", 48, "51", false},
        {"x right of the board", 5, "(28.0, 13.0, 0.0)", false},
        {"y above the board", 30, "(21.0, 21.0, 0.0)", false},
        {"x far left", 6, "(-9.0, 13.0, 0.0)", false},
        {"parked in x only", 6, "(40.0, 13.0, 0.0)", false},
        {"sliding off the bottom-left corner", 6, "(19.5, 12.5, 0.0)", true},
        {"between two cells", 6, "(21.5, 13.0, 0.0)", true},
        {"the top-right corner", 6, "(27.0, 20.0, 0.0)", true},
    };
    for (const Edit& e : edits) {
        auto r = whole_record();
        r[e.index] = e.value;
        EXPECT_EQ(why_not_resumable(r).empty(), e.resumable) << e.what << ": " << why_not_resumable(r);
    }
}

TEST(SavedGameFile, NamesThatWouldLeaveTheFolderAreEscaped) {
    const auto& sd = saved_game::same_device();
    const auto& ai = saved_game::versus_computer();
    EXPECT_EQ(saved_game::file_name_for("Ann", sd), "Ann");
    EXPECT_EQ(saved_game::file_name_for("Ann", ai), "AnnAI");
    // Dots next to other characters stay, as the escaped slash already keeps the name in the
    // folder. The name ".." alone means the parent folder, so there the dots are escaped.
    EXPECT_EQ(saved_game::file_name_for("../evil", sd), "..%2Fevil");
    EXPECT_EQ(saved_game::file_name_for("a\\b", sd), "a%5Cb");
    EXPECT_EQ(saved_game::file_name_for("..", sd), "%2E%2E");
    EXPECT_EQ(saved_game::file_name_for("100%", sd), "100%25");
    // Escaping the percent sign keeps two players from sharing a file: "a/b" becomes "a%2Fb",
    // while "a%2Fb" becomes "a%252Fb".
    EXPECT_NE(saved_game::file_name_for("a/b", sd), saved_game::file_name_for("a%2Fb", sd));
}

TEST_F(SavedGameOnDisk, ARecordComesBackAsWrittenWithItsNullDirection) {
    auto r = whole_record();
    r[102] = std::nullopt;
    ASSERT_TRUE(saved_game::write(path("Ann"), saved_game::same_device(), r));
    const auto back = saved_game::read(path("Ann"), saved_game::same_device());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 103u);
    // The loop stops before 102 because that entry of `r` is null and must not be dereferenced;
    // the reader turns the null into empty text, checked on its own below.
    for (std::size_t i = 0; i < 102; ++i) EXPECT_EQ((*back)[i], *r[i]) << i;
    EXPECT_EQ((*back)[102], "");
    // On disk the direction is a real null, and the class is kept.
    const auto raw = serial::read_record(path("Ann"), "GameData");
    ASSERT_TRUE(raw.record);
    EXPECT_FALSE(raw.record->fields[102].has_value());
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(SavedGameOnDisk, ADamagedFileIsNeverResumed) {
    // The damaged variants are cut or changed from these bytes, so each differs from a readable
    // file only by its own damage.
    const std::string good = serial::encode({"GameData", whole_record()});
    auto short_record = whole_record();
    short_record.resize(60);
    auto garbled = whole_record();
    garbled[97] = "lots";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"bit flipped in a length", [&] {
             std::string b = good;
             b[20] = static_cast<char>(0x7F);
             return b;
         }()},
        {"not a record at all", "SQLite format 3\0 and more"},
        {"the other mode's record", serial::encode({"GameData_AI", whole_record()})},
        {"fewer than 103 entries", serial::encode({"GameData", short_record})},
        {"an entry that does not parse", serial::encode({"GameData", garbled})},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so no earlier case can affect the result.
        write_bytes(path("Ann"), c.bytes);
        EXPECT_FALSE(saved_game::read(path("Ann"), saved_game::same_device())) << c.what;
    }
    EXPECT_FALSE(saved_game::read(path("nobody"), saved_game::same_device()));
    EXPECT_FALSE(saved_game::read("", saved_game::same_device()));
}

TEST_F(SavedGameOnDisk, EachModeReadsOnlyItsOwnRecordClass) {
    ASSERT_TRUE(saved_game::write(path("Ann"), saved_game::same_device(), whole_record()));
    ASSERT_TRUE(saved_game::write(path("AnnAI"), saved_game::versus_computer(), whole_record()));
    EXPECT_TRUE(saved_game::read(path("Ann"), saved_game::same_device()));
    EXPECT_TRUE(saved_game::read(path("AnnAI"), saved_game::versus_computer()));
    // The record class stored in the file decides, not the file's name: the path is right here and
    // the read still has to fail.
    EXPECT_FALSE(saved_game::read(path("Ann"), saved_game::versus_computer()));
    EXPECT_FALSE(saved_game::read(path("AnnAI"), saved_game::same_device()));
}

TEST_F(SavedGameOnDisk, AFailedWriteIsReportedAndKeepsTheOldSave) {
    ASSERT_TRUE(saved_game::write(path("Ann"), saved_game::same_device(), whole_record()));
    // A record the board could not fill is not written over a good one.
    auto partial = whole_record();
    partial.resize(90);
    EXPECT_FALSE(saved_game::write(path("Ann"), saved_game::same_device(), partial));
    // Reading the file again shows that the refused write left the old record whole.
    EXPECT_TRUE(saved_game::read(path("Ann"), saved_game::same_device()));
    // A folder that cannot be written.
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write in spite of the folder's permissions, so the refusal can only be expected for
    // other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(saved_game::write(path("locked/Ann"), saved_game::same_device(), whole_record()));
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // A player named like another file of the profile folder leaves that file alone.
    write_bytes(path("preferences.sqlite"), std::string("SQLite format 3\0", 16));
    // The target already exists and holds something other than a saved game, so the write has to
    // be refused; the first six bytes are then read back to show that the content stayed.
    EXPECT_FALSE(saved_game::write(path("preferences.sqlite"), saved_game::same_device(), whole_record()));
    std::ifstream in(path("preferences.sqlite"), std::ios::binary);
    std::string head(6, '\0');
    in.read(head.data(), 6);
    EXPECT_EQ(head, "SQLite");
    EXPECT_FALSE(saved_game::write("", saved_game::same_device(), whole_record()));
}

TEST_F(SavedGameOnDisk, TheResumeQuestionNeedsAWholeUnfinishedGame) {
    engine::EngineOptions o;
    o.profile_dir = dir.string();
    engine::Engine eng(o);
    eng.prefs().set_text(PrefKeys::Player1, "Ann");
    const auto& sd = saved_game::same_device();
    const std::string file = saved_game::file_path(eng, "Ann", sd);
    EXPECT_EQ(file, (dir / "Ann").string());
    // The file is missing at this point, so the same question is asked before and after the write,
    // and only the file makes the difference.
    EXPECT_FALSE(saved_game::offered_for_resume(eng, sd, file));  // no file
    ASSERT_TRUE(saved_game::write(file, sd, whole_record()));
    EXPECT_TRUE(saved_game::offered_for_resume(eng, sd, file));
    // The marker's key is the player's name followed by "gamecomplete"; the mode against the
    // computer adds "AI" at the end, as in the second key below.
    eng.prefs().set_int("Anngamecomplete", 1);  // that game was won
    EXPECT_FALSE(saved_game::offered_for_resume(eng, sd, file));
    // The finished game's file stays on disk, so it is the marker and not a missing file that
    // stops the offer.
    EXPECT_TRUE(fs::exists(file));
    // The other mode's marker is its own.
    eng.prefs().set_int("Anngamecomplete", 0);
    eng.prefs().set_int("AnngamecompleteAI", 1);
    EXPECT_TRUE(saved_game::offered_for_resume(eng, sd, file));
    // No profile folder: nothing is saved, nothing offered.
    engine::Engine in_memory{engine::EngineOptions{}};
    // The empty path is the sign for no saving; the tests above show that both read and write
    // refuse it.
    EXPECT_EQ(saved_game::file_path(in_memory, "Ann", sd), "");
}

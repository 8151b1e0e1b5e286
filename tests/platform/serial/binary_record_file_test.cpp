// Record files: round trip with nulls, the class kept, damage refused, and a
// rewrite that never leaves a short file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/serial/binary_record_file.h"

namespace fs = std::filesystem;
using serial::Record;

namespace {

// Writes records to disk, reads them back and checks that fields, nulls and the class name
// survive, while damaged content gives an error and no record. Each test works under a temporary
// path built from the process id and the test name, so runs side by side do not share files, and
// the path is cleared before and after. Set-up does not create that directory: a test either
// leaves this to write_record or creates it before writing raw bytes. An empty string from
// write_record means success.
struct RecordFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("padlark-serial-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

// Gives 103 fields, 102 texts and a null in last place. Each call builds an equal but separate
// record, so a test may change its copy and still compare with a fresh one.
Record sample() {
    Record r{"GameData", {}};
    for (int i = 0; i < 102; ++i) r.fields.emplace_back("(20.0, 13.0, 0.0)");
    r.fields.emplace_back(std::nullopt);  // no first move yet
    return r;
}

TEST_F(RecordFileTest, RoundTripKeepsEveryFieldIncludingNulls) {
    const std::string path = file("Player1");
    ASSERT_EQ(serial::write_record(path, sample()), "");
    const auto back = serial::read_record(path, "GameData");
    ASSERT_TRUE(back.record) << back.error;
    EXPECT_EQ(back.record->fields, sample().fields);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(RecordFileTest, AReaderAskingForOneClassNeverGetsTheOther) {
    const std::string path = file("Player1AI");
    Record ai = sample();
    ai.class_name = "GameData_AI";
    ASSERT_EQ(serial::write_record(path, ai), "");
    const auto wrong = serial::read_record(path, "GameData");
    EXPECT_FALSE(wrong.record);
    // The message must name the class asked for, which shows the refusal is about the class and
    // not about damage; the read below then succeeds on the same file.
    EXPECT_NE(wrong.error.find("not a GameData"), std::string::npos) << wrong.error;
    EXPECT_TRUE(serial::read_record(path, "GameData_AI").record);
}

TEST_F(RecordFileTest, MissingDamagedAndTruncatedFilesGiveNoRecord) {
    // Nothing has created the directory yet, so this is a truly absent file. The cases below do
    // exist on disk and must report an error with missing left false.
    EXPECT_TRUE(serial::read_record(file("nobody"), "GameData").missing);

    const std::string bytes = serial::encode(sample());
    fs::create_directories(dir);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "hello, this is not a saved game"},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"one byte short", bytes.substr(0, bytes.size() - 1)},
        {"trailing", bytes + "x"},
        {"huge count", bytes.substr(0, 16) + std::string("\xff\xff\xff\x7f", 4)},
    };
    for (const auto& [name, content] : cases) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(file(name), std::ios::binary) << content;
        const auto r = serial::read_record(file(name), "GameData");
        EXPECT_FALSE(r.record) << name;
        EXPECT_FALSE(r.missing) << name;
        EXPECT_FALSE(r.error.empty()) << name;
    }
}

TEST_F(RecordFileTest, AFailedWriteLeavesThePreviousFileWhole) {
    const std::string path = file("Player1");
    ASSERT_EQ(serial::write_record(path, sample()), "");
    // A directory where the temporary file would go makes the next write fail.
    fs::create_directories(path + ".tmp");
    Record changed = sample();
    // The new value differs from the old one, so the read at the end can tell which of the two
    // writes is on disk.
    changed.fields[0] = "(21.0, 13.0, 0.0)";
    EXPECT_NE(serial::write_record(path, changed), "");
    const auto back = serial::read_record(path, "GameData");
    ASSERT_TRUE(back.record);
    EXPECT_EQ(back.record->fields[0], "(20.0, 13.0, 0.0)");
}

}  // namespace

/*
 * Exercises PreferenceStore against real SQLite files in temporary folders, and in memory when no
 * file is open. Most cases follow one path: open a store, set values, then open a second store on
 * the same folder to learn what reached the disk. Others damage the file, lock it from a second
 * connection or make the folder impossible to create, and check that the store stays usable. The
 * helpers build the damaged files and read back what was moved aside.
 */
#include "platform/engine/preference_store.h"

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

using engine::PreferenceStore;
using engine_test::TempDir;
using Value = PreferenceStore::Value;
namespace fs = std::filesystem;

// Used as a key to show that keys are stored as data: if it were pasted into the SQL text, the
// quote would end the literal and the table would be dropped.
const std::string kSqlKey = "x'); DROP TABLE preferences; --";

// Matches only at the start of the name, since rfind with position 0 cannot look further along.
// Directory order is unspecified, so callers must search the result and not index it.
std::vector<fs::path> files_starting_with(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
    }
    return out;
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PreferenceStore, ValuesSetByAProcessKilledRightAfterTheCallSurviveIt) {
    TempDir dir;
    const std::string profile = (dir / "profile" / "nested").string();  // folder does not exist yet
    // The writes happen in a forked child so that it can be killed without taking the test runner
    // along. The parent opens its own store only after the child is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PreferenceStore store;
        // The child leaves through _exit, so it never returns into the test framework as a second
        // copy of the runner. Status 3 means the open failed, 4 that the kill did not end it; the
        // parent prints the status.
        if (!store.open(profile).empty()) _exit(3);
        store.set_text("Player1", "Ann");
        store.set_int("SoundVal", 1);
        store.set_int("lifesleft", -7);
        store.set_text("Temp", "gone soon");
        store.delete_key("Temp");
        store.set_int("Player2", 5);
        store.set_text("Player2", "Bo");  // a key takes the kind of its last set
        store.set_text(kSqlKey, "it's \"quoted\"");
        store.set_text("ToggleVal", "");
        store.set_int("ToggleVal", 1);
        ::kill(::getpid(), SIGKILL);  // no destructors, no orderly close
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WTERMSIG means something only for a child ended by a signal, so this check has to come
    // first.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    PreferenceStore reopened;
    ASSERT_EQ(reopened.open(profile), "");
    // The expected list is in byte order of the keys, so capitals come before small letters:
    // ToggleVal precedes lifesleft. Comparing the whole list also proves that Temp left no entry
    // and that Player2 and ToggleVal appear once, with their last kind.
    EXPECT_EQ(reopened.all(), (std::vector<std::pair<std::string, Value>>{
                                  {"Player1", Value::of_text("Ann")},
                                  {"Player2", Value::of_text("Bo")},
                                  {"SoundVal", Value::of_int(1)},
                                  {"ToggleVal", Value::of_int(1)},
                                  {"lifesleft", Value::of_int(-7)},
                                  {kSqlKey, Value::of_text("it's \"quoted\"")},
                              }));
    EXPECT_FALSE(reopened.has_key("Temp"));
}

TEST(PreferenceStore, ReadsGiveTheFallbackForMissingKeysAndForTheOtherKind) {
    PreferenceStore store;  // never opened: memory only
    store.set_int("SoundVal", 0);
    store.set_text("Player1", "Ann");
    store.set_text("RegforPush", "");

    struct Case {
        const char* key;
        int int_fallback;
        const char* text_fallback;
        int want_int;
        const char* want_text;
    };
    // Each row reads one key as both kinds. SoundVal holds 0 and has the int fallback 1, so
    // getting 0 shows that a stored zero is not taken for a missing key.
    const Case cases[] = {
        {"SoundVal", 1, "fb", 0, "fb"},          // an int key read as text
        {"Player1", 9, "Player1", 9, "Ann"},     // a text key read as int
        {"RegforPush", 9, "fb", 9, ""},          // an empty text is a value, not absence
        {"Missing", 20, "Player1", 20, "Player1"},
        {"player1", 3, "x", 3, "x"},             // keys are case sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.get_int(c.key, c.int_fallback), c.want_int);
        EXPECT_EQ(store.get_text(c.key, c.text_fallback), c.want_text);
    }
    EXPECT_TRUE(store.has_key("RegforPush"));

    store.set_text("SoundVal", "1");  // replaces the kind: no longer an int
    EXPECT_EQ(store.get_int("SoundVal", 7), 7);
    EXPECT_EQ(store.get_text("SoundVal", ""), "1");

    store.delete_key("Player1");
    // Deleting a key that was never set has to be harmless.
    store.delete_key("NeverSet");
    EXPECT_FALSE(store.has_key("Player1"));
    EXPECT_EQ(store.get_text("Player1", "Player1"), "Player1");
}

TEST(PreferenceStore, JsonDumpKeepsKindsAndSurvivesBrokenUtf8) {
    PreferenceStore store;
    store.set_int("SoundVal", 1);
    store.set_text("Player1", "Ann");
    // The explicit length takes exactly three bytes: an 'a', a byte that is never valid in UTF-8,
    // and a lead byte with nothing after it.
    store.set_text("bad", std::string("a\xff\xc3", 3));
    const nlohmann::json json = store.to_json();
    EXPECT_EQ(json["SoundVal"], 1);
    EXPECT_EQ(json["Player1"], "Ann");
    // By default nlohmann's dump throws on invalid UTF-8, so the bad bytes must already be
    // replaced when to_json returns.
    EXPECT_NO_THROW((void)json.dump());
    // Each of the two bad bytes becomes one U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(json["bad"], "a\xef\xbf\xbd\xef\xbf\xbd");
}

// Builds a store file with enough rows to span several pages, then damages it.
void write_damaged_store(const fs::path& dir, bool garbage_header) {
    const fs::path file = dir / "preferences.sqlite";
    if (garbage_header) {
        std::ofstream(file, std::ios::binary) << "this is not a database, just some bytes the player had";
        return;
    }
    {
        PreferenceStore store;
        ASSERT_EQ(store.open(dir.string()), "");
        // 400 values of 100 bytes make at least 40,000 bytes, far more than the first pages hold.
        // The block ends the store's life before the raw connection below opens the file.
        for (int i = 0; i < 400; ++i) store.set_text("key" + std::to_string(i), std::string(100, 'v'));
    }
    {
        // Fold the log into the main file so the damage below hits live pages.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Opening for both in and out keeps the existing content; out alone would truncate the file.
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(4096);  // the header and cell pointers of the second page
    const std::string junk(3000, '\x5a');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST(PreferenceStore, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
    // The first round has a file that was never a database, the second a real one with overwritten
    // pages. Each round gets its own folder, so files moved aside in one cannot satisfy the other.
    for (const bool garbage_header : {true, false}) {
        SCOPED_TRACE(garbage_header ? "not a database" : "damaged pages");
        TempDir dir;
        write_damaged_store(dir.path(), garbage_header);
        // Taken before open, which moves the file away and starts a new one under the same name.
        const std::string damaged = read_file(dir / "preferences.sqlite");

        PreferenceStore store;
        EXPECT_EQ(store.open(dir.str()), "");
        EXPECT_TRUE(store.is_open());
        EXPECT_TRUE(store.all().empty());
        const auto aside = files_starting_with(dir.path(), "preferences.sqlite.corrupt-");
        ASSERT_FALSE(aside.empty());
        // Companion -wal and -shm files may be moved aside under the same prefix, so the main file
        // is picked by excluding those.
        const auto main_aside = std::find_if(aside.begin(), aside.end(), [](const fs::path& p) {
            const std::string name = p.filename().string();
            return name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos;
        });
        ASSERT_NE(main_aside, aside.end());
        EXPECT_TRUE(read_file(*main_aside) == damaged) << "the damaged file is kept as it was";

        store.set_int("SoundVal", 1);
        // Opened while the first store is still alive, so the value must come from the new file
        // and not from that store's memory.
        PreferenceStore again;
        ASSERT_EQ(again.open(dir.str()), "");
        EXPECT_EQ(again.get_int("SoundVal", 0), 1);
    }
}

TEST(PreferenceStore, AFailedWriteKeepsTheValueForTheSession) {
    TempDir dir;
    PreferenceStore store;
    ASSERT_EQ(store.open(dir.str()), "");
    store.set_text("Player1", "Ann");

    // Another connection holds the write lock, so our writes fail after the busy wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "preferences.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both writes fail on disk, one for an existing key and one for a new key, yet memory must
    // take the new values.
    store.set_text("Player1", "Bo");
    store.set_int("SoundVal", 0);
    EXPECT_EQ(store.get_text("Player1", ""), "Bo");
    EXPECT_EQ(store.get_int("SoundVal", 1), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    PreferenceStore reopened;
    ASSERT_EQ(reopened.open(dir.str()), "");
    // The failed writes are not made up for once the lock is gone: Bo and SoundVal existed only in
    // the first store's memory.
    EXPECT_EQ(reopened.get_text("Player1", ""), "Ann") << "only the committed value is on disk";
    EXPECT_FALSE(reopened.has_key("SoundVal"));
}

TEST(PreferenceStore, AProfileFolderThatCannotBeCreatedGivesAnErrorAndMemoryOnlyStorage) {
    TempDir dir;
    // A regular file stands where a parent folder would be needed, so creating the profile below
    // it fails whatever the user's permissions.
    std::ofstream(dir / "file") << "x";
    PreferenceStore store;
    const std::string error = store.open((dir / "file" / "profile").string());
    EXPECT_NE(error.find("profile"), std::string::npos) << error;
    EXPECT_FALSE(store.is_open());
    store.set_int("SoundVal", 1);
    EXPECT_EQ(store.get_int("SoundVal", 0), 1);
}

}  // namespace

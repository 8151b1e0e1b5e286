// The profile's preference file (preferences.sqlite) as a device might hold it:
// any rows, any value types, any bytes in the texts, a looser table than the
// game makes, or a file that is no database at all. The game is launched on
// that profile, the store's values are read back, the menu and both offline
// games are opened on them, and the state is dumped.
//
// Input, one item a line (texts take \xHH escapes, so NUL and broken UTF-8 fit):
//   first line "raw": the rest of the input is the file itself
//   first line "loose": the table has no types and no constraints
//   i KEY<TAB>INTEGER | r KEY<TAB>REAL | t KEY<TAB>TEXT | b KEY<TAB>BLOB | n KEY
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "fuzz/game_launch.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/state_dump.h"
#include "platform/engine/ui_widgets.h"

namespace {

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const std::string hex(s.substr(i + 2, 2));
            char* end = nullptr;
            const long v = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Writes the rows into a new preferences.sqlite in `dir`.
void write_store(const std::filesystem::path& dir, std::istringstream& lines, bool loose) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / "preferences.sqlite").string().c_str(), &db) != SQLITE_OK) fuzz::fail("cannot make the file");
    sqlite3_exec(db,
                 loose ? "CREATE TABLE preferences (key, value)"
                       : "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)",
                 nullptr, nullptr, nullptr);
    // One transaction without syncs: only the file's contents matter here, and
    // a commit and a journal file per row cost more than the game's reading.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO preferences (key, value) VALUES (?1, ?2)", -1, &insert, nullptr);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 2) continue;
        const char kind = line[0];
        const auto tab = line.find('\t', 2);
        const std::string key = unescape(std::string_view(line).substr(2, tab == std::string::npos ? std::string::npos : tab - 2));
        const std::string value = tab == std::string::npos ? std::string() : unescape(std::string_view(line).substr(tab + 1));
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        switch (kind) {
        case 'i': sqlite3_bind_int64(insert, 2, std::strtoll(value.c_str(), nullptr, 10)); break;
        case 'r': sqlite3_bind_double(insert, 2, std::strtod(value.c_str(), nullptr)); break;
        case 't': sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT); break;
        case 'b': sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT); break;
        default: sqlite3_bind_null(insert, 2); break;
        }
        sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto profile = fuzz::fresh_dir("profile");
    std::istringstream lines(input);
    std::string first;
    std::getline(lines, first);
    if (first == "raw") {
        fuzz::write_file(profile / "preferences.sqlite", input.substr(std::min(input.size(), first.size() + 1)));
    } else {
        if (first != "loose") lines = std::istringstream(input);
        write_store(profile, lines, first == "loose");
    }

    const engine::Ticks step = 20'000;
    auto eng = fuzz::launch_game(profile.string());
    for (const auto& [key, value] : eng->prefs().all()) {
        // A fallback that always differs from the stored value, with no arithmetic to overflow.
        if (value.kind == engine::PreferenceStore::Value::Kind::Int)
            fuzz::check(eng->prefs().get_int(key, value.int_value ^ 1) == value.int_value, "an integer reads back");
        else
            fuzz::check(eng->prefs().get_text(key, "") == value.text_value, "a text reads back");
    }
    (void)eng->prefs().to_json().dump();

    // The menu, then each offline game started from it, as a player would.
    for (std::string_view button : {"OnPAPSDButtonClick", "OnPA_AI_SDButtonClick"}) {
        eng->load_scene("_PlayingMode");
        eng->run_physics_steps(2, step);
        if (!fuzz::click(*eng, button)) continue;
        fuzz::click(*eng, "OnNoteOkClick");
        fuzz::click(*eng, "SaveLoadYes");
        eng->run_for(0.3, step);
    }
    (void)engine::dump_state_text(*eng);
    return 0;
}

/*
 * Stores one game per player and mode on disk and decides whether it may be resumed. Both ways of
 * saving pass the same entry check; the queued one then runs the plain write on the background
 * writer. Reading first waits for that queue, then needs a file of the mode's record class that
 * also passes why_not_resumable. Failures come back as false or nullopt with a log line, except
 * that reading a missing file or an empty path is silent.
 */
#include "core/saved_game_file.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/game_constants.h"
#include "core/saved_game_text.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/serial/background_writer.h"
#include "platform/serial/binary_record_file.h"

namespace saved_game {

namespace {

// The first bytes of every record file; a file without them is not a saved game.
constexpr std::string_view record_magic = "PLRC";

// True when `path` may be replaced by a save: nothing there, an empty file, or
// a record file. Anything else (a player named like another file of the
// profile folder) is left alone.
bool replaceable(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const auto got = in.gcount();
    // A file shorter than four bytes is compared with as much of the mark as it could hold: the
    // two bytes "PL" match, "PK" do not.
    return got == 0 || std::string_view(head, static_cast<std::size_t>(got)) == record_magic.substr(0, static_cast<std::size_t>(got));
}

}  // namespace

// One object for the whole run, so callers may keep the pointer from mode_named and compare it
// with this address to tell the modes apart.
const Mode& same_device() {
    static const Mode m{GameData::class_name, "", PrefKeys::gamecompleteSuffix, ModeNames::SameDevice,
                        SceneNames::SameDevice};
    return m;
}

const Mode& versus_computer() {
    static const Mode m{GameData_AI::class_name, "AI", PrefKeys::gamecompleteAISuffix, ModeNames::VersusComputer,
                        SceneNames::VersusComputer};
    return m;
}

const Mode* mode_named(std::string_view modename) {
    if (modename == ModeNames::SameDevice) return &same_device();
    if (modename == ModeNames::VersusComputer) return &versus_computer();
    return nullptr;
}

std::string file_name_for(std::string_view player1_name, const Mode& mode) {
    std::string name(player1_name);
    // The suffix goes on before the special names are tested: "." becomes "%2E" in the same-device
    // mode but plain ".AI" in the versus-computer one.
    name += mode.file_suffix;
    if (name.empty() || name == "." || name == "..") {
        std::string out;
        for (char c : name) out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        return out.empty() ? "%00" : out;
    }
    std::string out;
    for (char c : name) {
        // Unsigned, since a UTF-8 byte above 0x7F may be negative as a char and would then count
        // as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        // Escaping '%' too keeps names apart: "a/b" gives "a%2Fb", while a player really called
        // "a%2Fb" gets "a%252Fb".
        if (c == '/' || c == '\\' || c == '%' || u < 0x20 || u == 0x7F) out += fmt::format("%{:02X}", u);
        else out += c;
    }
    return out;
}

std::string file_path(const engine::Engine& engine, std::string_view player1_name, const Mode& mode) {
    const std::string& folder = engine.persistent_data_path();
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / file_name_for(player1_name, mode)).string();
}

namespace {

// The checks a save passes before anything touches the disk; logs why it is refused.
bool can_save(const std::string& path, const SavedEntries& entries) {
    if (path.empty()) {
        spdlog::debug("no persistent-data folder: the game is not saved");
        return false;
    }
    if (entries.size() != entry_count) {
        spdlog::warn("saved game not written: the board gave {} entries, {} expected", entries.size(), entry_count);
        return false;
    }
    return true;
}

}  // namespace

bool write(const std::string& path, const Mode& mode, const SavedEntries& entries) {
    if (!can_save(path, entries)) return false;
    if (!replaceable(path)) {
        spdlog::warn("saved game not written: {} is another kind of file", path);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string error = serial::write_record(path, serial::Record{std::string(mode.record_class), entries});
    if (!error.empty()) {
        spdlog::warn("saved game not written to {}: {}", path, error);
        return false;
    }
    return true;
}

bool write_in_background(const std::string& path, const Mode& mode, const SavedEntries& entries) {
    if (!can_save(path, entries)) return false;
    // The task holds copies of all three arguments, because it may run after the caller's own have
    // gone. True means queued, not written.
    serial::BackgroundWriter::shared().submit(path, [path, mode, entries] { write(path, mode, entries); });
    return true;
}

void flush() { serial::BackgroundWriter::shared().flush(); }

std::optional<std::vector<std::string>> read(const std::string& path, const Mode& mode) {
    if (path.empty()) return std::nullopt;
    flush();  // a save still on its way is what a reader must see
    const serial::ReadResult r = serial::read_record(path, mode.record_class);
    if (r.missing) return std::nullopt;
    if (!r.record) {
        spdlog::warn("saved game {} not offered: {}", path, r.error.empty() ? "it cannot be read" : r.error);
        return std::nullopt;
    }
    if (const std::string why = why_not_resumable(r.record->fields); !why.empty()) {
        spdlog::warn("saved game {} not offered: {}", path, why);
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(r.record->fields.size());
    // Only the first direction, or an entry past the 103 checked, can still be null here.
    for (const auto& f : r.record->fields) out.push_back(f.value_or(std::string()));
    return out;
}

// Uses the name as it is, without the escapes of file_name_for.
std::string marker_key(std::string_view player1_name, const Mode& mode) {
    return std::string(player1_name) + std::string(mode.marker_suffix);
}

bool offered_for_resume(engine::Engine& engine, const Mode& mode, const std::string& path) {
    const std::string player1 = engine.prefs().get_text(PrefKeys::Player1, "Player1");
    // The marker is tested first, so a finished game is turned down without reading its file; a
    // missing marker counts as 0 and leaves the decision to the file.
    if (engine.prefs().get_int(marker_key(player1, mode), 0) != 0) return false;
    return read(path, mode).has_value();
}

}  // namespace saved_game

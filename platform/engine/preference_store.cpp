#include "platform/engine/preference_store.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "preferences.sqlite";

// The value column has no declared type, so SQLite keeps each value as bound:
// typeof(value) tells an integer key from a text key.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS preferences (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)";
constexpr const char* kUpsert =
    "INSERT INTO preferences (key, value) VALUES (?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kErase = "DELETE FROM preferences WHERE key = ?1";
constexpr const char* kSelectAll = "SELECT key, value FROM preferences";

bool is_corruption(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string corrupt_suffix() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return buf;
}

// Moves the unreadable file (and its journal files, which belong to it) out of
// the way, keeping it for inspection instead of deleting a player's data.
void move_aside(const std::string& path) {
    std::string target = path + ".corrupt-" + corrupt_suffix();
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n) target = path + ".corrupt-" + corrupt_suffix() + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    if (ec) {
        // Never delete it: the caller then runs from memory and the file stays for repair.
        spdlog::error("preferences: cannot move unreadable {} aside: {}", path, ec.message());
        return;
    }
    spdlog::warn("preferences: {} was unreadable; kept as {} and starting empty", path, target);
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        if (fs::exists(path + side, ec)) fs::rename(path + side, target + side, ec);
    }
}

// nlohmann::json refuses to dump invalid UTF-8; texts can come from players,
// so the dump replaces broken bytes rather than throwing.
std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
        if (ok && len > 1) {
            // Reject overlong forms, surrogates and code points past U+10FFFF.
            std::uint32_t cp = c & (0x7f >> len);
            for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
            const std::uint32_t min_cp[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min_cp[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

}  // namespace

void PreferenceStore::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void PreferenceStore::StmtFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

PreferenceStore::PreferenceStore() = default;
PreferenceStore::~PreferenceStore() = default;
PreferenceStore::PreferenceStore(PreferenceStore&&) noexcept = default;
PreferenceStore& PreferenceStore::operator=(PreferenceStore&&) noexcept = default;

std::string PreferenceStore::open(const std::string& profile_dir) {
    close();
    values_.clear();
    std::error_code ec;
    fs::create_directories(profile_dir, ec);
    if (ec) {
        path_.clear();
        const std::string error = "preferences: cannot create profile folder " + profile_dir + ": " + ec.message();
        spdlog::error("{}", error);
        return error;
    }
    path_ = (fs::path(profile_dir) / kFileName).string();

    std::string error;
    OpenResult result = open_file(error);
    if (result == OpenResult::Corrupt) {
        spdlog::warn("preferences: {}", error);
        close();
        values_.clear();
        move_aside(path_);
        error.clear();
        result = open_file(error);
    }
    if (result != OpenResult::Ok) {
        close();
        values_.clear();
        error = "preferences: cannot use " + path_ + ": " + error + " (keeping preferences in memory only)";
        spdlog::error("{}", error);
        return error;
    }
    return {};
}

PreferenceStore::OpenResult PreferenceStore::open_file(std::string& error) {
    std::error_code exists_ec;
    const bool new_file = !fs::exists(path_, exists_ec) && !exists_ec;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    auto fail = [&](int code) {
        error = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code);
        return is_corruption(code) ? OpenResult::Corrupt : OpenResult::Failed;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(db_.get(), 1);
    // Writes are durable as committed (see below); folding the log into the file
    // at close would only add syncs to every exit. The next open reads the log.
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Short: a write blocks the frame. Only another process on the same profile holds the lock.
    sqlite3_busy_timeout(db_.get(), 500);

    // A damaged page may read fine until it is touched; check the whole file
    // now, before anything writes to it, so a damaged file is kept as it was.
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(db_.get(), "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    StmtPtr check_owner(check);
    rc = sqlite3_step(check);
    if (rc != SQLITE_ROW) return fail(rc);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    if (!verdict || std::string_view(verdict) != "ok") {
        error = std::string("integrity check failed: ") + (verdict ? verdict : "?");
        return OpenResult::Corrupt;
    }
    check_owner.reset();

    // WAL with synchronous=NORMAL: a committed write survives the process being
    // killed (it may be lost only if the machine itself loses power). A file made
    // just now holds nothing to lose, so it is set up without syncs: a crash
    // during it leaves a file the next start finds unreadable and starts afresh,
    // as it would have anyway.
    if (new_file) {
        rc = sqlite3_exec(db_.get(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
    }
    for (const char* sql : {"PRAGMA journal_mode=WAL", kSchema, "PRAGMA synchronous=NORMAL"}) {
        rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
    }

    sqlite3_stmt* select = nullptr;
    rc = sqlite3_prepare_v2(db_.get(), kSelectAll, -1, &select, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    StmtPtr select_owner(select);
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const auto* key_text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        std::string key(key_text ? key_text : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
        switch (sqlite3_column_type(select, 1)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 v = sqlite3_column_int64(select, 1);
            if (v < INT_MIN || v > INT_MAX) {
                spdlog::warn("preferences: ignoring key '{}': integer {} out of range", key, v);
                break;
            }
            values_[std::move(key)] = Value::of_int(static_cast<int>(v));
            break;
        }
        case SQLITE_TEXT: {
            const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            values_[std::move(key)] =
                Value::of_text(std::string(v ? v : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 1))));
            break;
        }
        default:
            spdlog::warn("preferences: ignoring key '{}': neither an integer nor a text", key);
            break;
        }
    }
    if (rc != SQLITE_DONE) return fail(rc);
    select_owner.reset();

    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v3(db_.get(), kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    upsert_.reset(stmt);
    rc = sqlite3_prepare_v3(db_.get(), kErase, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    erase_.reset(stmt);
    return OpenResult::Ok;
}

void PreferenceStore::close() {
    erase_.reset();
    upsert_.reset();
    db_.reset();
}

std::string PreferenceStore::get_text(std::string_view key, std::string_view fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.kind != Value::Kind::Text) return std::string(fallback);
    return it->second.text_value;
}

int PreferenceStore::get_int(std::string_view key, int fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end() || it->second.kind != Value::Kind::Int) return fallback;
    return it->second.int_value;
}

void PreferenceStore::set_text(std::string_view key, std::string_view value) {
    Value v = Value::of_text(std::string(value));
    write(key, v);
    values_.insert_or_assign(std::string(key), std::move(v));
}

void PreferenceStore::set_int(std::string_view key, int value) {
    const Value v = Value::of_int(value);
    write(key, v);
    values_.insert_or_assign(std::string(key), v);
}

bool PreferenceStore::has_key(std::string_view key) const { return values_.find(key) != values_.end(); }

void PreferenceStore::delete_key(std::string_view key) {
    const auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    if (!erase_) return;
    sqlite3_stmt* stmt = erase_.get();
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        spdlog::error("preferences: could not delete key '{}' from {}: {}", key, path_, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

// Commits one value in its own (autocommit) transaction. On failure the caller
// still keeps the value in memory, so the running game goes on unchanged.
void PreferenceStore::write(std::string_view key, const Value& value) {
    if (!upsert_) return;
    sqlite3_stmt* stmt = upsert_.get();
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (value.kind == Value::Kind::Int) {
        sqlite3_bind_int(stmt, 2, value.int_value);
    } else {
        sqlite3_bind_text(stmt, 2, value.text_value.data(), static_cast<int>(value.text_value.size()), SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        spdlog::error("preferences: could not save key '{}' to {}: {} (value kept for this session only)", key, path_,
                      sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

std::vector<std::pair<std::string, PreferenceStore::Value>> PreferenceStore::all() const {
    return {values_.begin(), values_.end()};
}

nlohmann::json PreferenceStore::to_json() const {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        if (value.kind == Value::Kind::Int) {
            out[valid_utf8(key)] = value.int_value;
        } else {
            out[valid_utf8(key)] = valid_utf8(value.text_value);
        }
    }
    return out;
}

}  // namespace engine

#pragma once
// The per-device key-value store of texts and integers. State that must outlive
// a scene or a launch (player names, the sound switch, routes between scenes)
// lives here.
//
// Reads are answered from an in-memory copy; every set and delete is written
// through to <profile>/preferences.sqlite and committed before the call
// returns, so a value is still there if the process is killed right after.
// A default-constructed store works in memory only until open() is called.
// Main thread only.
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class PreferenceStore {
public:
    // A stored value: a key holds either an integer or a text.
    struct Value {
        enum class Kind { Int, Text };
        Kind kind = Kind::Int;
        int int_value = 0;
        std::string text_value;

        static Value of_int(int v) { return Value{Kind::Int, v, {}}; }
        static Value of_text(std::string v) { return Value{Kind::Text, 0, std::move(v)}; }
        bool operator==(const Value&) const = default;
    };

    PreferenceStore();
    ~PreferenceStore();
    PreferenceStore(PreferenceStore&&) noexcept;
    PreferenceStore& operator=(PreferenceStore&&) noexcept;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // Opens (or creates) <profile_dir>/preferences.sqlite, creating the folder,
    // and replaces the in-memory contents with the file's. A corrupt file is
    // renamed aside (preferences.sqlite.corrupt-<time>) and the store starts
    // empty. Returns an error text, or empty on success; on error the store
    // keeps working in memory only.
    std::string open(const std::string& profile_dir);
    void close();
    bool is_open() const { return db_ != nullptr; }
    const std::string& file_path() const { return path_; }

    // A read of a missing key, or of a key that holds the other kind, gives the fallback.
    std::string get_text(std::string_view key, std::string_view fallback) const;
    int get_int(std::string_view key, int fallback) const;
    // Setting a key replaces its value and its kind.
    void set_text(std::string_view key, std::string_view value);
    void set_int(std::string_view key, int value);
    bool has_key(std::string_view key) const;
    void delete_key(std::string_view key);

    // Every key in key order, for the state dump.
    std::vector<std::pair<std::string, Value>> all() const;
    // {"key": 1, "other": "text"}: the JSON type tells the kind.
    nlohmann::json to_json() const;

private:
    struct DbCloser { void operator()(sqlite3* db) const; };
    struct StmtFinalizer { void operator()(sqlite3_stmt* stmt) const; };
    using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
    using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

    enum class OpenResult { Ok, Corrupt, Failed };
    OpenResult open_file(std::string& error);
    void write(std::string_view key, const Value& value);

    std::map<std::string, Value, std::less<>> values_;
    std::string path_;
    // Declared after the handle so the statements are finalized first.
    DbPtr db_;
    StmtPtr upsert_;
    StmtPtr erase_;
};

}  // namespace engine

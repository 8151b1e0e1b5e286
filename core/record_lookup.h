#pragma once
// The cloud backend's document lookup as the in-game panels use it: find the
// documents of a player's collection whose top-level key holds a value. The
// program installs an implementation over the backend client; tests install
// fakes. With none installed a lookup never answers, which the profile panel
// handles like a lost connection (its busy time-out).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Engine;
}

// Reports the answer of a profile lookup. It finds the in-game canvas when the
// answer arrives, by its "Canvas" label, so an answer that comes after the
// scene has gone reaches nothing.
class DocumentFetchCallback {
public:
    // The documents' JSON texts, first one first.
    void on_success(const std::vector<std::string>& documents);
    // A failed lookup shows nothing; the busy time-out gives the message.
    void on_failure(int app_error_code);
};

namespace records {

// The record documents' database.
inline constexpr std::string_view record_database = "player";

class RecordLookup {
public:
    virtual ~RecordLookup() = default;
    // Initialises the backend client with the app's key pair (repeating it is harmless).
    virtual void initialize(engine::Engine& /*engine*/) {}
    // Exactly one of the callback's operations runs later, on the main thread (or none, if the call is lost).
    virtual void findDocuments(const std::string& database, const std::string& collection, const std::string& key,
                               const std::string& value, std::shared_ptr<DocumentFetchCallback> callback) = 0;

    // The lookup installed in the active game.
    static RecordLookup& current();
    // Installs `lookup` in the active game, or in `engine`'s (null: back to a lookup that never answers).
    static void install(std::shared_ptr<RecordLookup> lookup);
    static void install(engine::Engine& engine, std::shared_ptr<RecordLookup> lookup);
};

}  // namespace records

#pragma once
// The profile panels' document lookup over the game's cloud backend client.
// Header only, so that only the program that owns a backend::Client (and links
// padlark_backend_client) compiles it; the program installs it once:
//
//   records::RecordLookup::install(std::make_shared<records::BackendRecordLookup>(client, engine.settings()));
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/record_lookup.h"
#include "platform/backend/client.h"
#include "platform/engine/settings.h"

namespace records {

class BackendRecordLookup final : public RecordLookup {
public:
    BackendRecordLookup(backend::Client& client, const engine::Settings& settings)
        : client_(client), settings_(settings) {}

    void initialize(engine::Engine&) override {
        if (!client_.initialize(settings_)) spdlog::warn("backend client not initialised: check app.apiKey and app.secretKey");
    }

    void findDocuments(const std::string& database, const std::string& collection, const std::string& key,
                       const std::string& value, std::shared_ptr<DocumentFetchCallback> callback) override {
        auto on_found = [callback](const backend::Response& r) {
            std::vector<std::string> texts;
            for (const auto& d : r.documents) texts.push_back(d.json);
            callback->on_success(texts);
        };
        auto on_failed = [callback](const backend::BackendError& e) { callback->on_failure(e.app_error_code); };
        // A call refused at once gets no reply; the panel's time-out covers it.
        if (!backend::StorageService(client_).findDocuments(database, collection, key, value,
                                                            backend::make_callback(on_found, on_failed)))
            spdlog::info("profile lookup refused by the backend client");
    }

private:
    backend::Client& client_;
    const engine::Settings& settings_;
};

}  // namespace records

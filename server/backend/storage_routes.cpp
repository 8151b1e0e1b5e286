// Record storage: JSON documents in a player's collections, found by the text
// value of a top-level key and merged key by key. A player writes only his own
// collection, unless a trusted service vouches for one write into another's
// (protocol/voucher.h).
#include "protocol/voucher.h"
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

#include <algorithm>

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

// What the find index keeps of each top-level key: the JSON text of a text
// value; other values are not searchable (an empty entry drops the key from
// the index, for a merge that replaces a text by a number). Keeping counters
// out of the index halves the pages a merge of counters writes.
StoreTxn::KeyValues index_keys(const json& object) {
    StoreTxn::KeyValues out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.emplace_back(it.key(), it.value().is_string() ? it.value().dump() : std::string());
    return out;
}

class StorageRoutes final : public RouteGroup {
public:
    StorageRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kStorageInsert] = [this](const CallPtr& c) { insert(c); };
        table.calls[r::kStorageFind] = [this](const CallPtr& c) { find(c); };
        table.calls[r::kStorageMerge] = [this](const CallPtr& c) { merge(c); };
    }

private:
    void insert(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        call->require_user(collection);
        const json& document = member(call->body, f::kDocument);
        if (!document.is_object()) throw Refusal{ErrorCode::InvalidParameters, "document must be a JSON object"};
        std::string text = document.dump();
        if (static_cast<int>(text.size()) > ctx_.config().max_document_bytes)
            throw Refusal{ErrorCode::InvalidParameters, "the document is too large"};
        check_keys(document);
        auto keys = index_keys(document);
        ctx_.write(call, [database, collection, text = std::move(text), keys = std::move(keys)](StoreTxn& t, Outcome& o) {
            const auto id = t.insert_document(database, collection, text, keys);
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = json::array({{{f::kId, std::to_string(id)}, {f::kJson, text}}});
        });
    }

    static void check_keys(const json& object) {
        if (object.size() > 256) throw Refusal{ErrorCode::InvalidParameters, "too many keys"};
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key().empty() || it.key().size() > 128 || has_control_chars(it.key()))
                throw Refusal{ErrorCode::InvalidParameters, "a key has a bad length"};
    }

    void find(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        const std::string key = text_field(call->body, f::kKey, 128);
        const std::string value_json = json(text_field(call->body, f::kValue, 4096, true)).dump();
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            const auto docs = t.find_documents(database, collection, key, value_json, ctx_.config().max_find_results);
            if (docs.empty()) return refuse(o, ErrorCode::NoDocumentFound);
            json list = json::array();
            for (const auto& d : docs) list.push_back({{f::kId, std::to_string(d.id)}, {f::kJson, d.body}});
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = std::move(list);
        });
    }

    // A write into another player's record needs a voucher of a trusted service
    // (one holding the voucher key) naming this player as the writer, this
    // record and every key written; each voucher is taken once.
    void check_voucher(const CallPtr& call, const std::string& database, const std::string& collection,
                       const std::string& id_text, const json& keys) {
        const std::string& writer = call->user();
        const std::string& token = call->req.header(protocol::kHeaderVouch);
        if (token.empty()) call->require_user(collection);
        const auto now = now_s();
        const auto v = protocol::verify_voucher(token, ctx_.config().voucher_key, now, ctx_.config().clock_skew_seconds);
        auto refuse_voucher = [](const char* why) { throw Refusal{ErrorCode::NotAuthorized, why}; };
        if (!v) refuse_voucher("the voucher is not valid or has expired");
        if (v->writer != writer) refuse_voucher("the voucher names another writer");
        if (v->database != database || v->collection != collection || (!v->document.empty() && v->document != id_text))
            refuse_voucher("the voucher names another record");
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if (std::find(v->keys.begin(), v->keys.end(), it.key()) == v->keys.end())
                refuse_voucher("the voucher does not allow every key of this write");
        // Remembered in the store: used once across every process and restart.
        if (!ctx_.store().limits().take_once("voucher:" + v->id, v->expires_at + 1, now))
            refuse_voucher("the voucher was already used");
    }

    void merge(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        const std::string id_text = text_field(call->body, f::kId, 20);
        const json& keys = member(call->body, f::kKeys);
        if (!keys.is_object()) throw Refusal{ErrorCode::InvalidParameters, "keys must be a JSON object"};
        check_keys(keys);
        if (call->user() != collection) check_voucher(call, database, collection, id_text, keys);
        const std::int64_t id = parse_id(id_text);
        if (id <= 0) return call->fail(ErrorCode::NoDocumentFound);
        const int max_bytes = ctx_.config().max_document_bytes;
        ctx_.change_document(call, database, collection, id,
                             [collection, id, keys, max_bytes](const std::optional<std::string>& body,
                                                              Outcome& o) -> std::optional<DocumentChange> {
            if (!body) {
                refuse(o, ErrorCode::NoDocumentFound);
                return std::nullopt;
            }
            json doc = json::parse(*body, nullptr, false);
            if (!doc.is_object()) doc = json::object();
            for (auto it = keys.begin(); it != keys.end(); ++it) doc[it.key()] = it.value();
            std::string text = doc.dump();
            if (static_cast<int>(text.size()) > max_bytes) {
                refuse(o, ErrorCode::InvalidParameters, "the document would be too large");
                return std::nullopt;
            }
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = json::array({{{f::kId, std::to_string(id)}, {f::kJson, text}}});
            return DocumentChange{std::move(text), index_keys(keys)};
        });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> storage_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<StorageRoutes>(context, table);
}

}  // namespace backend

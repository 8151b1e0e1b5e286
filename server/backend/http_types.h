#pragma once
// A request and its reply as the service sees them, free of any HTTP library.
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend {

struct HttpRequest {
    std::string method;  // "POST", "GET", ...
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string remote_address;

    // Header names compare without regard to case (protocol/ spells them in mixed case).
    const std::string& header(std::string_view name) const {
        static const std::string empty;
        std::string key(name);
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto it = headers.find(key);
        return it == headers.end() ? empty : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;  // close the connection after this reply
};

// Called exactly once per request, from any thread.
using Responder = std::function<void(HttpResponse)>;
using RequestHandler = std::function<void(HttpRequest, Responder)>;

}  // namespace backend

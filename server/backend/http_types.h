#pragma once
// A request and its reply as the service sees them, free of any HTTP library.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace backend {

struct HttpRequest {
    std::string method;  // "POST", "GET", ...
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string remote_address;

    const std::string& header(const std::string& lower_name) const {
        static const std::string empty;
        const auto it = headers.find(lower_name);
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

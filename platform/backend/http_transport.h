#pragma once
// A small HTTP/1.1 client running on a thread of its own: requests are sent
// concurrently, each within its time-out, over kept-alive connections. The
// backend client uses it; tests use send_blocking to speak raw HTTP.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backend {

struct TransportRequest {
    std::string host;
    std::string port;
    std::string method = "POST";
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{30000};
    // Signs the request again before it is sent a second time (a kept-alive
    // connection the server had closed gave no reply): a signature over a
    // nonce the server may already have taken would be refused as a replay.
    std::function<void(TransportRequest&)> sign;

    // Replaces the header `name` (compared without regard to case) or adds it.
    void set_header(std::string_view name, std::string value) {
        for (auto& [k, v] : headers) {
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                v = std::move(value);
                return;
            }
        }
        headers.emplace_back(std::string(name), std::move(value));
    }
};

struct TransportReply {
    int status = 0;  // 0: no reply (see error)
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string error;

    // The value of a header, its name compared without regard to case; null when absent.
    const std::string* header(std::string_view name) const {
        std::string key(name);
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto it = headers.find(key);
        return it == headers.end() ? nullptr : &it->second;
    }
};

class HttpTransport {
public:
    HttpTransport();
    ~HttpTransport();  // cancels what is in flight; pending callbacks are not called
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // `done` runs on the transport's thread.
    void send(TransportRequest request, std::function<void(TransportReply)> done);
    TransportReply send_blocking(TransportRequest request);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// "host:port" (or "[v6]:port") split; false when malformed.
bool split_address(const std::string& address, std::string& host, std::string& port);

}  // namespace backend

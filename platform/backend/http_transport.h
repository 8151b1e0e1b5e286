#pragma once
// A small HTTP/1.1 client running on a thread of its own: requests are sent
// concurrently, each within its time-out, over kept-alive connections. The
// backend client uses it; tests use send_blocking to speak raw HTTP.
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

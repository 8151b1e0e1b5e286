#pragma once
// A bare blocking WebSocket client for tests that must send frames the game's
// client never would (forged fields, garbage, floods).
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rooms::test {

class RawWsClient {
public:
    // Connects and completes the WebSocket handshake; throws on failure.
    RawWsClient(const std::string& host, unsigned short port, int receive_buffer_bytes = 0);
    // The same on another path and with extra request headers (for example Origin).
    RawWsClient(const std::string& host, unsigned short port, const std::string& path,
                const std::map<std::string, std::string>& headers);
    ~RawWsClient();

    // False once the connection is gone.
    bool send_text(const std::string& text);
    bool send_binary(const std::string& bytes);
    // A WebSocket ping control frame (the service answers it inside the WebSocket layer).
    bool send_control_ping();
    // The next text frame, or nullopt when the connection closed. A time-out also
    // closes it, so use it only where a frame is due.
    std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // True once the service has closed the connection; `reason` holds its close reason.
    bool closed() const;
    std::string close_reason() const;

    // Sends a WebSocket upgrade request and returns the HTTP status of the answer
    // (101 when the service takes the connection); 0 when it only closed the socket.
    static int upgrade_status(const std::string& host, unsigned short port, const std::string& path,
                              const std::map<std::string, std::string>& headers = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rooms::test

#pragma once
// Reads what the load drivers need from a chat frame of the room service
// without a JSON parse per message: the sender, the six digits of the seq the
// driver put into its text, and the room's event number (confirmed back to the
// service with the next send, as the game's client does).
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace bench {

struct ChatFrame {
    bool ok = false;           // false: not a chat frame the drivers sent
    std::string_view sender;   // a view into the frame
    int seq = 0;
    std::uint64_t room_seq = 0;  // 0 when the frame carries none
};

inline ChatFrame read_chat_frame(std::string_view f) {
    static constexpr std::string_view sender_key = R"("sender":")";
    static constexpr std::string_view seq_key = R"(seq\":\")";
    static constexpr std::string_view room_seq_key = R"("seq":)";
    ChatFrame c;
    const auto s = f.find(sender_key);
    const auto q = f.find(seq_key);
    if (s == std::string_view::npos || q == std::string_view::npos || q + seq_key.size() + 6 > f.size()) return c;
    const auto s_end = f.find('"', s + sender_key.size());
    if (s_end == std::string_view::npos) return c;
    c.sender = f.substr(s + sender_key.size(), s_end - s - sender_key.size());
    for (char d : f.substr(q + seq_key.size(), 6)) {
        if (d < '0' || d > '9') return c;
        c.seq = c.seq * 10 + (d - '0');
    }
    if (const auto n = f.find(room_seq_key); n != std::string_view::npos)
        for (std::size_t i = n + room_seq_key.size(); i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
            c.room_seq = c.room_seq * 10 + static_cast<std::uint64_t>(f[i] - '0');
    c.ok = true;
    return c;
}

}  // namespace bench

#pragma once
// The members of one chat text read as a flat table of texts.
//
// Game messages are JSON objects whose members are all texts. The reader is
// tolerant, because the other device is another program: members may come in
// any order and with any spacing, a member that is a number or a bool is read
// as its text, and nested objects or arrays are skipped. Anything that is not
// one well-formed JSON object yields nothing, so a malformed text is ignored
// without harm. Parsing is iterative (no recursion on nesting) and the text is
// bounded by the room service's chat limit.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace online {

class ChatFields {
public:
    // The value of a member, or nothing when it is absent. A key given twice
    // keeps its last value, as a JSON object reader would.
    const std::string* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return members_.size(); }

    void set(std::string key, std::string value);

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// Longest chat text read at all; longer texts are ignored.
inline constexpr std::size_t kMaxChatTextBytes = 64 * 1024;

std::optional<ChatFields> parse_chat_fields(std::string_view text);

// Numbers travel as decimal texts. A text that cannot be read as a number counts
// as 0; blanks around it are allowed, anything else after it is not.
float read_wire_float(const std::string* text);
int read_wire_int(const std::string* text);

// Shortest decimal form with a point whatever the process locale ("21", "0.1").
std::string write_wire_float(float value);

}  // namespace online

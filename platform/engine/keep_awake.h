#pragma once
// Whether the screen should stay on (no dimming or screen saver). The engine
// only holds the wish; the front end honours it.
namespace engine {

class ScreenKeepAwake {
public:
    void set(bool keep_awake) { keep_awake_ = keep_awake; }
    bool is_set() const { return keep_awake_; }

private:
    bool keep_awake_ = false;
};

}  // namespace engine

#pragma once
// Animator: integer and bool parameters driving a state machine read from an
// asset (assets/Animators/<name>.json).
//
// Asset: "parameters" [{name, type: int|bool, default}], "default_state",
// "states" [{name, sprite | frames + fps + loop, offset, scale}],
// "any_state_transitions" and "transitions" [{from, to, when: [{param, equals}], delay}].
// Once per frame (scaled time) the animator takes at most one transition: first
// the any-state ones in file order (never into the current state), then those
// from the current state. A transition is taken when all its conditions hold and
// the current state has lasted at least `delay` seconds. "{skin}" in a sprite
// path is replaced by the animator's skin, so one asset serves several looks.
//
// Names are the interface; when an asset loads, every parameter, state and
// transition end is also given a small integer id, so the per-frame checks
// compare integers and the pictures are picked from paths built once per skin.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

struct AnimatorController {
    struct Parameter {
        std::string name;
        bool is_bool = false;
        int default_value = 0;
    };
    struct State {
        std::string name;
        std::vector<std::string> frames;  // one entry for a still picture
        float fps = 8;
        bool loop = true;
        Vec2 offset{};
        float scale = 1;
    };
    struct Condition {
        std::string param;
        int equals = 0;
        int param_id = 0;  // index into `parameters`
    };
    struct Transition {
        std::string from;  // empty: any state
        std::string to;
        std::vector<Condition> when;
        float delay = 0;
        int from_id = -1;  // index into `states`; -1: any state
        int to_id = 0;
    };

    std::string source;  // file it was read from, for messages
    std::vector<Parameter> parameters;
    std::vector<State> states;
    std::vector<Transition> any_state;
    std::vector<Transition> transitions;
    std::string default_state;
    int default_state_id = 0;
    // For each state, the indices into `transitions` that leave it, in file order.
    std::vector<std::vector<int>> leaving;

    const State* find_state(std::string_view name) const;
    int state_id(std::string_view name) const;      // -1 when there is no such state
    int parameter_id(std::string_view name) const;  // -1 when there is no such parameter
    // Parses an asset; on failure returns nullopt and sets `error` to a message naming the fault.
    static std::optional<AnimatorController> parse(std::string_view json_text, std::string source, std::string& error);
};

class UiImage;

class Animator : public Component {
public:
    std::shared_ptr<const AnimatorController> controller;
    // Replaces "{skin}" in sprite paths.
    void set_skin(std::string skin);
    const std::string& skin() const { return skin_; }
    // Shows the state's picture in its object's SpriteRenderer, or in its UiImage
    // when the object is a UI picture. The picture is written when the state or
    // its frame changes: while an animator drives it, it is the animator's.
    bool drives_sprite = true;
    // A UI picture elsewhere that shows this animator's state (a name plate behind
    // the name whose animator it is). Independent of `drives_sprite`.
    UiImage* image = nullptr;

    void set_integer(std::string_view name, int value);
    int get_integer(std::string_view name) const;
    void set_bool(std::string_view name, bool value);
    bool get_bool(std::string_view name) const;

    const std::string& current_state() const;
    bool is_in_state(std::string_view name) const { return current_state() == name; }
    float state_time() const { return state_time_; }
    std::string current_sprite() const { return std::string(sprite_path()); }

    // Runs the state machine for `dt` seconds; update() calls it with the frame's time.
    void advance(float dt);
    // Puts the machine back into its default state with default parameters.
    void reset();

    void awake() override;
    void update() override;
    void dump_state(JsonObject& object) const override;

private:
    void enter(int state);
    // The transition to take now, if any (any-state ones first, in file order).
    const AnimatorController::Transition* next_transition();
    void apply_sprite();
    bool owner_ready() const { return awake_called_; }
    // Follows a controller swapped in after the machine started: state and values carry over by name.
    void rebind();
    // The picture of the current state and frame, "{skin}" already replaced; empty when there is none.
    const std::string& sprite_path() const;
    void resolve_frames() const;
    const std::vector<std::string>& frames_of_state(std::size_t state) const;

    const AnimatorController* bound_ = nullptr;  // the controller the ids below refer to
    std::vector<int> values_;                    // by parameter id
    std::map<std::string, int, std::less<>> extra_;  // values of names the asset does not know
    int state_ = -1;                             // -1: no state (no controller)
    // While the values and the state stay as they were when the transitions were
    // last checked, none can be taken before the state has lasted `quiet_until_`:
    // the checks wait until then (or until a value or the state changes).
    bool checked_ = false;
    float quiet_until_ = 0;
    float state_time_ = 0;
    bool initialised_ = false;
    bool awake_called_ = false;

    std::string skin_;
    // Each state's frame paths with the skin in them, for `frames_of_`; a state's
    // are built when it is first shown (`frames_built_`). Once built they stay
    // where they are: `shown_path_` points into them.
    mutable std::vector<std::vector<std::string>> frames_;
    mutable std::vector<bool> frames_built_;
    mutable const AnimatorController* frames_of_ = nullptr;
    // What the last apply_sprite() wrote where, so an unchanged frame writes nothing.
    const std::string* shown_path_ = nullptr;
    const std::string* shown_target_ = nullptr;
    const UiImage* shown_image_ = nullptr;
    bool shown_drives_ = false;

    // Where the picture goes, looked up again only when the object's components change.
    std::string* target_ = nullptr;  // the sprite field of its SpriteRenderer or UiImage
    std::size_t target_checked_at_ = static_cast<std::size_t>(-1);
};

}  // namespace engine

/*
 * Loads animation state machines from JSON and runs them, picking the picture a game object shows.
 * Parsing reads parameters and states first, so that transitions can turn the names they mention
 * into list positions, and refuses the whole asset at the first bad entry it detects. At run time
 * advance() adds the elapsed time, takes at most one transition, then has apply_sprite() write the
 * current frame's path to its targets. Parameter values, the current state and the cached paths
 * are all indexed by positions in the bound controller, so advance() and set_integer() rebind
 * before using them when `controller` has been replaced.
 */
#include "platform/engine/animator.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/json_writer.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

namespace engine {

// The pointer leads into `states`, so adding a state may invalidate it; parse() uses it only as a
// test for duplicates.
const AnimatorController::State* AnimatorController::find_state(std::string_view name) const {
    for (const auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

// The id is the position in `states`, so it belongs to this controller alone: the same name can
// have another id in another asset.
int AnimatorController::state_id(std::string_view name) const {
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

// Ids follow the order of `parameters`, and the animator keeps its values in that same order, so
// one id indexes both.
int AnimatorController::parameter_id(std::string_view name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Typed reads of an asset's optional fields: a field of the wrong type (or a
// whole number outside int) refuses the asset with a message rather than
// throwing from inside the JSON library.
bool read_number(const nlohmann::json& j, const char* key, float& out, const std::string& where, std::string& error) {
    // An absent field leaves `out` alone, so the default set in the struct stands. The magnitude
    // limit applies to both signs: 1e9 passes, -2e9 is refused.
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number() || !std::isfinite(it->get<double>()) || std::fabs(it->get<double>()) > 1e9) {
        error = "\"" + std::string(key) + "\" of " + where + " must be a number";
        return false;
    }
    out = it->get<float>();
    return true;
}

// True and false become 1 and 0, so conditions on bools and on integers share one integer
// comparison. A number written with a fraction, even 1.0, is refused because the JSON library
// stores it as floating point. `out` is untouched on failure.
bool read_whole(const nlohmann::json& v, int& out) {
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (!v.is_number_integer()) return false;
    // Unsigned values are compared as unsigned first: 18446744073709551615 read as a signed 64-bit
    // number would become -1 and slip through the range check.
    if (v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX)
                               : (v.get<std::int64_t>() < INT_MIN || v.get<std::int64_t>() > INT_MAX))
        return false;
    out = static_cast<int>(v.get<std::int64_t>());
    return true;
}

// Needs the states and parameters of `c` to be complete, since every name is looked up here and an
// unknown one refuses the asset. For an any-state entry "from" is not read, and `from_id` keeps
// its -1.
bool read_transition(const nlohmann::json& j, bool any_state, const AnimatorController& c,
                     AnimatorController::Transition& t, std::string& error) {
    if (!j.is_object() || !j.contains("to") || !j["to"].is_string()) {
        error = "a transition without a \"to\" state";
        return false;
    }
    t.to = j["to"].get<std::string>();
    if (!any_state) {
        if (!j.contains("from") || !j["from"].is_string()) {
            error = "transition to \"" + t.to + "\" has no \"from\" state";
            return false;
        }
        t.from = j["from"].get<std::string>();
        t.from_id = c.state_id(t.from);
        if (t.from_id < 0) {
            error = "transition from unknown state \"" + t.from + "\"";
            return false;
        }
    }
    t.to_id = c.state_id(t.to);
    if (t.to_id < 0) {
        error = "transition to unknown state \"" + t.to + "\"";
        return false;
    }
    if (!read_number(j, "delay", t.delay, "the transition to \"" + t.to + "\"", error)) return false;
    // Without "when", or with an empty list, the transition has no conditions and depends on its
    // delay alone.
    if (j.contains("when")) {
        if (!j["when"].is_array()) {
            error = "\"when\" of the transition to \"" + t.to + "\" is not a list";
            return false;
        }
        for (const auto& w : j["when"]) {
            AnimatorController::Condition cond;
            if (!w.is_object() || !w.contains("param") || !w["param"].is_string() || !w.contains("equals")) {
                error = "a condition of the transition to \"" + t.to + "\" needs \"param\" and \"equals\"";
                return false;
            }
            cond.param = w["param"].get<std::string>();
            if (!read_whole(w["equals"], cond.equals)) {
                error = "condition on \"" + cond.param + "\" must equal an integer or true/false";
                return false;
            }
            cond.param_id = c.parameter_id(cond.param);
            if (cond.param_id < 0) {
                error = "condition on unknown parameter \"" + cond.param + "\"";
                return false;
            }
            t.when.push_back(cond);
        }
    }
    return true;
}

}  // namespace

std::optional<AnimatorController> AnimatorController::parse(std::string_view json_text, std::string source,
                                                            std::string& error) {
    // The last two arguments turn exceptions off and let the asset contain comments. Malformed
    // text then comes back as a discarded value, which the check below turns into an ordinary
    // error.
    const auto j = nlohmann::json::parse(json_text, nullptr, false, true);
    // Takes the message by value because a caller may pass `error` itself, which is overwritten
    // here with the source name in front.
    auto fail = [&](std::string why) {
        error = source + ": " + why;
        return std::nullopt;
    };
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    AnimatorController c;
    c.source = source;
    // Optional lists: absent is empty, anything but a list refuses the asset.
    auto list = [&](const char* key) -> const nlohmann::json* {
        static const nlohmann::json empty = nlohmann::json::array();
        const auto it = j.find(key);
        if (it == j.end()) return &empty;
        return it->is_array() ? &*it : nullptr;
    };
    const auto* parameters = list("parameters");
    const auto* any_state = list("any_state_transitions");
    const auto* transitions = list("transitions");
    if (!parameters || !any_state || !transitions) return fail("\"parameters\" and the transitions must be lists");
    for (const auto& p : *parameters) {
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) return fail("a parameter without a name");
        Parameter param;
        param.name = p["name"].get<std::string>();
        // The type is checked before value() reads it, because value() throws when the field is
        // present with an unsuitable type.
        if (p.contains("type") && !p["type"].is_string()) return fail("the type of \"" + param.name + "\" must be int or bool");
        param.is_bool = p.value("type", std::string("int")) == "bool";
        if (p.contains("default") && !read_whole(p["default"], param.default_value))
            return fail("the default of \"" + param.name + "\" must be a whole number or true/false");
        // A name given twice is one parameter; the later entry's type and default win.
        if (const int id = c.parameter_id(param.name); id >= 0) c.parameters[static_cast<std::size_t>(id)] = param;
        else c.parameters.push_back(param);
    }
    if (!j.contains("states") || !j["states"].is_array() || j["states"].empty()) return fail("no states");
    for (const auto& s : j["states"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return fail("a state without a name");
        State st;
        st.name = s["name"].get<std::string>();
        // A "frames" list wins over "sprite", even when it is empty, and entries that are not
        // strings are skipped. A state may end up without frames; entering it leaves the previous
        // picture showing.
        if (s.contains("frames") && s["frames"].is_array()) {
            for (const auto& f : s["frames"])
                if (f.is_string()) st.frames.push_back(f.get<std::string>());
        } else if (s.contains("sprite") && s["sprite"].is_string()) {
            st.frames.push_back(s["sprite"].get<std::string>());
        }
        const std::string where = "state \"" + st.name + "\"";
        if (!read_number(s, "fps", st.fps, where, error) || !read_number(s, "scale", st.scale, where, error))
            return fail(error);
        if (s.contains("loop") && !s["loop"].is_boolean()) return fail("\"loop\" of " + where + " must be true or false");
        st.loop = s.value("loop", true);
        if (s.contains("offset")) {
            const auto& o = s["offset"];
            if (!o.is_array() || o.size() != 2 || !o[0].is_number() || !o[1].is_number())
                return fail("\"offset\" of " + where + " must be two numbers");
            st.offset = {o[0].get<float>(), o[1].get<float>()};
        }
        // A second state of the same name could never be reached, as lookups return the first
        // match, so it is refused instead of being merged as parameters are.
        if (c.find_state(st.name)) return fail("state \"" + st.name + "\" appears twice");
        c.states.push_back(std::move(st));
    }
    if (j.contains("default_state") && !j["default_state"].is_string()) return fail("\"default_state\" must be a state name");
    // Without "default_state" the first state in the file is used; front() has an element because
    // an empty list was refused above.
    c.default_state = j.value("default_state", c.states.front().name);
    c.default_state_id = c.state_id(c.default_state);
    if (c.default_state_id < 0) return fail("default state \"" + c.default_state + "\" is not a state");
    std::string why;
    for (const auto& t : *any_state) {
        Transition tr;
        if (!read_transition(t, true, c, tr, why)) return fail(why);
        c.any_state.push_back(std::move(tr));
    }
    for (const auto& t : *transitions) {
        Transition tr;
        if (!read_transition(t, false, c, tr, why)) return fail(why);
        c.transitions.push_back(std::move(tr));
    }
    // Every `from_id` is a valid index here, since read_transition() refuses an unknown "from".
    // With states idle, run, jump and transitions idle-run, run-idle, idle-jump, the result is {0,
    // 2}, {1} and {}.
    c.leaving.assign(c.states.size(), {});
    for (std::size_t i = 0; i < c.transitions.size(); ++i)
        c.leaving[static_cast<std::size_t>(c.transitions[i].from_id)].push_back(static_cast<int>(i));
    return c;
}

void Animator::awake() {
    // Set before reset(), because entering the default state calls apply_sprite(), which writes
    // nothing until this flag is true. If a parameter was set earlier, the machine has already
    // started, so its values are kept and only the picture is shown.
    awake_called_ = true;
    if (!initialised_) reset();
    else apply_sprite();
}

// Also drops the values kept for names the asset does not know. Without a controller the machine
// still counts as initialised, with no state, and later values go into `extra_`.
void Animator::reset() {
    values_.clear();
    extra_.clear();
    state_ = -1;
    state_time_ = 0;
    checked_ = false;
    initialised_ = true;
    // Bound before enter(), since sprite_path() gives no picture while `bound_` and `controller`
    // differ.
    bound_ = controller.get();
    if (!controller) return;
    for (const auto& p : controller->parameters) values_.push_back(p.default_value);
    enter(controller->default_state_id);
}

void Animator::rebind() {
    const AnimatorController* old = bound_;
    std::map<std::string, int, std::less<>> values = std::move(extra_);
    extra_.clear();
    if (old)
        for (std::size_t i = 0; i < old->parameters.size(); ++i) values[old->parameters[i].name] = values_[i];
    const std::string state = state_ >= 0 && old ? old->states[static_cast<std::size_t>(state_)].name : std::string();
    bound_ = controller.get();
    values_.clear();
    state_ = -1;
    // The noted quiet time came from the former controller's conditions and delays, so the next
    // advance() has to check again.
    checked_ = false;
    if (bound_) {
        for (const auto& p : bound_->parameters) {
            auto it = values.find(p.name);
            if (it == values.end()) {
                values_.push_back(0);
            } else {
                values_.push_back(it->second);
                // Names the new asset knows are taken out of the map, so what is left at the end
                // is exactly what belongs in `extra_`.
                values.erase(it);
            }
        }
        // Looked up by name because positions differ between assets: "run" may be 1 in one and 3
        // in the other. `state_time_` is not reset, so time already spent in the state still
        // counts towards delays.
        state_ = bound_->state_id(state);
    }
    extra_ = std::move(values);
}

void Animator::set_integer(std::string_view name, int value) {
    // Starting the machine first matters: a later reset() from awake() or advance() would
    // otherwise wipe the value being set.
    if (!initialised_) reset();
    if (bound_ != controller.get()) rebind();
    if (bound_)
        if (const int id = bound_->parameter_id(name); id >= 0) {
            values_[static_cast<std::size_t>(id)] = value;
            // A changed value may make a transition possible at once, so the wait noted by
            // next_transition() no longer holds.
            checked_ = false;
            return;
        }
    // Unknown parameters are kept, so the value is still readable; the asset
    // simply has no transition on it.
    auto it = extra_.find(name);
    if (it == extra_.end()) extra_.emplace(std::string(name), value);
    else it->second = value;
}

int Animator::get_integer(std::string_view name) const {
    if (bound_ && bound_ == controller.get())
        if (const int id = bound_->parameter_id(name); id >= 0) return values_[static_cast<std::size_t>(id)];
    if (bound_ && bound_ != controller.get())
        for (std::size_t i = 0; i < bound_->parameters.size(); ++i)
            if (bound_->parameters[i].name == name) return values_[i];
    auto it = extra_.find(name);
    return it == extra_.end() ? 0 : it->second;
}

// Bools share the integer storage. Any value but 0 reads as true, yet conditions compare exactly:
// after set_integer(name, 2), get_bool() is true but a condition that equals true, stored as 1,
// does not hold.
void Animator::set_bool(std::string_view name, bool value) { set_integer(name, value ? 1 : 0); }
bool Animator::get_bool(std::string_view name) const { return get_integer(name) != 0; }

const std::string& Animator::current_state() const {
    static const std::string none;
    if (state_ < 0 || !bound_) return none;
    return bound_->states[static_cast<std::size_t>(state_)].name;
}

// Restarts the state's clock, from which both the delays and the frame are counted, so a
// transition from a state to itself plays its animation from the start.
void Animator::enter(int state) {
    state_ = state;
    state_time_ = 0;
    checked_ = false;
    apply_sprite();
}

// Takes one transition at most per call, however large `dt` is: a chain A to B to C without delays
// needs two calls. Time beyond the delay is not carried into the new state.
void Animator::advance(float dt) {
    if (!initialised_) reset();
    if (bound_ != controller.get()) rebind();
    if (!bound_) return;
    state_time_ += dt;
    // The tolerance is the same as in next_transition(), so the skip ends just when a delay counts
    // as reached. If the last check found no transition whose conditions held, `quiet_until_` is
    // infinity and nothing is checked until a value, the state or the controller changes.
    const AnimatorController::Transition* take = checked_ && state_time_ + 1e-6f < quiet_until_ ? nullptr : next_transition();
    if (take) enter(take->to_id);
    else apply_sprite();
}

const AnimatorController::Transition* Animator::next_transition() {
    const AnimatorController& c = *bound_;
    // Also notes the shortest delay among transitions whose conditions hold: the
    // state's time only grows, so none is taken before it.
    float earliest = std::numeric_limits<float>::infinity();
    // Besides answering, this lowers `earliest` for a transition held back by its delay alone.
    // With delays 0.5 and 2 waiting at 0.2 seconds, the next check is due at 0.5.
    auto ready = [&](const AnimatorController::Transition& t) {
        for (const auto& cond : t.when)
            if (values_[static_cast<std::size_t>(cond.param_id)] != cond.equals) return false;
        if (state_time_ + 1e-6f >= t.delay) return true;
        earliest = std::min(earliest, t.delay);
        return false;
    };
    // The current state is left out as a target because an any-state transition whose conditions
    // stay true would otherwise enter it again and again, holding its clock near 0.
    for (const auto& t : c.any_state)
        if (t.to_id != state_ && ready(t)) return &t;
    if (state_ >= 0)
        for (const int i : c.leaving[static_cast<std::size_t>(state_)]) {
            const auto& t = c.transitions[static_cast<std::size_t>(i)];
            if (ready(t)) return &t;
        }
    // Reached only when nothing was taken; a transition that is taken goes through enter(), which
    // clears the flag anyway.
    checked_ = true;
    quiet_until_ = earliest;
    return nullptr;
}

void Animator::update() { advance(static_cast<float>(engine().time().delta_time())); }

void Animator::set_skin(std::string skin) {
    // Setting the same skin again keeps the paths already built.
    if (skin == skin_) return;
    skin_ = std::move(skin);
    frames_of_ = nullptr;  // the paths are built again at the next picture
}

void Animator::resolve_frames() const {
    frames_of_ = bound_;
    frames_.assign(bound_ ? bound_->states.size() : 0, {});
    // Separate flags are needed because a state without frames has an empty list even after it was
    // built.
    frames_built_.assign(frames_.size(), false);
}

const std::vector<std::string>& Animator::frames_of_state(std::size_t state) const {
    // Built at a state's first picture: most objects only ever show a few of their states.
    auto& paths = frames_[state];
    if (!frames_built_[state]) {
        frames_built_[state] = true;
        for (std::string path : bound_->states[state].frames) {
            // Works on a copy, since the controller is const and may be shared by animators with
            // other skins. Only the first "{skin}" is replaced, 6 being its length: with skin
            // "red", "hero_{skin}_0" becomes "hero_red_0".
            if (auto pos = path.find("{skin}"); pos != std::string::npos) path.replace(pos, 6, skin_);
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

const std::string& Animator::sprite_path() const {
    static const std::string none;
    // After a controller swap there is no picture until rebind() has run, because `state_` still
    // counts in the former controller's states.
    if (!controller || bound_ != controller.get() || state_ < 0) return none;
    if (frames_of_ != bound_) resolve_frames();
    const auto& st = bound_->states[static_cast<std::size_t>(state_)];
    const auto& paths = frames_of_state(static_cast<std::size_t>(state_));
    if (paths.empty()) return none;
    std::size_t index = 0;
    // A single frame, or an fps of zero or less, always shows the first picture. With 4 frames at
    // 8 fps after 0.6 seconds, `shown` is 4: a looping state is back at frame 0, any other stays
    // on the last, 3.
    if (paths.size() > 1 && st.fps > 0) {
        // Counted in double and folded before the conversion: a state held for
        // ages at a high rate never converts a number past what an index holds.
        const double shown = std::floor(static_cast<double>(state_time_) * st.fps);
        const double count = static_cast<double>(paths.size());
        if (st.loop) index = static_cast<std::size_t>(std::fmod(shown, count));
        else index = shown >= count - 1 ? paths.size() - 1 : static_cast<std::size_t>(shown);
    }
    return paths[index];
}

void Animator::apply_sprite() {
    if (!owner_ready()) return;
    if (frames_of_ != bound_) shown_path_ = nullptr;  // the paths are about to be built again
    const std::string& path = sprite_path();
    // With no picture to show, the targets keep what they had.
    if (path.empty()) return;
    const auto& comps = game_object().components();
    if (target_checked_at_ != comps.size()) {
        target_checked_at_ = comps.size();
        target_ = nullptr;
        // When the object has both components, the SpriteRenderer gets the picture and the UiImage
        // is left alone.
        if (auto* sr = game_object().get_component<SpriteRenderer>()) target_ = &sr->sprite;
        else if (auto* ui = game_object().get_component<UiImage>()) target_ = &ui->sprite;
    }
    // Paths are compared by address, which is cheap and enough, as every frame of every state has
    // its own string. The other three values are compared so that a new target, or `drives_sprite`
    // being switched on again, gets the picture at once instead of at the next frame change.
    if (&path == shown_path_ && image == shown_image_ && target_ == shown_target_ && drives_sprite == shown_drives_)
        return;
    shown_path_ = &path;
    shown_image_ = image;
    shown_target_ = target_;
    shown_drives_ = drives_sprite;
    if (image) image->sprite = path;
    if (drives_sprite && target_) *target_ = path;
}

// Bool parameters appear as 0 or 1 like the integers, and the state is an empty string when there
// is none.
void Animator::dump_state(JsonObject& object) const {
    object.object("animator", [&](JsonObject& animator) {
        animator.set("state", current_state());
        animator.object("parameters", [&](JsonObject& params) {
            // The asset's own parameters win over a kept value of the same name.
            for (const auto& [name, value] : extra_) params.set(name, value);
            if (bound_)
                for (std::size_t i = 0; i < bound_->parameters.size(); ++i)
                    params.set(bound_->parameters[i].name, values_[i]);
        });
    });
}

}  // namespace engine

#include "platform/engine/animator.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

namespace engine {

const AnimatorController::State* AnimatorController::find_state(std::string_view name) const {
    for (const auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

namespace {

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
        if (!c.find_state(t.from)) {
            error = "transition from unknown state \"" + t.from + "\"";
            return false;
        }
    }
    if (!c.find_state(t.to)) {
        error = "transition to unknown state \"" + t.to + "\"";
        return false;
    }
    t.delay = j.value("delay", 0.0f);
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
            const auto& eq = w["equals"];
            if (eq.is_boolean()) cond.equals = eq.get<bool>() ? 1 : 0;
            else if (eq.is_number_integer()) cond.equals = eq.get<int>();
            else {
                error = "condition on \"" + cond.param + "\" must equal an integer or true/false";
                return false;
            }
            bool known = false;
            for (const auto& p : c.parameters) known = known || p.name == cond.param;
            if (!known) {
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
    const auto j = nlohmann::json::parse(json_text, nullptr, false, true);
    auto fail = [&](std::string why) {
        error = source + ": " + why;
        return std::nullopt;
    };
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    AnimatorController c;
    c.source = source;
    for (const auto& p : j.value("parameters", nlohmann::json::array())) {
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) return fail("a parameter without a name");
        Parameter param;
        param.name = p["name"].get<std::string>();
        param.is_bool = p.value("type", std::string("int")) == "bool";
        if (p.contains("default")) {
            const auto& d = p["default"];
            param.default_value = d.is_boolean() ? (d.get<bool>() ? 1 : 0) : d.is_number() ? d.get<int>() : 0;
        }
        c.parameters.push_back(param);
    }
    if (!j.contains("states") || !j["states"].is_array() || j["states"].empty()) return fail("no states");
    for (const auto& s : j["states"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return fail("a state without a name");
        State st;
        st.name = s["name"].get<std::string>();
        if (s.contains("frames") && s["frames"].is_array()) {
            for (const auto& f : s["frames"])
                if (f.is_string()) st.frames.push_back(f.get<std::string>());
        } else if (s.contains("sprite") && s["sprite"].is_string()) {
            st.frames.push_back(s["sprite"].get<std::string>());
        }
        st.fps = s.value("fps", 8.0f);
        st.loop = s.value("loop", true);
        st.scale = s.value("scale", 1.0f);
        if (s.contains("offset") && s["offset"].is_array() && s["offset"].size() == 2)
            st.offset = {s["offset"][0].get<float>(), s["offset"][1].get<float>()};
        if (c.find_state(st.name)) return fail("state \"" + st.name + "\" appears twice");
        c.states.push_back(std::move(st));
    }
    c.default_state = j.value("default_state", c.states.front().name);
    if (!c.find_state(c.default_state)) return fail("default state \"" + c.default_state + "\" is not a state");
    std::string why;
    for (const auto& t : j.value("any_state_transitions", nlohmann::json::array())) {
        Transition tr;
        if (!read_transition(t, true, c, tr, why)) return fail(why);
        c.any_state.push_back(std::move(tr));
    }
    for (const auto& t : j.value("transitions", nlohmann::json::array())) {
        Transition tr;
        if (!read_transition(t, false, c, tr, why)) return fail(why);
        c.transitions.push_back(std::move(tr));
    }
    return c;
}

void Animator::awake() {
    awake_called_ = true;
    if (!initialised_) reset();
    else apply_sprite();
}

void Animator::reset() {
    params_.clear();
    state_.clear();
    state_time_ = 0;
    initialised_ = true;
    if (!controller) return;
    for (const auto& p : controller->parameters) params_[p.name] = p.default_value;
    enter(controller->default_state);
}

void Animator::set_integer(std::string_view name, int value) {
    if (!initialised_) reset();
    auto it = params_.find(name);
    if (it == params_.end()) {
        // Unknown parameters are kept, so the value is still readable; the asset
        // simply has no transition on it.
        params_.emplace(std::string(name), value);
        return;
    }
    it->second = value;
}

int Animator::get_integer(std::string_view name) const {
    auto it = params_.find(name);
    return it == params_.end() ? 0 : it->second;
}

void Animator::set_bool(std::string_view name, bool value) { set_integer(name, value ? 1 : 0); }
bool Animator::get_bool(std::string_view name) const { return get_integer(name) != 0; }

bool Animator::conditions_hold(const AnimatorController::Transition& t) const {
    for (const auto& c : t.when)
        if (get_integer(c.param) != c.equals) return false;
    return state_time_ + 1e-6f >= t.delay;
}

void Animator::enter(const std::string& state) {
    state_ = state;
    state_time_ = 0;
    apply_sprite();
}

void Animator::advance(float dt) {
    if (!initialised_) reset();
    if (!controller) return;
    state_time_ += dt;
    const AnimatorController::Transition* take = nullptr;
    for (const auto& t : controller->any_state)
        if (t.to != state_ && conditions_hold(t)) {
            take = &t;
            break;
        }
    if (!take)
        for (const auto& t : controller->transitions)
            if (t.from == state_ && conditions_hold(t)) {
                take = &t;
                break;
            }
    if (take) enter(take->to);
    else apply_sprite();
}

void Animator::update() { advance(static_cast<float>(engine().time().delta_time())); }

std::string Animator::current_sprite() const {
    if (!controller) return {};
    const auto* st = controller->find_state(state_);
    if (!st || st->frames.empty()) return {};
    std::size_t index = 0;
    if (st->frames.size() > 1 && st->fps > 0) {
        const auto n = static_cast<std::size_t>(state_time_ * st->fps);
        index = st->loop ? n % st->frames.size() : std::min(n, st->frames.size() - 1);
    }
    std::string path = st->frames[index];
    if (auto pos = path.find("{skin}"); pos != std::string::npos) path.replace(pos, 6, skin);
    return path;
}

void Animator::apply_sprite() {
    if (!owner_ready()) return;
    std::string path = current_sprite();
    if (path.empty()) return;
    if (image) image->sprite = path;
    if (!drives_sprite) return;
    if (auto* sr = game_object().get_component<SpriteRenderer>()) sr->sprite = std::move(path);
    else if (auto* ui = game_object().get_component<UiImage>()) ui->sprite = std::move(path);
}

void Animator::dump_state(nlohmann::json& object) const {
    object["animator"] = {{"state", state_}, {"parameters", params_}};
}

}  // namespace engine

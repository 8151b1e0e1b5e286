/*
 * Turns script lines into engine calls that load scenes, feed input, set preferences and let time
 * pass. run() numbers the lines and stops at the first one that fails or quits, while run_line()
 * splits a line into words, checks the arguments and dispatches on the first word. The wait,
 * frames, realtime and await commands go through advance_seconds(), frames() and real_time(),
 * which ask stopping() as they loop, so a stop request cuts a long wait short. Pointer commands
 * aim through the scene's main camera, so they need a loaded scene. A rejected command comes back
 * as a ScriptResult with its line number.
 */
#include "platform/engine/script_runner.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/state_dump.h"
#include "platform/engine/ui_widgets.h"

namespace engine {

ScriptRunner::ScriptRunner(Engine& engine, ScriptOptions options) : engine_(engine), options_(options) {}

namespace {

struct Args {
    std::vector<std::string> words;
    // `line` must be the text `words` was split from, and n counts the command word too. With
    // "type box  a b" and n = 2, pos moves to 4, then 8, and the text starts at 10: "a b".
    // Trailing blanks are kept.
    std::string rest_after(std::size_t n, const std::string& line) const {
        // The text after the first n words, as written (keeps inner blanks).
        std::size_t pos = 0;
        for (std::size_t i = 0; i < n; ++i) {
            pos = line.find_first_not_of(" \t", pos);
            pos = line.find_first_of(" \t", pos);
            // The line ended inside the nth word or before it, so nothing follows.
            if (pos == std::string::npos) return {};
        }
        pos = line.find_first_not_of(" \t", pos);
        return pos == std::string::npos ? std::string() : line.substr(pos);
    }
};

// What a script may ask for: more than any game needs, and far enough from
// the limits of the engine's clock (microsecond ticks in 64 bits) and of an
// int that no sum or conversion of these values can overflow.
constexpr double max_seconds = 86'400;          // one day, for wait and realtime
// Counts are parsed as long long and checked against this before they are narrowed to int.
constexpr long long max_count = 10'000'000;     // steps or frames in one line
constexpr double max_coordinate = 1'000'000;    // either coordinate of a world point

// Accepts only a string that is a finite number from start to end: "1.5s" leaves an "s" unread and
// is refused, as is an empty string. `out` may be overwritten even on failure.
bool parse_double(const std::string& s, double& out) {
    std::istringstream in(s);
    // The decimal point is '.' whatever the global locale says.
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail() && in.eof() && std::isfinite(out);
}

bool parse_int(const std::string& s, long long& out) {
    std::istringstream in(s);
    in >> out;
    // "12.5" stops at the point with text left over, and a value too large for long long sets the
    // fail bit, so both are refused.
    return !in.fail() && in.eof();
}

}  // namespace

void ScriptRunner::frames(int n) {
    for (int i = 0; i < n && !stopping(); ++i) {
        engine_.run_frame(options_.frame);
        // At speed 2 a frame of 16667 ticks is followed by a sleep of 8333 microseconds. The
        // frame's own work comes on top, so the pace can fall below the one asked for.
        if (options_.speed > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<long long>(static_cast<double>(options_.frame) / options_.speed)));
    }
}

// Measured on the unscaled clock, so a wait also ends while the time scale is 0.
void ScriptRunner::advance_seconds(double seconds) {
    const Ticks end = engine_.time().real_ticks() + seconds_to_ticks(seconds);
    while (engine_.time().real_ticks() < end && !stopping()) {
        // The last frame is cut to land exactly on the end: 50000 ticks at 16667 a frame run as
        // 16667, 16667 and 16666.
        const Ticks frame = std::min(options_.frame, end - engine_.time().real_ticks());
        engine_.run_frame(frame);
        if (options_.speed > 0)
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<long long>(static_cast<double>(frame) / options_.speed)));
    }
}

bool ScriptRunner::real_time(double seconds, const std::function<bool()>& done) {
    // Frames as long as the real time that passed, so replies from other
    // threads arrive as they would in a window.
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    while (true) {
        // Looked at before any frame runs, so a condition that already holds returns at once.
        if (done && done()) return true;
        // Keeps the loop from spinning and gives other threads time to deliver their replies.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        const auto dt = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        // The time run_frame() takes below is counted in the next frame's length, so engine time
        // keeps up with real time.
        last = now;
        engine_.run_frame(dt);
        // Tested after the frame, so even 0 seconds runs one frame unless `done` held at the
        // start.
        if (std::chrono::duration<double>(now - start).count() >= seconds || stopping()) break;
    }
    // The last frame may have fulfilled the condition; without this second look that would be
    // reported as a timeout.
    return done && done();
}

// Passes over objects of the same name that have neither widget, so a label called like its button
// does not hide it. The scene owns the result.
GameObject* ScriptRunner::clickable(const std::string& name) const {
    if (!engine_.has_scene_loaded()) return nullptr;
    for (const auto& o : engine_.scene().objects())
        if (o->name() == name && o->active_in_hierarchy() && (o->get_component<UiButton>() || o->get_component<UiToggle>()))
            return o.get();
    return nullptr;
}

bool ScriptRunner::shown(const std::string& name) const {
    if (!engine_.has_scene_loaded()) return false;
    for (const auto& o : engine_.scene().objects())
        if (o->name() == name && o->active_in_hierarchy()) return true;
    return false;
}

// Blank and comment lines are counted too, so numbers in messages match the script text. A stop or
// a quit returns ok with quit set; reaching the end of the script returns ok without it.
ScriptResult ScriptRunner::run(std::istream& script) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        if (stopping()) return {true, number, {}, true};
        ScriptResult r = run_line(line, number);
        if (!r.ok || r.quit) return r;
        // The line just run may have made the game ask to quit; the remaining lines are then not
        // run.
        if (engine_.quit_requested() || stopping()) return {true, number, {}, true};
    }
    return {};
}

ScriptResult ScriptRunner::run_line(const std::string& raw, int n) {
    std::string line = raw;
    // A '#' cuts the line anywhere, even inside a text value: "type box a #1" sets the text "a ".
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    Args a;
    {
        std::istringstream in(line);
        std::string w;
        while (in >> w) a.words.push_back(w);
    }
    if (a.words.empty()) return {};
    auto fail = [n](std::string message) { return ScriptResult{false, n, "line " + std::to_string(n) + ": " + message, false}; };
    const std::string& cmd = a.words[0];
    // Arguments after the command word; `words` is not empty here, so the subtraction cannot wrap.
    const std::size_t argc = a.words.size() - 1;

    auto need_scene = [&]() -> bool { return engine_.has_scene_loaded(); };
    // Fills `screen` on success and `why` on failure. `first` is the index of X in `words`, with Y
    // right after it.
    auto world_point = [&](std::size_t first, Vec2& screen, std::string& why) -> bool {
        double x = 0, y = 0;
        if (argc < first + 1 || !parse_double(a.words[first], x) || !parse_double(a.words[first + 1], y)) {
            why = cmd + " needs two numbers X Y (a world point)";
            return false;
        }
        if (std::fabs(x) > max_coordinate || std::fabs(y) > max_coordinate) {
            why = cmd + ": a world point lies within " + std::to_string(static_cast<long long>(max_coordinate)) +
                  " of the origin";
            return false;
        }
        if (!need_scene()) {
            why = "no scene is loaded (start with: scene NAME)";
            return false;
        }
        const Camera* cam = engine_.scene().main_camera();
        if (!cam) {
            why = "the scene \"" + engine_.scene_name() + "\" has no camera to aim the pointer through";
            return false;
        }
        screen = cam->world_to_screen({static_cast<float>(x), static_cast<float>(y)}, engine_.screen_size());
        return true;
    };
    // Puts a physics step between a press and its release, so that the press is held while the
    // game runs.
    auto one_step = [&] { engine_.run_physics_steps(1, options_.frame); };

    if (cmd == "scene") {
        if (argc != 1) return fail("scene needs one NAME");
        if (!engine_.has_scene(a.words[1])) return fail("unknown scene \"" + a.words[1] + "\"");
        engine_.load_scene(a.words[1]);
        return {};
    }
    if (cmd == "pref") {
        if (argc >= 1 && a.words[1] == "del") {
            if (argc != 2) return fail("pref del needs one KEY");
            engine_.prefs().delete_key(a.words[2]);
            return {};
        }
        // Three arguments are enough: "pref set KEY text" stores an empty text, while an int
        // without a value fails to parse.
        if (argc >= 3 && a.words[1] == "set") {
            const std::string& key = a.words[2];
            const std::string& kind = a.words[3];
            const std::string value = a.rest_after(4, line);
            if (kind == "int") {
                long long v = 0;
                // The range is checked before the cast, so 3000000000 is refused instead of being
                // changed by the narrowing.
                if (!parse_int(value, v) || v < INT_MIN || v > INT_MAX)
                    return fail("pref set " + key + " int needs a whole number from " + std::to_string(INT_MIN) +
                                " to " + std::to_string(INT_MAX) + ", not \"" + value + "\"");
                engine_.prefs().set_int(key, static_cast<int>(v));
                return {};
            }
            if (kind == "text") {
                engine_.prefs().set_text(key, value);
                return {};
            }
            return fail("pref set KEY int|text VALUE: unknown kind \"" + kind + "\"");
        }
        return fail("pref needs: set KEY int|text VALUE, or del KEY");
    }
    if (cmd == "press" || cmd == "move" || cmd == "tap" || cmd == "secondary") {
        Vec2 screen;
        std::string why;
        if (argc != 2) return fail(cmd + " needs two numbers X Y (a world point)");
        if (!world_point(1, screen, why)) return fail(why);
        // press and move run no step themselves; a press stays held through later lines until
        // release.
        if (cmd == "press") engine_.input().press_primary(screen);
        else if (cmd == "move") engine_.input().move_pointer(screen);
        else if (cmd == "tap") {
            engine_.input().press_primary(screen);
            one_step();
            engine_.input().release_primary();
        } else {
            engine_.input().press_secondary(screen);
            one_step();
            engine_.input().release_secondary();
        }
        return {};
    }
    if (cmd == "release") {
        if (argc != 0) return fail("release takes no arguments");
        engine_.input().release_primary();
        return {};
    }
    if (cmd == "key") {
        if (argc != 1) return fail("key needs one NAME");
        engine_.input().key_down(a.words[1]);
        one_step();
        engine_.input().key_up(a.words[1]);
        return {};
    }
    // Calls the widget directly instead of going through the pointer, so neither its place on
    // screen nor a camera matters.
    if (cmd == "click") {
        if (argc < 1) return fail("click needs the NAME of a button or toggle");
        // The whole rest of the line is the name, so "click Play Again" looks for "Play Again".
        const std::string name = a.rest_after(1, line);
        if (!need_scene()) return fail("no scene is loaded (start with: scene NAME)");
        GameObject* o = clickable(name);
        if (!o) return fail("no active button or toggle named \"" + name + "\" in scene \"" + engine_.scene_name() + "\"");
        if (auto* b = o->get_component<UiButton>()) {
            // A widget that refuses the click only gives a warning; the script goes on.
            if (!b->click()) std::cerr << "line " << n << ": button \"" << name << "\" is not interactable; the click did nothing\n";
        } else if (auto* t = o->get_component<UiToggle>(); t && !t->click()) {
            std::cerr << "line " << n << ": toggle \"" << name << "\" is not interactable; the click did nothing\n";
        }
        return {};
    }
    if (cmd == "type") {
        if (argc < 1) return fail("type needs NAME TEXT");
        if (!need_scene()) return fail("no scene is loaded (start with: scene NAME)");
        // Only one word, since the text follows it: a field whose name contains blanks cannot be
        // reached here.
        const std::string& name = a.words[1];
        for (const auto& o : engine_.scene().objects()) {
            if (o->name() != name || !o->active_in_hierarchy()) continue;
            if (auto* f = o->get_component<UiInputField>()) {
                // Without TEXT this empties the field.
                f->set_text(a.rest_after(2, line));
                return {};
            }
        }
        return fail("no active input field named \"" + name + "\"");
    }
    if (cmd == "wait" || cmd == "realtime") {
        double s = 0;
        if (argc != 1 || !parse_double(a.words[1], s) || s < 0 || s > max_seconds)
            return fail(cmd + " needs a number of seconds from 0 to " +
                        std::to_string(static_cast<long long>(max_seconds)));
        if (cmd == "wait") advance_seconds(s);
        else real_time(s, {});
        return {};
    }
    if (cmd == "await") {
        double s = 0;
        if (argc < 2 || !parse_double(a.words[1], s) || s < 0 || s > max_seconds)
            return fail("await needs a number of seconds from 0 to " + std::to_string(static_cast<long long>(max_seconds)) +
                        " and the NAME of an object, or pref KEY");
        // The word "pref" always selects the preference form.
        if (a.words[2] == "pref") {
            if (argc != 3) return fail("await S pref needs one KEY");
            const std::string& key = a.words[3];
            // A stop during the wait is not a failure; run() sees it after this line and ends the
            // script as a quit.
            if (!real_time(s, [&] { return engine_.prefs().has_key(key); }) && !stopping())
                return fail("the preference \"" + key + "\" was not set within " + a.words[1] + " s");
            return {};
        }
        const std::string name = a.rest_after(2, line);
        if (!need_scene()) return fail("no scene is loaded (start with: scene NAME)");
        // shown() looks in the current scene each time, so an object in a scene loaded during the
        // wait counts too.
        if (!real_time(s, [&] { return shown(name); }) && !stopping())
            return fail("nothing named \"" + name + "\" was shown in scene \"" + engine_.scene_name() + "\" within " +
                        a.words[1] + " s");
        return {};
    }
    if (cmd == "steps" || cmd == "frames") {
        long long count = 0;
        if (argc != 1 || !parse_int(a.words[1], count) || count < 0 || count > max_count)
            return fail(cmd + " needs a whole number from 0 to " + std::to_string(max_count));
        if (cmd == "frames") frames(static_cast<int>(count));
        else {
            const auto before = engine_.time().physics_step_count();
            // Runs in chunks of at most 100 so a stop is noticed between them: 250 steps run as
            // 100, 100 and 50.
            for (long long done = 0; done < count && !stopping(); done += 100) {
                const auto chunk_start = engine_.time().physics_step_count();
                engine_.run_physics_steps(static_cast<int>(std::min<long long>(100, count - done)), options_.frame);
                if (engine_.time().physics_step_count() == chunk_start) break;  // time stands still
            }
            // Compares the steps that really ran with those asked for, which catches a time scale
            // that became 0 partway through.
            if (!stopping() && engine_.time().physics_step_count() - before < static_cast<std::uint64_t>(count))
                return fail("the time scale is 0, so no physics step runs; use wait or realtime");
        }
        return {};
    }
    if (cmd == "dump") {
        const std::string text = dump_state_text(engine_, 2);
        if (argc >= 1) {
            const std::string file = a.rest_after(1, line);
            // Opening the file discards what it held before.
            std::ofstream out(file);
            if (!out) return fail("cannot write the dump to \"" + file + "\"");
            out << text << '\n';
        } else {
            (options_.out ? *options_.out : std::cout) << text << '\n';
        }
        return {};
    }
    if (cmd == "quit") return {true, n, {}, true};
    return fail("unknown command \"" + cmd + "\" (scene, pref, press, move, release, tap, secondary, key, click, type, wait, steps, frames, realtime, await, dump, quit)");
}

}  // namespace engine

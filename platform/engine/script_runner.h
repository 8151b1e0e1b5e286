#pragma once
// Runs a headless script: one command a line, '#' starts a comment.
//
//   scene NAME                      load a scene
//   pref set KEY int|text VALUE     pref del KEY
//   press X Y | move X Y | release  primary pointer at world point (X, Y)
//   tap X Y                         press, one physics step, release
//   secondary X Y                   secondary pointer press and release
//   key NAME
//   click NAME                      click the first active button or toggle named NAME
//   type NAME TEXT                  set the text of the input field NAME
//   wait S | steps N | frames N     advance S seconds, N physics steps, N frames
//   realtime S                      let S real seconds pass while frames run
//   await S NAME                    as realtime, but only until an object named NAME is shown
//                                   (active, and its parents too): a reply from another thread
//                                   showed it; fails past S
//   await S pref KEY                the same, until the preference KEY is set
//   dump [FILE]                     write the state dump (standard output without FILE)
//   quit
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/engine/time.h"

namespace engine {

class Engine;
class GameObject;

struct ScriptOptions {
    Ticks frame = 16'667;     // length of one frame of game clock
    double speed = 0;         // 0: as fast as possible; X: paced at X times real time
    std::ostream* out = nullptr;  // where "dump" without a file goes
    // Looked at between lines and every frame: true ends the script at once, as a quit.
    std::function<bool()> stop;
};

struct ScriptResult {
    bool ok = true;
    int line = 0;            // line of the failure
    std::string message;     // "line N: ..." on failure
    bool quit = false;
};

class ScriptRunner {
public:
    ScriptRunner(Engine& engine, ScriptOptions options);
    ScriptResult run(std::istream& script);
    // Runs one line; `line_number` is for messages.
    ScriptResult run_line(const std::string& line, int line_number);

private:
    bool stopping() const { return options_.stop && options_.stop(); }
    void frames(int n);
    void advance_seconds(double seconds);
    // Runs frames as long as the real time that passed, for up to `seconds`
    // or until `done` holds (looked at before each frame); true if it held.
    bool real_time(double seconds, const std::function<bool()>& done);
    // The first active object named `name` with a button or toggle, or null.
    GameObject* clickable(const std::string& name) const;
    // True if an object named `name` is active and so are all its parents.
    bool shown(const std::string& name) const;
    Engine& engine_;
    ScriptOptions options_;
};

}  // namespace engine

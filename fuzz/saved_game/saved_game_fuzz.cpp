// A saved-game file in the profile folder, as a player's device might hold it
// after a crash, a full disk or a hand edit. The bytes are decoded and checked
// as the game's reader does; a file the reader accepts is then resumed the way
// a player resumes it (the mode's button in the menu, "Continue"), and the
// resumed game is played for a few seconds and dumped.
#include <spdlog/spdlog.h>

#include "core/saved_game_file.h"
#include "core/saved_game_text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/game_launch.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/state_dump.h"
#include "platform/engine/ui_widgets.h"
#include "platform/serial/binary_record_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto record = serial::decode(bytes, error);
    if (record) (void)saved_game::why_not_resumable(record->fields);
    else fuzz::check(!error.empty(), "an undecodable record says why");

    // The record names its mode; anything else is tried as a same-device file.
    const bool versus = record && record->class_name == "GameData_AI";
    const saved_game::Mode& mode = versus ? saved_game::versus_computer() : saved_game::same_device();
    const auto profile = fuzz::fresh_dir("profile");
    const auto file = profile / saved_game::file_name_for("Ann", mode);
    fuzz::write_file(file, bytes);
    const auto entries = saved_game::read(file.string(), mode);
    if (!entries) return 0;
    fuzz::check(entries->size() >= saved_game::entry_count, "a resumable record holds every entry");

    auto eng = fuzz::launch_game(profile.string());
    eng->prefs().set_text("Player1", "Ann");
    eng->prefs().set_text("Player2", "Bob");
    eng->load_scene("_PlayingMode");
    const engine::Ticks step = 20'000;
    fuzz::check(fuzz::click(*eng, versus ? "OnPA_AI_SDButtonClick" : "OnPAPSDButtonClick"), "the mode's button is there");
    // The computer mode shows a note first.
    if (versus) fuzz::check(fuzz::click(*eng, "OnNoteOkClick"), "the computer mode's note can be closed");
    fuzz::check(fuzz::shown(*eng, "SaveLoadPanel"), "a readable, unfinished save is offered for resume");
    fuzz::check(fuzz::click(*eng, "SaveLoadYes"), "the resume question can be answered");
    for (int i = 0; i < 10 && eng->scene_name() == "_PlayingMode"; ++i) eng->run_physics_steps(1, step);
    fuzz::check(eng->scene_name() != "_PlayingMode", "answering yes opens the game");
    eng->run_for(3.0, step);
    (void)engine::dump_state_text(*eng);
    return 0;
}

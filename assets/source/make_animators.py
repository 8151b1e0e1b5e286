"""Writes the animator assets in assets/Animators/ and the pose table that
documents them (assets/Animators/POSE_TABLE.md).

The pose table is produced by running the written frog_pose.json through a
small model of the animator (the same rules the engine applies), so the
document always describes the file as it is.
"""
import json
from pathlib import Path

ANIM = Path(__file__).resolve().parent.parent / "Animators"
FROG = "Graphics/Frogs/{skin}_"

# Rest and freeze states: name -> (sprite suffix, pose code that keeps it current)
REST = {
    "idle_left": ("rest_left", 1),
    "idle_down_left": ("rest_downleft", 4),
    "idle_down_right": ("rest_downright", 5),
    "idle_right": ("rest_right", 8),
    "left_freeze": ("freeze_left", 12),
    "down_leftfreeze": ("freeze_downleft", 13),
    "down_rightfreeze": ("freeze_downright", 14),
    "right_freeze": ("freeze_right", 15),
}
MOVING = {  # state -> (code, frames prefix)
    "up_left_jump": (2, "hop_up_left"),
    "left_jump_down": (3, "hop_down_left"),
    "jump_down_right": (6, "hop_down_right"),
    "up_jump_right": (7, "hop_up_right"),
    "slide_left": (9, "hop_side_left"),
    "slide_right": (11, "hop_side_right"),
}
CELEBRATE = {  # state -> (code, facing of the sprites, rest state after code 50)
    "celebrate_left": (16, "left", "idle_left"),
    "celebrate_down_left": (17, "downleft", "idle_down_left"),
    "celebrate_down_right": (18, "downright", "idle_down_right"),
    "celebrate_right": (19, "right", "idle_right"),
}
CAPTURED_CODE = 10
BACK_TO_REST_CODE = 50
# A rest or freeze state re-enters itself every REFRESH seconds while its code is
# unchanged, so its state timer never exceeds REFRESH. The captured transition
# waits CAPTURE_DELAY in the state, which therefore leaves a captured frog in its
# rest or freeze state for at least CAPTURE_DELAY - REFRESH (minus one frame)
# after code 10: the drowning routine reads that state 0.1 s after the capture.
REFRESH = 0.25
CAPTURE_DELAY = 0.45
DROWN_AFTER = 0.12


def when(param, value):
    return [{"param": param, "equals": value}]


def frog_pose():
    states = []
    for name, (spr, _) in REST.items():
        states.append({"name": name, "sprite": FROG + spr})
    for name, (_, pre) in MOVING.items():
        # crouch, leap, leap, land: one move lasts about 0.67 s
        states.append({"name": name, "frames": [FROG + f"{pre}_{i}" for i in (0, 1, 1, 2)], "fps": 6, "loop": False})
    for name, (_, facing, _) in CELEBRATE.items():
        states.append({"name": name, "frames": [FROG + f"cheer_{facing}_{i}" for i in (0, 1)], "fps": 7, "loop": True})
    states.append({"name": "captured", "sprite": FROG + "captured"})
    states.append({"name": "drowning", "frames": [FROG + f"drown_{i}" for i in range(4)], "fps": 8, "loop": False})

    any_state = []
    for name, (_, code) in REST.items():
        any_state.append({"to": name, "when": when("orange", code)})
    for name, (code, _) in MOVING.items():
        any_state.append({"to": name, "when": when("orange", code)})
    for name, (code, _, _) in CELEBRATE.items():
        any_state.append({"to": name, "when": when("orange", code)})
    any_state.sort(key=lambda t: t["when"][0]["equals"])

    transitions = []
    for name, (_, code) in REST.items():
        transitions.append({"from": name, "to": "captured", "when": when("orange", CAPTURED_CODE),
                            "delay": CAPTURE_DELAY})
        for keep in sorted({code, 0, BACK_TO_REST_CODE}):
            transitions.append({"from": name, "to": name, "when": when("orange", keep), "delay": REFRESH})
    transitions.append({"from": "captured", "to": "drowning", "when": [], "delay": DROWN_AFTER})
    for name, (_, _, rest) in CELEBRATE.items():
        transitions.append({"from": name, "to": rest, "when": when("orange", BACK_TO_REST_CODE)})

    return {
        "parameters": [{"name": "orange", "type": "int", "default": 0}],
        "default_state": "idle_down_right",
        "states": states,
        "any_state_transitions": any_state,
        "transitions": transitions,
    }


def frog_select():
    ui = "Graphics/Frogs/"
    return {
        "parameters": [{"name": "frogSelectAnimVal", "type": "int", "default": 0}],
        "default_state": "select_rest",
        "states": [
            {"name": "select_rest", "sprite": ui + "select_none"},
            {"name": "selected", "frames": [ui + f"select_ring_{i}" for i in (0, 1, 2, 3, 2, 1)], "fps": 10, "loop": True},
            {"name": "removed", "frames": [ui + f"splash_ring_{i}" for i in range(4)] + [ui + "select_none"],
             "fps": 8, "loop": False},
        ],
        "any_state_transitions": [
            {"to": "select_rest", "when": when("frogSelectAnimVal", 0)},
            {"to": "selected", "when": when("frogSelectAnimVal", 1)},
            {"to": "removed", "when": when("frogSelectAnimVal", 2)},
        ],
        "transitions": [],
    }


def coin():
    c = "Graphics/Coin/"
    return {
        "parameters": [{"name": "StartToss", "type": "bool", "default": False}],
        "default_state": "coin_idle",
        "states": [
            {"name": "coin_idle", "frames": [c + "coin_idle_0", c + "coin_idle_1"], "fps": 1.5, "loop": True},
            {"name": "coin_spin", "frames": [c + f"coin_spin_{i}" for i in range(8)], "fps": 16, "loop": True},
        ],
        "any_state_transitions": [
            {"to": "coin_spin", "when": [{"param": "StartToss", "equals": True}]},
            {"to": "coin_idle", "when": [{"param": "StartToss", "equals": False}]},
        ],
        "transitions": [],
    }


def player_name():
    u = "Graphics/UI/"
    return {
        "parameters": [{"name": "Playername", "type": "int", "default": 0}],
        "default_state": "name_dimmed",
        "states": [
            {"name": "name_dimmed", "sprite": u + "nameplate_dim"},
            {"name": "name_highlighted", "frames": [u + "nameplate_bright_0", u + "nameplate_bright_1"], "fps": 1.25,
             "loop": True},
        ],
        "any_state_transitions": [
            {"to": "name_highlighted", "when": when("Playername", 1)},
            {"to": "name_dimmed", "when": when("Playername", 0)},
        ],
        "transitions": [],
    }


# ---------------------------------------------------------------------------
# A model of the engine's animator, used to write the pose table.

class Model:
    def __init__(self, asset):
        self.a = asset
        self.params = {p["name"]: int(p["default"]) for p in asset["parameters"]}
        self.state = asset["default_state"]
        self.t = 0.0

    def holds(self, tr):
        return all(self.params[c["param"]] == int(c["equals"]) for c in tr["when"]) and \
            self.t + 1e-6 >= tr.get("delay", 0.0)

    def step(self, dt):
        self.t += dt
        for tr in self.a["any_state_transitions"]:
            if tr["to"] != self.state and self.holds(tr):
                self.state, self.t = tr["to"], 0.0
                return
        for tr in self.a["transitions"]:
            if tr["from"] == self.state and self.holds(tr):
                self.state, self.t = tr["to"], 0.0
                return


def reach(asset, start, code, seconds, dt=1 / 60, settle=2.0):
    m = Model(asset)
    m.state = start
    # the frog has been resting in its state with its own code for a while
    m.params["orange"] = REST[start][1] if start in REST else \
        (MOVING[start][0] if start in MOVING else CELEBRATE[start][0] if start in CELEBRATE else 0)
    for _ in range(int(settle / dt)):
        m.step(dt)
    assert m.state == start, (start, m.state)
    m.params["orange"] = code
    for _ in range(max(1, round(seconds / dt))):
        m.step(dt)
    return m.state


def min_rest_after_capture(asset, dt):
    """Shortest time a captured frog keeps its rest or freeze state, over all phases."""
    worst = 1e9
    for start in REST:
        for phase in range(0, int(REFRESH / dt) + 2):
            m = Model(asset)
            m.state = start
            m.params["orange"] = REST[start][1]
            for _ in range(int(3.0 / dt) + phase):
                m.step(dt)
            m.params["orange"] = CAPTURED_CODE
            t = 0.0
            while m.state == start:
                m.step(dt)
                t += dt
            assert m.state == "captured"
            worst = min(worst, t)
    return worst


def pose_table(asset):
    codes = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50]
    starts = list(REST) + list(CELEBRATE)
    lines = []
    lines.append("# Frog pose animator (`frog_pose.json`): state reached for each pose code\n")
    lines.append("Parameter: integer \"orange\" (the pose code). Default state: \"idle_down_right\".\n")
    lines.append("Each cell gives the state current one frame after the code is set (rows: the state the frog "
                 "is in, having rested there with its own code; columns: the code now set). "
                 f"Code 10 is different: the frog keeps its rest or freeze state, shows \"captured\" after at most "
                 f"{CAPTURE_DELAY} s and \"drowning\" {DROWN_AFTER} s later (see below). "
                 "\"=\" means the state does not change.\n")
    header = "| state \\ code | " + " | ".join(str(c) for c in codes) + " |"
    lines.append(header)
    lines.append("|" + "---|" * (len(codes) + 1))
    for s in starts:
        row = []
        for c in codes:
            r = reach(asset, s, c, 1 / 60)
            row.append("=" if r == s else r)
        lines.append(f"| {s} | " + " | ".join(row) + " |")
    lines.append("")
    lines.append("Moving states, after one frame with their own code still set, keep their state; the arrival "
                 "codes lead to rest:\n")
    lines.append("| moving state | entered by | arrival code | state after arrival |")
    lines.append("|---|---|---|---|")
    arrival = {"up_left_jump": 1, "left_jump_down": 4, "jump_down_right": 5, "up_jump_right": 8,
               "slide_left": 1, "slide_right": 8}
    for s, (code, _) in MOVING.items():
        lines.append(f"| {s} | {code} | {arrival[s]} | {reach(asset, s, arrival[s], 1 / 60)} |")
    lines.append("")
    lines.append("Codes the game writes during play, and the state it then reads:\n")
    lines.append("| code | state the game expects next | how the asset gets there |")
    lines.append("|---|---|---|")
    rows = [
        (1, "idle_left", "any state"), (4, "idle_down_left", "any state"), (5, "idle_down_right", "any state"),
        (8, "idle_right", "any state"),
        (2, "up_left_jump", "any state"), (3, "left_jump_down", "any state"),
        (6, "jump_down_right", "any state"), (7, "up_jump_right", "any state"),
        (9, "slide_left (ours)", "any state"), (11, "slide_right (ours)", "any state"),
        (12, "left_freeze", "any state"), (13, "down_leftfreeze", "any state"),
        (14, "down_rightfreeze", "any state"), (15, "right_freeze", "any state"),
        (16, "celebrate_left (ours)", "any state"), (17, "celebrate_down_left (ours)", "any state"),
        (18, "celebrate_down_right (ours)", "any state"), (19, "celebrate_right (ours)", "any state"),
        (50, "rest state of the celebration's facing", "from each celebrate_* state only"),
        (10, "the rest or freeze state it was in, for at least 0.1 s; then captured, then drowning",
         f"from each rest/freeze state after {CAPTURE_DELAY} s in it"),
    ]
    for c, exp, how in rows:
        lines.append(f"| {c} | {exp} | {how} |")
    lines.append("")
    w60 = min_rest_after_capture(asset, 1 / 60)
    w30 = min_rest_after_capture(asset, 1 / 30)
    lines.append("## Captured frogs (code 10)\n")
    lines.append(
        f"Every rest and freeze state re-enters itself every {REFRESH} s while the code is its own code, 0 or 50 "
        "(a transition from the state to itself, which restarts its timer). Its timer is therefore never above "
        f"{REFRESH} s (plus one frame) when code 10 arrives, and the transition to \"captured\" needs "
        f"{CAPTURE_DELAY} s in the state, so a captured frog keeps its rest or freeze state for at least "
        f"{w60:.3f} s at 60 frames per second ({w30:.3f} s at 30), which is more than the 0.1 s after which the "
        "drowning routine reads it. \"captured\" moves on to \"drowning\" (a sinking clip that holds its last "
        f"frame) after {DROWN_AFTER} s. With code 10 set the self-transitions do not fire.\n")
    lines.append("## Other animators\n")
    lines.append("- `frog_select.json`, integer \"frogSelectAnimVal\": 0 → \"select_rest\" (transparent picture), "
                 "1 → \"selected\" (pulsing ring, loops), 2 → \"removed\" (splash ring, plays once and ends "
                 "transparent). Any state, no delay.")
    lines.append("- `coin.json`, bool \"StartToss\": false → \"coin_idle\" (frog face with a glint), true → "
                 "\"coin_spin\" (eight frames, two turns a second, loops until the coin is hidden).")
    lines.append("- `player_name.json`, integer \"Playername\": 1 → \"name_highlighted\" (bright plate with a "
                 "slow glow), 0 → \"name_dimmed\" (dark plate).")
    lines.append("")
    return "\n".join(lines)


def main():
    ANIM.mkdir(parents=True, exist_ok=True)
    pose = frog_pose()
    for name, asset in [("frog_pose", pose), ("frog_select", frog_select()), ("coin", coin()),
                        ("player_name", player_name())]:
        (ANIM / f"{name}.json").write_text(json.dumps(asset, indent=2) + "\n")
    # sanity: every code reaches what the game reads
    expect = {1: "idle_left", 2: "up_left_jump", 3: "left_jump_down", 4: "idle_down_left", 5: "idle_down_right",
              6: "jump_down_right", 7: "up_jump_right", 8: "idle_right", 9: "slide_left", 11: "slide_right",
              12: "left_freeze", 13: "down_leftfreeze", 14: "down_rightfreeze", 15: "right_freeze",
              16: "celebrate_left", 17: "celebrate_down_left", 18: "celebrate_down_right", 19: "celebrate_right"}
    for s in list(REST) + list(MOVING) + list(CELEBRATE):
        for code, want in expect.items():
            got = reach(pose, s, code, 1 / 60)
            assert got == want, (s, code, got, want)
    for s, (_, _, rest) in CELEBRATE.items():
        assert reach(pose, s, 50, 1 / 60) == rest
    assert min_rest_after_capture(pose, 1 / 30) > 0.1
    (ANIM / "POSE_TABLE.md").write_text(pose_table(pose))


if __name__ == "__main__":
    main()

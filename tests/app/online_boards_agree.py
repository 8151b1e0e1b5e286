#!/usr/bin/env python3
"""Checks the state dumps of two copies of the game after the online opening.

Usage: online_boards_agree.py LABEL ANN.json BOB.json

Both must be in the online game with the move counter at 2, hold opposite
colours, and show the same 48 frogs with the orange player's opening slide.
"""
import json
import sys


def board(path):
    d = json.load(open(path))
    frogs = []

    def walk(o):
        if isinstance(o, dict):
            if o.get("tag") in ("orange", "green"):
                frogs.append((o["tag"], tuple(o.get("position", []))))
            for v in o.values():
                walk(v)
        elif isinstance(o, list):
            for v in o:
                walk(v)

    walk(d)
    return d, frogs


label, ann, bob = sys.argv[1:4]
(da, fa), (db, fb) = board(ann), board(bob)
for d, name in ((da, "Ann"), (db, "Bob")):
    assert d["scene"] == "_PaP_Diffrent_device_Gameplay", f"{label}: {name} is not in the online game: {d['scene']}"
    assert d["class_fields"]["FrogController_mul.move"] == 2, f"{label}: {name}'s counter is not 2"
colours = {da["class_fields"]["VictoryDecisionMaker_mul.player1"], db["class_fields"]["VictoryDecisionMaker_mul.player1"]}
assert colours == {"orange", "green"}, f"{label}: colours not opposite: {colours}"
assert len(fa) == 48 and fa == fb, f"{label}: the two boards differ"
assert ("orange", (22.0, 18.0, 0.0)) in fa, f"{label}: the opening slide is not on the boards"
print(f"{label}: both boards show the opening slide; colours", sorted(colours))

"""Frog sprites: one 256x256 cell each, frog about 80 % of the cell.

Three base views (side, front three-quarter, back) are built from simple
parts; left facings are mirror images. Orange frogs carry spots, green frogs
carry stripes, so the two colours differ in shape as well as hue.
"""
from art_common import *

S = 256
FOOT_Y = 214
PINK = "#FF8F86"
WATER_PATCH = "#1E8C94"


def E(cx, cy, rx, ry, rot=0):
    return ("e", cx, cy, rx, ry, rot)


def P(d):
    return ("p", d)


def draw(shape, fill, **kw):
    if shape[0] == "e":
        _, cx, cy, rx, ry, rot = shape
        return ellipse(cx, cy, rx, ry, fill, rot=rot, **kw)
    return path(shape[1], fill, **kw)


def toes(x, y, spread, rot=0, r=(10, 5.5)):
    return [E(x - spread, y - 1, r[0], r[1], rot - 25), E(x, y + 2, r[0], r[1], rot),
            E(x + spread, y - 1, r[0], r[1], rot + 25)]


# ---------------------------------------------------------------------------
# Base views. Each returns a dict of part lists; coordinates face right (side),
# down-right (front) or up (back).

def side_view(legs="tucked", arms="down", pouch=False):
    hx, hy = (0, 0) if legs == "tucked" else (-24, 8)
    v = {}
    v["far_leg"] = [E(112 + hx * 0.6, 178 + hy, 26, 15, -10)]
    v["thigh"] = [E(86 + hx, 166 + hy, 38, 30, -25 + (18 if legs != "tucked" else 0))]
    v["feet"] = toes(84 + hx * 1.6, 207 + hy * 0.6, 20, 0)
    v["body"] = [E(120, 142, 74, 56, -8)]
    v["head"] = [E(172, 130, 52, 42, -6)]
    if arms == "down":
        v["arms"] = [E(186, 184, 11, 20, 15)]
        v["hands"] = toes(194, 204, 12, 0, (8, 4.5))
    else:
        # the near arm thrown up and forward, clear of the head
        lift = 10 if arms == "up2" else 0
        v["arms"] = [E(228, 100 - lift, 11, 26, 16)]
        v["hands"] = toes(236, 72 - lift, 9, 16, (7, 4))
    v["eyes"] = [(160, 92, 22, 15), (194, 100, 26, 18)]
    v["look"] = (5, 0)
    v["chin"] = E(192, 160, 28 if pouch else 22, 14 if pouch else 8, -6)
    v["mouth"] = "M222 134 Q210 154 182 149"
    v["mouth_open"] = "M222 134 Q212 168 184 152 Z"
    v["cheeks"] = [E(207, 142, 8, 5, -10)]
    v["highlight"] = E(104, 104, 26, 10, -20)
    v["spots"] = [(96, 116, 12), (130, 102, 9), (76, 146, 9), (116, 142, 13), (150, 124, 8), (100, 176, 8)]
    v["stripes"] = ["M90 98 Q80 140 94 182", "M118 90 Q108 138 120 190", "M146 96 Q140 128 146 164"]
    return v


def front_view(legs="tucked", arms="down", pouch=False):
    lx, ly, rx_, ry_ = (0, 0, 0, 0) if legs == "tucked" else (-12, 16, 14, 14)
    v = {}
    v["far_leg"] = []
    v["thigh"] = [E(66 + lx, 160 + ly, 30, 34, 20), E(198 + rx_, 138 + ry_, 26, 28, -20)]
    v["feet"] = toes(52 + lx * 1.5, 198 + ly, 16, 20) + toes(214 + rx_ * 1.5, 170 + ry_, 14, -30)
    v["body"] = [E(112, 112, 70, 58, -25)]
    v["head"] = [E(150, 150, 66, 50, -12)]
    if arms == "down":
        v["arms"] = [E(118, 196, 12, 17, -10), E(194, 186, 12, 17, -25)]
        v["hands"] = toes(116, 210, 10, 0, (8, 4.5)) + toes(198, 200, 10, -20, (8, 4.5))
    else:
        lift = 8 if arms == "up2" else 0
        v["arms"] = [E(86, 106 - lift, 12, 24, -32), E(218, 110 - lift, 12, 24, 32)]
        v["hands"] = toes(74, 80 - lift, 9, -32, (7, 4)) + toes(230, 84 - lift, 9, 32, (7, 4))
    v["eyes"] = [(118, 110, 27, 19), (180, 120, 27, 19)]
    v["look"] = (4, 5)
    v["chin"] = E(160, 182, 48 if pouch else 42, 20 if pouch else 15, -12)
    v["mouth"] = "M116 162 Q152 196 204 156"
    v["mouth_open"] = "M120 160 Q156 212 202 156 Q160 178 120 160 Z"
    v["cheeks"] = [E(112, 168, 9, 6, -10), E(208, 150, 9, 6, -30)]
    v["highlight"] = E(86, 78, 24, 10, -35)
    # only the upper left of the back shows beside the head: big marks, so they read on a small screen
    v["spots"] = [(80, 90, 15), (116, 68, 12), (54, 124, 11), (98, 112, 9), (70, 152, 7)]
    v["stripes"] = ["M46 124 Q66 92 100 72", "M60 152 Q86 116 124 98", "M84 58 Q106 48 134 54"]
    # the legs face the player: they carry the pattern too
    v["leg_spots"] = [(60 + lx, 150 + ly, 10), (76 + lx, 176 + ly, 8), (196 + rx_, 130 + ry_, 9), (208 + rx_, 152 + ry_, 7)]
    v["leg_stripes"] = [f"M{44 + lx} {146 + ly} Q66 {134 + ly} {88 + lx} {150 + ly}",
                        f"M{46 + lx} {172 + ly} Q68 {160 + ly} {90 + lx} {176 + ly}",
                        f"M{178 + rx_} {128 + ry_} Q198 {116 + ry_} {218 + rx_} {130 + ry_}",
                        f"M{180 + rx_} {150 + ry_} Q200 {140 + ry_} {218 + rx_} {154 + ry_}"]
    return v


def back_view(legs="tucked", arms="down", pouch=False):
    d = 0 if legs == "tucked" else 1
    v = {}
    v["far_leg"] = []
    v["thigh"] = [E(70 - 8 * d, 178 + 18 * d, 34, 26, 25 + 20 * d), E(186 + 8 * d, 178 + 18 * d, 34, 26, -25 - 20 * d)]
    v["feet"] = toes(52 - 16 * d, 204 + 18 * d, 15, 20) + toes(204 + 16 * d, 204 + 18 * d, 15, -20)
    v["body"] = [E(128, 152, 68, 60)]
    v["head"] = [E(128, 98, 54, 40)]
    v["arms"] = [E(66, 118, 12, 18, -30), E(190, 118, 12, 18, 30)]
    v["hands"] = toes(56, 102, 8, -40, (7, 4)) + toes(200, 102, 8, 40, (7, 4))
    v["eyes"] = [(98, 72, 23, 0), (158, 72, 23, 0)]   # seen from behind: no eye whites
    v["look"] = (0, 0)
    v["chin"] = None
    v["mouth"] = None
    v["mouth_open"] = None
    v["cheeks"] = []
    v["highlight"] = E(104, 118, 26, 10, -15)
    v["spots"] = [(106, 140, 10), (148, 128, 9), (128, 172, 11), (94, 178, 7), (162, 170, 8), (128, 116, 6)]
    v["stripes"] = ["M80 130 Q128 146 176 130", "M76 160 Q128 176 180 160", "M88 190 Q128 202 168 190"]
    return v


VIEWS = {"side": side_view, "front": front_view, "back": back_view}


# ---------------------------------------------------------------------------

def frog_body(colour, view, eyes="open", mouth="smile", legs="tucked", arms="down", pouch=False,
              parts=("legs", "body", "head", "arms", "eyes", "face", "pattern"), sweat=False):
    c = FROG_COLOURS[colour]
    v = VIEWS[view](legs=legs, arms=arms, pouch=pouch)
    want = set(parts)
    out = []
    sil = []  # silhouette parts for the outer outline pass
    if "legs" in want:
        sil += v["far_leg"] + v["thigh"] + v["feet"]
    if "body" in want:
        sil += v["body"]
    if "head" in want:
        sil += v["head"]
    if "arms" in want:
        sil += v["arms"] + v["hands"]
    if "eyes" in want:
        sil += [E(x, y, r, r) for x, y, r, _ in v["eyes"]]
    for s in sil:
        out.append(draw(s, c["outline"], stroke=c["outline"], stroke_width=9, stroke_linejoin="round"))

    fill = "url(#fbody)"
    if "legs" in want:
        out += [draw(s, c["dark"]) for s in v["far_leg"]]
        out += [draw(s, c["dark"]) for s in v["feet"]]
        out += [draw(s, fill) for s in v["thigh"]]
        if "pattern" in want:
            if colour == "orange":
                out += [circle(x, y, r, c["mark"], opacity=0.95) for x, y, r in v.get("leg_spots", [])]
            else:
                out += [path(d, stroke=c["mark"], stroke_width=10, stroke_linecap="round", opacity=0.95)
                        for d in v.get("leg_stripes", [])]
    if "body" in want:
        out += [draw(s, fill) for s in v["body"]]
        if "pattern" in want:
            if colour == "orange":
                out += [circle(x, y, r, c["mark"], opacity=0.95) for x, y, r in v["spots"]]
                out += [circle(x - r * 0.3, y - r * 0.3, r * 0.35, c["light"], opacity=0.5) for x, y, r in v["spots"][:3]]
            else:
                out += [path(d, stroke=c["mark"], stroke_width=14, stroke_linecap="round", opacity=0.95)
                        for d in v["stripes"]]
    if "head" in want:
        out += [draw(s, fill) for s in v["head"]]
        if v["chin"] is not None and "face" in want:
            out.append(draw(v["chin"], c["belly"], opacity=0.95))
    if "arms" in want:
        out += [draw(s, c["dark"]) for s in v["hands"]]
        out += [draw(s, fill) for s in v["arms"]]
    if "eyes" in want:
        lx, ly = v["look"]
        if eyes == "look":
            lx, ly = (-lx * 0.4, -5) if view != "back" else (0, 0)
        for (x, y, r, w) in v["eyes"]:
            out.append(circle(x, y, r, fill))
            if w == 0:  # back of the eye
                out.append(circle(x - 6, y - 7, 6, c["light"], opacity=0.8))
                continue
            if eyes == "happy":
                out.append(path(f"M{x - w * 0.75} {y + 3} Q{x} {y - w * 0.9} {x + w * 0.75} {y + 3}",
                                stroke=INK, stroke_width=6, stroke_linecap="round"))
                continue
            if eyes == "closed":
                out.append(path(f"M{x - w * 0.75} {y - 1} Q{x} {y + w * 0.6} {x + w * 0.75} {y - 1}",
                                stroke=INK, stroke_width=6, stroke_linecap="round"))
                continue
            ww = w * (1.15 if eyes == "wide" else 1.0)
            out.append(circle(x, y, ww, "#FFFFFF"))
            pr = ww * (0.28 if eyes == "wide" else 0.52)
            px, py = x + lx * (ww / 18), y + ly * (ww / 18)
            out.append(ellipse(px, py, pr, pr * 1.2, INK))
            out.append(circle(px - pr * 0.35, py - pr * 0.45, max(2.5, pr * 0.38), "#FFFFFF"))
    if "face" in want and v["mouth"]:
        if mouth == "open":
            out.append(path(v["mouth_open"], INK, stroke=INK, stroke_width=4, stroke_linejoin="round"))
        elif mouth == "o":
            mx, my = (150, 174) if view == "front" else (204, 148)
            out.append(ellipse(mx, my, 9, 11, INK))
        else:
            out.append(path(v["mouth"], stroke=INK, stroke_width=5 if mouth == "smile" else 6,
                            stroke_linecap="round"))
        out += [draw(s, PINK, opacity=0.55) for s in v["cheeks"]]
    if "body" in want:
        out.append(draw(v["highlight"], "#FFFFFF", opacity=0.35))
    if sweat:
        out.append(path("M222 70 Q234 90 222 98 Q210 90 222 70 Z", "#BDEBFF", stroke="#5AB6E0", stroke_width=3))
    return "".join(out)


def frog_defs(colour):
    c = FROG_COLOURS[colour]
    return radial("fbody", [(0, c["light"], 1), (0.5, c["body"], 1), (1, c["dark"], 1)], cx=0.36, cy=0.3, r=0.78)


def shadow(rx=90, ry=20, cy=FOOT_Y, opacity=1.0):
    return ellipse(128, cy, rx, ry, "url(#shadow)", opacity=opacity)


MIRROR = "matrix(-1 0 0 1 256 0)"


def about_feet(sx=1.0, sy=1.0, dy=0.0, rot=0.0):
    t = f"translate(128 {FOOT_Y + dy})"
    if rot:
        t += f" rotate({fmt(rot)})"
    t += f" scale({fmt(sx)} {fmt(sy)}) translate(-128 {-FOOT_Y})"
    return t


def sprite(colour, body_svg, mirror=False, shadow_svg=None):
    sh = shadow() if shadow_svg is None else shadow_svg
    body = group(body_svg, MIRROR) if mirror else body_svg
    return svg(S, S, sh + body, frog_defs(colour) + soft_shadow_def("shadow", 0.45))


FACINGS = {  # facing -> (view, mirrored)
    "right": ("side", False), "left": ("side", True),
    "downright": ("front", False), "downleft": ("front", True),
}

HOP = [  # (sx, sy, lift, legs, shadow scale)
    dict(sx=1.1, sy=0.86, dy=0, legs="tucked", sh=1.0),
    dict(sx=0.92, sy=1.08, dy=-24, legs="long", sh=0.72),
    dict(sx=1.05, sy=0.94, dy=-6, legs="tucked", sh=0.92),
]


def fit(body, sx=1.0, sy=1.0, dy=0.0, rot=0.0):
    # keep everything inside the cell: the drawing is scaled to 88 % first
    return group(group(body, about_feet(sx, sy, dy, rot)), about_feet(0.9, 0.9))


def make(colour):
    files = {}
    for f, (view, mir) in FACINGS.items():
        files[f"{colour}_rest_{f}"] = sprite(colour, fit(frog_body(colour, view)), mir)
        files[f"{colour}_freeze_{f}"] = sprite(colour, fit(frog_body(colour, view, eyes="look", pouch=True,
                                                                   mouth="grin")), mir)
        for i, arms in enumerate(["up", "up2"]):
            dy = -10 * i
            files[f"{colour}_cheer_{f}_{i}"] = sprite(
                colour, fit(frog_body(colour, view, eyes="happy", mouth="open", arms=arms), 1.0, 1.0, dy), mir,
                shadow(90 - 8 * i, 20 - 2 * i))
    # hops: side view for left/right, back view for up, front view for down
    for name, view, lean_mirror in [("side_right", "side", (0, False)), ("side_left", "side", (0, True)),
                                    ("up_right", "back", (8, False)), ("up_left", "back", (-8, False)),
                                    ("down_right", "front", (0, False)), ("down_left", "front", (0, True))]:
        lean, mir = lean_mirror
        for i, h in enumerate(HOP):
            b = frog_body(colour, view, legs=h["legs"], eyes="open")
            files[f"{colour}_hop_{name}_{i}"] = sprite(
                colour, fit(b, h["sx"], h["sy"], h["dy"], lean), mir,
                shadow(90 * h["sh"], 20 * h["sh"], opacity=0.6 + 0.4 * h["sh"]))
    # captured: startled, facing the player
    files[f"{colour}_captured"] = sprite(colour, fit(frog_body(colour, "front", eyes="wide", mouth="o",
                                                                arms="up", sweat=True)))
    # drowning: sinking into a ripple ring
    files.update(drowning(colour))
    return files


def ripple(cx, cy, rx, ry, op, w=5):
    return ellipse(cx, cy, rx, ry, "none", stroke="#E8FFFB", stroke_width=w, opacity=op)


def bubbles(seed, op):
    pts = [(90, 120, 7), (170, 104, 5), (150, 86, 8), (104, 90, 4)]
    return "".join(circle(x + seed * 4, y - seed * 10, r, "none", stroke="#E8FFFB", stroke_width=3, opacity=op)
                   for x, y, r in pts[: 2 + seed])


def drowning(colour):
    out = {}
    patch = lambda cy, rx, ry: ellipse(128, cy, rx, ry, WATER_PATCH, opacity=0.88)
    # 0: waist-deep
    f0 = fit(frog_body(colour, "front", eyes="wide", mouth="o", arms="up"), 0.95, 0.95, 6)
    body0 = f0 + patch(200, 112, 34) + ripple(128, 198, 112, 34, 0.75) + ripple(128, 198, 84, 24, 0.5, 4)
    # 1: only the head above water
    f1 = fit(frog_body(colour, "front", eyes="wide", mouth="o", parts=("head", "eyes", "face")), 0.9, 0.9, 36)
    body1 = f1 + patch(196, 116, 40) + ripple(128, 192, 118, 40, 0.7) + ripple(128, 192, 90, 28, 0.55, 4) + bubbles(0, 0.6)
    # 2: eyes peeking out
    f2 = fit(frog_body(colour, "front", eyes="wide", parts=("eyes",)), 0.85, 0.85, 84)
    body2 = f2 + patch(186, 108, 44) + ripple(128, 182, 120, 46, 0.6) + ripple(128, 182, 80, 30, 0.5, 4) + bubbles(1, 0.55)
    # 3: rings and bubbles only
    body3 = ripple(128, 170, 122, 50, 0.45, 4) + ripple(128, 170, 86, 34, 0.4, 4) + ripple(128, 170, 46, 18, 0.35, 3) + bubbles(2, 0.45)
    for i, b in enumerate([body0, body1, body2, body3]):
        out[f"{colour}_drown_{i}"] = svg(S, S, b, frog_defs(colour) + soft_shadow_def("shadow", 0.45))
    return out


def main():
    for colour in FROG_COLOURS:
        for name, text in make(colour).items():
            write(f"Frogs/{name}.svg", text)


if __name__ == "__main__":
    main()

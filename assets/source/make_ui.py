"""Coin, logos, backgrounds, panel frames, buttons, busy indicator and effect rings."""
import random
from art_common import *
from make_frogs import frog_body, frog_defs


# --------------------------------------------------------------------------- effects

def select_none():
    return svg(256, 256, rect(0, 0, 256, 256, "#FFFFFF", opacity=0))


def select_ring(i):
    # Drawn a little larger than the cell and under the frog's base: a thick gold
    # ring with a dark edge (it reads on water, lily pads and sand alike) around
    # a warm glow, pulsing gently, so the selected frog is plain on a small screen.
    k = [0.7, 0.8, 0.9, 1.0][i]
    grow = 3 * i
    defs = radial("halo", [(0, GLOW_LIGHT, 0.85), (0.55, GLOW_LIGHT, 0.7), (0.8, GLOW, 0.85), (1, GLOW, 0)])
    rx, ry = 104 + grow, 98 + grow
    body = ellipse(128, 140, 126, 118, "url(#halo)")
    body += ellipse(128, 140, rx, ry, "none", stroke="#6B3F00", stroke_width=30, opacity=0.75)
    body += ellipse(128, 140, rx, ry, "none", stroke=GLOW, stroke_width=20)
    body += ellipse(128, 140, rx - 4, ry - 4, "none", stroke="#FFFFFF", stroke_width=5, opacity=0.6 + 0.4 * k)
    for deg in (200 + 20 * i, 330 + 20 * i, 80 + 20 * i):
        x, y = polar(128, 140, rx + 2, deg)
        body += path(star_path(x, y, 16 * k, 5 * k, 4, 0), "#FFFFFF", opacity=0.95)
    return svg(256, 256, body, defs)


def splash_ring(i):
    body = ""
    r = [38, 64, 92, 116][i]
    op = [0.95, 0.8, 0.55, 0.3][i]
    body += ellipse(128, 150, r, r * 0.72, "none", stroke="#E8FFFB", stroke_width=9 - i * 1.5, opacity=op)
    if i > 0:
        rr = r * 0.55
        body += ellipse(128, 150, rr, rr * 0.72, "none", stroke="#E8FFFB", stroke_width=5, opacity=op * 0.8)
    if i < 3:
        for deg in range(0, 360, 45):
            x, y = polar(128, 150 - 18 * (2 - i), r * 0.9 + 10, deg + 20)
            body += path(f"M{fmt(x)} {fmt(y - 9 + 3 * i)} Q{fmt(x + 6)} {fmt(y + 4)} {fmt(x)} {fmt(y + 7)} "
                         f"Q{fmt(x - 6)} {fmt(y + 4)} {fmt(x)} {fmt(y - 9 + 3 * i)} Z", "#E8FFFB", opacity=op)
    body += ellipse(128, 150, r * 0.75, r * 0.5, "#BFF4EE", opacity=0.18)
    return svg(256, 256, body)


# --------------------------------------------------------------------------- coin

def coin_face(emblem, sx=1.0, sparkle=False):
    defs = radial("face", [(0, GOLD_LIGHT, 1), (0.6, GOLD, 1), (1, "#C98A18", 1)], cx=0.38, cy=0.32, r=0.8)
    defs += linear("rim", [(0, "#F2C44A", 1), (1, GOLD_DARK, 1)])
    defs += soft_shadow_def("shadow", 0.4)
    t = f"translate(128 124) scale({fmt(sx)} 1) translate(-128 -124)"
    thick = 10 * (1 - sx) + 4
    b = ellipse(128, 236, 90 * max(sx, 0.25), 14, "url(#shadow)")
    inner = ""
    inner += circle(128 + thick * (1 if sx < 1 else 0), 128, 112, GOLD_DARK)
    inner += circle(128, 124, 112, "url(#rim)", stroke="#8A5A0A", stroke_width=4)
    inner += circle(128, 124, 94, "url(#face)")
    inner += circle(128, 124, 84, "none", stroke=GOLD_DARK, stroke_width=4, opacity=0.55)
    for deg in range(0, 360, 15):
        x, y = polar(128, 124, 103, deg)
        inner += circle(x, y, 2.6, "#FFF1B0", opacity=0.7)
    if emblem == "frog":
        e = ""
        e += ellipse(128, 142, 56, 38, GOLD_DARK)
        e += circle(100, 106, 21, GOLD_DARK) + circle(156, 106, 21, GOLD_DARK)
        e += circle(100, 106, 12, GOLD_LIGHT) + circle(156, 106, 12, GOLD_LIGHT)
        e += circle(103, 108, 6, GOLD_DARK) + circle(159, 108, 6, GOLD_DARK)
        e += path("M98 146 Q128 170 158 146", stroke=GOLD_LIGHT, stroke_width=6, stroke_linecap="round")
        e += ellipse(90, 172, 14, 8, GOLD_DARK) + ellipse(166, 172, 14, 8, GOLD_DARK)
        inner += group(e, "translate(1.5 2.5)", opacity=0.35)  # embossed edge
        inner += e
    else:
        inner += path(star_path(130, 128, 62, 26), GOLD_DARK, opacity=0.35)
        inner += path(star_path(128, 124, 62, 26), GOLD_DARK)
        inner += path(star_path(128, 124, 40, 17), GOLD_LIGHT, opacity=0.55)
    inner += ellipse(92, 78, 40, 16, "#FFFFFF", rot=-30, opacity=0.42)
    b += group(inner, t)
    if sparkle:
        b += path(star_path(176, 66, 20, 4, 4, 0), "#FFFFFF", opacity=0.95)
        b += circle(176, 66, 5, "#FFFFFF")
    return svg(256, 256, b, defs)


def coin_edge():
    defs = linear("edge", [(0, "#8A5A0A", 1), (0.35, GOLD_LIGHT, 1), (0.7, GOLD, 1), (1, "#8A5A0A", 1)], x2=1, y2=0)
    defs += soft_shadow_def("shadow", 0.4)
    b = ellipse(128, 236, 26, 10, "url(#shadow)")
    b += rect(113, 12, 30, 224, "url(#edge)", rx=14, stroke="#7A4E08", stroke_width=3)
    for y in range(30, 226, 14):
        b += rect(117, y, 22, 4, GOLD_DARK, rx=2, opacity=0.6)
    return svg(256, 256, b, defs)


# --------------------------------------------------------------------------- logos

def logo(colour):
    ring = {"orange": ("#FF9C3A", "#D9621A"), "green": ("#8FD64E", "#3E8E2A")}[colour]
    defs = radial("bg", [(0, "#FFFFFF", 1), (0.7, CREAM, 1), (1, "#E7F4EE", 1)], cx=0.4, cy=0.35, r=0.75)
    defs += linear("ring", [(0, ring[0], 1), (1, ring[1], 1)])
    defs += soft_shadow_def("shadow", 0.4) + frog_defs(colour)
    b = ellipse(132, 134, 126, 126, "url(#shadow)")
    b += circle(128, 128, 120, "url(#ring)")
    b += circle(128, 128, 100, "url(#bg)")
    b += group(frog_body(colour, "front"), "translate(128 138) scale(0.78) translate(-140 -140)")
    b += ellipse(84, 56, 38, 14, "#FFFFFF", rot=-30, opacity=0.45)
    return svg(256, 256, b, defs)


# --------------------------------------------------------------------------- backgrounds

def water():
    W, H = 1920, 1080
    rnd = random.Random(7)
    defs = radial("water", [(0, WATER_LIGHT, 1), (0.45, "#2EA4A6", 1), (0.8, WATER_MID, 1), (1, WATER_DEEP, 1)],
                  cx=0.5, cy=0.46, r=0.72)
    defs += radial("glint", [(0, "#FFFFFF", 0.09), (1, "#FFFFFF", 0)])
    b = rect(0, 0, W, H, "url(#water)")
    for _ in range(14):
        x, y = rnd.uniform(0, W), rnd.uniform(0, H)
        b += ellipse(x, y, rnd.uniform(120, 300), rnd.uniform(40, 90), "url(#glint)", rot=rnd.uniform(-20, 20))
    for _ in range(46):
        x, y = rnd.uniform(0, W), rnd.uniform(0, H)
        r = rnd.uniform(18, 80)
        op = rnd.uniform(0.05, 0.12)
        b += ellipse(x, y, r, r * 0.42, "none", stroke="#FFFFFF", stroke_width=3, opacity=op)
        if rnd.random() < 0.5:
            b += ellipse(x, y, r * 0.55, r * 0.23, "none", stroke="#FFFFFF", stroke_width=2.5, opacity=op * 0.8)
    for _ in range(30):
        x, y = rnd.uniform(0, W), rnd.uniform(0, H)
        w = rnd.uniform(40, 110)
        b += path(f"M{fmt(x)} {fmt(y)} q{fmt(w / 2)} -12 {fmt(w)} 0", stroke="#E6FFFA", stroke_width=3,
                  stroke_linecap="round", opacity=rnd.uniform(0.05, 0.1))
    return svg(W, H, b, defs)


def tuft(x, y, r, rot, rnd):
    """A clump of grass seen from above: thin blades of two greens around a root."""
    out = ""
    n = 11
    for k in range(n):
        a = rot + k * (360 / n) + rnd.uniform(-10, 10)
        length = r * rnd.uniform(0.6, 1.0)
        x1, y1 = polar(x, y, length, a)
        xl, yl = polar(x, y, r * 0.18, a - 14)
        xr, yr = polar(x, y, r * 0.18, a + 14)
        out += path(f"M{fmt(xl)} {fmt(yl)} Q{fmt((xl + x1) / 2)} {fmt((yl + y1) / 2)} {fmt(x1)} {fmt(y1)} "
                    f"Q{fmt((xr + x1) / 2)} {fmt((yr + y1) / 2)} {fmt(xr)} {fmt(yr)} Z",
                    "#A9DE7A" if k % 2 else "#5FA843")
    return out + circle(x, y, r * 0.16, "#4F9A3A")


def grass_corner(corner):
    rnd = random.Random(3)
    defs = radial("grass", [(0, "#8ED461", 1), (0.7, "#5DAE3E", 1), (1, "#3F8A2E", 1)], cx=0.1, cy=0.9, r=1.0)
    defs += soft_shadow_def("shadow", 0.45)
    bank = "M0 512 L0 150 Q70 150 120 210 Q170 250 240 262 Q320 290 352 370 Q380 440 420 512 Z"
    b = group(path(bank, SHADOW, opacity=0.25), "translate(14 -10)")
    b += path(bank, "url(#grass)", stroke="#2F6E25", stroke_width=6, stroke_linejoin="round")
    for x, y, r in [(40, 190, 34), (112, 236, 30), (196, 272, 34), (290, 312, 30), (340, 400, 32),
                    (80, 330, 26), (200, 400, 28), (60, 450, 24), (150, 320, 20)]:
        b += tuft(x + rnd.uniform(-6, 6), y + rnd.uniform(-6, 6), r, rnd.uniform(0, 50), rnd)
    # cattails seen from above
    for x, y, a in [(250, 318, -30), (268, 334, 10), (236, 344, 40)]:
        x2, y2 = polar(x, y, 46, a - 80)
        b += path(f"M{x} {y} L{fmt(x2)} {fmt(y2)}", stroke="#4B7F2A", stroke_width=5, stroke_linecap="round")
        b += ellipse(x2, y2, 7, 16, "#8A5A2B", rot=a + 10)
    # a small flower
    for k in range(6):
        px, py = polar(120, 420, 16, k * 60)
        b += ellipse(px, py, 12, 7, "#FFF6F2", rot=k * 60)
    b += circle(120, 420, 8, "#FFC93C")
    b += ellipse(60, 260, 40, 14, "#FFFFFF", rot=-30, opacity=0.18)
    t = {"bl": None, "br": "matrix(-1 0 0 1 512 0)", "tl": "matrix(1 0 0 -1 0 512)",
         "tr": "matrix(-1 0 0 -1 512 512)"}[corner]
    return svg(512, 512, group(b, t) if t else b, defs)


def lotus():
    b = ellipse(134, 140, 104, 96, "url(#shadow)")
    # a small pad with a pink flower on it
    b += path("M128 128 L206 76 A96 96 0 1 1 172 44 Z", PAD_MID, stroke=PAD_DARK, stroke_width=5)
    for k in range(8):
        px, py = polar(128, 128, 34, k * 45 + 22)
        b += ellipse(px, py, 30, 14, "#F59AB5", rot=k * 45 + 22, stroke="#D9668A", stroke_width=3)
    for k in range(6):
        px, py = polar(128, 128, 18, k * 60)
        b += ellipse(px, py, 20, 10, "#FFD3E0", rot=k * 60)
    b += circle(128, 128, 12, "#FFC93C", stroke="#E0A020", stroke_width=3)
    b += ellipse(96, 96, 20, 8, "#FFFFFF", rot=-30, opacity=0.35)
    return svg(256, 256, b, soft_shadow_def("shadow", 0.35))


# --------------------------------------------------------------------------- panels and widgets

def panel_card():
    W, H, r = 800, 560, 40
    defs = linear("head", [(0, "#2A9C8F", 1), (1, TEAL_UI_DARK, 1)])
    defs += linear("card", [(0, "#FFFDF6", 1), (1, "#F6EBD2", 1)])
    b = rect(14, 22, W - 28, H - 30, SHADOW, rx=r, opacity=0.3)
    b += rect(8, 6, W - 16, H - 20, "url(#card)", rx=r, stroke=TEAL_UI_DARK, stroke_width=6)
    x0, y0, x1 = 8, 6, W - 8
    b += path(f"M{x0 + r} {y0} H{x1 - r} A{r} {r} 0 0 1 {x1} {y0 + r} V{y0 + 112} H{x0} V{y0 + r} "
              f"A{r} {r} 0 0 1 {x0 + r} {y0} Z", "url(#head)")
    b += rect(x0, y0 + 108, x1 - x0, 8, GOLD, opacity=0.9)
    b += ellipse(200, 34, 160, 14, "#FFFFFF", opacity=0.16)
    return svg(W, H, b, defs)


BUTTON_COLOURS = {
    "normal": ("#3FCB86", "#1B9A63", "#0F6240"), "pressed": ("#2BAE70", "#158454", "#0F6240"),
    "disabled": ("#C3CDCB", "#9DAAA8", "#6F7C7A"),
    # a button that leaves the game: red, so it never passes for the safe choice
    "leave_normal": ("#FF7A5C", "#D9432E", "#8E2416"), "leave_pressed": ("#EE6446", "#C23A26", "#8E2416"),
    "leave_disabled": ("#C3CDCB", "#9DAAA8", "#6F7C7A"),
    # a quiet button for "keep playing": teal
    "quiet_normal": ("#3FB7AA", "#1F7F78", "#0E4744"), "quiet_pressed": ("#2FA095", "#196B65", "#0E4744"),
    "quiet_disabled": ("#C3CDCB", "#9DAAA8", "#6F7C7A"),
}


def button(kind):
    W, H = 360, 120
    col = BUTTON_COLOURS[kind]
    defs = linear("face", [(0, col[0], 1), (1, col[1], 1)])
    down = 6 if kind.endswith("pressed") else 0
    b = rect(8, 18, W - 16, H - 22, SHADOW, rx=48, opacity=0.25)
    b += rect(6, 12, W - 12, H - 18, col[2], rx=48)
    b += rect(6, 4 + down, W - 12, H - 22, "url(#face)", rx=46, stroke=col[2], stroke_width=4)
    if not kind.endswith("disabled"):
        b += rect(30, 12 + down, W - 60, 26, "#FFFFFF", rx=13, opacity=0.28)
    return svg(W, H, b, defs)


def button_round(icon):
    defs = linear("face", [(0, "#FF7A5C", 1), (1, "#D9432E", 1)]) + soft_shadow_def("shadow", 0.4)
    b = ellipse(66, 74, 58, 56, "url(#shadow)")
    b += circle(64, 64, 54, "#9E2A1C")
    b += circle(64, 60, 52, "url(#face)", stroke="#9E2A1C", stroke_width=4)
    if icon == "close":
        for a in (45, -45):
            b += rect(34, 53, 60, 14, "#FFFFFF", rx=7, transform=f"rotate({a} 64 60)")
    b += ellipse(46, 34, 20, 8, "#FFFFFF", rot=-30, opacity=0.35)
    return svg(128, 128, b, defs)


def icon_button(icon):
    """Round teal button with a white icon, for menu toggles and actions."""
    defs = linear("face", [(0, "#35B3A3", 1), (1, TEAL_UI_DARK, 1)]) + soft_shadow_def("shadow", 0.4)
    b = ellipse(66, 74, 58, 56, "url(#shadow)")
    b += circle(64, 64, 54, "#0E4744")
    b += circle(64, 60, 52, "url(#face)", stroke="#0E4744", stroke_width=4)
    w = "#FFFFFF"
    if icon in ("music_on", "music_off"):
        b += ellipse(50, 80, 11, 8, w, rot=-20) + ellipse(80, 74, 11, 8, w, rot=-20)
        b += rect(57, 34, 6, 46, w) + rect(87, 28, 6, 46, w)
        b += path("M57 34 L93 28 L93 38 L57 44 Z", w)
        if icon == "music_off":
            b += rect(26, 57, 76, 10, "#FF6B57", rx=5, transform="rotate(-40 64 62)")
    elif icon == "info":
        b += circle(64, 38, 7, w) + rect(57, 52, 14, 40, w, rx=5)
    elif icon == "back":
        b += path("M34 60 L62 36 L62 50 L94 50 L94 70 L62 70 L62 84 Z", w, stroke=w, stroke_width=3,
                  stroke_linejoin="round")
    elif icon == "trophy":
        b += path("M44 34 H84 V52 Q84 74 64 76 Q44 74 44 52 Z", GOLD_LIGHT, stroke=GOLD_DARK, stroke_width=3)
        b += path("M44 40 Q30 40 32 52 Q34 62 46 62", stroke=GOLD_LIGHT, stroke_width=5)
        b += path("M84 40 Q98 40 96 52 Q94 62 82 62", stroke=GOLD_LIGHT, stroke_width=5)
        b += rect(59, 74, 10, 10, GOLD_LIGHT) + rect(48, 84, 32, 8, GOLD_LIGHT, rx=3)
    elif icon in ("save", "save_off"):
        b += rect(38, 34, 52, 54, w, rx=6) + rect(48, 34, 30, 18, TEAL_UI_DARK) + rect(46, 62, 36, 20, "#BFE3DA", rx=3)
        if icon == "save_off":
            b += rect(26, 57, 76, 10, "#FF6B57", rx=5, transform="rotate(-40 64 62)")
    elif icon == "key":
        b += circle(48, 56, 16, "none", stroke=w, stroke_width=9)
        b += path("M62 62 L94 80 M84 74 L78 86 M76 70 L71 80", stroke=w, stroke_width=8, stroke_linecap="round",
                  stroke_linejoin="round")
    elif icon == "logout":
        b += path("M56 36 H40 V88 H56", stroke=w, stroke_width=8, stroke_linecap="round", stroke_linejoin="round")
        b += path("M58 62 H92 M80 48 L94 62 L80 76", stroke=w, stroke_width=8, stroke_linecap="round",
                  stroke_linejoin="round")
    b += ellipse(46, 34, 20, 8, "#FFFFFF", rot=-30, opacity=0.3)
    return svg(128, 128, b, defs)


def victory_badge():
    defs = radial("rays", [(0, GOLD_LIGHT, 0.9), (0.5, GLOW, 0.35), (1, GLOW, 0)])
    defs += linear("star", [(0, GOLD_LIGHT, 1), (1, GOLD, 1)]) + linear("ribbon", [(0, "#2A9C8F", 1), (1, TEAL_UI_DARK, 1)])
    b = circle(128, 116, 120, "url(#rays)")
    for k in range(12):
        x1, y1 = polar(128, 116, 118, k * 30)
        x2, y2 = polar(128, 116, 118, k * 30 + 10)
        b += path(f"M128 116 L{fmt(x1)} {fmt(y1)} L{fmt(x2)} {fmt(y2)} Z", GLOW_LIGHT, opacity=0.35)
    b += path("M70 170 L40 232 L66 224 L78 248 L104 184 Z", "url(#ribbon)")
    b += path("M186 170 L216 232 L190 224 L178 248 L152 184 Z", "url(#ribbon)")
    b += path(star_path(131, 122, 92, 40), GOLD_DARK, opacity=0.4)
    b += path(star_path(128, 116, 92, 40), "url(#star)", stroke=GOLD_DARK, stroke_width=6, stroke_linejoin="round")
    b += path(star_path(128, 116, 52, 23), "#FFFFFF", opacity=0.25)
    b += ellipse(104, 82, 22, 9, "#FFFFFF", rot=-35, opacity=0.5)
    return svg(256, 256, b, defs)


def input_field(focused):
    W, H = 600, 96
    b = ""
    if focused:
        b += rect(2, 2, W - 4, H - 4, "#5CE0C8", rx=26, opacity=0.45)
    b += rect(8, 8, W - 16, H - 16, "#FFFFFF", rx=20, stroke=TEAL_UI if focused else "#9BB8B5",
              stroke_width=5 if focused else 3)
    b += rect(20, 14, W - 40, 8, "#D8E6E4", rx=4, opacity=0.8)  # inner shadow along the top
    return svg(W, H, b)


def spinner(frame):
    b = ""
    for k in range(8):
        x, y = polar(64, 64, 42, -90 + 45 * (k + frame))
        op = 0.25 + 0.75 * (k / 7)
        b += circle(x, y, 7 + 4 * (k / 7), "#FFFFFF", stroke=TEAL_UI, stroke_width=3, opacity=op)
    return svg(128, 128, b)


def nameplate(kind, pulse=0):
    W, H = 480, 112
    defs = linear("plate", [(0, "#26B39A", 1), (1, "#127265", 1)])
    b = ""
    if kind == "bright":
        b += rect(2, 2, W - 4, H - 4, GOLD, rx=54, opacity=0.3 + 0.25 * pulse)
        b += rect(10, 14, W - 20, H - 22, SHADOW, rx=46, opacity=0.3)
        b += rect(10, 8, W - 20, H - 22, "url(#plate)", rx=44, stroke=GOLD, stroke_width=5)
        b += rect(40, 16, W - 80, 18, "#FFFFFF", rx=9, opacity=0.22)
    else:
        b += rect(10, 8, W - 20, H - 22, "#163036", rx=44, stroke="#4E6E73", stroke_width=3, opacity=0.72)
    return svg(W, H, b, defs)


def clock_plate():
    W, H = 240, 96
    b = rect(8, 12, W - 16, H - 18, SHADOW, rx=28, opacity=0.3)
    b += rect(8, 6, W - 16, H - 18, "#163036", rx=28, stroke=GOLD, stroke_width=4, opacity=0.85)
    b += circle(44, 45, 20, "none", stroke=GOLD_LIGHT, stroke_width=4)
    b += path("M44 33 L44 45 L53 51", stroke=GOLD_LIGHT, stroke_width=4, stroke_linecap="round")
    return svg(W, H, b)


def clock_plate_idle():
    # The waiting player's clock: the same plate, dimmed, its hands at rest and
    # three quiet dots where the time would run, so it reads as "not your turn".
    W, H = 240, 96
    b = rect(8, 6, W - 16, H - 18, "#163036", rx=28, stroke="#4E6E73", stroke_width=3, opacity=0.55)
    b += circle(44, 45, 20, "none", stroke="#7E9A9E", stroke_width=4, opacity=0.8)
    b += path("M44 33 L44 45", stroke="#7E9A9E", stroke_width=4, stroke_linecap="round", opacity=0.8)
    for x in (118, 142, 166):
        b += circle(x, 45, 5, "#7E9A9E", opacity=0.75)
    return svg(W, H, b)


def avatar_frame():
    defs = linear("ring", [(0, "#FFFFFF", 1), (1, "#DCEBE6", 1)])
    b = circle(104, 108, 96, SHADOW, opacity=0.25)
    b += circle(100, 100, 94, "url(#ring)", stroke=TEAL_UI_DARK, stroke_width=6)
    b += circle(100, 100, 78, "#BFE3DA")
    # a neutral head-and-shoulders placeholder
    b += circle(100, 84, 28, "#7FB8AC") + path("M52 160 Q100 104 148 160 Z", "#7FB8AC")
    b += ellipse(70, 50, 26, 10, "#FFFFFF", rot=-30, opacity=0.4)
    return svg(200, 200, b, defs)


def main():
    write("Frogs/select_none.svg", select_none())
    for i in range(4):
        write(f"Frogs/select_ring_{i}.svg", select_ring(i))
        write(f"Frogs/splash_ring_{i}.svg", splash_ring(i))
    write("Coin/coin_frog.svg", coin_face("frog"))
    write("Coin/coin_star.svg", coin_face("star"))
    write("Coin/coin_idle_0.svg", coin_face("frog"))
    write("Coin/coin_idle_1.svg", coin_face("frog", sparkle=True))
    spin = [("frog", 1.0), ("frog", 0.55), (None, 0), ("star", 0.55), ("star", 1.0), ("star", 0.55), (None, 0),
            ("frog", 0.55)]
    for i, (face, sx) in enumerate(spin):
        write(f"Coin/coin_spin_{i}.svg", coin_edge() if face is None else coin_face(face, sx))
    write("UI/logo_orange.svg", logo("orange"))
    write("UI/logo_green.svg", logo("green"))
    write("Backgrounds/water.svg", water())
    for c in ("tl", "tr", "bl", "br"):
        write(f"Backgrounds/grass_corner_{c}.svg", grass_corner(c))
    write("Backgrounds/lotus.svg", lotus())
    write("UI/panel_card.svg", panel_card())
    for k in ("normal", "pressed", "disabled"):
        write(f"UI/button_{k}.svg", button(k))
        write(f"UI/button_leave_{k}.svg", button("leave_" + k))
        write(f"UI/button_quiet_{k}.svg", button("quiet_" + k))
    write("UI/button_close.svg", button_round("close"))
    for icon in ("music_on", "music_off", "info", "back", "trophy", "save", "save_off", "key", "logout"):
        write(f"UI/button_{icon}.svg", icon_button(icon))
    write("UI/victory_badge.svg", victory_badge())
    write("UI/input_field.svg", input_field(False))
    write("UI/input_field_focused.svg", input_field(True))
    for f in range(8):
        write(f"UI/busy_spinner_{f}.svg", spinner(f))
    write("UI/nameplate_dim.svg", nameplate("dim"))
    write("UI/nameplate_bright_0.svg", nameplate("bright", 0))
    write("UI/nameplate_bright_1.svg", nameplate("bright", 1))
    write("UI/clock_plate.svg", clock_plate())
    write("UI/clock_plate_idle.svg", clock_plate_idle())
    write("UI/avatar_frame.svg", avatar_frame())


if __name__ == "__main__":
    main()

"""Shared helpers for the Padlark artwork generators.

Every picture is plain SVG that SDL2_image's rasteriser understands: paths,
circles, ellipses, rects, linear/radial gradients, opacity and transforms.
No filters, clip paths, masks, <use> or <text> (they are not rendered).
"""
from pathlib import Path
import math

GRAPHICS = Path(__file__).resolve().parent.parent / "Graphics"

# Palette (see the art direction notes)
INK = "#173238"          # outlines and pupils
WATER_DEEP = "#0B4F5C"
WATER_MID = "#1C8A92"
WATER_LIGHT = "#5CCBC2"
PAD_DARK = "#2F7F3E"
PAD_MID = "#4FA852"
PAD_LIGHT = "#86CF6A"
SAND_RIM = "#B98A4E"
SAND_MID = "#E6C58A"
SAND_LIGHT = "#F7E6BE"
GLOW = "#FFD54A"
GLOW_LIGHT = "#FFF4B8"
GOLD_DARK = "#A8700F"
GOLD = "#E8B02A"
GOLD_LIGHT = "#FFE07A"
CREAM = "#FFF8EA"
TEAL_UI = "#1F7F78"
TEAL_UI_DARK = "#145A56"
SHADOW = "#06262C"

# Orange frogs are darker and green frogs lighter, so the two colours differ in
# lightness too: a greyscale picture, or a red-green colour-blind eye, tells them
# apart (tests/platform/sdl/art_contrast_test.cpp keeps the margin).
FROG_COLOURS = {
    "orange": dict(body="#DC6418", dark="#A3400E", light="#F39447", belly="#FFD3A6",
                   mark="#5E1C03", outline="#451703"),
    "green": dict(body="#B2EC72", dark="#78C444", light="#E6FCB4", belly="#F7FFE2",
                  mark="#2C6A1E", outline="#1F4A14"),
}


def fmt(v):
    if isinstance(v, float):
        s = f"{v:.2f}".rstrip("0").rstrip(".")
        return s if s not in ("-0", "") else "0"
    return str(v)


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        out.append(f'{k.rstrip("_").replace("_", "-")}="{fmt(v)}"')
    return " ".join(out)


def ellipse(cx, cy, rx, ry, fill, rot=0, **kw):
    t = f' transform="rotate({fmt(rot)} {fmt(cx)} {fmt(cy)})"' if rot else ""
    return f'<ellipse {attrs(cx=cx, cy=cy, rx=rx, ry=ry, fill=fill, **kw)}{t}/>'


def circle(cx, cy, r, fill, **kw):
    return f'<circle {attrs(cx=cx, cy=cy, r=r, fill=fill, **kw)}/>'


def rect(x, y, w, h, fill, rx=0, **kw):
    return f'<rect {attrs(x=x, y=y, width=w, height=h, rx=rx, ry=rx, fill=fill, **kw)}/>'


def path(d, fill="none", **kw):
    return f'<path {attrs(d=d, fill=fill, **kw)}/>'


def group(body, transform=None, opacity=None):
    a = attrs(transform=transform, opacity=opacity)
    return f"<g {a}>{body}</g>" if a else f"<g>{body}</g>"


def pct(v):
    # the rasteriser only reads bounding-box gradient coordinates as percentages
    return f"{fmt(v * 100.0)}%"


def radial(gid, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}" stop-opacity="{fmt(a)}"/>' for o, c, a in stops)
    f = ""
    if fx is not None:
        f = f' fx="{pct(fx)}" fy="{pct(fy)}"'
    return f'<radialGradient id="{gid}" cx="{pct(cx)}" cy="{pct(cy)}" r="{pct(r)}"{f}>{s}</radialGradient>'


def linear(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}" stop-opacity="{fmt(a)}"/>' for o, c, a in stops)
    return (f'<linearGradient id="{gid}" x1="{pct(x1)}" y1="{pct(y1)}" x2="{pct(x2)}" y2="{pct(y2)}">'
            f"{s}</linearGradient>")


def soft_shadow_def(gid="shadow", strength=0.42):
    return radial(gid, [(0, SHADOW, strength), (0.55, SHADOW, strength * 0.55), (1, SHADOW, 0)])


def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}"><defs>{defs}</defs>{body}</svg>\n')


def write(rel, text):
    p = GRAPHICS / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(text)
    return p


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.cos(a), cy + r * math.sin(a)


def star_path(cx, cy, r_out, r_in, points=5, rot=-90):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        x, y = polar(cx, cy, r, rot + i * 180 / points)
        pts.append(f"{fmt(x)} {fmt(y)}")
    return "M" + " L".join(pts) + " Z"

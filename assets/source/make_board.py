"""Board pieces: lily pads, island pad, glowing pad, the coloured frog bases."""
from art_common import *

S = 256  # one board cell


def lily_pad_shapes(pre, light=PAD_LIGHT, mid=PAD_MID, dark=PAD_DARK, vein="#3C8F43", notch=-52):
    """Round pad with a wedge-shaped notch and radiating veins."""
    cx, cy, r = 128, 124, 112
    a1, a2 = notch - 13, notch + 13
    x1, y1 = polar(cx, cy, r, a2)
    x2, y2 = polar(cx, cy, r, a1)
    pad = f"M{fmt(cx)} {fmt(cy)} L{fmt(x1)} {fmt(y1)} A{r} {r} 0 1 1 {fmt(x2)} {fmt(y2)} Z"
    defs = radial(pre + "fill", [(0, light, 1), (0.7, mid, 1), (1, dark, 1)], cx=0.42, cy=0.38, r=0.7)
    body = ""
    # one soft shadow
    body += ellipse(136, 138, 120, 112, f"url(#{pre}shadow)")
    body += path(pad, f"url(#{pre}fill)", stroke=dark, stroke_width=5, stroke_linejoin="round")
    # veins
    for deg in range(int(notch) + 40, int(notch) + 360 - 30, 36):
        ex, ey = polar(cx, cy, r * 0.82, deg)
        mx, my = polar(cx, cy, r * 0.45, deg - 6)
        body += path(f"M{cx} {cy} Q{fmt(mx)} {fmt(my)} {fmt(ex)} {fmt(ey)}", stroke=vein,
                     stroke_width=3.5, stroke_linecap="round", opacity=0.55)
    body += circle(cx, cy, 6, vein, opacity=0.6)
    # one highlight
    body += ellipse(92, 78, 44, 18, "#FFFFFF", rot=-28, opacity=0.22)
    return defs + soft_shadow_def(pre + "shadow", 0.35), body


def lillypad():
    defs, body = lily_pad_shapes("lp")
    return svg(S, S, body, defs)


def lillypad_glowing():
    # A pad picked as a jump step replaces both lily pads and island pads, so it
    # looks like neither: a golden pad with a dark amber rim in a bright halo. It
    # reads on the water around a lily pad and on the island's sand alike.
    defs, body = lily_pad_shapes("gp", light="#FFF6C8", mid="#FFD54A", dark="#9A5A00", vein="#C07A00")
    halo = radial("halo", [(0, GLOW_LIGHT, 0.0), (0.55, GLOW_LIGHT, 0.0), (0.72, "#FFB300", 0.95),
                           (0.88, GLOW, 0.6), (1, GLOW, 0)])
    inner = radial("inner", [(0, "#FFFFFF", 0.8), (0.5, GLOW_LIGHT, 0.35), (1, GLOW_LIGHT, 0)])
    ring = circle(128, 124, 128, "url(#halo)")
    sheen = circle(128, 124, 70, "url(#inner)")
    edge = circle(128, 124, 114, "none", stroke="#7A4300", stroke_width=7, opacity=0.9)
    return svg(S, S, ring + body + sheen + edge, defs + halo + inner)


def lilypad_island():
    defs = radial("sand", [(0, SAND_LIGHT, 1), (0.75, SAND_MID, 1), (1, "#D8AE6C", 1)], cx=0.4, cy=0.35, r=0.8)
    defs += soft_shadow_def("ishadow", 0.28)
    body = rect(10, 14, 240, 238, "url(#ishadow)", rx=44)
    body += rect(6, 6, 244, 240, "url(#sand)", rx=40, stroke=SAND_RIM, stroke_width=6)
    # a few pebbles and a tiny sprout keep the sand from looking flat
    for (x, y, rx, ry, c) in [(60, 186, 11, 7, "#C9A066"), (80, 196, 6, 4, "#D4B077"),
                              (190, 70, 9, 6, "#CFA56B"), (176, 202, 7, 5, "#C9A066"),
                              (206, 188, 5, 3, "#D4B077")]:
        body += ellipse(x, y, rx, ry, c, opacity=0.9)
    body += ellipse(86, 48, 54, 14, "#FFFFFF", rot=-8, opacity=0.3)
    return svg(S, S, body, defs)


def frog_base(pre, core, ring, edge):
    defs = radial(pre, [(0, core, 0.85), (0.55, core, 0.55), (0.8, ring, 0.9), (0.93, edge, 0.6), (1, edge, 0)])
    body = ellipse(128, 150, 112, 92, f"url(#{pre})")
    body += ellipse(128, 150, 100, 81, "none", stroke=edge, stroke_width=5, opacity=0.85)
    body += ellipse(96, 104, 36, 12, "#FFFFFF", rot=-15, opacity=0.35)
    return svg(S, S, body, defs)


def main():
    write("lillypad.svg", lillypad())
    write("lillypad_glowing.svg", lillypad_glowing())
    write("lilypad_island.svg", lilypad_island())
    # the bases follow their frogs: a deeper orange, a lighter green
    write("orangecircle.svg", frog_base("ob", "#F7B77A", "#E8782C", "#B84A12"))
    write("120px-Green_sphere.svg", frog_base("gb", "#F2FFE0", "#BDF07E", "#6CC048"))


if __name__ == "__main__":
    main()

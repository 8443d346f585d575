#!/usr/bin/env python3
"""Draws the interface images into src/ZelvaneLauncher/ui/img.

Run it from anywhere: python3 scripts/make-ui-images.py
It overwrites every image it draws and touches nothing else.

Every shape is a signed distance function (negative inside, in pixels); a
pixel's coverage is its distance clamped to one pixel of edge, which gives
smooth anti-aliased edges at any size. The icons are drawn at two to four
times their display size so that the engine's downscaling keeps them crisp.
The logo's lettering is set by ImageMagick (convert) in Roboto Medium, the
only step that needs a program beyond the Python standard library.
"""

import math
import re
import struct
import subprocess
import zlib
from pathlib import Path

IMG_FOLDER = Path(__file__).resolve().parent.parent / "src/ZelvaneLauncher/ui/img"
LOGO_FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"

WHITE = (255, 255, 255)
ACCENT = (255, 99, 14)  # the pages' hover colour, #ff630e
NORMAL_OPACITY = 0.92  # normal icons are white, a touch translucent
DEEP_BLUE = (31, 84, 104)
LIGHT_BLUE = (78, 158, 208)


# ---------------------------------------------------------------- distances

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, width):
    """A stroke from a to b with round caps."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def d(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2
    return d


def polyline(points, width):
    return union(*(segment(*a, *b, width) for a, b in zip(points, points[1:])))


def arc(cx, cy, r, width, start, sweep):
    """A stroke along a circle with round caps, from angle start (degrees,
    clockwise on screen from the +x axis) through sweep degrees."""
    a0 = math.radians(start)
    span = math.radians(sweep)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a0 + span)]

    def d(x, y):
        if (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi) <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return d


def rounded_box(cx, cy, half_w, half_h, radius):
    def d(x, y):
        qx = abs(x - cx) - half_w + radius
        qy = abs(y - cy) - half_h + radius
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
    return d


def polygon(points):
    def d(x, y):
        best = float("inf")
        inside = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            ex, ey = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(x - ax - t * ex, y - ay - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (ey or 1e-12):
                inside = not inside
        return -best if inside else best
    return d


def ellipse_line(cx, cy, rx, ry, tilt, width):
    """A stroke along an ellipse turned by tilt degrees."""
    distance = ellipse_distance(cx, cy, rx, ry, tilt)
    return lambda x, y: distance(x, y) - width / 2


def ellipse_distance(cx, cy, rx, ry, tilt):
    """Unsigned distance to an ellipse turned by tilt degrees: the first-order
    estimate f / |grad f|, exact enough near the curve, where it is used."""
    c, s = math.cos(math.radians(tilt)), math.sin(math.radians(tilt))

    def d(x, y):
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        f = (u / rx) ** 2 + (v / ry) ** 2 - 1
        g = 2 * math.hypot(u / (rx * rx), v / (ry * ry))
        return abs(f / g) if g > 0 else ry
    return d


def star(cx, cy, outer, inner):
    """A four-pointed star, its points up, down, left and right."""
    points = []
    for i in range(8):
        r = outer if i % 2 == 0 else inner
        a = math.radians(i * 45 - 90)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(points)


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut, gap=0.0):
    """shape without cut grown by gap pixels."""
    return lambda x, y: max(shape(x, y), gap - cut(x, y))


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def half_plane(nx, ny, px, py):
    """Everything on the side of the line through p that n points away from."""
    return lambda x, y: (x - px) * nx + (y - py) * ny


# ---------------------------------------------------------------- painting

class Canvas:
    """Premultiplied RGBA floats; layers are painted over each other."""

    def __init__(self, width, height, bleed):
        self.width, self.height = width, height
        self.bleed = bleed  # colour stored in fully transparent pixels
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, shape, colour, opacity=1.0):
        """Paints a distance shape; colour is an RGB triple or a function
        (x, y) -> (r, g, b, a)."""
        self.paint_coverage(lambda x, y: max(0.0, min(1.0, 0.5 - shape(x, y))), colour, opacity)

    def paint_coverage(self, coverage_at, colour, opacity=1.0):
        for j in range(self.height):
            for i in range(self.width):
                x, y = i + 0.5, j + 0.5
                coverage = coverage_at(x, y)
                if coverage == 0.0:
                    continue
                r, g, b, a = colour(x, y) if callable(colour) else (*colour, 1.0)
                a *= coverage * opacity
                p = self.pixels[j * self.width + i]
                keep = 1.0 - a
                p[0] = r * a + p[0] * keep
                p[1] = g * a + p[1] * keep
                p[2] = b * a + p[2] * keep
                p[3] = a + p[3] * keep

    def rows(self):
        for j in range(self.height):
            row = bytearray()
            for i in range(self.width):
                r, g, b, a = self.pixels[j * self.width + i]
                alpha = round(a * 255)
                if alpha == 0:
                    bleed = self.bleed(i + 0.5, j + 0.5) if callable(self.bleed) else self.bleed
                    row += bytes((*(round(v) for v in bleed[:3]), 0))
                else:
                    row += bytes((min(255, round(v / a)) for v in (r, g, b))) + bytes((alpha,))
            yield bytes(row)

    def save(self, relative_path):
        path = IMG_FOLDER / relative_path
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png_bytes(self.width, self.height, list(self.rows())))
        print(f"{relative_path}: {self.width}x{self.height}, {path.stat().st_size} bytes")


def png_bytes(width, height, rows):
    """An 8-bit RGBA PNG; each row takes the filter that leaves the smallest sum."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stream = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = [bytes((0,)) + row]
        for kind in (1, 2, 3, 4):
            filtered = bytearray((kind,))
            for k, value in enumerate(row):
                left = row[k - 4] if k >= 4 else 0
                up = previous[k]
                corner = previous[k - 4] if k >= 4 else 0
                if kind == 1:
                    predicted = left
                elif kind == 2:
                    predicted = up
                elif kind == 3:
                    predicted = (left + up) // 2
                else:
                    predicted = paeth(left, up, corner)
                filtered.append((value - predicted) & 0xFF)
            candidates.append(bytes(filtered))
        stream += min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(stream), 9)) + chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def save_icon_pair(name, hover_name, size, shape):
    """The white icon and its accent twin for the hover state."""
    normal = Canvas(size, size, WHITE)
    normal.paint(shape, WHITE, NORMAL_OPACITY)
    normal.save(f"common/{name}.png")
    hover = Canvas(size, size, ACCENT)
    hover.paint(shape, ACCENT)
    hover.save(f"common/{hover_name}.png")


# ---------------------------------------------------------------- window buttons
# 14 px buttons drawn at 56 px: one display pixel is four image pixels, every
# stroke is 6 px wide and every glyph fills about the box from 12 to 44.

WINDOW_SIZE = 56
STROKE = 6.0


def close_icon():
    return union(segment(15, 15, 41, 41, STROKE), segment(41, 15, 15, 41, STROKE))


def minimize_icon():
    return segment(14, 40, 42, 40, STROKE)


def hot_reload_icon():
    # A circle open at the upper right, turning clockwise into an arrowhead
    # at the top.
    cx, cy, r = 28, 29.5, 13
    ring = arc(cx, cy, r, STROKE, -40, 310)
    top = cy - r
    head = rounded(polygon([(cx - 1, top - 7.5), (cx + 8.5, top), (cx - 1, top + 7.5)]), 1.0)
    return union(ring, head)


def rounded(shape, radius):
    """shape grown by radius, which rounds its corners."""
    return lambda x, y: shape(x, y) - radius


def settings_icon():
    # A ring as wide as the other strokes with eight squared teeth.
    c = 28
    body = arc(c, c, 10.5, STROKE, 0, 360)
    teeth = []
    for k in range(8):
        a = math.radians(k * 45 + 22.5)
        ca, sa = math.cos(a), math.sin(a)
        tooth = rounded_box(0, 0, 3.8, 3.6, 1.4)
        teeth.append(rotated(tooth, c + 15.2 * ca, c + 15.2 * sa, a))
    return union(body, *teeth)


def rotated(shape, cx, cy, angle):
    """shape (drawn around the origin, its x axis pointing outwards) turned by
    angle radians and moved to (cx, cy)."""
    c, s = math.cos(angle), math.sin(angle)
    return lambda x, y: shape((x - cx) * c + (y - cy) * s, -(x - cx) * s + (y - cy) * c)


# ---------------------------------------------------------------- other icons

def account_icon():
    # A head and shoulders inside a ring, 64 px for a 24 to 32 px display.
    ring_radius, ring_width, gap = 28, 4.5, 3.0
    ring = arc(32, 32, ring_radius, ring_width, 0, 360)
    inside_ring = circle(32, 32, ring_radius - ring_width / 2 - gap)
    head = circle(32, 25, 9.5)
    shoulders = intersect(circle(32, 58, 19), inside_ring)
    return union(ring, head, subtract(shoulders, head, gap))


def link_icon():
    # An arrow leaving an open box towards the upper right, 64 px for a 12 to
    # 16 px display.
    w = 6.0
    box = polyline([(29, 18), (12, 18), (12, 52), (46, 52), (46, 35)], w)
    shaft = segment(28, 36, 52, 12, w)
    head = polyline([(37, 12), (52, 12), (52, 27)], w)
    return union(box, shaft, head)


def progress_circle():
    # 270 degrees of ring, 80 px for 20 px; fading towards the tail so that a
    # clockwise turn reads as motion. The ring is centred exactly on the image
    # centre so that it does not wobble when turned.
    size, c, r, w = 80, 40.0, 31.0, 8.0
    head_angle = 0.0
    sweep = 270.0
    canvas = Canvas(size, size, WHITE)

    def colour(x, y):
        behind = (head_angle - math.degrees(math.atan2(y - c, x - c))) % 360
        if behind > sweep:  # a round cap: the head's ahead of it, the tail's behind
            behind = 0.0 if behind > (sweep + 360) / 2 else sweep
        t = 1.0 - behind / sweep
        return (*WHITE, 0.25 + 0.75 * t)
    canvas.paint(arc(c, c, r, w, head_angle - sweep, sweep), colour)
    canvas.save("common/ZIZ_ProgressCircle.png")


def round_close_buttons():
    # A round close button, 64 px for 32 px: outlined when normal, filled in
    # the accent with a white cross when hovered.
    x = union(segment(23, 23, 41, 41, 5), segment(41, 23, 23, 41, 5))
    normal = Canvas(64, 64, WHITE)
    normal.paint(circle(32, 32, 27), WHITE, 0.12)
    normal.paint(union(arc(32, 32, 28, 4, 0, 360), x), WHITE, NORMAL_OPACITY)
    normal.save("common/ZIZ_CMM_BTN_Close_Normal.png")
    hover = Canvas(64, 64, ACCENT)
    hover.paint(circle(32, 32, 30), ACCENT)
    hover.paint(x, WHITE)
    hover.save("common/ZIZ_CMM_BTN_Close_onHover.png")


# ---------------------------------------------------------------- game icon

def game_icon():
    # A rounded square in the launcher's blues holding a white planet whose
    # tilted orbit passes behind it at the top and before it below, where a
    # thin gap parts the orbit from the planet.
    size = 128
    c = size / 2

    def blue(x, y):
        t = max(0.0, min(1.0, (x * 0.35 + y) / (size * 1.35)))
        return (*mix(LIGHT_BLUE, DEEP_BLUE, t), 1.0)
    canvas = Canvas(size, size, blue)
    canvas.paint(rounded_box(c, c, 60, 60, 26), blue)

    tilt = -24.0
    planet = circle(c, c, 28)
    orbit = ellipse_line(c, c, 54, 12, tilt, 7)
    up = (math.sin(math.radians(tilt)), -math.cos(math.radians(tilt)))
    front = intersect(orbit, half_plane(*up, c, c))  # the orbit's lower half
    emblem = union(subtract(planet, front, 4.0), orbit)
    canvas.paint(emblem, WHITE)
    canvas.save("icon/ZIZ_OBV_GameIcon.png")


# ---------------------------------------------------------------- logo

def logo():
    # "ORBIVALE" spaced out in white; a thin orbit swings under it and rises
    # past its end to a small star, its trail thinning and fading to the left.
    width, height = 600, 150
    letters, lw, lh = lettering("ORBIVALE", pointsize=84, spacing=20)
    left, top = 28, 30  # off centre to the left, leaving room for the star

    def text_coverage(x, y):
        i, j = int(x) - left, int(y) - top
        return letters[j * lw + i] / 255 if 0 <= i < lw and 0 <= j < lh else 0.0

    cx, cy, rx, ry = width / 2, 66.0, 282.0, 76.0
    star_angle, trail_end = -6.0, 178.0
    orbit = ellipse_distance(cx, cy, rx, ry, 0)

    def trail_strength(x, y):
        """0 at the trail's far end, 1 at the star, nothing outside."""
        along = math.degrees(math.atan2((y - cy) / ry, (x - cx) / rx))
        if not star_angle <= along <= trail_end:
            return 0.0
        return (trail_end - along) / (trail_end - star_angle)

    canvas = Canvas(width, height, WHITE)
    # The trail widens from 1.2 px at its far end to 3.4 px at the star.
    canvas.paint(lambda x, y: orbit(x, y) - 0.6 - 1.1 * trail_strength(x, y),
                 lambda x, y: (*WHITE, 0.9 * trail_strength(x, y) ** 1.5))
    sx = cx + rx * math.cos(math.radians(star_angle))
    sy = cy + ry * math.sin(math.radians(star_angle))
    canvas.paint(star(sx, sy, 14, 3.2), WHITE)
    canvas.paint_coverage(text_coverage, WHITE)
    canvas.save("logo/ZIZ_Orbivale_Logo_No_Background_White.png")


def lettering(text, pointsize, spacing):
    """The text set by ImageMagick as grey coverage, cropped to its ink."""
    pgm = subprocess.run(
        ["convert", "-background", "black", "-fill", "white", "-font", LOGO_FONT,
         "-pointsize", str(pointsize), "-kerning", str(spacing), f"label:{text}",
         "-trim", "+repage", "-depth", "8", "pgm:-"],
        check=True, capture_output=True).stdout
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", pgm)
    return pgm[header.end():], int(header[1]), int(header[2])


def main():
    save_icon_pair("ZIZ_CloseIcon", "ZIZ_CloseIcon_onHover", WINDOW_SIZE, close_icon())
    save_icon_pair("ZIZ_MinimizeIcon", "ZIZ_MinimizeIcon_onHover", WINDOW_SIZE, minimize_icon())
    save_icon_pair("ZIZ_HotReloadIcon", "ZIZ_HotReloadIcon_onHover", WINDOW_SIZE, hot_reload_icon())
    save_icon_pair("ZIZ_SettingsIcon", "ZIZ_SettingsIcon_onHover", WINDOW_SIZE, settings_icon())
    save_icon_pair("ZIZ_AccountIcon", "ZIZ_Account_onHover", 64, account_icon())
    save_icon_pair("ZIZ_LinkIcon", "ZIZ_LinkIcon_onHover", 64, link_icon())
    progress_circle()
    round_close_buttons()
    game_icon()
    logo()


if __name__ == "__main__":
    main()

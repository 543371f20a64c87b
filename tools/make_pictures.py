#!/usr/bin/env python3
"""Writes the pictures of the shipped home directory (data/home) as raw PPM files.

Every picture is drawn procedurally from a fixed seed, so a run gives the same bytes each
time. Colours are dithered onto the 6 x 6 x 6 colour cube the client shows, and written as
the cube's own levels (0, 51, ..., 255), so what an image viewer shows is what the client
shows. Pure yellow (255, 255, 0) is the PPM transparent colour: only object pictures use it,
for their surroundings.

    tools/make_pictures.py [HOME_DIRECTORY]     (default: data/home next to this script)
"""

import math
import os
import random
import sys

LEVELS = 6
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
TRANSPARENT = None


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def scale(c, f):
    return tuple(v * f for v in c)


class Picture:
    """A width x height picture of linear RGB values 0..255 (None: transparent)."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width, self.height = width, height
        self.rows = [[colour] * width for _ in range(height)]

    def set(self, x, y, colour):
        self.rows[y % self.height][x % self.width] = colour

    def get(self, x, y):
        return self.rows[y % self.height][x % self.width]

    def ppm(self):
        out = bytearray(b"P6\n%d %d\n255\n" % (self.width, self.height))
        for y, row in enumerate(self.rows):
            for x, colour in enumerate(row):
                if colour is TRANSPARENT:
                    out += bytes((255, 255, 0))
                    continue
                threshold = (BAYER4[y % 4][x % 4] + 0.5) / 16.0
                levels = [int(clamp(v / 255.0) * (LEVELS - 1) + threshold) for v in colour]
                levels = [min(l, LEVELS - 1) for l in levels]
                if levels == [5, 5, 0]:
                    levels[2] = 1  # pure yellow would read as transparent
                out += bytes(l * 51 for l in levels)
        return bytes(out)


def value_noise(rng, cells):
    """A tileable smooth noise function over [0, 1)^2 with `cells` lattice cells per side."""
    grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]

    def smooth(t):
        return t * t * (3 - 2 * t)

    def noise(u, v):
        x, y = u * cells, v * cells
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = smooth(x - x0), smooth(y - y0)
        g = lambda i, j: grid[j % cells][i % cells]
        top = g(x0, y0) + (g(x0 + 1, y0) - g(x0, y0)) * fx
        bottom = g(x0, y0 + 1) + (g(x0 + 1, y0 + 1) - g(x0, y0 + 1)) * fx
        return top + (bottom - top) * fy

    return noise


def fractal(rng, octaves=(4, 8, 16)):
    layers = [value_noise(rng, c) for c in octaves]

    def f(u, v):
        total, weight, w = 0.0, 0.0, 1.0
        for layer in layers:
            total += layer(u, v) * w
            weight += w
            w *= 0.5
        return total / weight

    return f


# ---- textures ---------------------------------------------------------------------------------


def bricks(size=64, brick_w=16, brick_h=8, seed=1):
    rng = random.Random(seed)
    grain = fractal(rng)
    pic = Picture(size, size)
    mortar = (190, 180, 165)
    shades = {}
    for y in range(size):
        row = y // brick_h
        offset = (brick_w // 2) * (row % 2)
        for x in range(size):
            bx = (x + offset) % size // brick_w
            key = (row, bx)
            if key not in shades:
                shades[key] = rng.uniform(0.75, 1.1)
            in_mortar = y % brick_h == 0 or (x + offset) % brick_w == 0
            n = grain(x / size, y / size)
            if in_mortar:
                pic.set(x, y, scale(mortar, 0.85 + 0.3 * n))
            else:
                base = (165, 70, 45)
                pic.set(x, y, scale(base, shades[key] * (0.8 + 0.4 * n)))
    return pic


def stone_blocks(size=64, block_w=32, block_h=16, seed=2, base=(150, 145, 135)):
    rng = random.Random(seed)
    grain = fractal(rng, (4, 8, 16, 32))
    pic = Picture(size, size)
    shades = {}
    for y in range(size):
        row = y // block_h
        offset = (block_w // 2) * (row % 2)
        for x in range(size):
            key = (row, (x + offset) % size // block_w)
            if key not in shades:
                shades[key] = rng.uniform(0.85, 1.1)
            edge = y % block_h in (0,) or (x + offset) % block_w == 0
            n = grain(x / size, y / size)
            colour = scale(base, shades[key] * (0.75 + 0.5 * n))
            if edge:
                colour = scale(base, 0.45)
            elif y % block_h == 1 or (x + offset) % block_w == 1:
                colour = scale(colour, 1.15)
            pic.set(x, y, colour)
    return pic


def wood_panel(size=64, seed=3):
    rng = random.Random(seed)
    grain = fractal(rng, (2, 8, 32))
    pic = Picture(size, size)
    plank = 16
    for x in range(size):
        tone = rng.uniform(0.85, 1.1)
        for y in range(size):
            n = grain(x / size * 4, y / size)
            ring = 0.5 + 0.5 * math.sin((x % plank) * 0.9 + n * 9)
            colour = scale((150, 95, 50), tone * (0.75 + 0.3 * ring))
            if x % plank == 0:
                colour = (60, 35, 20)
            pic.set(x, y, colour)
    # A rail along the lower part, where a wainscot would run.
    for y in range(size - 14, size - 10):
        for x in range(size):
            pic.set(x, y, (95, 55, 30) if y != size - 14 else (190, 140, 90))
    return pic


def door(width=64, height=128, seed=4):
    """A wooden door in the lower 80 rows (10 of 16 units), stone above it."""
    pic = Picture(width, height)
    stone = stone_blocks(64, seed=seed)
    rng = random.Random(seed)
    grain = fractal(rng, (2, 8, 32))
    door_top = height - 80  # rows count from the top of the picture
    for y in range(height):
        for x in range(width):
            if y < door_top:
                pic.set(x, y, stone.get(x, y))
                continue
            n = grain(x / width, y / height * 2)
            colour = scale((130, 75, 40), 0.8 + 0.35 * n)
            frame = x < 4 or x >= width - 4 or y < door_top + 4
            if frame:
                colour = (70, 40, 20)
            # Two raised panels.
            for (x0, x1, y0, y1) in ((10, 54, door_top + 10, door_top + 36),
                                     (10, 54, door_top + 44, height - 8)):
                if x0 <= x < x1 and y0 <= y < y1:
                    if x in (x0, x1 - 1) or y in (y0, y1 - 1):
                        colour = (90, 50, 25)
                    else:
                        colour = scale(colour, 1.15)
            pic.set(x, y, colour)
    # Brass handle.
    for y in range(height - 44, height - 38):
        for x in range(46, 52):
            pic.set(x, y, (230, 190, 60))
    return pic


def tiles(size=64):
    pic = Picture(size, size)
    half = size // 2
    for y in range(size):
        for x in range(size):
            dark = (x // half + y // half) % 2
            colour = (40, 40, 50) if dark else (225, 220, 205)
            if x % half == 0 or y % half == 0:
                colour = (120, 110, 100)
            pic.set(x, y, colour)
    return pic


def wood_floor(size=128, seed=5):
    rng = random.Random(seed)
    grain = fractal(rng, (2, 8, 32))
    pic = Picture(size, size)
    plank = 16
    lengths = {}
    for x in range(size):
        column = x // plank
        if column not in lengths:
            lengths[column] = (rng.randrange(size), rng.uniform(0.8, 1.1))
        joint, tone = lengths[column]
        for y in range(size):
            n = grain(x / size * 8, y / size)
            streak = 0.5 + 0.5 * math.sin(y * 0.15 + n * 12)
            colour = scale((170, 115, 60), tone * (0.75 + 0.3 * streak))
            if x % plank == 0 or y == joint:
                colour = (70, 45, 25)
            pic.set(x, y, colour)
    return pic


def grass(size=128, seed=6):
    rng = random.Random(seed)
    grain = fractal(rng, (4, 16, 32))
    pic = Picture(size, size)
    for y in range(size):
        for x in range(size):
            n = grain(x / size, y / size)
            pic.set(x, y, mix((40, 110, 30), (120, 190, 60), n))
    for _ in range(size * 6):
        x, y = rng.randrange(size), rng.randrange(size)
        pic.set(x, y, (150, 210, 80) if rng.random() < 0.5 else (30, 80, 20))
    # A few flowers.
    for _ in range(size // 4):
        x, y = rng.randrange(size), rng.randrange(size)
        pic.set(x, y, rng.choice([(230, 230, 230), (220, 60, 60), (240, 200, 40)]))
    return pic


def carpet(size=64):
    pic = Picture(size, size)
    for y in range(size):
        for x in range(size):
            u, v = abs(x - size / 2 + 0.5), abs(y - size / 2 + 0.5)
            colour = (140, 25, 35)
            if (u + v) % 16 < 2:
                colour = (220, 170, 60)
            elif max(u, v) > size / 2 - 4:
                colour = (60, 20, 60)
            pic.set(x, y, colour)
    return pic


def marble(size=64, seed=7):
    rng = random.Random(seed)
    grain = fractal(rng, (2, 4, 8, 16))
    pic = Picture(size, size)
    for y in range(size):
        for x in range(size):
            n = grain(x / size, y / size)
            vein = abs(math.sin((x / size + n * 1.5) * math.pi * 3))
            colour = mix((200, 200, 205), (240, 240, 235), vein)
            if vein < 0.12:
                colour = (120, 120, 135)
            pic.set(x, y, colour)
    return pic


def plaster_ceiling(size=64, seed=8):
    """Plaster between two dark beams."""
    rng = random.Random(seed)
    grain = fractal(rng, (4, 16))
    pic = Picture(size, size)
    for y in range(size):
        for x in range(size):
            n = grain(x / size, y / size)
            colour = scale((225, 215, 190), 0.85 + 0.2 * n)
            if y % 32 < 6:
                colour = scale((100, 60, 30), 0.8 + 0.3 * n)
            pic.set(x, y, colour)
    return pic


def sky(width=256, height=128, seed=9):
    """A panorama: the horizon 8 rows above the bottom, hills, then sky with clouds.

    Sky walls map rows by view height: with a y scale of 2 and a y phase of 1/16 the horizon
    falls on row 8 from the bottom and the top of the screen on the top row.
    """
    rng = random.Random(seed)
    clouds = fractal(rng, (4, 8, 16))
    hills = value_noise(rng, 8)
    pic = Picture(width, height)
    horizon = height - 1 - 8
    for y in range(height):
        for x in range(width):
            up = (horizon - y) / horizon  # 0 at the horizon, 1 at the top
            if y > horizon:
                colour = (70, 110, 70)
            else:
                colour = mix((200, 225, 240), (40, 90, 200), clamp(up * 1.3))
                c = clouds(x / width, y / height * 0.5)
                if c > 0.55 and up > 0.1:
                    colour = mix(colour, (250, 250, 250), clamp((c - 0.55) * 4))
            ridge = horizon - 6 - 14 * hills(x / width, 0.3)
            if horizon >= y > ridge:
                colour = mix((90, 120, 150), (70, 110, 90), (y - ridge) / (horizon - ridge + 1))
            pic.set(x, y, colour)
    return pic


def missing(size=64, a=(140, 140, 140), b=(90, 90, 90)):
    """The defaults that stand in for textures still on their way from a mirror."""
    pic = Picture(size, size)
    for y in range(size):
        for x in range(size):
            pic.set(x, y, a if (x // 8 + y // 8) % 2 else b)
    return pic


# ---- objects ----------------------------------------------------------------------------------
#
# A figure is a few ellipsoids and boxes in its own frame: x to its right, y up from its feet,
# z forward. Each picture is an orthographic view of the figure turned to one of eight
# directions. Face k shows the figure turned k eighths of a turn clockwise from facing away
# from the viewer: 0 its back, 2 facing right, 4 its front, 6 facing left.

PICTURE_SIZE = 64
UNITS_ACROSS = 8.0  # an object's picture is xsize = 8 units wide...
UNITS_UP = 5.0  # ...and height = 5 units tall
LIGHT = (-0.45, 0.6, 0.66)


def ellipsoid(centre, radii, colour):
    return ("e", centre, radii, colour)


def box(centre, half, colour):
    return ("b", centre, half, colour)


def hit(shape, origin, direction):
    """Nearest ray parameter and surface normal (figure frame), or None."""
    kind, c, r, _ = shape
    o = [origin[i] - c[i] for i in range(3)]
    if kind == "e":
        oo = [o[i] / r[i] for i in range(3)]
        dd = [direction[i] / r[i] for i in range(3)]
        a = sum(v * v for v in dd)
        b = 2 * sum(oo[i] * dd[i] for i in range(3))
        cc = sum(v * v for v in oo) - 1
        disc = b * b - 4 * a * cc
        if disc < 0:
            return None
        t = (-b - math.sqrt(disc)) / (2 * a)
        if t < 0:
            return None
        p = [o[i] + t * direction[i] for i in range(3)]
        n = [p[i] / (r[i] * r[i]) for i in range(3)]
        return t, n
    t0, t1, normal = -1e9, 1e9, None
    for i in range(3):
        if abs(direction[i]) < 1e-12:
            if abs(o[i]) > r[i]:
                return None
            continue
        a = (-r[i] - o[i]) / direction[i]
        b = (r[i] - o[i]) / direction[i]
        if a > b:
            a, b = b, a
        if a > t0:
            t0 = a
            normal = [0, 0, 0]
            normal[i] = -1 if direction[i] > 0 else 1
        t1 = min(t1, b)
    if t0 > t1 or t1 < 0 or normal is None:
        return None
    return t0, normal


def render_face(shapes, face):
    phi = math.pi / 4 * face
    psi = math.pi - phi
    cos_p, sin_p = math.cos(psi), math.sin(psi)

    def to_figure(v):  # camera frame to figure frame: rotate by -psi about y
        return (v[0] * cos_p - v[2] * sin_p, v[1], v[0] * sin_p + v[2] * cos_p)

    def to_camera(v):
        return (v[0] * cos_p + v[2] * sin_p, v[1], -v[0] * sin_p + v[2] * cos_p)

    length = math.sqrt(sum(v * v for v in LIGHT))
    light = [v / length for v in LIGHT]
    direction = to_figure((0.0, 0.0, -1.0))
    pic = Picture(PICTURE_SIZE, PICTURE_SIZE, TRANSPARENT)
    for py in range(PICTURE_SIZE):
        for px in range(PICTURE_SIZE):
            x = (px + 0.5 - PICTURE_SIZE / 2) * UNITS_ACROSS / PICTURE_SIZE
            y = (PICTURE_SIZE - 0.5 - py) * UNITS_UP / PICTURE_SIZE
            origin = to_figure((x, y, 10.0))
            best = None
            for shape in shapes:
                h = hit(shape, origin, direction)
                if h and (best is None or h[0] < best[0]):
                    best = (h[0], h[1], shape[3])
            if best:
                n = to_camera(best[1])
                nl = math.sqrt(sum(v * v for v in n)) or 1
                diffuse = max(0.0, sum(n[i] / nl * light[i] for i in range(3)))
                pic.set(px, py, scale(best[2], 0.4 + 0.7 * diffuse))
    return pic


def avatar_shapes():
    skin, hair = (235, 185, 140), (110, 60, 25)
    shirt, trousers, shoes = (200, 40, 40), (40, 50, 120), (70, 40, 20)
    return [
        ellipsoid((-0.25, 1.1, 0), (0.22, 1.1, 0.25), trousers),
        ellipsoid((0.25, 1.1, 0), (0.22, 1.1, 0.25), trousers),
        ellipsoid((-0.25, 0.12, 0.12), (0.2, 0.13, 0.4), shoes),
        ellipsoid((0.25, 0.12, 0.12), (0.2, 0.13, 0.4), shoes),
        ellipsoid((0, 2.85, 0), (0.55, 0.95, 0.36), shirt),
        ellipsoid((0, 3.1, 0.3), (0.2, 0.2, 0.1), (250, 215, 60)),  # badge on the chest
        box((0, 2.95, -0.45), (0.38, 0.55, 0.18), (50, 140, 60)),  # backpack
        ellipsoid((-0.72, 2.75, 0), (0.17, 0.8, 0.18), shirt),
        ellipsoid((0.72, 2.75, 0), (0.17, 0.8, 0.18), shirt),
        ellipsoid((-0.74, 1.9, 0.05), (0.15, 0.16, 0.15), skin),
        ellipsoid((0.74, 1.9, 0.05), (0.15, 0.16, 0.15), skin),
        ellipsoid((0, 3.85, 0), (0.16, 0.18, 0.16), skin),
        ellipsoid((0, 4.35, 0), (0.42, 0.5, 0.42), skin),
        ellipsoid((0, 4.58, -0.07), (0.45, 0.4, 0.45), hair),
        ellipsoid((-0.16, 4.42, 0.37), (0.07, 0.08, 0.06), (20, 20, 40)),
        ellipsoid((0.16, 4.42, 0.37), (0.07, 0.08, 0.06), (20, 20, 40)),
        ellipsoid((0, 4.28, 0.44), (0.07, 0.1, 0.1), (215, 160, 120)),  # nose
    ]


def object_shapes():
    metal, dark = (150, 160, 175), (45, 45, 55)
    return [
        ellipsoid((-0.85, 0.42, 0), (0.25, 0.42, 0.6), dark),
        ellipsoid((0.85, 0.42, 0), (0.25, 0.42, 0.6), dark),
        box((0, 1.65, 0), (0.9, 0.95, 0.7), metal),
        box((0, 1.8, 0.72), (0.45, 0.35, 0.04), (40, 170, 200)),  # front screen
        box((0, 1.7, -0.74), (0.6, 0.5, 0.05), (200, 120, 40)),  # back vent
        ellipsoid((0, 2.95, 0), (0.7, 0.55, 0.7), (120, 180, 230)),
        box((0, 3.0, 0.6), (0.45, 0.11, 0.12), (240, 40, 30)),  # visor, looking forward
        ellipsoid((0, 3.75, 0), (0.12, 0.45, 0.12), metal),
        ellipsoid((0, 4.3, 0), (0.16, 0.16, 0.16), (250, 140, 30)),
        ellipsoid((0, 2.4, 0.95), (0.12, 0.12, 0.3), (230, 210, 60)),  # nose lamp
    ]


def write(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    home = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "home")
    os.makedirs(home, exist_ok=True)

    pictures = {
        "default_floor_texture": missing(64, (150, 150, 150), (100, 100, 100)),
        "default_ceiling_texture": missing(64, (200, 200, 200), (160, 160, 160)),
        "default_wall_texture": missing(64, (170, 120, 170), (110, 80, 110)),
        "brick.ppm": bricks(),
        "stone.ppm": stone_blocks(),
        "panel.ppm": wood_panel(),
        "door.ppm": door(),
        "tiles.ppm": tiles(),
        "wood.ppm": wood_floor(),
        "grass.ppm": grass(),
        "carpet.ppm": carpet(),
        "marble.ppm": marble(),
        "ceiling.ppm": plaster_ceiling(),
        "sky.ppm": sky(),
    }
    for name, pic in pictures.items():
        write(home, name, pic.ppm())

    for prefix, shapes, drawing_info in (("avatar", avatar_shapes(), "default_avatar"),
                                         ("object", object_shapes(), "default_object")):
        lines = ["; %s: eight views, face 0 from behind, 4 from the front" % drawing_info]
        for face in range(8):
            name = "%s_%d.ppm" % (prefix, face)
            write(home, name, render_face(shapes, face).ppm())
            lines.append("%d %s" % (face, name))
        write(home, drawing_info, ("\n".join(lines) + "\n").encode())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the shipped home world file (data/home/home) from the plan below.

Rooms are drawn as counter-clockwise polygons; each polygon edge becomes one wall, split where
another room's corner lies on it. A wall's first region is on its left walking from its first
vertex to its second and is the side its faces are seen from: the room with the lower floor
(or, at equal floors, the higher ceiling) of the two it joins. An edge that joins a room to no
other room closes onto the solid region, whose floor and ceiling meet, so it ends the view.

The courtyard is open to the sky. Its garden walls are real walls up to the parapet; above
them a thin open strip is walled by sky walls, and a thin low strip behind that stops anyone
from climbing onto the parapet (walls next to a region 3 units high or less block movement).

    tools/make_home_world.py [OUTPUT]      (default: data/home/home next to this script)
"""

import os
import sys

TEXTURES = [
    ("walltexture", "stone", "stone.ppm"),
    ("walltexture", "brick", "brick.ppm"),
    ("walltexture", "panel", "panel.ppm"),
    ("walltexture", "door", "door.ppm"),
    ("walltexture", "marble", "marble.ppm"),
    ("walltexture", "sky", "sky.ppm"),
    ("floortexture", "tiles", "tiles.ppm"),
    ("floortexture", "wood", "wood.ppm"),
    ("floortexture", "grass", "grass.ppm"),
    ("floortexture", "carpet", "carpet.ppm"),
    ("floortexture", "flagstone", "stone.ppm"),
    ("floortexture", "marblefloor", "marble.ppm"),
    ("ceilingtexture", "plaster", "ceiling.ppm"),
]

# x scale, y scale of each wall texture: how many repeats per unit of wall length and height.
EIGHTH = 0.125  # a 64-texel texture spans 8 units
WALL_SCALES = {"stone": (EIGHTH, EIGHTH), "brick": (EIGHTH, EIGHTH), "panel": (EIGHTH, EIGHTH),
               "marble": (EIGHTH, EIGHTH), "door": (1 / 6, 1 / 16)}
# Sky walls map the picture by view angle: twice round a full turn, the horizon 8 texels up.
SKY = {"yscale": 1.75, "yphase": 0.0625, "repeats": 2}


class Region:
    def __init__(self, name, floor, ceiling, floor_tex, ceiling_tex, points, wall_tex,
                 face_tex=None, trigger=None):
        self.name, self.floor, self.ceiling = name, floor, ceiling
        self.floor_tex, self.ceiling_tex = floor_tex, ceiling_tex
        self.points, self.wall_tex = points, wall_tex
        self.face_tex = face_tex or wall_tex  # what its edge looks like from a neighbour
        self.trigger = trigger


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def u_strip(x0, y0, x1, y1, width):
    """A strip of `width` around the west, north and east sides of a rectangle."""
    return [(x0 - width, y0), (x0, y0), (x0, y1), (x1, y1), (x1, y0), (x1 + width, y0),
            (x1 + width, y1 + width), (x0 - width, y1 + width)]


SOLID = Region("solid", 0, 0, "flagstone", "flagstone", [], "stone")

CX0, CY0, CX1, CY1 = -10, 34, 86, 84  # the courtyard
REGIONS = [
    Region("hall", 0, 14, "tiles", "plaster",
           [(0, 0), (40, 0), (40, 12), (34, 12), (34, 18), (40, 18), (40, 30), (0, 30)], "stone"),
    Region("doorstep", 0, 14, "tiles", "plaster", rect(34, 12, 40, 18), "stone",
           trigger="[doortrigger eastdoor]"),
    Region("alcove", 0.5, 8, "carpet", "plaster", rect(-8, 10, 0, 20), "stone", "marble",
           trigger="[doortrigger example]"),
    Region("passage", 0, 10, "flagstone", "flagstone", rect(40, 12, 46, 18), "stone"),
    Region("gallery", 0, 16, "wood", "plaster",
           [(46, 0), (76, 0), (76, 22), (66, 22), (66, 16), (56, 16), (56, 22), (46, 22)],
           "panel"),
    Region("step1", 1, 16, "marblefloor", "plaster", rect(56, 16, 66, 18), "panel", "marble"),
    Region("step2", 2, 16, "marblefloor", "plaster", rect(56, 18, 66, 20), "panel", "marble"),
    Region("step3", 3, 16, "marblefloor", "plaster", rect(56, 20, 66, 22), "panel", "marble"),
    Region("platform", 4, 16, "carpet", "plaster", rect(46, 22, 76, 30), "panel", "marble"),
    Region("window", 7, 10, "marblefloor", "flagstone", rect(56, 30, 66, 34), "stone"),
    Region("porch", 0, 10, "flagstone", "flagstone", rect(16, 30, 24, 34), "stone"),
    Region("courtyard", 0, 100, "grass", "sky", rect(CX0, CY0, CX1, CY1), "brick"),
    Region("parapet", 8, 100, "flagstone", "sky", u_strip(CX0, CY0, CX1, CY1, 0.25), "brick"),
    Region("coping", 8, 8.5, "flagstone", "flagstone",
           u_strip(CX0 - 0.25, CY0, CX1 + 0.25, CY1 + 0.25, 0.25), "stone"),
]

# The texture of the wall between two rooms, by (first region, second region), where the
# default (the far room's face) would not do: facades and window frames show the near side.
PAIR_TEXTURES = {("courtyard", "porch"): "brick", ("courtyard", "window"): "brick",
                 ("platform", "window"): "panel", ("gallery", "passage"): "panel",
                 ("hall", "porch"): "stone", ("hall", "alcove"): "stone"}
SKY_PAIRS = {("parapet", "coping")}
WALL_NAMES = {("hall", "porch"): "hall_to_courtyard", ("courtyard", "window"): "window_outside",
              ("platform", "window"): "window_inside"}

# The east door: closed, its panel spans the passage mouth from the hinge; open, the panel
# lies in the solid wall beside the passage and an open wall takes its place.
HINGE, LATCH, HIDDEN = (40, 12), (40, 18), (43.6, 7.2)
VERTEX_NAMES = {HINGE: "hinge", LATCH: "latch", HIDDEN: "door_hidden", (0, 0): "hall_sw",
                (CX1, CY1): "courtyard_ne", (56, 30): "window_west", (66, 30): "window_east"}
START = (12, 15)

# The alcove's door leads to the example world by its name, into its plaza (room 1). Its
# arrival name matches no wall there, so the avatar arrives where that world keeps it: the
# origin, amid the plaza, on a first visit.
WORLD_DOORS = [("example", "[WORLD:example:1:plaza]")]


def fmt(v):
    text = ("%.7f" % v).rstrip("0").rstrip(".")
    return text if text not in ("-0", "") else "0"


def on_segment(p, a, b):
    cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
    if abs(cross) > 1e-9:
        return False
    dot = (p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1])
    length2 = (b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2
    return 0 < dot < length2


def polygon_area(points):
    return sum(points[i][0] * points[(i + 1) % len(points)][1] -
               points[(i + 1) % len(points)][0] * points[i][1] for i in range(len(points))) / 2


def build():
    for r in REGIONS:
        assert polygon_area(r.points) > 0, r.name + " is not counter-clockwise"
    vertices = []
    for r in REGIONS:
        for p in r.points:
            if p not in vertices:
                vertices.append(p)
    for p in (HIDDEN,):
        vertices.append(p)

    edges = {}  # undirected edge -> [(region, a, b)]
    for r in REGIONS:
        n = len(r.points)
        for i in range(n):
            a, b = r.points[i], r.points[(i + 1) % n]
            inner = sorted((p for p in vertices if on_segment(p, a, b)),
                           key=lambda p: (p[0] - a[0]) ** 2 + (p[1] - a[1]) ** 2)
            chain = [a] + inner + [b]
            for s, t in zip(chain, chain[1:]):
                edges.setdefault(frozenset((s, t)), []).append((r, s, t))

    regions = [SOLID] + REGIONS
    walls = []  # (name, a, b, texture, region1, region2, sky)
    for key, sides in edges.items():
        if key == frozenset((HINGE, LATCH)):
            continue  # the door's own walls stand here
        assert len(sides) <= 2, "edge shared by three regions"
        if len(sides) == 1:
            r, a, b = sides[0]
            walls.append((None, a, b, r.wall_tex, r, SOLID, False))
            continue
        (r, a, b), (s, _, _) = sides
        if (s.floor, -s.ceiling) < (r.floor, -r.ceiling):
            r, s, a, b = s, r, b, a
        pair = (r.name, s.name)
        texture = PAIR_TEXTURES.get(pair, s.face_tex)
        walls.append((WALL_NAMES.get(pair), a, b, texture, r, s, pair in SKY_PAIRS))
    walls.sort(key=lambda w: (regions.index(w[4]), regions.index(w[5]), w[1], w[2]))

    doorstep = next(r for r in REGIONS if r.name == "doorstep")
    passage = next(r for r in REGIONS if r.name == "passage")
    door_walls = (len(walls), len(walls) + 1)
    walls.append(("door_panel", HINGE, LATCH, "door", doorstep, SOLID, False))
    walls.append(("door_way", HINGE, HIDDEN, "stone", doorstep, passage, False))
    return vertices, regions, walls, door_walls


def find_region(walls, x, y):
    """The client's region search: the nearest wall crossed by a ray toward increasing x."""
    best, result = float("inf"), None
    for (_, a, b, _, r1, r2, _) in walls:
        (x1, y1), (x2, y2) = a, b
        if not (y1 <= y < y2 or y2 <= y < y1):
            continue
        d = x1 + (x2 - x1) * (y - y1) / (y2 - y1) - x
        if 0 < d < best:
            best, result = d, (r1 if y1 < y2 else r2)
    return result


def check(regions, walls):
    """Every room is found from points inside it; every wall has its first region on its left."""
    for r in regions[1:]:
        xs = [p[0] for p in r.points]
        ys = [p[1] for p in r.points]
        for fx in (0.3, 0.5, 0.7):
            for fy in (0.3, 0.5, 0.7):
                x = min(xs) + (max(xs) - min(xs)) * fx + 1e-3
                y = min(ys) + (max(ys) - min(ys)) * fy + 1e-3
                inside = False
                n = len(r.points)
                for i in range(n):
                    (x1, y1), (x2, y2) = r.points[i], r.points[(i + 1) % n]
                    if (y1 <= y < y2 or y2 <= y < y1) and x < x1 + (x2 - x1) * (y - y1) / (y2 - y1):
                        inside = not inside
                if inside:
                    found = find_region(walls, x, y)
                    assert found is r, "%s at (%g, %g) is found as %s" % (
                        r.name, x, y, found.name if found else None)


def write(path):
    vertices, regions, walls, door_walls = build()
    check(regions, walls)
    out = ["; The home world: a hall with an alcove, a door east to a gallery with steps up to",
           "; a platform and a window onto an open courtyard, and a porch north into the",
           "; courtyard. Walking into the alcove west of the hall leads to the example world.",
           "; Written by tools/make_home_world.py.", ""]
    out += ["%s %s %s" % t for t in TEXTURES] + [""]
    for p in vertices:
        name = VERTEX_NAMES.get(p)
        prefix = "namedvertex %s " % name if name else "vertex "
        out.append(prefix + "%s %s" % (fmt(p[0]), fmt(p[1])))
    out.append("")
    for r in regions:
        line = "namedregion %s %s %s %s %s" % (r.name, fmt(r.floor), fmt(r.ceiling), r.floor_tex,
                                               r.ceiling_tex)
        out.append(line + (" " + r.trigger if r.trigger else ""))
    out.append("")
    for (name, a, b, texture, r1, r2, sky) in walls:
        v1, v2 = vertices.index(a), vertices.index(b)
        i1, i2 = regions.index(r1), regions.index(r2)
        if sky:
            out.append("skywall %d %d sky %d %d 1 %s 0 %s %d" % (
                v1, v2, i1, i2, fmt(SKY["yscale"]), fmt(SKY["yphase"]), SKY["repeats"]))
            continue
        xs, ys = WALL_SCALES[texture]
        head = "namedwall %s " % name if name else "wall "
        out.append(head + "%d %d %s %d %d %s %s 0 0" % (v1, v2, texture, i1, i2, fmt(xs), fmt(ys)))
    out += ["", "door eastdoor [%d] [%d]" % door_walls]
    out += ["door %s %s %s" % (name, address, address) for name, address in WORLD_DOORS]
    out += ["", "start %s %s" % (fmt(START[0]), fmt(START[1]))]
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "home", "home"))

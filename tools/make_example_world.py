#!/usr/bin/env python3
"""Writes the example remote worlds under data/worlds/: room and exit files and pictures.

Two worlds are made. "example" has three rooms joined by two exits, with subscribe regions
in the exits that ask for the room ahead, a local gate door, a door home and a door into
"annex". "annex" is one room served on a second port, with a door back into "example", and
pictures of its own. The sky of the garden and the annex's bricks, wood and plaster are drawn
by make_pictures.py, beside this script. Only the standard library is used; run it from
anywhere, then commit what it writes.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pictures  # noqa: E402  (the home directory's pictures: sky, bricks, wood, plaster)

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "worlds")

SIZE = 64


def clamp(v):
    return max(0, min(255, int(v)))


def write_ppm(path, pixel):
    """A raw P6 picture of SIZE x SIZE; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    rows = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            r, g, b = (clamp(c) for c in pixel(x, y))
            # Pure yellow is the transparent colour of the PPM reader: keep textures opaque.
            if (r, g, b) == (255, 255, 0):
                b = 1
            rows += bytes((r, g, b))
    # The reader takes one white-space byte after the header; a first pixel whose red value
    # is itself white space would be eaten with it, so steer clear of those values.
    if rows[0] in (9, 10, 11, 12, 13, 32):
        rows[0] += 1
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (SIZE, SIZE))
        f.write(bytes(rows))


def noise(x, y, seed):
    """Cheap repeatable hash noise in 0..1, so the pictures never change between runs."""
    n = (x * 374761393 + y * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n & 0xFFFF) / 65535.0


def stone(x, y):
    row = y // 16
    offset = 16 if row % 2 else 0
    mortar = y % 16 in (0, 15) or (x + offset) % 32 in (0, 31)
    if mortar:
        return (70, 66, 60)
    n = noise(x, y, 1) * 30
    return (140 + n, 120 + n, 100 + n)


def floor(x, y):
    dark = ((x // 16) + (y // 16)) % 2
    n = noise(x, y, 2) * 16
    return (90 + n, 90 + n, 110 + n) if dark else (170 + n, 170 + n, 185 + n)


def ceiling(x, y):
    n = noise(x, y, 3) * 20
    grid = x % 32 == 0 or y % 32 == 0
    return (60, 60, 90) if grid else (110 + n, 115 + n, 150 + n)


def grass(x, y):
    n = noise(x, y, 4)
    return (40 + n * 40, 120 + n * 80, 30 + n * 30)


def hedge(x, y):
    n = noise(x // 2, y // 2, 5)
    return (20 + n * 30, 70 + n * 90, 20 + n * 20)


def gate(x, y):
    plank = x % 16 in (0, 15)
    band = y % 32 in (6, 7, 8, 24, 25, 26)
    if band:
        return (60, 60, 64)
    if plank:
        return (80, 45, 20)
    n = noise(x // 4, y, 6) * 30
    return (150 + n, 95 + n, 45 + n)


def swirl(x, y):
    dx, dy = x - 31.5, y - 31.5
    return 0.5 + 0.5 * math.sin(math.hypot(dx, dy) * 0.5 + math.atan2(dy, dx) * 3)


def portal(x, y):
    s = swirl(x, y)
    return (120 + s * 130, 30 + s * 40, 160 + s * 90)


def portal_back(x, y):
    # The annex's way back turns the other colour, so each side of the journey is told apart.
    s = swirl(x, y)
    return (20 + s * 60, 140 + s * 110, 120 + s * 100)


def homesign(x, y):
    # A green board with a white H.
    letter = (16 <= x < 22 or 42 <= x < 48) and 12 <= y < 52 or (22 <= x < 42 and 29 <= y < 35)
    if letter:
        return (235, 240, 235)
    n = noise(x, y, 7) * 20
    return (30 + n, 110 + n, 50 + n)


# The pictures of each world's di/: a function of (x, y) for a SIZE x SIZE picture, or a
# make_pictures Picture.
EXAMPLE_PICTURES = {
    "stone.ppm": stone,
    "floor.ppm": floor,
    "ceiling.ppm": ceiling,
    "grass.ppm": grass,
    "hedge.ppm": hedge,
    "gate.ppm": gate,
    "portal.ppm": portal,
    "homesign.ppm": homesign,
    "sky.ppm": make_pictures.sky(),
}

# The annex is brick, wood and plaster, so that arriving there cannot be mistaken for a
# room of the example world.
ANNEX_PICTURES = {
    "brick.ppm": make_pictures.bricks(),
    "wood.ppm": make_pictures.wood_floor(),
    "plaster.ppm": make_pictures.plaster_ceiling(),
    "portal.ppm": portal_back,
}

# Texture statements every fragment of a world starts with; a name defined twice keeps its
# first file, so repeating them in each file lets any file be read first.
EXAMPLE_TEXTURES = """texture stone stone.ppm
floortexture floor floor.ppm
ceilingtexture ceiling ceiling.ppm
floortexture grass grass.ppm
texture hedge hedge.ppm
texture gate gate.ppm
texture portal portal.ppm
texture homesign homesign.ppm
texture sky sky.ppm
"""

ANNEX_TEXTURES = """texture brick brick.ppm
floortexture wood wood.ppm
ceilingtexture plaster plaster.ppm
texture portal portal.ppm
"""

# Scales and phases of every wall: one texture width per world unit of wall length would be
# far too small, so scales of 1/8 repeat the 64-texel picture every 8 units across and up.
SCALES = "0.125 0.125 0 0"

# Sky walls: scales and phases as the home world's courtyard has them (make_pictures.sky puts
# its horizon where a y scale of 1.75 and a y phase of 1/16 show it), and a sky scale of 2:
# the panorama twice round the horizon.
SKY = "1 1.75 0 0.0625 2"


def sky_wall_scales(length):
    """Scales and phases of a plain wall named sky, `length` units long, that matches them.

    Only a skywall takes the sky scale; any other wall with the sky texture is scaled by its
    length, so an x scale of 2 / length gives it the same two turns of panorama.
    """
    return "%g 1.75 0 0.0625" % (2 / length)

# Room and exit files of "example". Region 0 of every fragment is solid (floor = ceiling),
# the far side of every outer wall; walls run with their region1 on the left.
EXAMPLE_ROOMS = {
    1: """; room 1: the plaza, around the origin where a world entered by name starts
vertex -8 -8
vertex 8 -8
namedvertex plaza_es 8 -3
namedvertex plaza_en 8 3
vertex 8 8
vertex -8 8
vertex -8 3
vertex -8 -3
vertex -11 3
vertex -11 -3
region 0 0 floor ceiling
namedregion plaza 0 10 floor ceiling
namedregion homealcove 0 10 floor ceiling [doortrigger home]
wall 0 1 stone 1 0 {s}
wall 1 2 stone 1 0 {s}
exitwall 2 3 stone [1] [1:hallw] {s}
wall 3 4 stone 1 0 {s}
wall 4 5 stone 1 0 {s}
wall 5 6 stone 1 0 {s}
wall 6 7 stone 1 2 {s}
wall 7 0 stone 1 0 {s}
wall 6 8 stone 2 0 {s}
wall 8 9 homesign 2 0 {s}
wall 9 7 stone 2 0 {s}
; walking into the alcove takes the avatar to the home world
door home [0:home] [0:home]
""",
    2: """; room 2: the gallery, with the gate north and the portal to the annex east
vertex 16 -8
vertex 32 -8
vertex 32 -3
vertex 32 3
vertex 32 8
namedvertex gate_e 26 8
namedvertex gate_w 22 8
vertex 16 8
namedvertex gallery_wn 16 3
namedvertex gallery_ws 16 -3
vertex 35 -3
vertex 35 3
vertex 26 4
vertex 22 4
vertex 19 0
region 0 0 floor ceiling
namedregion gallery 0 10 floor ceiling
namedregion portal 0 10 floor ceiling [doortrigger away]
namedregion porch 0 10 floor ceiling [doortrigger gate]
wall 0 1 stone 1 0 {s}
wall 1 2 stone 1 0 {s}
wall 2 3 stone 1 2 {s}
wall 3 4 stone 1 0 {s}
wall 4 5 stone 1 0 {s}
wall 5 12 stone 1 3 {s}
wall 12 13 stone 1 3 {s}
wall 13 6 stone 1 3 {s}
wall 6 7 stone 1 0 {s}
wall 7 8 stone 1 0 {s}
exitwall 8 9 stone [1] [1:halle] {s}
wall 9 0 stone 1 0 {s}
wall 11 3 stone 2 0 {s}
wall 10 11 portal 2 0 {s}
wall 2 10 stone 2 0 {s}
; the gate: a closed panel, and beside it a wall of no length into the lane; opening the
; door exchanges their second ends
namedwall gatepanel 5 6 gate 3 0 {s}
exitwall 5 5 stone [3] [2:lanes] {s}
door gate [15] [16]
; where the way back from the annex arrives: a wall of no length inside the gallery, which
; puts the avatar 2 units east of it, in line with the portal and facing it
namedwall fromannex 14 14 stone 1 1 {s}
door away [WORLD:annex:1:arrival] [WORLD:annex:1:arrival]
""",
    3: """; room 3: the garden, open to the sky. Its hedges stand 6 high; beyond each a strip a
; quarter unit wide, whose far side is a sky wall, shows the sky above the hedge tops. The
; sky walls keep the avatar out of the strips: the hedges themselves are open passages.
vertex 16 16
namedvertex garden_sw 22 16
namedvertex garden_se 26 16
vertex 32 16
vertex 32 32
vertex 16 32
vertex 15.75 15.75
vertex 22 15.75
vertex 26 15.75
vertex 32.25 15.75
vertex 32.25 32.25
vertex 15.75 32.25
region 0 0 grass ceiling
namedregion garden 0 40 grass sky
namedregion hedgetop 6 40 hedge sky
wall 0 1 hedge 1 2 {s}
exitwall 1 2 sky [1] [2:lanen] {sky4}
wall 2 3 hedge 1 2 {s}
wall 3 4 hedge 1 2 {s}
wall 4 5 hedge 1 2 {s}
wall 5 0 hedge 1 2 {s}
skywall 6 7 sky 2 0 {sky}
wall 7 1 sky 2 0 {sky_quarter}
wall 2 8 sky 2 0 {sky_quarter}
skywall 8 9 sky 2 0 {sky}
skywall 9 10 sky 2 0 {sky}
skywall 10 11 sky 2 0 {sky}
skywall 11 6 sky 2 0 {sky}
""",
}

EXAMPLE_EXITS = {
    1: """; exit 1: the hall from the plaza (room 1) to the gallery (room 2); each half asks for
; the room at its far end
vertex 12 -3
vertex 12 3
region 0 0 floor ceiling
namedregion hallw 0 10 floor ceiling 2
namedregion halle 0 10 floor ceiling 1
wall 0 1 stone 1 2 {s}
exit [1:plaza_es] [0] stone 1 0 {s}
exit [1] [1:plaza_en] stone 1 0 {s}
exit [0] [2:gallery_ws] stone 2 0 {s}
exit [2:gallery_wn] [1] stone 2 0 {s}
""",
    2: """; exit 2: the lane from the gate of the gallery (room 2) to the garden (room 3)
vertex 22 12
vertex 26 12
region 0 0 floor ceiling
namedregion lanes 0 10 floor ceiling 3
namedregion lanen 0 10 floor ceiling 2
wall 1 0 stone 1 2 {s}
exit [2:gate_e] [1] stone 1 0 {s}
exit [0] [2:gate_w] stone 1 0 {s}
exit [1] [3:garden_se] hedge 2 0 {s}
exit [3:garden_sw] [0] hedge 2 0 {s}
""",
}

# The exits the server describes along with each room.
EXAMPLE_LINKS = {1: [1], 2: [1, 2], 3: [2]}

ANNEX_ROOMS = {
    1: """; room 1 of the annex: the landing; the avatar arrives beside the west wall
vertex -8 -8
vertex 8 -8
vertex 8 -3
vertex 8 3
vertex 8 8
vertex -8 8
vertex 11 -3
vertex 11 3
region 0 0 wood plaster
namedregion landing 0 10 wood plaster
namedregion backalcove 0 10 wood plaster [doortrigger back]
wall 0 1 brick 1 0 {s}
wall 1 2 brick 1 0 {s}
wall 2 3 brick 1 2 {s}
wall 3 4 brick 1 0 {s}
wall 4 5 brick 1 0 {s}
namedwall arrival 5 0 brick 1 0 {s}
wall 7 3 brick 2 0 {s}
wall 6 7 portal 2 0 {s}
wall 2 6 brick 2 0 {s}
; back into the gallery of the example world, which is found by its server's address
door back [127.0.0.1:11111:2:fromannex] [127.0.0.1:11111:2:fromannex]
""",
}

ANNEX_LINKS = {1: []}


# Where users who start in a world by name are put, two units and more apart, facing east:
# room, x, y, facing.
PLAZA_STARTS = [(1, 0, 2, 0), (1, 0, -2, 0), (1, -4, 2, 0), (1, -4, -2, 0)]


def write_world(name, textures, pictures, rooms, exits, links, starts=()):
    base = os.path.join(ROOT, name)
    for sub in ("room", "exit", "di"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    for kind, files in (("room", rooms), ("exit", exits)):
        for number, body in files.items():
            text = textures + body.format(s=SCALES, sky=SKY, sky4=sky_wall_scales(4),
                                          sky_quarter=sky_wall_scales(0.25))
            # The file travels on one protocol line with '|' for each line break.
            assert "|" not in text and "\\" not in text
            with open(os.path.join(base, kind, str(number)), "w") as f:
                f.write(text)
    with open(os.path.join(base, "links"), "w") as f:
        f.write("; room number, then the exits described along with it\n")
        for room, numbers in sorted(links.items()):
            f.write(" ".join(str(n) for n in [room] + numbers) + "\n")
    with open(os.path.join(base, "starts"), "w") as f:
        f.write("# room x y facing: where a user who starts here by name is put, the first\n"
                "# spot no other avatar stands on\n")
        for spot in starts:
            f.write(" ".join(str(v) for v in spot) + "\n")
    di = os.path.join(base, "di")
    for file in os.listdir(di):
        if file not in pictures:
            os.remove(os.path.join(di, file))
    for file, picture in pictures.items():
        if callable(picture):
            write_ppm(os.path.join(di, file), picture)
        else:
            with open(os.path.join(di, file), "wb") as f:
                f.write(picture.ppm())


def main():
    write_world("example", EXAMPLE_TEXTURES, EXAMPLE_PICTURES, EXAMPLE_ROOMS, EXAMPLE_EXITS,
                EXAMPLE_LINKS, PLAZA_STARTS)
    write_world("annex", ANNEX_TEXTURES, ANNEX_PICTURES, ANNEX_ROOMS, {}, ANNEX_LINKS,
                [(1, 0, 2, 0), (1, 0, -2, 0)])
    return 0


if __name__ == "__main__":
    sys.exit(main())

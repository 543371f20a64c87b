#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

Each seed is a small valid (or nearly valid) input, so that the fuzzer starts from the
readers' accepted paths. The first byte of some targets selects a mode; see each target.
"""
import os
import subprocess
import sys
import tempfile

top = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(top, "corpus")


def put(target, name, data):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# World files: first byte bit 0 remote world, bit 1 room fragment.
whole = ("; a small world\n"
         "walltexture brick t16.ppm\nfloortexture floor t64x32.ppm\nceilingtexture sky t16.ppm\n"
         "texture t t16.ppm\n"
         "namedvertex sw 0 0\nvertex 4 0\nvertex 4 4\nvertex 0 4\nvertex 9 9\n"
         "region 0 10 floor sky\nnamedregion hall 0 12.5 floor sky [subscribe 3]\n"
         "region 2 8 t t [doortrigger gate]\n"
         "wall 0 1 brick 0 0 1 1 0 1\nnamedwall w1 1 2 brick 0 1 1.0 0.5 0.25 2\n"
         "skywall 2 3 sky 0 0 1 2 0 0 4\nwall 3 0 t 0 -1 1 1 0 0\n"
         "door gate [0] [1]\n")
put("fuzz_world_file", "whole_local", b"\x00" + whole.encode())
put("fuzz_world_file", "whole_remote", b"\x01" + whole.encode())
room = ("texture t a.ppm\nvertex 0 0\nvertex 8 0\nvertex 8 8\nregion 0 10 t t\n"
        "exit [3:doorway] [1] t 0 0 1 1 0 0\nexitwall 0 1 t [7:hall] [0] 1 1 0 0\n"
        "door d [0] [WORLD:elsewhere:2:gate]\ndoor e [0] [127.0.0.1:4000:5:x]\n")
put("fuzz_world_file", "room_remote", b"\x03" + room.encode())
put("fuzz_world_file", "room_local", b"\x02" + room.encode())

# Configuration (first byte even) and world definitions (odd).
put("fuzz_config", "rc", b"\x00addworld a.world\naddworld b ; second\nlog_file x\n"
    b"moxzel_home /tmp/h\nfrobnicate 12\n")
put("fuzz_config", "rc_bare", b"\x00addworld\nmoxzel_home ; none\n")
put("fuzz_config", "definition", b"\x01host example.org port 4000\nproxy_host px proxy_port 81\n"
    b"character Alice password s3cret\nurl_base_a http://127.0.0.1:8000/m\nunknown word\n")
put("fuzz_config", "definition_short", b"\x01host h\r\nport\r\n")

# Drawing info: first byte bit 0 remote, bit 1 cache check, bit 2 mirror fallback.
faces = "".join(f"{i} face.ppm\n" for i in range(8))
put("fuzz_drawing_info", "local_faces", b"\x00" + faces.encode())
put("fuzz_drawing_info", "remote_cached", b"\x07" + b"0 a.ppm\n1 missing.gif\n2 ../x.ppm\n")
put("fuzz_drawing_info", "bad_face", b"\x04" + b"; comment\n0 face.ppm\n9 face.ppm\n")
put("fuzz_drawing_info", "no_picture", b"\x00" + b"3")

# PPM pictures.
def ppm(w, h, maxval=255, comment=b""):
    return b"P6\n" + comment + f"{w} {h}\n{maxval}\n".encode() + bytes((x * 37) % 256 for x in range(w * h * 3))

put("fuzz_ppm", "small", ppm(2, 2))
put("fuzz_ppm", "comment", ppm(4, 2, comment=b"# made by hand\n"))
put("fuzz_ppm", "yellow", b"P6 1 1 255\n\xff\xff\x00")
put("fuzz_ppm", "short", ppm(8, 8)[:40])

# GIF pictures, made by ImageMagick.
with tempfile.TemporaryDirectory() as t:
    def convert(name, *args):
        out = os.path.join(t, name)
        subprocess.run(["convert", *args, out], check=True)
        with open(out, "rb") as f:
            put("fuzz_gif", name, f.read())
    convert("plain.gif", "-size", "4x4", "xc:red")
    convert("gradient.gif", "-size", "8x16", "gradient:blue-yellow", "-colors", "16")
    convert("transparent.gif", "-size", "6x6", "xc:none", "-fill", "green", "-draw", "point 2,2")
    convert("interlaced.gif", "-size", "8x8", "pattern:checkerboard", "-interlace", "GIF")
# A GIF87a by hand: 2x2, two colours, minimum code size 2.
put("fuzz_gif", "gif87.gif", bytes.fromhex("474946383761020002008000"
                                           "ff0000 0000ff".replace(" ", "") +
                                           "2c00000000020002000002 03 8402 05 00 3b".replace(" ", "")))

# Server bytes: first byte sets the size of each read (1 + b % 64).
lines = ("oku 7 0 65536 131072 0\r\noi 7 0 655360 0 -65536 9\not 8 0 131072 65536 65536\n"
         "os 3 4\nod 8\noc 12 0 0 1 avatar\noc 5 0 0 1 room vertex 0 0|vertex 8 0|vertex 0 8\n"
         "oc 9 0 0 1 thing |0 a.ppm|1 b.gif\noc 6 0 0 4 hall\npn 1 4\nor 1 2 3\nou 7 1\nst\n")
put("fuzz_gprot_lines", "objects", b"\x3f" + lines.encode())
put("fuzz_gprot_lines", "bytewise", b"\x00" + b"oku 7 0 1 2 3\r\noc 7 0 0 2 90\npn 2 6\n")
put("fuzz_gprot_lines", "exit", b"\x10" + b"oc 11 0 0 1 exit exit [3:] [1] t 0 0 1 1 0 0\n"
    b"oc 4000000000 1 2 1 object 0 a.ppm|1 a.ppm\nod 4000000000\nunknown word\n\n")
put("fuzz_gprot_lines", "long_word", b"\x20" + b"averyveryverylongcommandword 1\n" + b"x" * 300 + b"\n")

# Object descriptions: first byte is the kind (byte % 14).
oc = {1: "room vertex 0 0|vertex 1 0|  region  0 1", 2: "90", 3: "robbie secret", 4: "hall",
      5: "door 3 4", 6: "thing lamp", 7: "45 http://127.0.0.1/a.gif", 8: "a b 1 2",
      9: "0 a.gif|1 b.gif", 10: "1 2 3", 11: "a plain description", 12: "Alice"}
for kind, text in oc.items():
    put("fuzz_oc_data", f"kind{kind}", bytes([kind]) + text.encode())
put("fuzz_oc_data", "kind0", b"\x00x")

# Client bytes to the world server: first byte sets the size of each read (1 + b % 64); 0xff
# and an operation byte are events (see the target): 0xff 0x00..0x02 picks ann, bob or the
# unlogged connection, 0x03 a new one, 0x04 + 8k moves the clock on, 0x05 answers the
# password checks, 0x06 closes the current connection, 0x07 empties its queue.
def events(*parts):
    out = b""
    for p in parts:
        out += bytes([0xff, p]) if isinstance(p, int) else p.encode()
    return out


put("fuzz_server_lines", "agreed", b"\x3f" + events(
    "os 1\nor 1 4 1000\noku 1 0 65536 131072 0 16384\noi 1 0 1 2 3\not 1 0 4 5 6\n"
    "os 2\nor 700 2\nst\n"))
put("fuzz_server_lines", "login", b"\x05" + events(
    2, "connect ann annpw\npn 1 4\nos 1\n", 5, "or 1 4\n", 0x24, 0x24, 0x24))
put("fuzz_server_lines", "refused", b"\x10" + events(
    2, "connect nobody x\n", 5, 3, "pn 1 4\n", 3, "connect bob wrong\n", 5, 0xfc))
put("fuzz_server_lines", "negotiation", b"\x00" + events(
    3, "connect bob bobpw\n", 5, "pn 9 9\npn 9 9\npn 9 9\npn 9 9\n", 3, "connect ann annpw\n",
    "pn 0 0\n", 5, 0x44))
put("fuzz_server_lines", "relay", b"\x20" + events(
    "oi 1 0 65536 0 0\n", 0x2c, 1, "os 1\noku 1 0 1 2 3\n", 0, 6, 1, "oku 1 0 -1 -2 -3 4 0 0\n",
    0x7c, 7))
put("fuzz_server_lines", "noise", b"\x01" + events(
    "\r\n\n  \n\\\\ \"q\" 'x'\noc 1 0 0 1 room x\nod 1\nou 1\npn\nos\nor x\noku 1 0 a b c\n"
    "oku 2 0 1 2 3\n", 0xff, "\x00\x01\n"))
put("fuzz_server_lines", "long_line", b"\x3f" + events("os " + "1" * 300 + "\n") +
    b"x" * 3000 + b"\n")

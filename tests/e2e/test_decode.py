#!/usr/bin/env python3
"""End-to-end run of `moxzel-tool decode`: the real binary on small pictures."""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def lzw_literals(min_code_size, pixels):
    """A clear code, each pixel as a literal, the end code; packed at the decoder's widths."""
    clear = 1 << min_code_size
    codes = [clear] + list(pixels) + [clear + 1]
    width, next_free, have_prev = min_code_size + 1, clear + 2, False
    out, bits, have = bytearray(), 0, 0
    for code in codes:
        bits |= code << have
        have += width
        while have >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            have -= 8
        if code == clear:
            width, next_free, have_prev = min_code_size + 1, clear + 2, False
        elif code != clear + 1:
            if have_prev and next_free < 4096:
                next_free += 1
                if next_free == (1 << width) and width < 12:
                    width += 1
            have_prev = True
    if have:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    return bytes(out + b"\0")


def small_gif():
    """2 x 2, four colours, index 3 transparent, a comment before the image."""
    palette = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 1, 2, 3])
    g = bytearray(b"GIF89a")
    g += bytes([2, 0, 2, 0, 0x81, 0, 0])            # screen 2 x 2, global table of 4
    g += palette
    g += b"!\xfe" + sub_blocks(b"hello")           # comment
    g += bytes([0x21, 0xF9, 4, 1, 0, 0, 3, 0])      # graphic control: index 3 transparent
    g += b"," + bytes([0, 0, 0, 0, 2, 0, 2, 0, 0])  # image 2 x 2 at (0, 0)
    g += bytes([2]) + sub_blocks(lzw_literals(2, [1, 2, 3, 0]))
    g += b";"
    return bytes(g)


def run_tool(tool, *args):
    return subprocess.run([tool, "decode", *args], capture_output=True, timeout=60)


def pam_header(width, height):
    return (f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\n"
            "TUPLTYPE RGB_ALPHA\nENDHDR\n").encode()


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def test_gif(tool, tmp):
    src, out = tmp / "small.gif", tmp / "small.pam"
    src.write_bytes(small_gif())
    r = run_tool(tool, str(src), str(out))
    check(r.returncode == 0, f"decode small.gif exit {r.returncode}: {r.stderr!r}")
    expected_trace = (f"screen dims: 2x2.\n"
                      f"{src} is 2x2, 2 bits per pixel, (4 colors).\n"
                      "EXTENSION CHARACTER: 21\n"
                      "EXTENSION CHARACTER: 21\n"
                      "transparency index: 3\n"
                      "Reading a 2 by 2 non-interlaced image...done.\n"
                      "Decompressing...done.\n")
    check(r.stdout.decode() == expected_trace, f"trace of small.gif: {r.stdout!r}")
    expected = pam_header(2, 2) + bytes([255, 0, 0, 255, 0, 255, 0, 255,
                                         0, 0, 0, 0, 0, 0, 0, 255])
    check(out.exists() and out.read_bytes() == expected, "PAM of small.gif")


def test_ppm(tool, tmp):
    src, out = tmp / "yellow.ppm", tmp / "yellow.pam"
    src.write_bytes(b"P6\n# two pixels\n2 1\n255\n" + bytes([255, 255, 0, 255, 255, 1]))
    r = run_tool(tool, str(src), str(out))
    check(r.returncode == 0 and r.stdout == b"", f"decode yellow.ppm: {r!r}")
    expected = pam_header(2, 1) + bytes([0, 0, 0, 0, 255, 255, 1, 255])
    check(out.exists() and out.read_bytes() == expected, "PAM of yellow.ppm")


def test_failures(tool, tmp):
    short = tmp / "short.gif"
    short.write_bytes(b"GIF8")
    absent = tmp / "absent.gif"
    cases = [
        (short, f"{short}: Magic length error reading texture\n", ""),
        (absent, "", f"moxzel-tool decode: cannot open {absent}: No such file or directory\n"),
    ]
    for path, stdout, stderr in cases:
        out = tmp / "never.pam"
        r = run_tool(tool, str(path), str(out))
        check(r.returncode == 1, f"{path.name}: exit {r.returncode}")
        check(r.stdout.decode() == stdout, f"{path.name}: {r.stdout!r}")
        check(r.stderr.decode() == stderr, f"{path.name}: {r.stderr!r}")
        check(not out.exists(), f"{path.name}: no output written")
    r = run_tool(tool, str(short))
    check(r.returncode == 1 and b"Usage" in r.stderr, "missing argument gives usage")


def test_against_convert(tool, tmp):
    if not shutil.which("convert"):
        print("skip: ImageMagick's convert is not installed")
        return
    src, out, ref = tmp / "plasma.gif", tmp / "plasma.pam", tmp / "ref.pam"
    subprocess.run(["convert", "-size", "45x29", "-seed", "11", "plasma:fractal",
                    "-colors", "100", "-interlace", "GIF", str(src)], check=True, timeout=60)
    subprocess.run(["convert", str(src), "-alpha", "on", "-type", "TrueColorAlpha",
                    "-depth", "8", f"pam:{ref}"], check=True, timeout=60)
    r = run_tool(tool, str(src), str(out))
    check(r.returncode == 0, f"decode plasma.gif exit {r.returncode}")
    check(b"45 by 29 interlaced" in r.stdout, "plasma.gif is read as interlaced")
    ours, theirs = out.read_bytes(), ref.read_bytes()
    check(ours[-45 * 29 * 4:] == theirs[-45 * 29 * 4:], "plasma.gif matches convert")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--moxzel")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="moxzel-decode-") as d:
        tmp = Path(d)
        for test in (test_gif, test_ppm, test_failures, test_against_convert):
            test(args.tool, tmp)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

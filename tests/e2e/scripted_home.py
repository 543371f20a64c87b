"""An installation directory for the real client against scripted peers: a home path with
plain default textures and empty default objects, and a configuration listing one world,
"scripted", whose definition the test writes."""
import os
import re

POSITION = re.compile(r"avatar position \(x,y,z\) =")
SANITIZER = re.compile(r"Sanitizer|runtime error:")


def ppm(width, height, rgb=(90, 120, 150)):
    return f"P6\n{width} {height}\n255\n".encode() + bytes(rgb) * (width * height)


GOOD = ppm(16, 16)


def make_scripted_home(root):
    """Writes the installation under root and returns its home path."""
    home = os.path.join(root, "home")
    os.makedirs(home)
    for name in ("default_floor_texture", "default_ceiling_texture", "default_wall_texture"):
        with open(os.path.join(home, name), "wb") as f:
            f.write(GOOD)
    for name in ("default_object", "default_avatar"):
        open(os.path.join(home, name), "w").close()
    with open(os.path.join(root, ".moxzelrc"), "w") as f:
        f.write(f"moxzel_home {home}\naddworld scripted\n")
    return home

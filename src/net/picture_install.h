// picture_install: a fetched picture is decoded off the frame and installed in the frame's
// network poll, where world state may change.
#pragma once

struct UrlLoad;

// me has loaded (its file in place): its picture is decoded on the worker, and installed by a
// later install_decoded_pictures.
void picture_file_arrived(const UrlLoad* me);
// Installs the pictures decoded since the last call; inside the network poll only.
void install_decoded_pictures();
// Pictures fetched and not yet installed.
int pictures_to_install();

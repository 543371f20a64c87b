// check_world: reads a world file as the home world is read, for world builders' tools.
#pragma once

#include <cstdio>
#include <string>

// Builds the Universe from the installation directory (its home path and default textures,
// not its world list), then reads the file at path as a local world whose textures are looked
// up in texture_directory, or in the file's own directory when that is empty. Every trace line
// goes to out. Returns 0 when the file is accepted, 1 when it is rejected or cannot be read; a
// fatal condition ends the process through fatal_error (status 1, the message on standard
// error).
int check_world_file(const std::string& path, FILE* out, const std::string& texture_directory = "");

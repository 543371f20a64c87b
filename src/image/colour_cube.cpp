#include "image/colour_cube.h"

std::array<uint32_t, CUBE_SIZE> identity_cube_table() {
    std::array<uint32_t, CUBE_SIZE> table{};
    for (int i = 0; i < CUBE_SIZE; ++i)
        table[i] = static_cast<uint32_t>(i);
    return table;
}

std::array<CubeColour, 256> surface_colour_table() {
    std::array<CubeColour, 256> colours{};
    // Indices past the cube stay black, as an unset colour table would show them.
    for (int i = 0; i < CUBE_SIZE; ++i)
        colours[i] = cube_colour(i);
    return colours;
}

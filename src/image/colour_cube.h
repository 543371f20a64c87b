// colour_cube: the 6 x 6 x 6 colours that palette indices 0 to 215 stand for.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int CUBE_LEVELS = 6;
inline constexpr int CUBE_SIZE = CUBE_LEVELS * CUBE_LEVELS * CUBE_LEVELS;

struct CubeColour {
    uint8_t r, g, b;
};

// Cell (r * 6 + g) * 6 + b has channel values level * 255 / 5: 0, 51, 102, 153, 204, 255.
constexpr CubeColour cube_colour(int cell) {
    auto level = [](int l) { return static_cast<uint8_t>(l * 255 / (CUBE_LEVELS - 1)); };
    return {level(cell / (CUBE_LEVELS * CUBE_LEVELS)), level(cell / CUBE_LEVELS % CUBE_LEVELS),
            level(cell % CUBE_LEVELS)};
}

// The palette index that shows each cube cell. Without a hardware palette the surface's
// colour table is the cube itself, so the table is the identity.
std::array<uint32_t, CUBE_SIZE> identity_cube_table();

// The full 256-entry colour table of the 8-bit surface: the cube, then black for 216 to 255.
std::array<CubeColour, 256> surface_colour_table();

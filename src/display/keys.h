// keys: the virtual-key codes that the keyboard logic is written in; the display translates
// SDL's key codes into these and hands them to the key handlers the shell installs.
#pragma once

namespace vk {
inline constexpr int shift = 0x10;
inline constexpr int alt = 0x12;
inline constexpr int page_up = 0x21;
inline constexpr int page_down = 0x22;
inline constexpr int left = 0x25;
inline constexpr int up = 0x26;
inline constexpr int right = 0x27;
inline constexpr int down = 0x28;
inline constexpr int digit_0 = 0x30;
inline constexpr int digit_9 = 0x39;
inline constexpr int letter_a = 0x41;
inline constexpr int letter_z = 0x5A;
inline constexpr int f5 = 0x74;
inline constexpr int f12 = 0x7B;
} // namespace vk

// The four channel tables of the SD-card export and the bit-reversal table.
// A controller plays exactly the bytes these tables give, so the rounding is
// fixed: halves go to the even integer.
#pragma once

#include <array>
#include <cstdint>

using channel_table = std::array<uint8_t, 256>;

// gamma1 ... gamma4: entry i is the byte written for level i on output
// channel CH1 ... CH4 (before the bit order of the model is applied).
struct channel_tables {
    std::array<channel_table, 4> gamma{};

    const channel_table& gamma1() const { return gamma[0]; }
    const channel_table& gamma2() const { return gamma[1]; }
    const channel_table& gamma3() const { return gamma[2]; }
    const channel_table& gamma4() const { return gamma[3]; }
};

// Gamma range of the dialog's slider: positions 1-30, gamma = position / 10.
inline constexpr int gamma_position_min = 1;
inline constexpr int gamma_position_max = 30;
inline constexpr int gamma_position_default = 18;

// Rounds to the nearest integer, halves to the even one.
double round_half_even(double v);

// setgamaa — entry i of channel k := color_max[k] * (i / 255)^gmm, rounded
// halves to even; with pwm every entry is complemented (255 - entry), which
// is what PWM-inverted drivers expect for "off". gmm must be positive.
channel_tables setgamaa(double gmm, const std::array<uint8_t, 4>& color_max, bool pwm);

// Byte with its 8 bits in reverse order (0x01 -> 0x80, 0x0F -> 0xF0).
const channel_table& bit_reversal_table();

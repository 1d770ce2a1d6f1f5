#include "sd_tables.h"

#include <cmath>

double round_half_even(double v)
{
    const double lower = std::floor(v);
    const double fraction = v - lower;
    if (fraction > 0.5)
        return lower + 1.0;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

channel_tables setgamaa(double gmm, const std::array<uint8_t, 4>& color_max, bool pwm)
{
    channel_tables t;
    for (size_t k = 0; k < 4; ++k) {
        for (int i = 0; i < 256; ++i) {
            const double level = i == 0 ? 0.0 : std::pow(i / 255.0, gmm);
            double v = round_half_even(color_max[k] * level);
            // The power of a level never exceeds 1; the clamp only guards a
            // gamma that is not positive from wrapping round.
            if (v > 255.0)
                v = 255.0;
            if (v < 0.0)
                v = 0.0;
            const auto entry = static_cast<uint8_t>(v);
            t.gamma[k][static_cast<size_t>(i)] = pwm ? static_cast<uint8_t>(255 - entry) : entry;
        }
    }
    return t;
}

const channel_table& bit_reversal_table()
{
    static const channel_table table = [] {
        channel_table r{};
        for (int i = 0; i < 256; ++i) {
            int v = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (i & (1 << bit))
                    v |= 1 << (7 - bit);
            r[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        }
        return r;
    }();
    return table;
}

#include "ic.h"

#include <stdexcept>

const ic_class& TIC_Class::get_ic(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= ic_sub.size())
        throw std::out_of_range("chip " + std::to_string(position) + " of a group of " +
                                std::to_string(ic_sub.size()));
    return ic_sub[static_cast<size_t>(position)];
}

std::optional<int64_t> model_port_count(int t_num)
{
    static constexpr int64_t ports[model_count] = {1, 1, 1, 2, 4, 8, 8};
    if (t_num < 0 || t_num >= model_count)
        return std::nullopt;
    return ports[t_num];
}

std::optional<int64_t> model_port_nmax(int t_num, int64_t v)
{
    switch (t_num) {
    case 0: // KT-10
        return v <= 170 ? 170 : v <= 512 ? 512 : v <= 1024 ? 1024 : 2048;
    case 1: // KT-20
        return 512;
    case 2: // KT-30
    case 3: // KT-40
        return v <= 512 ? 512 : v <= 1024 ? 1024 : 2048;
    case 4: // KT-50
    case 5: // KT-60
    case 6: // KT-62
        return v <= 512 ? 512 : 1024;
    default:
        return std::nullopt;
    }
}

int64_t scale_port_nmax_for_lamp(int64_t port_nmax, int rgb_class)
{
    switch (rgb_class) {
    case 1:
        return port_nmax * 3 / 4;
    case 2:
        return port_nmax * 3;
    default:
        return port_nmax;
    }
}

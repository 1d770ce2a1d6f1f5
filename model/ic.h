// Chip types of the catalogue and the fixed table of controller models.
#pragma once

#include "pdat_class.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One chip group of the catalogue with its chip types.
class TIC_Class {
public:
    explicit TIC_Class(const ic_class& group) : ic_m(group) {}

    void add(const ic_class& chip) { ic_sub.push_back(chip); }
    // Throws std::out_of_range outside the list.
    const ic_class& get_ic(int position) const;
    int get_ic_count() const { return static_cast<int>(ic_sub.size()); }
    const ic_class& get_icm() const { return ic_m; }

    ic_class ic_m;
    std::vector<ic_class> ic_sub;
};

// The seven controller models, indexed by tcontrooler_type::t_num.
inline constexpr std::array<std::string_view, 7> controller_models{
    "KT-10", "KT-20", "KT-30", "KT-40", "KT-50", "KT-60", "KT-62"};

inline constexpr int model_count = static_cast<int>(controller_models.size());

// Ports of each controller of model t_num; nullopt for an unknown model.
std::optional<int64_t> model_port_count(int t_num);
// The model's pixels-per-port limit for v requested pixels, before the lamp
// type is applied; nullopt for an unknown model.
std::optional<int64_t> model_port_nmax(int t_num, int64_t v);
// The limit is a channel budget: RGBW (1) takes 3/4 of it rounded down,
// W (2) three times it, RGB (0) all of it.
int64_t scale_port_nmax_for_lamp(int64_t port_nmax, int rgb_class);

#include "colour_order.h"

#include <cctype>

channel_order identity_order()
{
    channel_order order;
    for (int c = 0; c < 4; ++c)
        order[static_cast<size_t>(c)] = ord_color{c, std::string(colour_letters[static_cast<size_t>(c)])};
    return order;
}

bool is_valid_order(const channel_order& order)
{
    std::array<bool, 4> seen{};
    for (const ord_color& o : order) {
        if (o.ID < 0 || o.ID > 3 || seen[static_cast<size_t>(o.ID)])
            return false;
        if (o.name != colour_letters[static_cast<size_t>(o.ID)])
            return false;
        seen[static_cast<size_t>(o.ID)] = true;
    }
    return true;
}

bool colour_box_visible(int rgb_class, int channel)
{
    if (channel < 0 || channel > 3)
        return false;
    return channel < 3 || rgb_class == 1;
}

std::vector<std::string> colour_box_items(int rgb_class, int channel)
{
    if (!colour_box_visible(rgb_class, channel))
        return {};
    const int count = rgb_class == 0 ? 3 : 4;
    std::vector<std::string> items;
    for (int c = 0; c < count; ++c)
        items.emplace_back(colour_letters[static_cast<size_t>(c)]);
    return items;
}

namespace {

// The letter box k shows: its item at the index of the channel's ID.
std::optional<std::string> shown_letter(const channel_order& order, int rgb_class, int k)
{
    const std::vector<std::string> items = colour_box_items(rgb_class, k);
    const int id = order[static_cast<size_t>(k)].ID;
    if (id < 0 || id >= static_cast<int>(items.size()))
        return std::nullopt;
    return items[static_cast<size_t>(id)];
}

} // namespace

order_change cl_ordcolor(channel_order& order, std::string_view s, int n, int rgb_class)
{
    if (n < 0 || n > 3 || !colour_box_visible(rgb_class, n))
        return order_change::refused;
    int p = -1;
    for (int k = 0; k < 4; ++k) {
        const std::optional<std::string> letter = shown_letter(order, rgb_class, k);
        if (letter && *letter == s)
            p = k; // the last match wins
    }
    if (p < 0)
        return order_change::refused;
    if (p == n)
        return order_change::unchanged;
    std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(n)]);
    return order_change::swapped;
}

std::string order_text(const channel_order& order, int rgb_class)
{
    std::string text = order[0].name + order[1].name + order[2].name;
    if (rgb_class == 1)
        text += order[3].name;
    return text;
}

bool settle_hidden_white(channel_order& order, int rgb_class)
{
    if (rgb_class == 1 || order[3].ID == 3)
        return false;
    for (size_t k = 0; k < 3; ++k) {
        if (order[k].ID == 3) {
            std::swap(order[k], order[3]);
            return true;
        }
    }
    return false;
}

std::optional<channel_order> parse_order(std::string_view text, int rgb_class)
{
    std::string letters;
    for (char c : text)
        letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (rgb_class != 1 && letters.size() == 3)
        letters += 'W';
    if (letters.size() != 4 || (rgb_class != 1 && letters[3] != 'W'))
        return std::nullopt;
    channel_order order;
    std::array<bool, 4> seen{};
    for (size_t k = 0; k < 4; ++k) {
        int id = -1;
        for (int c = 0; c < 4; ++c)
            if (colour_letters[static_cast<size_t>(c)][0] == letters[k])
                id = c;
        if (id < 0 || seen[static_cast<size_t>(id)])
            return std::nullopt;
        seen[static_cast<size_t>(id)] = true;
        order[k] = ord_color{id, std::string(1, letters[k])};
    }
    return order;
}

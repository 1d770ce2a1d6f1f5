#include "c_state.h"

#include <stdexcept>
#include <string>

Tc_state::Tc_state()
{
    reset_mouse();
}

void Tc_state::reset_mouse()
{
    mouse_state_list[0] = {0, 0, 0};
    mouse_state_list[1] = {1, 0, 0};
}

void Tc_state::set_mouse(const mouse_state_class& m)
{
    if (m.key == 0) {
        reset_mouse();
        return;
    }
    if (m.key != 1 && m.key != 2)
        throw std::out_of_range("mouse record " + std::to_string(m.key) + " (records are 1 and 2)");
    mouse_state_list[static_cast<size_t>(m.key - 1)] = m;
}

mouse_state_class Tc_state::get_mouse(int c) const
{
    if (c != 1 && c != 2)
        throw std::out_of_range("mouse record " + std::to_string(c) + " (records are 1 and 2)");
    return mouse_state_list[static_cast<size_t>(c - 1)];
}

// A view that keeps what the grid store pushed to it.
#pragma once

#include "dot_store_view.h"

struct recording_view : dot_store_view {
    void updat_vabo_dot(const std::vector<z_back_array_class>& v) override { ++dot_updates, dots = v; }
    void updat_vabo_line(const std::vector<m_Tpoint>& p) override { ++line_updates, line = p; }
    void creat_vabo_sectline(const std::vector<m_Tpoint>& p, int buffer) override
    {
        ++band_creations, band = p, band_buffer = buffer;
    }
    void updat_vabo_selectline(const std::vector<m_Tpoint>& p) override { ++band_updates, band = p; }
    void updat_text(const rgb_bitmap* b, const std::vector<float>& q) override
    {
        ++text_updates, quad = q, picture = b;
    }

    int dot_updates = 0, line_updates = 0, band_creations = 0, band_updates = 0, text_updates = 0;
    int band_buffer = -1;
    std::vector<z_back_array_class> dots;
    std::vector<m_Tpoint> line, band;
    std::vector<float> quad;
    const rgb_bitmap* picture = nullptr;
};

// What the grid store pushes to the view. The OpenGL viewport implements it;
// tests use a recording fake.
#pragma once

#include "pdat_class.h"
#include "project_document.h"

#include <vector>

class dot_store_view {
public:
    virtual ~dot_store_view() = default;
    // Rewrite the grid vertices (same length as when the buffer was made).
    virtual void updat_vabo_dot(const std::vector<z_back_array_class>& vertices) = 0;
    // Rewrite the frame round the grid.
    virtual void updat_vabo_line(const std::vector<m_Tpoint>& points) = 0;
    // Make the rubber-band buffer (buffer number 3) from its five points.
    virtual void creat_vabo_sectline(const std::vector<m_Tpoint>& points, int buffer) = 0;
    // Rewrite the rubber band while it is dragged.
    virtual void updat_vabo_selectline(const std::vector<m_Tpoint>& points) = 0;
    // The background picture and its 26-value quad.
    virtual void updat_text(const rgb_bitmap* bitmap, const std::vector<float>& quad) = 0;
};

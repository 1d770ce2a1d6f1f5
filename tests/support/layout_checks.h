// Builds small wired projects for core tests and checks the layout's
// invariants: ports numbered in order, grid address lists matching the port
// entries that name them, and grid and port positions in step.
#pragma once

#include "p_back_dot.h"
#include "project_document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

// A project with an empty h x w grid (spacing 10, origin (100, 100)) and
// one controller of `ports` ports holding `capacity` dots each.
inline project_document small_project(int h, int w, int ports, int capacity)
{
    project_document doc;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.jiange = 10;
    doc.p_canvas.cir_size = 5;
    doc.p_canvas.left_top = {100, 100};
    doc.Tcontroller_t.t_name = "KT-60";
    doc.Tcontroller_t.port_n = ports;
    doc.Tcontroller_t.port_nmax = 1024;
    doc.Tcontroller_t.port_nmax_t = capacity;
    doc.z_pbackdot = std::make_shared<Tp_back_dot>();
    doc.z_pbackdot->set_p_zcanvas(doc.p_canvas);
    doc.z_pbackdot->create_dot(doc.p_canvas);
    doc.z_pbackdot->create_line(doc.p_canvas);
    doc.Tcontroller.emplace_back(ports, 1024, capacity, "KT-60");
    return doc;
}

inline std::string address_text(const Tcontroll_pix& a)
{
    return "(" + std::to_string(a.tcontoller_n) + "," + std::to_string(a.port_n) + "," +
           std::to_string(a.pix) + ")";
}

// Every invariant of a wired layout; failures name the dot or cell.
inline void expect_layout_invariants(const project_document& doc)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    const auto& cells = store.z_back_dot.dot_cs;
    const auto& vertices = store.z_back_dot.dot;
    ASSERT_EQ(cells.size(), vertices.size());
    ASSERT_EQ(cells.size(), size_t(doc.p_canvas.h) * size_t(doc.p_canvas.w));

    std::map<std::tuple<int, int, int>, size_t> dot_cell; // address -> grid index
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        EXPECT_EQ(controller.now_port_fix.tcontoller_n, int(c));
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            const tcontroller_cc& port = controller.portlist[p];
            ASSERT_EQ(port.dot_cs.size(), port.dot.size());
            EXPECT_LE(int64_t(port.dot.size()), controller.port_nmax_t);
            for (size_t k = 0; k < port.dot_cs.size(); ++k) {
                const Tcontroll_pix a{int(c), int(p), int(k)};
                const z_back_Tcontroller& dot = port.dot_cs[k];
                EXPECT_EQ(dot.t_array, a) << "port entry " << address_text(a);
                const int col = int(dot.dot_t.x), row = int(dot.dot_t.y);
                ASSERT_TRUE(row >= 0 && row < doc.p_canvas.h && col >= 0 && col < doc.p_canvas.w)
                    << address_text(a);
                const size_t i = store.cell_index(row, col);
                dot_cell[{int(c), int(p), int(k)}] = i;
                EXPECT_EQ(dot.pix.x, cells[i].pix.x) << address_text(a);
                EXPECT_EQ(dot.pix.y, cells[i].pix.y) << address_text(a);
                EXPECT_EQ(port.dot[k].pix.x, vertices[i].pix.x) << address_text(a);
                EXPECT_EQ(port.dot[k].pix.y, vertices[i].pix.y) << address_text(a);
            }
        }
    }
    size_t listed = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const z_back_Tcontroller& cell = cells[i];
        const size_t n = cell.t_array_dot ? cell.t_array_dot->size() : 0;
        EXPECT_EQ(cell.layer, int(n)) << "cell " << i;
        EXPECT_EQ(cell.has_cir, n > 0) << "cell " << i;
        EXPECT_EQ(cell.t_array, n ? cell.t_array_dot->back() : no_address) << "cell " << i;
        EXPECT_EQ(cell.pix.x, vertices[i].pix.x);
        for (size_t j = 0; j < n; ++j) {
            const Tcontroll_pix& a = (*cell.t_array_dot)[j];
            const auto found = dot_cell.find({a.tcontoller_n, a.port_n, a.pix});
            ASSERT_NE(found, dot_cell.end()) << "cell " << i << " names " << address_text(a);
            EXPECT_EQ(found->second, i) << address_text(a) << " is listed by another cell";
        }
        listed += n;
    }
    EXPECT_EQ(listed, dot_cell.size()) << "every dot is listed by exactly one cell";
}

// Pixel index of the top dot of every cell, row by row; -1 for free cells.
inline std::vector<std::vector<int>> pixel_map(const project_document& doc)
{
    const Tp_back_dot& store = *doc.z_pbackdot;
    std::vector<std::vector<int>> rows(size_t(doc.p_canvas.h), std::vector<int>(size_t(doc.p_canvas.w), -1));
    for (int r = 0; r < doc.p_canvas.h; ++r)
        for (int c = 0; c < doc.p_canvas.w; ++c)
            rows[size_t(r)][size_t(c)] = store.z_back_dot.dot_cs[store.cell_index(r, c)].t_array.pix;
    return rows;
}

// Drawings and projects for the DXF and bitmap tests: a small DXF writer
// of the tests' own (padded or bare group codes, CR LF or LF), the import
// run on a file, the layout of a project as plain lists, and Debian's
// python3 with ezdxf as an independent reader and writer.
#pragma once

#include "dxf_export.h"
#include "dxfclass.h"
#include "import_project.h"
#include "project_file_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A DXF as other programs write it, entity by entity.
struct dxf_text {
    bool padded = true;       // "  0" rather than "0"
    std::string eol = "\r\n"; // or "\n"
    std::string out;

    void pair(int code, const std::string& value)
    {
        if (padded) {
            char head[8];
            std::snprintf(head, sizeof head, "%3d", code);
            out += head;
        } else {
            out += std::to_string(code);
        }
        out += eol + value + eol;
    }
    static std::string num(double v)
    {
        char s[64];
        std::snprintf(s, sizeof s, "%.17g", v);
        return s;
    }
    dxf_text& begin()
    {
        pair(0, "SECTION");
        pair(2, "ENTITIES");
        return *this;
    }
    std::string end()
    {
        pair(0, "ENDSEC");
        pair(0, "EOF");
        return out;
    }
    dxf_text& circle(double x, double y, double r = 0.5)
    {
        pair(0, "CIRCLE");
        pair(8, "0");
        pair(10, num(x));
        pair(20, num(y));
        pair(30, "0.0");
        pair(40, num(r));
        return *this;
    }
    dxf_text& line(double x1, double y1, double x2, double y2)
    {
        pair(0, "LINE");
        pair(8, "0");
        pair(10, num(x1));
        pair(20, num(y1));
        pair(30, "0.0");
        pair(11, num(x2));
        pair(21, num(y2));
        pair(31, "0.0");
        return *this;
    }
    dxf_text& text(double x, double y, const std::string& s, const char* kind = "TEXT")
    {
        pair(0, kind);
        pair(8, "0");
        pair(10, num(x));
        pair(20, num(y));
        pair(30, "0.0");
        pair(40, "1.0");
        pair(1, s);
        return *this;
    }
    dxf_text& lwpolyline(const std::vector<std::pair<double, double>>& points, bool closed = false)
    {
        pair(0, "LWPOLYLINE");
        pair(8, "0");
        pair(90, std::to_string(points.size()));
        pair(70, closed ? "1" : "0");
        for (const auto& [x, y] : points) {
            pair(10, num(x));
            pair(20, num(y));
        }
        return *this;
    }
    dxf_text& polyline(const std::vector<std::pair<double, double>>& points)
    {
        pair(0, "POLYLINE");
        pair(8, "0");
        pair(66, "1");
        pair(10, "0.0");
        pair(20, "0.0");
        pair(30, "0.0");
        for (const auto& [x, y] : points) {
            pair(0, "VERTEX");
            pair(8, "0");
            pair(10, num(x));
            pair(20, num(y));
            pair(30, "0.0");
        }
        pair(0, "SEQEND");
        pair(8, "0");
        return *this;
    }
};

// A chain along the points (x, y): a label at `label` with a line to the
// first point and lines from point to point, and a circle at each point.
inline void labelled_chain(dxf_text& d, const std::string& label, std::pair<double, double> at,
                           const std::vector<std::pair<double, double>>& points)
{
    d.text(at.first, at.second, label);
    std::vector<std::pair<double, double>> path{at};
    path.insert(path.end(), points.begin(), points.end());
    d.lwpolyline(path);
    for (const auto& [x, y] : points)
        d.circle(x, y);
}

// The dialog's values for a model (table index), v pixels per port.
inline import_form import_values(const std::string& source, int model = 2, int64_t v = 512, int lamp = 0)
{
    import_form f;
    f.model_index = model;
    f.model_text = std::string(controller_models[size_t(model)]);
    f.requested_pixels = std::to_string(v);
    f.lamp_index = lamp;
    f.remark = "imported";
    f.source = source;
    f.path = source + ".qv";
    return f;
}

// A document as the program holds it before an import: a chip chosen.
inline project_document chip_chosen_document()
{
    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 1000, 800);
    doc.P_ic = {0, "WS2811", "", 16, 2};
    return doc;
}

struct import_run {
    project_document doc = chip_chosen_document();
    recording_message_sink messages;
    import_outcome outcome;

    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const message& m : messages.shown)
            t.push_back(m.text);
        return t;
    }
};

// Imports `bytes` written to a file in `folder` as `name`.
inline import_run import_bytes(const std::filesystem::path& folder, const std::string& name, const std::string& bytes,
                               import_kind kind = import_kind::dxf, int model = 2, int64_t v = 512, int lamp = 0)
{
    const std::filesystem::path file = folder / name;
    write_file(file, bytes);
    import_run run;
    run.outcome = import_project(run.doc, kind, import_values(file.string(), model, v, lamp), nullptr, run.messages);
    return run;
}

// The layout: per controller, per port, the (column, row) of every dot in
// wiring order.
using cell_list = std::vector<std::pair<int, int>>;
using layout = std::vector<std::vector<cell_list>>;

inline layout layout_of(const project_document& doc)
{
    layout l;
    for (const TController_Class& c : doc.Tcontroller) {
        std::vector<cell_list> ports;
        for (const tcontroller_cc& p : c.portlist) {
            cell_list cells;
            for (const z_back_Tcontroller& d : p.dot_cs)
                cells.emplace_back(int(d.dot_t.x), int(d.dot_t.y));
            ports.push_back(cells);
        }
        l.push_back(ports);
    }
    return l;
}

// Debian's own python3 (not another one on PATH) with ezdxf, or empty.
inline std::string ezdxf_python()
{
    static const std::string python = [] {
        const char* candidate = "/usr/bin/python3";
        if (!std::filesystem::exists(candidate))
            return std::string();
        const std::string probe = std::string(candidate) + " -c 'import ezdxf' >/dev/null 2>&1";
        return std::system(probe.c_str()) == 0 ? std::string(candidate) : std::string();
    }();
    return python;
}

#define SKIP_WITHOUT_EZDXF()                                                                            \
    do {                                                                                                \
        if (ezdxf_python().empty())                                                                     \
            GTEST_SKIP() << "python3-ezdxf is not installed for /usr/bin/python3 "                      \
                            "(scripts/install-deps.sh installs it); the interoperability check is skipped"; \
    } while (0)

// Runs a Python script with ezdxf; returns its exit code, its output in `out`.
inline int run_ezdxf(const std::filesystem::path& folder, const std::string& script, std::string& out)
{
    const std::filesystem::path file = folder / "script.py";
    const std::filesystem::path output = folder / "script.out";
    write_file(file, script);
    const std::string command = ezdxf_python() + " " + file.string() + " >" + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    out = read_file(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second, deliberately plain implementation of the card format, written
// from the format's description alone and sharing nothing with the writers
// but the project records: its own tables, its own bit reversal, its own
// header fields and one loop per byte. Generated projects of every model,
// lamp type, chip class and option set must come out byte for byte the
// same, the random header filler aside (which is only checked to be filler).
#include "sd_export.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

// ---------------------------------------------------------------- reference

struct reference_options {
    int gamma_position = 18;
    std::array<int, 4> max{255, 255, 255, 255};
    bool pwm = false;
    std::string order = "RGBW"; // letters of CH1-CH4
};

struct reference_model {
    std::string name;
    bool fixed_header;
    bool reverse;
    bool planar;
    int s;
    bool ports_backwards;
    std::vector<std::pair<int, int>> chips; // code, ff (-1 any)
};

const std::vector<reference_model>& reference_models()
{
    static const std::vector<reference_model> models = {
        {"KT-10", true, false, false, 0, false, {{4, -1}, {13, -1}, {16, -1}, {17, -1}, {32, -1}, {52, -1}, {63, -1}}},
        {"KT-20", false, true, false, 0, false, {{16, -1}, {32, -1}, {97, -1}}},
        {"KT-30", false, true, false, 0, false, {{4, -1}, {13, -1}, {16, -1}, {17, -1}, {32, -1}, {52, -1}, {63, -1}}},
        {"KT-40", false, true, true, 2, false, {{13, 2}, {16, -1}, {200, -1}, {201, -1}, {203, -1}}},
        {"KT-50", false, true, true, 4, false, {{1, 2}, {3, -1}, {4, -1}, {6, -1}, {8, -1}}},
        {"KT-60", false, true, true, 8, false, {{151, -1}, {152, -1}, {153, -1}, {154, -1}, {155, -1}, {158, -1}}},
        {"KT-62", false, true, true, 8, true, {{151, -1}, {152, -1}, {153, -1}, {154, -1}, {155, -1}, {158, -1}}},
    };
    return models;
}

int ref_table_entry(const reference_options& o, int channel, int level)
{
    const double gamma = o.gamma_position / 10.0;
    const double v = o.max[static_cast<size_t>(channel)] * std::pow(level / 255.0, gamma);
    int e = static_cast<int>(std::nearbyint(v)); // the default mode rounds halves to even
    if (o.pwm)
        e = 255 - e;
    return e;
}

int ref_reverse(int v)
{
    int r = 0;
    for (int i = 0; i < 8; ++i)
        r = (r << 1) | ((v >> i) & 1);
    return r;
}

int ref_component_of(char letter)
{
    return std::string("RGBW").find(letter) == std::string::npos ? -1
                                                                  : static_cast<int>(std::string("RGBW").find(letter));
}

// One expected file: the bytes, and which of them are random filler.
struct expected_file {
    std::vector<int> bytes; // -1: random filler 0-254
};

// The header, given b (byte 0 of the written offset header) so that the
// fields can be placed.
std::vector<int> ref_header(const reference_model& model, const project_document& doc, int frames,
                            bool first, int b)
{
    std::vector<int> h(512, -1);
    const long long n = doc.Tcontroller_t.port_n, m = doc.Tcontroller_t.port_nmax;
    const int lamp = doc.Tcontroller_t.RGB_Class;
    const long long bpp = lamp == 0 ? 3 : lamp == 1 ? 4 : 1;
    const long long l = n * m * bpp;
    long long qh = 0, ql = 0;
    if (lamp == 0) {
        qh = n * m / 256;
        ql = n * m;
    } else if (lamp == 1) {
        qh = n * m * 4 / 768;
        ql = n * (m * 4 / 3);
    } else {
        qh = n * m / 768;
        ql = n * m / 3;
    }
    const int chip = doc.P_ic.controllerID, ff = doc.P_ic.ff_chip;
    std::map<int, long long> fields;
    if (model.fixed_header) {
        fields = {{0, 0},
                  {1, frames >> 16},
                  {2, frames >> 8},
                  {3, frames},
                  {4, (m * 3 / 256) % 256},
                  {5, m * 3 % 256},
                  {21, qh},
                  {22, ql},
                  {23, frames >> 16}, // this program writes the top byte of F here too
                  {24, 0},
                  {31, ff},
                  {48, 0}};
    } else {
        fields = {{0, b},
                  {b + 0, 0x5A},
                  {b + 1, 0x42},
                  {b + 2, chip},
                  {b + 3, 1},
                  {b + 4, first ? 2 : 3},
                  {b + 5, 1},
                  {b + 6, frames >> 8},
                  {b + 7, frames},
                  {b + 8, 0},
                  {b + 9, l >> 8},
                  {b + 10, l},
                  {b + 11, l >> 8},
                  {b + 12, l},
                  {b + 13, 0},
                  {b + 14, 0},
                  {b + 16, 0},
                  {b + 19, 1},
                  {b + 21, qh},
                  {b + 22, ql},
                  {b + 23, frames >> 16},
                  {b + 24, 0},
                  {b + 31, ff}};
        if (model.name == "KT-30") {
            fields[b + 32] = 5;
            fields[b + 33] = 3;
            fields[b + 34] = 2;
            fields[b + 35] = 6;
        }
        fields[b + 48] = 0;
    }
    for (const auto& [at, v] : fields)
        h[static_cast<size_t>(at)] = static_cast<int>(v & 0xFF);
    return h;
}

long long ref_position(const reference_model& model, long long np, long long unit, long long p, long long k,
                       long long stride_of_unit)
{
    if (!model.planar)
        return (unit * np + p) * stride_of_unit + k;
    const long long pp = model.ports_backwards ? np - 1 - p : p;
    return unit * stride_of_unit * np + k * model.s + pp;
}

// W projects: the first port holding a dot whose byte would lie past the
// block, as (controller, port, dots) counted from 1; none when all fit.
std::optional<std::array<long long, 3>> ref_w_refusal(const reference_model& model, const project_document& doc,
                                                      const reference_options& o)
{
    const long long n = doc.Tcontroller_t.port_n, m = doc.Tcontroller_t.port_nmax;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p) {
            const long long dots = static_cast<long long>(doc.Tcontroller[c].portlist[p].dot_cs.size());
            for (long long x = 0; x < dots && x < m; ++x)
                for (long long k = 0; k < 3; ++k)
                    if (ref_component_of(o.order[static_cast<size_t>(k)]) == x % 3 &&
                        ref_position(model, n, x / 3, static_cast<long long>(p), k, 3) >= n * m)
                        return std::array<long long, 3>{static_cast<long long>(c) + 1, static_cast<long long>(p) + 1,
                                                        dots};
        }
    return std::nullopt;
}

std::vector<int> ref_block(const reference_model& model, const project_document& doc,
                           const TController_Class& controller, const frame& fr,
                           const reference_options& o)
{
    const long long n = doc.Tcontroller_t.port_n, m = doc.Tcontroller_t.port_nmax;
    const int lamp = doc.Tcontroller_t.RGB_Class;
    const long long bpp = lamp == 0 ? 3 : lamp == 1 ? 4 : 1;
    const long long np = n; // a controller short of ports is padded to n
    std::vector<int> block(static_cast<size_t>(n * m * bpp), -2); // -2: never written

    auto dots_of = [&](long long p) -> long long {
        if (p >= static_cast<long long>(controller.portlist.size()))
            return 0;
        return static_cast<long long>(controller.portlist[static_cast<size_t>(p)].dot_cs.size());
    };
    // The colour of pixel x of port p in this frame; black when its node is
    // outside the frame.
    auto colour_of = [&](long long p, long long x) -> std::array<int, 4> {
        const z_back_Tcontroller& d = controller.portlist[static_cast<size_t>(p)].dot_cs[static_cast<size_t>(x)];
        const double at = std::trunc(static_cast<double>(d.dot_t.y) * doc.p_canvas.w + static_cast<double>(d.dot_t.x));
        if (at < 0 || at >= static_cast<double>(fr.size()))
            return {0, 0, 0, 0};
        const t_color& c = fr[static_cast<size_t>(at)];
        return {c.r, c.g, c.b, c.w};
    };
    auto place = [&](long long unit, long long p, long long k, long long stride_of_unit, int value) {
        const long long pos = ref_position(model, np, unit, p, k, stride_of_unit);
        // A W group at the end of a port may reach past the block; what lies
        // there is dropped (ref_w_refusal tells when that would lose a dot).
        if (lamp == 2 && pos >= static_cast<long long>(block.size()))
            return;
        ASSERT_GE(pos, 0);
        ASSERT_LT(pos, static_cast<long long>(block.size()));
        ASSERT_EQ(block[static_cast<size_t>(pos)], -2) << "byte " << pos << " written twice";
        block[static_cast<size_t>(pos)] = model.reverse ? ref_reverse(value) : value;
    };

    if (lamp != 2) {
        for (long long x = 0; x < m; ++x)
            for (long long p = 0; p < np; ++p) {
                const bool exists = x < dots_of(p);
                const std::array<int, 4> c = exists ? colour_of(p, x) : std::array<int, 4>{0, 0, 0, 0};
                for (long long k = 0; k < bpp; ++k) {
                    const int component = ref_component_of(o.order[static_cast<size_t>(k)]);
                    const int level = exists ? c[static_cast<size_t>(component)] : 0;
                    place(x, p, k, bpp, ref_table_entry(o, static_cast<int>(k), level));
                }
            }
    } else {
        for (long long g = 0; 3 * g < m; ++g)
            for (long long p = 0; p < np; ++p)
                for (long long k = 0; k < 3; ++k) {
                    // Channel k carries the white level of the group's pixel
                    // named by its letter; a missing pixel, or one at or
                    // past m, gives level 0.
                    const int which = ref_component_of(o.order[static_cast<size_t>(k)]);
                    const long long pixel = 3 * g + which;
                    int level = 0;
                    if (which < 3 && pixel < dots_of(p) && pixel < m)
                        level = colour_of(p, pixel)[3];
                    place(g, p, k, 3, ref_table_entry(o, static_cast<int>(k), level));
                }
    }
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_NE(block[i], -2) << "byte " << i << " of the block never written";
    return block;
}

bool ref_chip_plays(const reference_model& model, const project_document& doc)
{
    for (const auto& [code, ff] : model.chips)
        if (code == doc.P_ic.controllerID && (ff < 0 || ff == doc.P_ic.ff_chip))
            return true;
    return false;
}

// Compares the card below root with the reference, file by file.
void compare_card(const reference_model& model, const project_document& doc, const fs::path& root,
                  const reference_options& o, const std::string& label)
{
    const bool plays = ref_chip_plays(model, doc);
    size_t files = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e) {
            ++files;
            const fs::path file = root / std::to_string(c + 1) / (std::to_string(e) + ".bin");
            const std::vector<uint8_t> got = read_file(file);
            ASSERT_GE(got.size(), 512u) << label << " " << file;
            const std::vector<frame>& frames = doc.ZTcolor_list[e].ZTcolor;
            std::vector<int> want = ref_header(model, doc, static_cast<int>(frames.size()), c == 0, got[0]);
            if (!model.fixed_header) {
                ASSERT_GE(got[0], 1) << label;
                ASSERT_LE(got[0], 63) << label;
            }
            if (plays)
                for (const frame& f : frames) {
                    const std::vector<int> block = ref_block(model, doc, doc.Tcontroller[c], f, o);
                    want.insert(want.end(), block.begin(), block.end());
                }
            ASSERT_EQ(got.size(), want.size()) << label << " " << file;
            for (size_t i = 0; i < got.size(); ++i) {
                if (i == 511)
                    ASSERT_EQ(got[i], got[509] ^ got[510]) << label << " " << file;
                else if (want[i] < 0)
                    ASSERT_LE(got[i], 254) << label << " " << file << " filler byte " << i;
                else
                    ASSERT_EQ(got[i], want[i]) << label << " " << file << " byte " << i;
            }
        }
    size_t on_disk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        on_disk += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(on_disk, files) << label;
}

// ---------------------------------------------------------------- projects

int model_ports(const std::string& name)
{
    for (const reference_model& m : reference_models())
        if (m.name == name)
            return m.planar ? m.s : 1;
    return 1;
}

// A project of the model with a few controllers whose ports hold none, some,
// all and more than m dots on random nodes (several dots may share a node),
// and effects of 0 to 3 random frames.
project_document generated_project(const std::string& model, int lamp, int32_t chip, int32_t ff,
                                   std::mt19937& rng)
{
    const int n = model_ports(model);
    const int64_t m = lamp == 2 ? 9 : (lamp == 1 ? 5 : 7);
    project_document doc = make_project(model, lamp, n, m, chip, ff, 5, 6);
    const int controllers = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < controllers; ++c) {
        TController_Class& ctl = add_controller(doc);
        for (int p = 0; p < n; ++p) {
            const int64_t fill[] = {0, 1, m - 1, m, m + 2, static_cast<int64_t>(rng() % (m + 1))};
            const int64_t dots = fill[(c + p + static_cast<int>(rng() % 6)) % 6];
            for (int64_t d = 0; d < dots; ++d)
                add_dot(ctl, p, static_cast<int>(rng() % 6), static_cast<int>(rng() % 5));
        }
    }
    const int effects = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < effects; ++e) {
        tcolor_list_class& eff = add_effect(doc);
        const int frames = e == 1 ? 0 : 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < frames; ++f) {
            frame fr = blank_frame(doc);
            for (t_color& col : fr)
                col = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                       static_cast<uint8_t>(rng())};
            eff.ZTcolor.push_back(fr);
        }
    }
    return doc;
}

sd_export_settings production_settings(const reference_options& o, uint64_t seed)
{
    sd_export_settings s;
    s.tables = setgamaa(o.gamma_position / 10.0,
                        {static_cast<uint8_t>(o.max[0]), static_cast<uint8_t>(o.max[1]),
                         static_cast<uint8_t>(o.max[2]), static_cast<uint8_t>(o.max[3])},
                        o.pwm);
    s.rgb_ord = *parse_order(o.order, 1); // any permutation, as the test chooses
    s.seed = seed;
    s.sync = false; // only the bytes matter here
    return s;
}

std::vector<reference_options> option_sets(int lamp)
{
    // RGB and W projects keep W on the fourth channel (the dialog has no box
    // for it); RGBW projects move every letter.
    const std::vector<std::string> orders =
        lamp == 1 ? std::vector<std::string>{"RGBW", "WBGR", "GRWB"} : std::vector<std::string>{"RGBW", "BRGW", "GBRW"};
    std::vector<reference_options> sets;
    sets.push_back({18, {255, 255, 255, 255}, false, orders[0]});
    sets.push_back({10, {255, 255, 255, 255}, true, orders[1]});
    sets.push_back({22, {200, 0, 128, 255}, false, orders[2]});
    sets.push_back({1, {255, 17, 255, 3}, true, orders[0]});
    sets.push_back({30, {1, 254, 90, 0}, false, orders[1]});
    return sets;
}

TEST(SdReference, EveryModelLampChipAndOptionSetMatches)
{
    std::mt19937 rng(20240611);
    int exports = 0;
    for (const reference_model& model : reference_models()) {
        for (int lamp = 0; lamp < 3; ++lamp) {
            // A chip the model plays (the first listed, with its ff) and one
            // it does not.
            const auto [chip, ff] = model.chips.front();
            const std::pair<int32_t, int32_t> chips[] = {
                {chip, ff < 0 ? 7 : ff},
                ff < 0 ? std::pair<int32_t, int32_t>{9999, 7} : std::pair<int32_t, int32_t>{chip, ff + 1}};
            for (const auto& [code, chip_ff] : chips) {
                for (const reference_options& o : option_sets(lamp)) {
                    const project_document doc = generated_project(model.name, lamp, code, chip_ff, rng);
                    std::ostringstream label;
                    label << model.name << " lamp " << lamp << " chip " << code << "/" << chip_ff << " gamma "
                          << o.gamma_position << " pwm " << o.pwm << " order " << o.order;
                    temp_folder dir;
                    const sd_export_result r =
                        out_bin(doc, dir.path(), production_settings(o, static_cast<uint64_t>(exports)));
                    ASSERT_EQ(r.status, sd_export_status::written) << label.str();
                    compare_card(model, doc, dir.path(), o, label.str());
                    if (HasFatalFailure())
                        return;
                    ++exports;
                }
            }
        }
    }
    EXPECT_EQ(exports, 7 * 3 * 2 * 5);
}

TEST(SdReference, SameSeedSameCardOtherSeedOtherFiller)
{
    std::mt19937 rng(3);
    const project_document doc = generated_project("KT-50", 1, 3, 0, rng);
    const reference_options o;
    temp_folder a, b, c;
    ASSERT_EQ(out_bin(doc, a.path(), production_settings(o, 99)).status, sd_export_status::written);
    ASSERT_EQ(out_bin(doc, b.path(), production_settings(o, 99)).status, sd_export_status::written);
    ASSERT_EQ(out_bin(doc, c.path(), production_settings(o, 100)).status, sd_export_status::written);
    bool other_differs = false;
    for (size_t ctl = 1; ctl <= doc.Tcontroller.size(); ++ctl)
        for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e) {
            const fs::path rel = fs::path(std::to_string(ctl)) / (std::to_string(e) + ".bin");
            EXPECT_EQ(read_file(a.path() / rel), read_file(b.path() / rel)) << rel;
            other_differs = other_differs || read_file(a.path() / rel) != read_file(c.path() / rel);
        }
    EXPECT_TRUE(other_differs);
    compare_card(reference_models()[4], doc, c.path(), o, "KT-50 seed 100");
}

// A W project whose order leaves W on a shown channel (possible only
// outside the dialog): that channel has no source and gives the off value.
TEST(SdReference, WhiteOnAShownChannelOfAWProjectIsOff)
{
    std::mt19937 rng(8);
    const project_document doc = generated_project("KT-20", 2, 16, 0, rng);
    reference_options o;
    o.order = "RWBG";
    o.pwm = true;
    temp_folder dir;
    ASSERT_EQ(out_bin(doc, dir.path(), production_settings(o, 1)).status, sd_export_status::written);
    compare_card(reference_models()[1], doc, dir.path(), o, "KT-20 W RWBG");
}

// W projects of any pixels per port m: the last group of three of a port
// reaches past the block when m is no multiple of 3. Sequential models with
// one port and with three (a project file may give more), planar models
// with their two and eight ports; ports full, short and mixed; orders that
// move the pixels between the channels. Where a dot would fall outside, the
// export is refused and names the port; otherwise it matches the reference.
TEST(SdReference, WProjectsOfAnyPixelsPerPort)
{
    struct model_case {
        size_t model; // in reference_models()
        int ports;
    };
    const model_case models[] = {{1, 1}, {2, 3}, {0, 2}, {3, 2}, {5, 8}, {6, 8}};
    std::mt19937 rng(512);
    int refused = 0, written = 0;
    for (const model_case& mc : models)
        for (const int64_t m : {4, 5, 512, 513})
            for (const char* order : {"RGBW", "BGRW", "GBRW"})
                for (const char* fill : {"full", "short", "mixed"}) {
                    const reference_model& model = reference_models()[mc.model];
                    project_document doc =
                        make_project(model.name, 2, mc.ports, m, model.chips.front().first,
                                     model.chips.front().second < 0 ? 0 : model.chips.front().second, 5, 6);
                    for (int c = 0; c < 2; ++c) {
                        TController_Class& ctl = add_controller(doc);
                        for (int p = 0; p < mc.ports; ++p) {
                            int64_t dots = m;
                            if (std::string(fill) == "short")
                                dots = m - 1 - (p % 3);
                            else if (std::string(fill) == "mixed")
                                dots = (c + p) % 2 == 0 ? m : static_cast<int64_t>(rng() % static_cast<uint32_t>(m));
                            for (int64_t d = 0; d < dots; ++d)
                                add_dot(ctl, p, static_cast<int>(rng() % 6), static_cast<int>(rng() % 5));
                        }
                    }
                    tcolor_list_class& eff = add_effect(doc);
                    for (int f = 0; f < 2; ++f) {
                        frame fr = blank_frame(doc);
                        for (t_color& col : fr)
                            col = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                   static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() | 1)};
                        eff.ZTcolor.push_back(fr);
                    }
                    reference_options o;
                    o.order = order;
                    o.gamma_position = 10;
                    std::ostringstream label;
                    label << model.name << " n " << mc.ports << " m " << m << " order " << order << " " << fill;
                    temp_folder dir;
                    sd_export_settings s = production_settings(o, 7);
                    s.lg = "en";
                    const sd_export_result r = out_bin(doc, dir.path(), s);
                    if (const auto refusal = ref_w_refusal(model, doc, o)) {
                        ++refused;
                        ASSERT_EQ(r.status, sd_export_status::failed) << label.str();
                        ASSERT_TRUE(r.problem) << label.str();
                        std::ostringstream says;
                        says << "Controller " << (*refusal)[0] << ", port " << (*refusal)[1] << " has "
                             << (*refusal)[2] << " dots";
                        EXPECT_NE(r.problem->text.find(says.str()), std::string::npos)
                            << label.str() << ": " << r.problem->text;
                        EXPECT_TRUE(fs::is_empty(dir.path())) << label.str();
                        continue;
                    }
                    ++written;
                    ASSERT_EQ(r.status, sd_export_status::written)
                        << label.str() << ": " << (r.problem ? r.problem->text : "");
                    compare_card(model, doc, dir.path(), o, label.str());
                    if (HasFatalFailure())
                        return;
                }
    // Both outcomes occur: the table is not all refusals or all cards.
    EXPECT_GT(refused, 10);
    EXPECT_GT(written, 100);
}

} // namespace

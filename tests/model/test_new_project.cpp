#include "new_project.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

ic_class chip(const std::string& name, int32_t id = 0)
{
    ic_class c;
    c.com_name = name;
    c.controllerID = id;
    c.ff_chip = 2;
    c.dedescribe = name + " description";
    return c;
}

TIC_Class group(const std::string& name, std::vector<ic_class> chips)
{
    ic_class g;
    g.com_name = name;
    TIC_Class t(g);
    for (const ic_class& c : chips)
        t.add(c);
    return t;
}

project_document with_chip(const std::string& lg = "cn")
{
    project_document doc;
    doc.lg = lg;
    doc.P_ic = chip("WS2811", 16);
    return doc;
}

new_project_form form(int model, int lamp, const std::string& v, const std::string& h = "32",
                      const std::string& w = "32")
{
    new_project_form f;
    f.height = h;
    f.width = w;
    f.model_index = model;
    f.model_text = "model " + std::to_string(model);
    f.requested_pixels = v;
    f.lamp_index = lamp;
    f.remark = "lobby ceiling";
    f.path = "/projects/lobby.qv";
    return f;
}

// Everything a creation may touch, for comparing before and after.
auto creation_fields(const project_document& d)
{
    const auto& t = d.Tcontroller_t;
    const auto& c = d.p_canvas;
    return std::make_tuple(c.h, c.w, c.jiange, c.cir_size, t.t_name, t.t_num, t.RGB_Class,
                           t.port_n, t.port_nmax, t.port_nmax_t, t.beiz, t.d_point, t.d_port,
                           t.pix, d.p_savepath, d.P_ic.com_name, d.P_ic.controllerID);
}

} // namespace

TEST(NewProject, PortsAndLimitsByModelLampAndRequest)
{
    struct row {
        int model;
        int lamp;
        const char* v;
        int64_t ports, port_nmax;
    };
    const row rows[] = {
        {4, 0, "600", 4, 1024},  // KT-50 RGB
        {4, 1, "600", 4, 768},   // KT-50 RGBW: 3/4 of the channel budget
        {4, 2, "600", 4, 3072},  // KT-50 W: three times
        {0, 1, "100", 1, 127},   // KT-10 RGBW: 170 * 3 / 4 rounded down
        {0, 0, "171", 1, 512},
        {3, 2, "1025", 2, 6144}, // KT-40 W
        {6, 0, "512", 8, 512},   // KT-62
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("model ") + std::to_string(r.model) + " lamp " +
                     std::to_string(r.lamp) + " v " + r.v);
        project_document doc = with_chip();
        const new_project_outcome out = create_new_project(doc, form(r.model, r.lamp, r.v));
        ASSERT_TRUE(out.created) << out.refusal.text;
        EXPECT_EQ(doc.Tcontroller_t.port_n, r.ports);
        EXPECT_EQ(doc.Tcontroller_t.port_nmax, r.port_nmax);
        // The project fills ports up to the request itself, unscaled.
        EXPECT_EQ(doc.Tcontroller_t.port_nmax_t, std::stoll(r.v));
    }
}

TEST(NewProject, CreationSetsCanvasTypeAndPath)
{
    project_document doc = with_chip();
    doc.Tcontroller_t.d_point = 3;
    doc.Tcontroller_t.d_port = 5;
    new_project_form f = form(4, 1, "600", "24", "40");
    f.model_text = "KT-50 Pro";

    ASSERT_TRUE(create_new_project(doc, f).created);
    EXPECT_EQ(doc.p_canvas.h, 24);
    EXPECT_EQ(doc.p_canvas.w, 40);
    EXPECT_EQ(doc.p_canvas.jiange, 16.0f);
    EXPECT_EQ(doc.p_canvas.cir_size, 8);
    const tcontrooler_type& t = doc.Tcontroller_t;
    EXPECT_EQ(t.t_name, "KT-50 Pro"); // the display name as the list shows it
    EXPECT_EQ(t.t_num, 4);
    EXPECT_EQ(t.RGB_Class, 1);
    EXPECT_EQ(t.beiz, "lobby ceiling");
    EXPECT_EQ(t.d_point, 0);
    EXPECT_EQ(t.d_port, 0);
    EXPECT_EQ(doc.p_savepath, "/projects/lobby.qv");
    EXPECT_EQ(doc.P_ic.com_name, "WS2811");
}

TEST(NewProject, SinglePortKt20MustHoldTheWholeCanvas)
{
    struct row {
        int lamp;
        const char* h;
        const char* w;
        const char* refusal; // empty: accepted
    };
    const row rows[] = {
        {0, "32", "32", "A single controller holds fewer than 512 pixels"},
        {0, "16", "32", ""},
        {1, "16", "32", "A single controller holds fewer than 384 pixels"}, // RGBW shrinks the port
        {1, "16", "24", ""},
        {2, "32", "48", ""},                 // W triples it to 1536
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.h) + " x " + r.w + " lamp " + std::to_string(r.lamp));
        // Whatever is asked for per port, the KT-20's port holds 512 channels.
        project_document doc = with_chip("en");
        const auto before = creation_fields(doc);
        const new_project_outcome out = create_new_project(doc, form(1, r.lamp, "2000", r.h, r.w));
        if (*r.refusal) {
            EXPECT_FALSE(out.created);
            EXPECT_EQ(out.refusal.text.rfind(r.refusal, 0), 0u) << out.refusal.text;
            EXPECT_EQ(out.refusal.caption, "warn");
            EXPECT_EQ(creation_fields(doc), before);
            // The same refusal in Chinese keeps its classic words.
            project_document cn = with_chip("cn");
            EXPECT_EQ(create_new_project(cn, form(1, r.lamp, "2000", r.h, r.w)).refusal.caption, "提示");
        } else {
            EXPECT_TRUE(out.created) << out.refusal.text;
        }
    }
}

TEST(NewProject, RefusalsNameTheProblemAndLeaveTheDocumentAlone)
{
    struct row {
        const char* name;
        std::string lg;
        bool chosen_chip;
        new_project_form f;
        message expected;
    };
    auto with = [](auto change) {
        new_project_form f = form(2, 0, "512");
        change(f);
        return f;
    };
    const message height_cn{"画布高度须为 1 到 2048 之间的整数", "提示"};
    const message width_en{"The canvas width must be a whole number from 1 to 2048.", "warn"};
    const message pixels_cn{"端口最大点数须为 1 到 65535 之间的整数", "提示"};
    const row rows[] = {
        {"no chip", "cn", false, form(2, 0, "512"), {"选择IC型号", "提示"}},
        {"no chip, English", "en", false, form(2, 0, "512"), {"First select IC TYPE", "warn"}},
        {"empty height", "cn", true, with([](auto& f) { f.height = ""; }), height_cn},
        {"zero height", "cn", true, with([](auto& f) { f.height = "0"; }), height_cn},
        {"height too large", "cn", true, with([](auto& f) { f.height = "2049"; }), height_cn},
        {"signed height", "cn", true, with([](auto& f) { f.height = "-4"; }), height_cn},
        {"letters in width", "en", true, with([](auto& f) { f.width = "3x"; }), width_en},
        {"zero width", "en", true, with([](auto& f) { f.width = "00"; }), width_en},
        {"empty pixels box", "cn", true, with([](auto& f) { f.requested_pixels = ""; }), pixels_cn},
        {"zero pixels", "cn", true, with([](auto& f) { f.requested_pixels = "0"; }), pixels_cn},
        {"pixels beyond a port", "cn", true, with([](auto& f) { f.requested_pixels = "65536"; }),
         pixels_cn},
        {"no model", "en", true, with([](auto& f) { f.model_index = -1; }),
         {"First select a controller model", "warn"}},
        {"unknown lamp type", "cn", true, with([](auto& f) { f.lamp_index = 3; }),
         {"选择灯具类型", "提示"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        project_document doc = with_chip(r.lg);
        if (!r.chosen_chip)
            doc.P_ic = {};
        doc.p_canvas.h = 64;
        doc.p_canvas.jiange = 10.0f;
        doc.Tcontroller_t.t_num = 5;
        doc.Tcontroller_t.port_nmax_t = 77;
        doc.p_savepath = "/old.qv";
        const auto before = creation_fields(doc);

        const new_project_outcome out = create_new_project(doc, r.f);
        EXPECT_FALSE(out.created);
        EXPECT_EQ(out.refusal, r.expected);
        EXPECT_EQ(creation_fields(doc), before);
    }
}

TEST(NewProject, LampTypeRescalesTheRequest)
{
    struct row {
        int64_t v;
        int lamp;
        int64_t value;
        bool announce;
    };
    const row rows[] = {
        {512, 1, 384, true}, {384, 1, 288, true}, {100, 1, 75, true},
        {1, 1, 1, true},     // 0.75 rounds up
        {3, 1, 2, true},     // 2.25 rounds down
        {2, 1, 2, true},     // 1.5: halves go to the even neighbour
        {6, 1, 4, true},     // 4.5
        {512, 2, 1536, true}, {512, 0, 512, false}, {0, 2, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.v) + " lamp " + std::to_string(r.lamp));
        const lamp_rescale got = rescale_for_lamp_type(r.v, r.lamp);
        EXPECT_EQ(got.value, r.value);
        EXPECT_EQ(got.announce, r.announce);
    }
}

TEST(NewProject, RepeatedLampChangesCompound)
{
    // RGBW, RGB, RGBW again, each applied to what the box holds.
    int64_t box = 512;
    std::vector<message> shown;
    for (int lamp : {1, 0, 1}) {
        const lamp_rescale r = rescale_for_lamp_type(box, lamp);
        box = r.value;
        if (r.announce)
            shown.push_back(port_max_message(box));
    }
    EXPECT_EQ(box, 288);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (message{"端口最大数量：384", "提示"}));
    EXPECT_EQ(shown[1], (message{"端口最大数量：288", "提示"}));
}

TEST(NewProject, CountsAreDigitsOnly)
{
    struct row {
        const char* text;
        std::optional<int64_t> value;
    };
    const row rows[] = {
        {"32", 32},
        {" 7\t", 7},
        {"007", 7},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1e3", std::nullopt},
        {"12 34", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // an Arabic-Indic three
        {"999999999999999999", 999999999999999999},
        {"1000000000000000000", std::nullopt}, // 19 digits
    };
    for (const row& r : rows)
        EXPECT_EQ(parse_count(r.text), r.value) << '"' << r.text << '"';
}

TEST(NewProject, SameNamedChipFromTheLastGroupThatHasOne)
{
    const std::vector<TIC_Class> groups = {
        group("single wire", {chip("WS2811", 1), chip("SK6812", 2)}),
        group("rgbw", {chip("TM1814", 3)}),
        group("again", {chip("WS2811", 4), chip("WS2811", 5)}),
    };
    struct row {
        const char* name;
        int32_t id; // 0: none found
    };
    const row rows[] = {{"WS2811", 4}, {"SK6812", 2}, {"TM1814", 3}, {"APA102", 0}};
    for (const row& r : rows) {
        const std::optional<ic_class> got = chip_named(groups, r.name);
        EXPECT_EQ(got ? got->controllerID : 0, r.id) << r.name;
    }
}

TEST(NewProject, ChosenChipIsKeptAcrossACatalogueChange)
{
    project_document doc;
    doc.Com_IC = {group("single wire", {chip("WS2811", 16), chip("GS8208", 16)})};

    // Nothing chosen: nothing to keep.
    EXPECT_FALSE(keep_chosen_chip(doc));
    EXPECT_TRUE(doc.P_ic.com_name.empty());

    // Chosen under one model, the new model's record of that name replaces it.
    doc.P_ic = chip("WS2811", 99);
    doc.P_ic.dedescribe = "old description";
    EXPECT_TRUE(keep_chosen_chip(doc));
    EXPECT_EQ(doc.P_ic.controllerID, 16);
    EXPECT_EQ(doc.P_ic.dedescribe, "WS2811 description");

    // A chip the new model lacks stays as it was.
    doc.P_ic = chip("LPD6803", 52);
    EXPECT_FALSE(keep_chosen_chip(doc));
    EXPECT_EQ(doc.P_ic.com_name, "LPD6803");
    EXPECT_EQ(doc.P_ic.controllerID, 52);
}

TEST(NewProject, ChoosingTheDmxChipFixesThePortAt512)
{
    project_document doc;
    doc.Tcontroller_t.port_nmax = 2048;

    EXPECT_EQ(choose_chip(doc, chip("WS2811", 16)), std::nullopt);
    EXPECT_EQ(doc.P_ic.com_name, "WS2811");
    EXPECT_EQ(doc.Tcontroller_t.port_nmax, 2048);

    EXPECT_EQ(choose_chip(doc, chip("DMX512标准", 63)), 512);
    EXPECT_EQ(doc.P_ic.com_name, "DMX512标准");
    EXPECT_EQ(doc.P_ic.controllerID, 63);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax, 512);

    // Only the exact name counts.
    doc.Tcontroller_t.port_nmax = 1024;
    EXPECT_EQ(choose_chip(doc, chip("DMX512", 63)), std::nullopt);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax, 1024);
}

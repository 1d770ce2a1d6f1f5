#include "import_project.h"

#include "bitmap_file.h"
#include "canvas.h"
#include "new_project.h"

#include <utility>

std::optional<int64_t> import_port_count(int model_index, std::string_view model_text)
{
    if (model_index < 0 || model_index >= model_count)
        return std::nullopt;
    if (model_text == "KT-61")
        return 8;
    switch (model_index) {
    case 3: return 2;
    case 4: return 4;
    case 5:
    case 6: return 8;
    default: return 1;
    }
}

std::vector<std::string> import_port_choices(int model_index)
{
    switch (model_index) {
    case 0: return {"512", "1024"};
    case 1: return {"256", "512"};
    case 2: return {"512", "1024", "2048"};
    case 3:
    case 4: return {"512", "1024"};
    default: return {};
    }
}

std::optional<message> single_port_refusal(const project_document& doc, int64_t h, int64_t w)
{
    if (doc.Tcontroller_t.t_num != 1)
        return std::nullopt;
    const int64_t limit = scale_port_nmax_for_lamp(512, doc.Tcontroller_t.RGB_Class);
    if (limit >= h * w)
        return std::nullopt;
    return single_controller_limit_message(doc.lg, limit);
}

message no_file_message(const std::string& lg)
{
    return bilingual_message(lg, "请先选择dxf文件", "First open dxf file");
}

std::optional<message> check_import_form(const project_document& doc, const import_form& form)
{
    const std::string& lg = doc.lg;
    if ((form.chip ? *form.chip : doc.P_ic).com_name.empty())
        return bilingual_message(lg, "选择IC型号", "First select IC TYPE");
    if (form.source.empty())
        return no_file_message(lg);
    if (!import_port_count(form.model_index, form.model_text))
        return bilingual_message(lg, "选择控制器型号", "First select a controller model");
    if (form.lamp_index < 0 || form.lamp_index > 2)
        return bilingual_message(lg, "选择灯具类型", "First select a lamp type");
    const std::optional<int64_t> v = parse_count(form.requested_pixels);
    if (!v || *v < 1 || *v > max_requested_pixels)
        return bilingual_message(lg, "端口最大点数须为 1 到 " + std::to_string(max_requested_pixels) + " 之间的整数",
                                 "Pixels per port must be a whole number from 1 to " +
                                     std::to_string(max_requested_pixels) + ".");
    if (!form.scale.empty() && !parse_scale(form.scale))
        return bilingual_message(lg, "比例（每个格点的图纸单位）须为正数，而不是“" + form.scale + "”",
                                 "The scale (drawing units per grid node) must be a positive number, not \"" +
                                     form.scale + "\".");
    return std::nullopt;
}

namespace {

// A document for the new project that keeps what belongs to the program
// rather than to a project: language, texts, panel size, chip choice.
project_document fresh_document(const project_document& doc, import_kind kind, const import_form& form)
{
    project_document fresh;
    fresh.lg = doc.lg;
    fresh.z_path = doc.z_path;
    fresh.s_dxf_1 = doc.s_dxf_1;
    fresh.support_address = doc.support_address;
    fresh.P_ic = form.chip ? *form.chip : doc.P_ic;
    fresh.Com_IC = doc.Com_IC;
    fresh.output = doc.output;
    fresh.fmov_path = doc.fmov_path;
    fresh.dxf_bmp = static_cast<int32_t>(kind);
    fresh.layout_revision = doc.layout_revision + 1;

    z_canvas_class& canvas = fresh.p_canvas;
    canvas = doc.p_canvas;
    canvas.jiange = 16.0f;
    canvas.cir_size = 8;
    canvas.layer_max = 0;
    canvas.m_layer_down = false;

    const int64_t v = *parse_count(form.requested_pixels);
    tcontrooler_type& t = fresh.Tcontroller_t;
    t.t_name = form.model_text;
    t.t_num = form.model_index;
    t.RGB_Class = form.lamp_index;
    t.beiz = form.remark;
    t.d_point = 0;
    t.d_port = 0;
    t.pix = 0;
    t.port_n = *import_port_count(form.model_index, form.model_text);
    // The dialog's number, not scaled: the drawing decides what goes where.
    t.port_nmax = v;
    t.port_nmax_t = v;
    fresh.p_savepath = form.path;
    return fresh;
}

bool import_bitmap(project_document& fresh, const std::string& path, message_sink& messages,
                   dxf_placement_summary& summary)
{
    bmp_reading picture = read_bmp_file(path, fresh.lg);
    if (!picture.bitmap) {
        messages.show(picture.problem);
        return false;
    }
    const rgb_bitmap& bitmap = *picture.bitmap;
    if (const std::optional<message> refusal = single_port_refusal(fresh, bitmap.height, bitmap.width)) {
        messages.show(*refusal);
        return false;
    }
    fresh.p_canvas.h = bitmap.height;
    fresh.p_canvas.w = bitmap.width;
    try {
        reset_project(fresh, nullptr);
        build_canvas(fresh, &bitmap);
    } catch (const std::exception&) {
        messages.show(failure_message(fresh.lg, failure_point::new_canvas_from_bitmap, fresh.support_address));
        return false;
    }
    summary.rows = bitmap.height;
    summary.columns = bitmap.width;
    summary.controllers = fresh.Tcontroller.size();
    fresh.tree_chang_bool = true;
    return true;
}

} // namespace

prepared_import prepare_import(const project_document& doc, import_kind kind, const import_form& form,
                               message_sink& messages, const read_progress& progress)
{
    prepared_import prepared;
    if (const std::optional<message> refusal = check_import_form(doc, form)) {
        messages.show(*refusal);
        return prepared;
    }
    try {
        project_document fresh = fresh_document(doc, kind, form);
        bool done = false;
        if (kind == import_kind::dxf) {
            DXF_Class reader;
            reader.progress = progress;
            reader.scale = form.scale.empty() ? 0.0 : parse_scale(form.scale).value_or(0.0);
            done = reader.opendxf(fresh, form.source, messages);
            prepared.summary = reader.summary();
            prepared.cancelled = reader.cancelled();
        } else {
            done = import_bitmap(fresh, form.source, messages, prepared.summary);
        }
        if (done)
            prepared.project = std::move(fresh);
    } catch (const std::bad_alloc&) {
        messages.show(bilingual_message(doc.lg, "内存不足，" + form.source + " 没有导入",
                                        "There is not enough memory to import " + form.source));
    } catch (const std::exception& e) {
        messages.show(bilingual_message(doc.lg, form.source + " 导入失败：" + e.what(),
                                        "Importing " + form.source + " failed: " + e.what()));
    }
    return prepared;
}

void adopt_import(project_document& doc, project_document&& imported, dot_store_view* view)
{
    doc = std::move(imported);
    if (doc.z_pbackdot)
        doc.z_pbackdot->set_view(view);
}

import_outcome import_project(project_document& doc, import_kind kind, const import_form& form,
                              dot_store_view* view, message_sink& messages, const read_progress& progress)
{
    prepared_import prepared = prepare_import(doc, kind, form, messages, progress);
    import_outcome outcome{prepared.project.has_value(), prepared.cancelled, prepared.summary};
    if (prepared.project)
        adopt_import(doc, std::move(*prepared.project), view);
    return outcome;
}

std::optional<double> propose_dxf_scale(const std::string& path, const std::string& lg, message_sink& messages,
                                        const read_progress& progress)
{
    try {
        DXF_Class reader;
        reader.progress = progress;
        if (!reader.read_file(path, lg, messages))
            return std::nullopt;
        return reader.proposed_scale();
    } catch (const std::bad_alloc&) {
        messages.show(bilingual_message(lg, "内存不足，" + path + " 没有读入", "There is not enough memory to read " + path));
        return std::nullopt;
    }
}

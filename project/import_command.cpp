#include "import_command.h"

#include "bitmap_file.h"
#include "dxf_export.h"
#include "project_file.h"

#include <algorithm>
#include <map>
#include <ostream>

namespace {

void print_messages(const recording_message_sink& messages, std::ostream& to)
{
    for (const message& m : messages.shown)
        to << "veltorpix: " << m.text << "\n";
}

// "--name value" pairs after the positional arguments; false (after a
// usage note) for anything else.
bool read_options(const std::vector<std::string>& words, size_t first, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& options, std::ostream& err)
{
    for (size_t i = first; i < words.size(); i += 2) {
        const std::string& name = words[i];
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            err << "veltorpix: unknown option " << name << "\n";
            return false;
        }
        if (i + 1 >= words.size()) {
            err << "veltorpix: " << name << " needs a value\n";
            return false;
        }
        options[name] = words[i + 1];
    }
    return true;
}

const char* import_usage =
    " FILE --chip NAME --out PROJECT.qv [--model KT-30] [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]"
    " [--scale UNITS_PER_NODE]\n";

} // namespace

bool is_import_export_command(std::string_view name)
{
    return name == "import-dxf" || name == "import-bmp" || name == "export-dxf" || name == "export-bmp";
}

int import_command(import_kind kind, const std::vector<std::string>& words, const command_environment& env,
                   std::ostream& out, std::ostream& err)
{
    const char* command = kind == import_kind::dxf ? "import-dxf" : "import-bmp";
    std::map<std::string, std::string> options{{"--model", "KT-30"}, {"--lamp", "RGB"}, {"--ppp", "512"}};
    if (words.empty() || words[0].starts_with("--") ||
        !read_options(words, 1, {"--model", "--lamp", "--ppp", "--chip", "--out", "--remark", "--scale"}, options, err) ||
        (kind != import_kind::dxf && options.count("--scale")) ||
        !options.count("--chip") || !options.count("--out")) {
        err << "usage: veltorpix " << command << import_usage;
        return 2;
    }

    // The model by its table name, or by the name the settings show.
    const std::string& model = options["--model"];
    int index = -1;
    for (int i = 0; i < model_count; ++i)
        if (controller_models[size_t(i)] == model)
            index = i;
    for (int i = 0; i < model_count && index < 0; ++i)
        if (env.model_name && env.model_name(controller_models[size_t(i)]) == model)
            index = i;
    if (index < 0) {
        err << "veltorpix: unknown model " << model << " (KT-10, KT-20, KT-30, KT-40, KT-50, KT-60 or KT-62)\n";
        return 2;
    }
    const std::string& lamp = options["--lamp"];
    const int lamp_index = lamp == "RGB" ? 0 : lamp == "RGBW" ? 1 : lamp == "W" ? 2 : -1;
    if (lamp_index < 0) {
        err << "veltorpix: unknown lamp type " << lamp << " (RGB, RGBW or W)\n";
        return 2;
    }
    const std::string_view table_name = controller_models[size_t(index)];

    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 1024, 768);
    const chip_lookup chip = env.find_chip ? env.find_chip(table_name, options["--chip"])
                                           : chip_lookup{std::nullopt, "no chip catalogue"};
    if (!chip.chip) {
        err << "veltorpix: " << chip.problem << "\n";
        return 1;
    }
    doc.P_ic = *chip.chip;

    import_form form;
    form.model_index = index;
    form.model_text = env.model_name ? env.model_name(table_name) : std::string(table_name);
    form.requested_pixels = options["--ppp"];
    form.lamp_index = lamp_index;
    form.remark = options.count("--remark") ? options["--remark"] : "";
    form.path = options["--out"];
    form.source = words[0];
    form.scale = options.count("--scale") ? options["--scale"] : "";

    recording_message_sink messages;
    const import_outcome outcome = import_project(doc, kind, form, nullptr, messages);
    print_messages(messages, err);
    if (!outcome.imported)
        return 1;
    const dxf_placement_summary& s = outcome.summary;
    if (kind == import_kind::dxf) {
        out << "imported " << form.source << "\n";
        for (const std::string& line : summary_lines(s, "en"))
            out << line << "\n";
        // A project with nothing wired is no import of the drawing: the
        // summary says why, and nothing is saved.
        if (s.placed == 0) {
            err << "veltorpix: no LED of " << form.source << " was placed; " << form.path << " was not written\n";
            return 1;
        }
    } else {
        out << "imported " << form.source << ": canvas " << s.rows << " x " << s.columns << "\n";
    }
    recording_message_sink saving;
    const bool saved = savePrj(doc, saving);
    print_messages(saving, err);
    if (!saved)
        return 1;
    out << "saved " << form.path << "\n";
    return 0;
}

namespace {

// Opens the project for an export; false after printing why.
bool open_for_export(project_document& doc, const std::string& path, std::ostream& err)
{
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 1024, 768);
    recording_message_sink messages;
    open_options options;
    options.frames = false;
    const open_status status = open_project(doc, path, nullptr, messages, options);
    print_messages(messages, err);
    if (status != open_status::opened) {
        if (messages.shown.empty())
            err << "veltorpix: the project " << path << " could not be read\n";
        return false;
    }
    return true;
}

int export_command(const char* command, const std::vector<std::string>& words, std::ostream& out,
                   std::ostream& err, bool dxf)
{
    std::map<std::string, std::string> options;
    if (words.empty() || words[0].starts_with("--") || !read_options(words, 1, {"--out"}, options, err) ||
        !options.count("--out")) {
        err << "usage: veltorpix " << command << " PROJECT.qv --out FILE" << (dxf ? ".dxf" : ".bmp") << "\n";
        return 2;
    }
    project_document doc;
    if (!open_for_export(doc, words[0], err))
        return 1;
    recording_message_sink messages;
    bool ok = false;
    if (dxf) {
        doc.s_dxf_1 = dxf_header_template();
        ok = out_autocad(doc, options["--out"], messages);
    } else {
        ok = out_bitmap(doc, options["--out"], messages);
    }
    if (!ok) {
        print_messages(messages, err);
        return 1;
    }
    out << "wrote " << options["--out"] << "\n";
    return 0;
}

} // namespace

int export_dxf_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    return export_command("export-dxf", words, out, err, true);
}

int export_bmp_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    return export_command("export-bmp", words, out, err, false);
}

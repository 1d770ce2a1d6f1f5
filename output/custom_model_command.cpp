#include "custom_model_command.h"

#include "custom_model.h"
#include "project_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

namespace {

// "--name value" or "--name=value"; false after naming the problem.
bool read_options(const std::vector<std::string>& words, std::vector<std::string>& positional,
                  const std::vector<std::string>& known, std::map<std::string, std::string>& options, std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            positional.push_back(word);
            continue;
        }
        std::optional<std::string> value;
        if (const size_t eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word.resize(eq);
        }
        if (std::find(known.begin(), known.end(), word) == known.end()) {
            error = "unknown option " + word;
            return false;
        }
        if (!value) {
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return false;
            }
            value = words[++i];
        }
        options[word] = *value;
    }
    return true;
}

bool number_from_one(const std::string& text, int32_t& v)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    return !text.empty() && ec == std::errc() && p == end && v >= 1;
}

} // namespace

std::string export_model_usage()
{
    return "usage: veltorpix export-model FILE.qv --out MODEL.xmodel [--controller N [--port N]] [--name TEXT]\n";
}

std::string import_model_usage()
{
    return "usage: veltorpix import-model MODEL.xmodel --chip NAME --out PROJECT.qv [--model KT-30]\n"
           "                              [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]\n";
}

int export_model_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    const char* me = "veltorpix export-model: ";
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::string error;
    if (!read_options(words, positional, {"--out", "--controller", "--port", "--name"}, options, error) ||
        positional.size() != 1 || !options.count("--out") || options["--out"].empty() ||
        (options.count("--port") && !options.count("--controller"))) {
        err << me << (error.empty() ? "give the project file and --out (and --controller with --port)" : error)
            << "\n" << export_model_usage();
        return 2;
    }
    custom_model_request request;
    const std::string& path = positional[0];
    request.name = options.count("--name") ? options["--name"] : std::filesystem::path(path).stem().string();
    int32_t n = 0;
    if (options.count("--controller")) {
        if (!number_from_one(options["--controller"], n)) {
            err << me << "--controller \"" << options["--controller"] << "\": a controller number from 1\n";
            return 2;
        }
        request.scope = custom_model_scope::controller;
        request.controller = n - 1;
    }
    if (options.count("--port")) {
        if (!number_from_one(options["--port"], n)) {
            err << me << "--port \"" << options["--port"] << "\": a port number from 1\n";
            return 2;
        }
        request.scope = custom_model_scope::port;
        request.port = n - 1;
    }
    project_document doc;
    doc.lg = "en";
    recording_message_sink messages;
    open_options how;
    how.grid = false;
    how.frames = false;
    if (open_project(doc, path, nullptr, messages, how) != open_status::opened) {
        for (const message& m : messages.shown)
            err << me << m.text << "\n";
        err << me << "\"" << path << "\" could not be read whole; nothing was written.\n";
        return 1;
    }
    if (const std::optional<message> problem = export_custom_model(doc, request, options["--out"])) {
        err << me << "\"" << path << "\": " << problem->text << "\n";
        return 1;
    }
    out << "Wrote the custom model \"" << options["--out"] << "\" from \"" << path << "\".\n";
    return 0;
}

int import_model_command(const std::vector<std::string>& words, const command_environment& env, std::ostream& out,
                         std::ostream& err)
{
    const char* me = "veltorpix import-model: ";
    std::vector<std::string> positional;
    std::map<std::string, std::string> options{{"--model", "KT-30"}, {"--lamp", "RGB"}, {"--ppp", "512"}};
    std::string error;
    if (!read_options(words, positional, {"--model", "--lamp", "--ppp", "--chip", "--out", "--remark"}, options,
                      error) ||
        positional.size() != 1 || !options.count("--chip") || !options.count("--out")) {
        err << me << (error.empty() ? "give the model file, --chip and --out" : error) << "\n" << import_model_usage();
        return 2;
    }
    const std::string& model = options["--model"];
    int index = -1;
    for (int i = 0; i < model_count; ++i)
        if (controller_models[size_t(i)] == model || (env.model_name && env.model_name(controller_models[size_t(i)]) == model))
            index = index < 0 ? i : index;
    if (index < 0) {
        err << me << "unknown model " << model << " (KT-10, KT-20, KT-30, KT-40, KT-50, KT-60 or KT-62)\n";
        return 2;
    }
    const std::string& lamp = options["--lamp"];
    const int lamp_index = lamp == "RGB" ? 0 : lamp == "RGBW" ? 1 : lamp == "W" ? 2 : -1;
    if (lamp_index < 0) {
        err << me << "unknown lamp type " << lamp << " (RGB, RGBW or W)\n";
        return 2;
    }
    const std::string_view table_name = controller_models[size_t(index)];
    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 1024, 768);
    const chip_lookup chip = env.find_chip ? env.find_chip(table_name, options["--chip"])
                                           : chip_lookup{std::nullopt, "no chip catalogue"};
    if (!chip.chip) {
        err << me << chip.problem << "\n";
        return 1;
    }
    import_form form;
    form.model_index = index;
    form.model_text = env.model_name ? env.model_name(table_name) : std::string(table_name);
    form.requested_pixels = options["--ppp"];
    form.lamp_index = lamp_index;
    form.remark = options.count("--remark") ? options["--remark"] : "";
    form.path = options["--out"];
    form.source = positional[0];
    form.chip = chip.chip;
    recording_message_sink messages;
    const bool imported = import_custom_model(doc, form, nullptr, messages);
    for (const message& m : messages.shown)
        err << me << m.text << "\n";
    if (!imported)
        return 1;
    recording_message_sink saving;
    if (!savePrj(doc, saving)) {
        for (const message& m : saving.shown)
            err << me << m.text << "\n";
        return 1;
    }
    size_t dots = 0;
    for (const TController_Class& c : doc.Tcontroller)
        for (const tcontroller_cc& p : c.portlist)
            dots += p.dot_cs.size();
    out << "Imported " << dots << " pixels of \"" << form.source << "\" on " << doc.Tcontroller.size()
        << " controllers; saved \"" << form.path << "\".\n";
    return 0;
}

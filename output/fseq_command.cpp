#include "fseq_command.h"

#include "fseq_export.h"
#include "fseq_import.h"
#include "project_file.h"
#include "sd_export_command.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>

namespace {

bool parse_number(const std::string& text, uint64_t min, uint64_t max, uint64_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && value >= min && value <= max;
}

// Options with a value, as the next word or after "=".
struct option_words {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
    std::string error;
};

option_words split(const std::vector<std::string>& words, const std::vector<std::string>& flags,
                   const std::vector<std::string>& valued)
{
    option_words r;
    auto known = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            r.positional.push_back(word);
            continue;
        }
        std::optional<std::string> value;
        if (const size_t eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word.resize(eq);
        }
        if (known(flags, word)) {
            if (value) {
                r.error = word + " takes no value";
                return r;
            }
            r.options.emplace_back(word, std::nullopt);
        } else if (known(valued, word)) {
            if (!value) {
                if (i + 1 >= words.size()) {
                    r.error = word + " needs a value";
                    return r;
                }
                value = words[++i];
            }
            r.options.emplace_back(word, value);
        } else {
            r.error = "unknown option " + word;
            return r;
        }
    }
    return r;
}

// Opens the project as the window does; false after saying why.
bool open_for_command(project_document& doc, const std::string& path, const std::string& command, bool grid,
                      std::ostream& err)
{
    doc.lg = "en";
    recording_message_sink messages;
    open_options options;
    options.grid = grid;
    const open_status status = open_project(doc, path, nullptr, messages, options);
    if (status == open_status::opened)
        return true;
    for (const message& m : messages.shown)
        err << "veltorpix " << command << ": " << m.text << "\n";
    err << "veltorpix " << command << ": \"" << path << "\" "
        << (status == open_status::not_opened ? "could not be read" : "could not be read whole")
        << "; nothing was written.\n";
    return false;
}

} // namespace

std::string export_fseq_usage()
{
    return "usage: veltorpix export-fseq FILE.qv --out DIR [--effect N | --all] [--per-controller] [--raw]\n"
           "                             [--step MS] [--gamma G] [--max R,G,B,W] [--order LETTERS] [--pwm]\n"
           "                             [--media FILE] [--id N]\n";
}

std::string import_fseq_usage()
{
    return "usage: veltorpix import-fseq FILE.qv SEQUENCE.fseq [--effect N] [--start N] [--end N]\n"
           "                             [--order LETTERS] [--out PROJECT.qv]\n";
}

int export_fseq_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    const char* me = "veltorpix export-fseq: ";
    auto wrong = [&](const std::string& why) {
        err << me << why << "\n" << export_fseq_usage();
        return 2;
    };
    const option_words w = split(words, {"--all", "--per-controller", "--raw", "--pwm"},
                                 {"--out", "--effect", "--step", "--gamma", "--max", "--order", "--media", "--id"});
    if (!w.error.empty())
        return wrong(w.error);
    if (w.positional.size() != 1)
        return wrong(w.positional.empty() ? "no project file given" : "more than one project file given");
    fseq_export_options o;
    o.lg = "en";
    std::string folder;
    std::optional<uint64_t> effect;
    bool all = false;
    // The table options go through export-sd's own reading of them.
    std::vector<std::string> table_words = {"project", "--out", "folder"};
    for (const auto& [name, value] : w.options) {
        uint64_t n = 0;
        if (name == "--out") {
            if (value->empty())
                return wrong("--out needs a folder");
            folder = *value;
        } else if (name == "--effect") {
            if (!parse_number(*value, 1, INT32_MAX, n))
                return wrong("--effect \"" + *value + "\": an effect number from 1");
            effect = n;
        } else if (name == "--all") {
            all = true;
        } else if (name == "--per-controller") {
            o.kind = fseq_kind::per_controller;
        } else if (name == "--raw") {
            o.raw = true;
        } else if (name == "--step") {
            if (!parse_number(*value, 1, 255, n))
                return wrong("--step \"" + *value + "\": the frame step is 1 to 255 ms");
            o.step_ms = static_cast<uint8_t>(n);
        } else if (name == "--media") {
            o.media_file = *value;
        } else if (name == "--id") {
            if (!parse_number(*value, 0, UINT64_MAX, n))
                return wrong("--id \"" + *value + "\": a whole number 0-18446744073709551615");
            o.unique_id = n;
        } else {
            table_words.push_back(name);
            if (value)
                table_words.push_back(*value);
        }
    }
    if (folder.empty())
        return wrong("no output folder given (--out DIR)");
    if (effect && all)
        return wrong("--effect and --all exclude each other");
    const parsed_export_sd_arguments tables = parse_export_sd_arguments(table_words);
    if (!tables.arguments)
        return wrong(tables.error);

    const std::string& path = w.positional[0];
    project_document doc;
    if (!open_for_command(doc, path, "export-fseq", false, err))
        return 1;
    const export_sd_settings_or_error settings = export_sd_settings(*tables.arguments, doc);
    if (!settings.settings)
        return wrong(settings.error);
    o.tables = settings.settings->tables;
    o.rgb_ord = settings.settings->rgb_ord;
    if (effect) {
        if (*effect > doc.ZTcolor_list.size()) {
            err << me << "\"" << path << "\" has " << doc.ZTcolor_list.size() << " effects, no effect " << *effect
                << "; nothing was written.\n";
            return 1;
        }
        o.effects = {static_cast<int32_t>(*effect - 1)};
    } else {
        for (size_t e = 0; e < doc.ZTcolor_list.size(); ++e)
            o.effects.push_back(static_cast<int32_t>(e));
        if (o.effects.empty()) {
            err << me << "\"" << path << "\" has no effects; nothing was written.\n";
            return 1;
        }
    }
    const fseq_export_result r = export_fseq(doc, folder, o);
    if (!r.written) {
        err << me << "\"" << path << "\": " << (r.problem ? r.problem->text : std::string("the export failed"))
            << "\n";
        return 1;
    }
    out << "Wrote " << r.files.size() << " files (" << r.bytes << " bytes) from \"" << path << "\" into \""
        << folder << "\".\n";
    for (int32_t c : r.controllers_without_pixels)
        out << "Controller " << c + 1 << " has no pixels: no file for it.\n";
    return 0;
}

int import_fseq_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    const char* me = "veltorpix import-fseq: ";
    auto wrong = [&](const std::string& why) {
        err << me << why << "\n" << import_fseq_usage();
        return 2;
    };
    const option_words w = split(words, {}, {"--effect", "--start", "--end", "--order", "--out"});
    if (!w.error.empty())
        return wrong(w.error);
    if (w.positional.size() != 2)
        return wrong("give the project file and the FSEQ file");
    fseq_import_choice choice;
    std::optional<uint64_t> effect;
    std::optional<std::string> order;
    std::string target = w.positional[0];
    for (const auto& [name, value] : w.options) {
        uint64_t n = 0;
        if (name == "--effect") {
            if (!parse_number(*value, 1, INT32_MAX, n))
                return wrong("--effect \"" + *value + "\": an effect number from 1");
            effect = n;
        } else if (name == "--start" || name == "--end") {
            if (!parse_number(*value, 1, UINT32_MAX, n))
                return wrong(name + " \"" + *value + "\": a frame number from 1");
            (name == "--start" ? choice.first : choice.last) = static_cast<uint32_t>(n);
        } else if (name == "--order") {
            order = *value;
        } else if (name == "--out") {
            if (value->empty())
                return wrong("--out needs a project file");
            target = *value;
        }
    }
    const std::string& path = w.positional[0];
    const std::string& sequence = w.positional[1];
    project_document doc;
    if (!open_for_command(doc, path, "import-fseq", true, err))
        return 1;
    if (order) {
        const std::optional<channel_order> parsed = parse_order(*order, doc.Tcontroller_t.RGB_Class);
        if (!parsed)
            return wrong("--order \"" + *order + "\" does not suit the project's lamp type");
        choice.rgb_ord = *parsed;
    }
    if (effect) {
        if (*effect > doc.ZTcolor_list.size()) {
            err << me << "\"" << path << "\" has " << doc.ZTcolor_list.size() << " effects, no effect " << *effect
                << "; nothing was changed.\n";
            return 1;
        }
        doc.ZTColor_n = static_cast<int32_t>(*effect - 1);
    }
    const fseq_import_result r = import_fseq_file(doc, sequence, choice);
    if (r.problem) {
        err << me << r.problem->text << "\n";
        return 1;
    }
    if (r.note)
        out << r.note->text << "\n";
    recording_message_sink messages;
    if (!save_project(doc, target, messages)) {
        for (const message& m : messages.shown)
            err << me << m.text << "\n";
        err << me << "the project \"" << target << "\" could not be saved.\n";
        return 1;
    }
    out << "Appended " << r.added << " frames of \"" << sequence << "\" to effect " << doc.ZTColor_n + 1 << " of \""
        << target << "\".\n";
    return 0;
}

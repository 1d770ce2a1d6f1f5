#include "sd_export_command.h"

#include "project_file.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace {

bool parse_unsigned(std::string_view text, uint64_t max, uint64_t& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value <= max;
}

bool parse_gamma(std::string_view text, int& position)
{
    double g = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, g);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(g))
        return false;
    const double tenths = g * 10.0;
    const double nearest = std::round(tenths);
    if (std::fabs(tenths - nearest) > 1e-6 || nearest < gamma_position_min || nearest > gamma_position_max)
        return false;
    position = static_cast<int>(nearest);
    return true;
}

bool parse_max(std::string_view text, std::array<uint8_t, 4>& max)
{
    for (size_t k = 0; k < 4; ++k) {
        const size_t comma = text.find(',');
        const bool last = k == 3;
        if (last != (comma == std::string_view::npos))
            return false;
        uint64_t v = 0;
        if (!parse_unsigned(text.substr(0, comma), 255, v))
            return false;
        max[k] = static_cast<uint8_t>(v);
        if (!last)
            text.remove_prefix(comma + 1);
    }
    return true;
}

} // namespace

std::string export_sd_usage()
{
    return "usage: veltorpix export-sd FILE.qv --out DIR [--gamma 1.8] [--max 255,255,255,255]\n"
           "                           [--order RGB|GRB|...|RGBW...] [--pwm] [--seed N]\n";
}

parsed_export_sd_arguments parse_export_sd_arguments(const std::vector<std::string>& words)
{
    parsed_export_sd_arguments parsed;
    export_sd_arguments a;
    bool have_file = false, have_out = false;
    auto fail = [&](std::string why) {
        parsed.error = std::move(why);
        return parsed;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (have_file)
                return fail("more than one project file: \"" + a.project_file + "\" and \"" + word + "\"");
            a.project_file = word;
            have_file = true;
            continue;
        }
        std::optional<std::string> inline_value;
        if (const size_t eq = word.find('='); eq != std::string::npos) {
            inline_value = word.substr(eq + 1);
            word.resize(eq);
        }
        if (word == "--pwm") {
            if (inline_value)
                return fail("--pwm takes no value");
            a.pwm = true;
            continue;
        }
        if (word != "--out" && word != "--gamma" && word != "--max" && word != "--order" && word != "--seed")
            return fail("unknown option " + word);
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            if (i + 1 >= words.size())
                return fail(word + " needs a value");
            value = words[++i];
        }
        if (word == "--out") {
            if (value.empty())
                return fail("--out needs a folder");
            a.out_dir = value;
            have_out = true;
        } else if (word == "--gamma") {
            if (!parse_gamma(value, a.gamma_position))
                return fail("--gamma \"" + value + "\": the gamma is 0.1 to 3.0 in steps of 0.1");
        } else if (word == "--max") {
            if (!parse_max(value, a.max))
                return fail("--max \"" + value + "\": four levels 0-255 separated by commas, as 255,255,255,255");
        } else if (word == "--order") {
            if (value.empty())
                return fail("--order needs the letters of the channels, as RGB or GRBW");
            a.order = value;
        } else if (word == "--seed") {
            uint64_t seed = 0;
            if (!parse_unsigned(value, UINT64_MAX, seed))
                return fail("--seed \"" + value + "\": a whole number 0-18446744073709551615");
            a.seed = seed;
        }
    }
    if (!have_file)
        return fail("no project file given");
    if (!have_out)
        return fail("no output folder given (--out DIR)");
    parsed.arguments = std::move(a);
    return parsed;
}

export_sd_settings_or_error export_sd_settings(const export_sd_arguments& arguments,
                                               const project_document& doc)
{
    export_sd_settings_or_error r;
    sd_export_settings s;
    s.tables = setgamaa(arguments.gamma_position / 10.0, arguments.max, arguments.pwm);
    s.seed = arguments.seed;
    s.lg = "en";
    if (arguments.order) {
        const int rgb_class = doc.Tcontroller_t.RGB_Class;
        std::optional<channel_order> order = parse_order(*arguments.order, rgb_class);
        if (!order) {
            r.error = "--order \"" + *arguments.order + "\" does not suit the project's lamp type: " +
                      (rgb_class == 1 ? std::string("RGBW projects take R, G, B and W once each, as GRBW")
                                      : std::string("RGB and W projects take R, G and B once each, as GRB"));
            return r;
        }
        s.rgb_ord = *order;
    }
    r.settings = std::move(s);
    return r;
}

int run_export_sd(const export_sd_arguments& arguments, const project_document& doc,
                  const std::string& z_path, std::ostream& out, std::ostream& err)
{
    const std::string file = "\"" + arguments.project_file + "\"";
    const export_sd_settings_or_error settings = export_sd_settings(arguments, doc);
    if (!settings.settings) {
        err << "veltorpix export-sd: " << settings.error << "\n";
        return 2;
    }
    sd_export_request request;
    request.chosen_folder = arguments.out_dir;
    request.z_path = z_path;
    const sd_export_result result = export_sd_card(doc, request, *settings.settings);
    switch (result.status) {
    case sd_export_status::written:
        out << "Wrote " << result.files.size() << " files (" << result.bytes << " bytes) for "
            << project_model_name(doc) << " from " << file << ".\n";
        return 0;
    case sd_export_status::no_writer:
        err << "veltorpix export-sd: " << file << ": the controller model number "
            << doc.Tcontroller_t.t_num << " has no SD-card writer; nothing was written.\n";
        return 1;
    case sd_export_status::no_folder:
        err << "veltorpix export-sd: no output folder given; nothing was written.\n";
        return 2;
    case sd_export_status::declined: // no question is asked here
    case sd_export_status::cancelled:
        err << "veltorpix export-sd: cancelled; nothing was changed.\n";
        return 1;
    case sd_export_status::failed:
        break;
    }
    err << "veltorpix export-sd: " << file << ": "
        << (result.problem ? result.problem->text : std::string("the export failed")) << "\n";
    // The new card replaces the old one only once it is complete, so a
    // failure leaves the old one whole, unless even putting it back failed.
    if (!result.mixed)
        err << "No card was written.\n";
    return 1;
}

int export_sd_command(const std::vector<std::string>& words, const std::string& z_path, std::ostream& out,
                      std::ostream& err)
{
    const parsed_export_sd_arguments parsed = parse_export_sd_arguments(words);
    if (!parsed.arguments) {
        err << "veltorpix export-sd: " << parsed.error << "\n" << export_sd_usage();
        return 2;
    }
    const export_sd_arguments& a = *parsed.arguments;
    project_document doc;
    doc.lg = "en";
    recording_message_sink messages;
    open_options options;
    options.grid = false; // the writers need the port lists and frames, not the grid
    const open_status status = open_project(doc, a.project_file, nullptr, messages, options);
    if (status != open_status::opened) {
        for (const message& m : messages.shown)
            err << "veltorpix export-sd: " << m.text << "\n";
        err << "veltorpix export-sd: \"" << a.project_file << "\" "
            << (status == open_status::not_opened ? "could not be read" : "could not be read whole")
            << "; nothing was written.\n";
        return 1;
    }
    return run_export_sd(a, doc, z_path, out, err);
}

#include "live_command.h"

#include "frame_store.h"
#include "live_sender.h"
#include "playback.h"
#include "project_file.h"
#include "sd_export_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>

namespace {

bool parse_int(std::string_view text, int64_t low, int64_t high, int64_t& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool parse_real(std::string_view text, double low, double high, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value) && value >= low && value <= high;
}

} // namespace

std::string live_usage()
{
    return "Usage: veltorpix live FILE.qv [--effect N] [--seconds S] [--gamma G] [--max R,G,B,W]\n"
           "                      [--order LETTERS]\n"
           "\n"
           "Plays effect N (from 1, default 1) of the project FILE.qv to the controllers\n"
           "set up for it in the live output window (dat/live_output.ini) for S seconds\n"
           "(default 10), one frame every 30 ms, looping; then prints each controller's\n"
           "frames, packets and errors. Gamma, maxima and colour order are the SD\n"
           "export's (defaults 1.8, 255,255,255,255, R G B W).\n";
}

std::string walk_usage()
{
    return "Usage: veltorpix walk FILE.qv --mode identify|chase|pixel|full [--controller C] [--port P]\n"
           "                      [--pixel N] [--speed PIXELS_PER_S] [--colour red|green|blue|white]\n"
           "                      [--level L] [--seconds S]\n"
           "\n"
           "Lights the pixels of the project FILE.qv on the controllers set up for it\n"
           "(dat/live_output.ini) to check the wiring: identify (each port in its\n"
           "colour, its first pixel blinking white), chase (one pixel running along each\n"
           "port, default 10 pixels a second), pixel (pixel N, from 1, of each port in\n"
           "scope) or full (every pixel in one colour at level L, default white 255).\n"
           "--controller and --port (from 1) narrow it to one controller or port.\n"
           "Runs for S seconds (default 10).\n";
}

parsed_live_arguments parse_live_arguments(const std::vector<std::string>& words, bool walk)
{
    parsed_live_arguments parsed;
    live_command_arguments a;
    a.walk = walk;
    bool have_file = false, have_mode = false;
    auto fail = [&](std::string why) {
        parsed.error = std::move(why);
        return parsed;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (word == "--help" || word == "-h") {
            a.help = true;
            parsed.arguments = a;
            return parsed;
        }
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
        static const std::vector<std::string> live_options{"--effect", "--seconds", "--gamma", "--max", "--order"};
        static const std::vector<std::string> walk_options{"--mode",  "--controller", "--port",  "--pixel",
                                                           "--speed", "--colour",     "--level", "--seconds"};
        const auto& known = walk ? walk_options : live_options;
        if (std::find(known.begin(), known.end(), word) == known.end())
            return fail("unknown option " + word);
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else {
            if (i + 1 >= words.size())
                return fail(word + " needs a value");
            value = words[++i];
        }
        int64_t n = 0;
        if (word == "--effect") {
            if (!parse_int(value, 1, INT32_MAX, n))
                return fail("--effect \"" + value + "\": an effect number from 1");
            a.effect = static_cast<int32_t>(n - 1);
        } else if (word == "--seconds") {
            if (!parse_real(value, 0.0, 86400.0, a.seconds))
                return fail("--seconds \"" + value + "\": 0 to 86400");
        } else if (word == "--gamma" || word == "--max" || word == "--order") {
            // The SD export's parser, so the options read alike.
            const parsed_export_sd_arguments sd = parse_export_sd_arguments({"x.qv", "--out", "x", word, value});
            if (!sd.arguments)
                return fail(sd.error);
            a.gamma_position = sd.arguments->gamma_position;
            a.max = sd.arguments->max;
            if (sd.arguments->order)
                a.order = sd.arguments->order;
        } else if (word == "--mode") {
            static const std::pair<const char*, walk_mode> modes[] = {{"identify", walk_mode::identify},
                                                                      {"chase", walk_mode::chase},
                                                                      {"pixel", walk_mode::pixel},
                                                                      {"full", walk_mode::full}};
            const auto* m = std::find_if(std::begin(modes), std::end(modes), [&](const auto& p) { return value == p.first; });
            if (m == std::end(modes))
                return fail("--mode \"" + value + "\": identify, chase, pixel or full");
            a.request.mode = m->second;
            have_mode = true;
        } else if (word == "--controller" || word == "--port" || word == "--pixel") {
            if (!parse_int(value, 1, INT32_MAX, n))
                return fail(word + " \"" + value + "\": a number from 1");
            if (word == "--controller")
                a.request.controller = static_cast<int32_t>(n - 1);
            else if (word == "--port")
                a.request.port = static_cast<int32_t>(n - 1);
            else
                a.request.position = n - 1;
        } else if (word == "--speed") {
            if (!parse_real(value, 0.01, 100000.0, a.speed))
                return fail("--speed \"" + value + "\": pixels per second, above 0");
        } else if (word == "--colour") {
            static const std::pair<const char*, walk_colour> colours[] = {{"red", walk_colour::red},
                                                                          {"green", walk_colour::green},
                                                                          {"blue", walk_colour::blue},
                                                                          {"white", walk_colour::white}};
            const auto* c = std::find_if(std::begin(colours), std::end(colours), [&](const auto& p) { return value == p.first; });
            if (c == std::end(colours))
                return fail("--colour \"" + value + "\": red, green, blue or white");
            a.request.colour = c->second;
        } else if (word == "--level") {
            if (!parse_int(value, 0, 255, n))
                return fail("--level \"" + value + "\": 0 to 255");
            a.request.level = static_cast<uint8_t>(n);
        }
    }
    if (!have_file)
        return fail("no project file given");
    if (walk && !have_mode)
        return fail("no walk mode given (--mode identify|chase|pixel|full)");
    if (walk && a.request.mode != walk_mode::pixel)
        a.request.position = 0;
    parsed.arguments = std::move(a);
    return parsed;
}

frame live_command_frame(const project_document& doc, const live_command_arguments& a, int64_t elapsed_ms)
{
    if (!a.walk) {
        const std::vector<frame>& frames = doc.ZTcolor_list.at(static_cast<size_t>(a.effect)).ZTcolor;
        if (frames.empty())
            return make_frame(doc.p_canvas);
        return frames[static_cast<size_t>((elapsed_ms / playback_interval_ms) % static_cast<int64_t>(frames.size()))];
    }
    walk_request r = a.request;
    if (r.mode == walk_mode::chase)
        r.position = chase_position(elapsed_ms, a.speed, longest_port(doc, r.controller, r.port));
    r.blink_on = identify_blink_on(elapsed_ms);
    return walk_frame(doc, r);
}

int live_command(const std::vector<std::string>& words, bool walk, std::ostream& out, std::ostream& err)
{
    const char* name = walk ? "veltorpix walk: " : "veltorpix live: ";
    const parsed_live_arguments parsed = parse_live_arguments(words, walk);
    if (!parsed.arguments) {
        err << name << parsed.error << "\n" << (walk ? walk_usage() : live_usage());
        return 2;
    }
    const live_command_arguments& a = *parsed.arguments;
    if (a.help) {
        out << (walk ? walk_usage() : live_usage());
        return 0;
    }
    project_document doc;
    doc.lg = "en";
    recording_message_sink messages;
    open_options options;
    options.grid = false; // the frames go by the port lists
    if (open_project(doc, a.project_file, nullptr, messages, options) != open_status::opened) {
        for (const message& m : messages.shown)
            err << name << m.text << "\n";
        err << name << "\"" << a.project_file << "\" could not be read whole; nothing was sent.\n";
        return 1;
    }
    if (!walk && static_cast<size_t>(a.effect) >= doc.ZTcolor_list.size()) {
        err << name << "the project has " << doc.ZTcolor_list.size() << " effects, no effect " << a.effect + 1 << ".\n";
        return 2;
    }
    if (walk)
        if (const auto problem = check_walk_request(doc, a.request, "en")) {
            err << name << problem->text << "\n";
            return 2;
        }
    const output_settings_read settings = read_output_settings(a.project_file, "en");
    for (const message& m : settings.problems)
        err << name << m.text << "\n";

    channel_order order = doc.output.rgb_ord;
    if (a.order) {
        const auto parsed_order = parse_order(*a.order, doc.Tcontroller_t.RGB_Class);
        if (!parsed_order) {
            err << name << "--order \"" << *a.order << "\" does not suit the project's lamp type.\n";
            return 2;
        }
        order = *parsed_order;
    }
    live_output live;
    live.lg = "en";
    live.set_settings(settings.settings);
    live.set_tables(setgamaa(a.gamma_position / 10.0, a.max, false), order);
    live.set_enabled(true);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(a.seconds));
    bool sent_any = false;
    for (auto tick = start;; tick += std::chrono::milliseconds(playback_interval_ms)) {
        std::this_thread::sleep_until(tick);
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(tick - start).count();
        sent_any = live.show(doc, live_command_frame(doc, a, elapsed)) || sent_any;
        if (!sent_any)
            break; // nothing is set up to send to
        if (tick >= end)
            break;
    }
    live.sender().flush();

    const std::vector<controller_status> status = live.status(doc);
    bool failed = !sent_any;
    for (size_t c = 0; c < status.size(); ++c) {
        const controller_status& s = status[c];
        out << "controller " << c + 1 << ": ";
        if (!s.sending) {
            out << "not sent (" << s.not_sending << ")\n";
            continue;
        }
        out << s.frames << " frames, " << s.packets << " packets, " << s.errors << " errors";
        if (!s.last_error.empty())
            out << " (last: " << s.last_error << ")";
        out << "\n";
        failed = failed || s.errors > 0;
    }
    if (!sent_any)
        err << name << "no controller is on with an address: set them up in the live output window, saved in "
            << output_settings_path(a.project_file) << ".\n";
    return failed ? 1 : 0;
}

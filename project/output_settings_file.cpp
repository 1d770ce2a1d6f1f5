#include "output_settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* side_file_name = "live_output.ini";

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A piece of the file shown in a message: printable ASCII only and short,
// since the file may hold anything.
std::string shown(std::string_view s)
{
    std::string out;
    for (const char c : s.substr(0, 40))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (s.size() > 40)
        out += "...";
    return out;
}

// A decimal number of at most `digits` digits, no sign, within [low, high].
std::optional<uint64_t> parse_number(std::string_view s, uint64_t low, uint64_t high)
{
    if (s.empty() || s.size() > 10)
        return std::nullopt;
    uint64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

} // namespace

controller_output output_of(const output_settings& settings, size_t c)
{
    return c < settings.controllers.size() ? settings.controllers[c] : controller_output{};
}

void set_output_of(output_settings& settings, size_t c, const controller_output& out)
{
    if (c >= settings.controllers.size())
        settings.controllers.resize(c + 1);
    settings.controllers[c] = out;
}

std::string_view protocol_name(live_protocol p)
{
    switch (p) {
    case live_protocol::ddp: return "ddp";
    case live_protocol::e131_unicast: return "e131";
    case live_protocol::e131_multicast: return "e131-multicast";
    }
    return "ddp";
}

std::optional<live_protocol> parse_protocol(std::string_view name)
{
    for (const live_protocol p : {live_protocol::ddp, live_protocol::e131_unicast, live_protocol::e131_multicast})
        if (protocol_name(p) == name)
            return p;
    return std::nullopt;
}

uint16_t effective_port(const controller_output& out)
{
    if (out.port != 0)
        return out.port;
    return out.protocol == live_protocol::ddp ? ddp_default_port : e131_default_port;
}

std::optional<std::array<uint8_t, 4>> parse_ipv4(std::string_view text)
{
    std::array<uint8_t, 4> a{};
    for (size_t i = 0; i < 4; ++i) {
        const size_t dot = i < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        const auto v = parse_number(part, 0, 255);
        if (!v)
            return std::nullopt;
        a[i] = static_cast<uint8_t>(*v);
        text.remove_prefix(i < 3 ? dot + 1 : dot);
    }
    if (!text.empty())
        return std::nullopt;
    return a;
}

std::optional<message> check_controller_output(const controller_output& out, size_t controller, std::string_view lg)
{
    const std::string c = std::to_string(controller + 1);
    if (out.address.empty())
        return bilingual_message(lg, "控制器 " + c + " 没有输入地址", "Controller " + c + " has no address.");
    const auto a = parse_ipv4(out.address);
    if (!a)
        return bilingual_message(lg, "控制器 " + c + " 的地址 \"" + shown(out.address) + "\" 不是IPv4地址",
                                 "The address \"" + shown(out.address) + "\" of controller " + c +
                                     " is not an IPv4 address such as 192.168.1.50.");
    const bool multicast = (*a)[0] >= 224 && (*a)[0] <= 239;
    const bool unusable = (*a)[0] == 0 || *a == std::array<uint8_t, 4>{255, 255, 255, 255} || (*a)[0] >= 240;
    if (unusable || multicast) {
        if (out.protocol == live_protocol::e131_multicast)
            return bilingual_message(lg, "控制器 " + c + " 的组播发送接口地址 " + out.address + " 无效",
                                     "For E1.31 multicast, controller " + c +
                                         " needs the address of the network interface to send from; " +
                                         out.address + " is none.");
        return bilingual_message(lg, "控制器 " + c + " 的地址 " + out.address + " 不是单个设备的地址",
                                 "The address " + out.address + " of controller " + c +
                                     " is not the address of one device.");
    }
    if (out.protocol != live_protocol::ddp &&
        (out.start_universe < e131_first_universe || out.start_universe > e131_last_universe))
        return bilingual_message(lg, "控制器 " + c + " 的起始Universe必须在1到63999之间",
                                 "The start universe of controller " + c + " must be 1 to 63999.");
    return std::nullopt;
}

std::string encode_output_settings(const output_settings& settings)
{
    std::ostringstream out;
    out << "# Veltorpix live output, one section per controller\n";
    const controller_output defaults;
    for (size_t c = 0; c < settings.controllers.size() && c < output_settings_max_controllers; ++c) {
        const controller_output& o = settings.controllers[c];
        if (o == defaults)
            continue;
        out << "\n[controller " << c + 1 << "]\n";
        out << "protocol=" << protocol_name(o.protocol) << "\n";
        out << "address=" << shown(o.address) << "\n";
        out << "port=" << o.port << "\n";
        out << "universe=" << o.start_universe << "\n";
        out << "offset=" << o.byte_offset << "\n";
        out << "on=" << (o.on ? 1 : 0) << "\n";
    }
    return out.str();
}

output_settings_read parse_output_settings(std::string_view text, const std::string& file, std::string_view lg)
{
    output_settings_read r;
    std::set<size_t> damaged; // controllers with a bad value: kept off
    auto problem = [&](size_t line, const std::string& cn, const std::string& en) {
        const std::string l = std::to_string(line);
        r.problems.push_back(bilingual_message(lg, file + " 第 " + l + " 行：" + cn, file + ", line " + l + ": " + en));
    };
    if (text.size() > output_settings_max_bytes) {
        r.problems.push_back(bilingual_message(lg, file + " 太大，未读取", file + " is too large to be live output settings; it was not read."));
        return r;
    }
    std::optional<size_t> section; // controller index of the current section
    std::set<size_t> seen;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            section.reset();
            constexpr std::string_view head = "[controller ";
            const auto n = line.starts_with(head) && line.back() == ']'
                               ? parse_number(trim(line.substr(head.size(), line.size() - head.size() - 1)), 1,
                                              output_settings_max_controllers)
                               : std::nullopt;
            if (!n) {
                problem(line_number, "无法识别的段 \"" + shown(line) + "\"",
                        "\"" + shown(line) + "\" is no section \"[controller N]\" with N from 1 to " +
                            std::to_string(output_settings_max_controllers) + "; its values were not read.");
                continue;
            }
            const size_t c = static_cast<size_t>(*n - 1);
            if (!seen.insert(c).second) {
                problem(line_number, "控制器 " + std::to_string(c + 1) + " 的段重复",
                        "controller " + std::to_string(c + 1) + " has a second section; the controller is kept off.");
                damaged.insert(c);
            }
            section = c;
            if (c >= r.settings.controllers.size())
                r.settings.controllers.resize(c + 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (!section || eq == std::string_view::npos) {
            problem(line_number, "无法识别的行 \"" + shown(line) + "\"",
                    "\"" + shown(line) + "\" is no \"key=value\" line of a controller section.");
            continue;
        }
        const size_t c = section.value_or(0);
        controller_output& o = r.settings.controllers[c];
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        auto bad = [&](const std::string& what_cn, const std::string& what_en) {
            problem(line_number, what_cn + " \"" + shown(value) + "\" 无效，控制器 " + std::to_string(c + 1) + " 不输出",
                    "the " + what_en + " \"" + shown(value) + "\" is not valid; controller " + std::to_string(c + 1) +
                        " is kept off.");
            damaged.insert(c);
        };
        if (key == "protocol") {
            if (const auto p = parse_protocol(value))
                o.protocol = *p;
            else
                bad("协议", "protocol (ddp, e131 or e131-multicast)");
        } else if (key == "address") {
            if (value.empty() || parse_ipv4(value))
                o.address = std::string(value);
            else
                bad("地址", "address");
        } else if (key == "port") {
            if (const auto v = parse_number(value, 0, 65535))
                o.port = static_cast<uint16_t>(*v);
            else
                bad("端口", "port (1 to 65535, or 0 for the protocol's own)");
        } else if (key == "universe") {
            if (const auto v = parse_number(value, e131_first_universe, e131_last_universe))
                o.start_universe = static_cast<uint16_t>(*v);
            else
                bad("Universe", "start universe (1 to 63999)");
        } else if (key == "offset") {
            if (const auto v = parse_number(value, 0, UINT32_MAX))
                o.byte_offset = static_cast<uint32_t>(*v);
            else
                bad("偏移", "byte offset");
        } else if (key == "on") {
            if (value == "0" || value == "1")
                o.on = value == "1";
            else
                bad("开关", "on/off value (0 or 1)");
        } else {
            problem(line_number, "未知的键 \"" + shown(key) + "\"", "the key \"" + shown(key) + "\" is unknown.");
        }
    }
    for (const size_t c : damaged)
        r.settings.controllers[c].on = false;
    return r;
}

std::string output_settings_path(const std::string& project_path)
{
    return (fs::path(project_path).parent_path() / "dat" / side_file_name).string();
}

output_settings_read read_output_settings(const std::string& project_path, std::string_view lg)
{
    const std::string path = output_settings_path(project_path);
    std::error_code e;
    if (!fs::exists(path, e))
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0);
        if (size > static_cast<std::streamoff>(output_settings_max_bytes)) {
            output_settings_read r;
            r.problems.push_back(bilingual_message(lg, path + " 太大，未读取",
                                                   path + " is too large to be live output settings; it was not read."));
            return r;
        }
        text.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
    }
    if (!in) {
        output_settings_read r;
        r.problems.push_back(bilingual_message(lg, "无法读取 " + path, "Cannot read " + path + "."));
        return r;
    }
    return parse_output_settings(text, path, lg);
}

std::optional<message> write_output_settings(const std::string& project_path, const output_settings& settings,
                                             std::string_view lg)
{
    const std::string path = output_settings_path(project_path);
    const std::string temporary = path + ".new";
    auto failed = [&](int error) {
        ::unlink(temporary.c_str());
        return bilingual_message(lg, "无法写入 " + path + "：" + std::strerror(error),
                                 "Cannot write " + path + ": " + std::strerror(error) + ".");
    };
    std::error_code e;
    fs::create_directories(fs::path(path).parent_path(), e);
    if (e)
        return failed(e.value());
    const std::string text = encode_output_settings(settings);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(errno);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failed(error);
        }
        done += static_cast<size_t>(n);
    }
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && synced == 0)
        return failed(errno);
    if (synced != 0)
        return failed(synced);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return failed(errno);
    return std::nullopt;
}

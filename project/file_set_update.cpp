#include "file_set_update.h"

#include "atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::function<void(std::string_view, const std::string&)>& step_hook()
{
    static std::function<void(std::string_view, const std::string&)> hook;
    return hook;
}

void step(std::string_view what, const std::string& name)
{
    if (step_hook())
        step_hook()(what, name);
}

constexpr std::string_view journal_header = "veltorpix file set 1";
// A journal names a handful of files; anything much larger is not one.
constexpr uint64_t journal_limit = 1u << 20;

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

fs::path temporary_of(const fs::path& base, const std::string& name)
{
    return base / (name + std::string(file_set_temporary_suffix));
}

bool present(const fs::path& p)
{
    std::error_code e;
    return fs::symlink_status(p, e).type() != fs::file_type::not_found && !e;
}

void sync_folders_of(const fs::path& base, const std::vector<std::string>& names)
{
    std::set<fs::path> folders;
    for (const std::string& n : names)
        folders.insert((base / n).parent_path());
    for (const fs::path& f : folders)
        sync_folder(f);
}

// Names in a journal: '%' and line ends escaped, so every name is one line.
std::string escaped(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == '%' || c == '\n' || c == '\r') {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view s)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size() || digit(s[i + 1]) < 0 || digit(s[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(digit(s[i + 1]) * 16 + digit(s[i + 2]));
        i += 2;
    }
    return out;
}

// A relative name that stays inside the base folder.
bool plain_relative(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Carries out a committed plan; idempotent, so a second try after an
// interruption finishes what the first began.
void carry_out(const fs::path& base, const std::string& journal, const file_set_plan& plan,
               file_set_recovery& result)
{
    std::vector<std::string> touched;
    for (const file_set_plan::put& p : plan.puts) {
        const fs::path temporary = temporary_of(base, p.name);
        // A temporary that is gone was put in place before the interruption.
        if (present(temporary)) {
            step("rename", p.name);
            std::error_code e;
            fs::rename(temporary, base / p.name, e);
            if (e) {
                result.what = file_set_recovery::failed;
                result.detail = p.name + ": " + e.message();
                return;
            }
        }
        touched.push_back(p.name);
    }
    for (const std::string& name : plan.removes) {
        // Only files are the set's; a folder of that name is left alone.
        std::error_code e;
        const fs::file_type type = fs::symlink_status(base / name, e).type();
        if (type != fs::file_type::regular && type != fs::file_type::symlink)
            continue;
        step("remove", name);
        fs::remove(base / name, e);
        if (e && e != std::errc::no_such_file_or_directory) {
            result.what = file_set_recovery::failed;
            result.detail = name + ": " + e.message();
            return;
        }
        touched.push_back(name);
    }
    sync_folders_of(base, touched);
    for (const file_set_plan::put& p : plan.puts) {
        std::error_code e;
        const uint64_t size = fs::file_size(base / p.name, e);
        if (e || size != p.size) {
            result.mismatch = p.name;
            break;
        }
    }
    step("finish", journal);
    std::error_code e;
    fs::remove(base / journal, e);
    if (e && e != std::errc::no_such_file_or_directory) {
        result.what = file_set_recovery::failed;
        result.detail = journal + ": " + e.message();
        return;
    }
    // The journal's removal need not reach the disk now: carried out again
    // after a power cut, it finds nothing left to do.
    result.what = file_set_recovery::completed;
    for (const file_set_plan::put& p : plan.puts)
        result.put.push_back(p.name);
}

// Removes the temporaries of `names` that are regular files (or links);
// true when there were any.
bool remove_litter(const fs::path& base, const std::vector<std::string>& names)
{
    bool any = false;
    for (const std::string& name : names) {
        const fs::path temporary = temporary_of(base, name);
        std::error_code e;
        const fs::file_type type = fs::symlink_status(temporary, e).type();
        if (e || (type != fs::file_type::regular && type != fs::file_type::symlink))
            continue;
        if (fs::remove(temporary, e))
            any = true;
    }
    return any;
}

} // namespace

void set_file_set_step_hook(std::function<void(std::string_view, const std::string&)> hook)
{
    step_hook() = std::move(hook);
}

std::string format_file_set_journal(const file_set_plan& plan)
{
    std::string t = std::string(journal_header) + "\n";
    for (const file_set_plan::put& p : plan.puts)
        t += "put " + std::to_string(p.size) + " " + escaped(p.name) + "\n";
    for (const std::string& name : plan.removes)
        t += "remove " + escaped(name) + "\n";
    return t + "end\n";
}

std::optional<file_set_plan> parse_file_set_journal(std::string_view text, const file_set_names& names,
                                                    std::string* why)
{
    auto damaged = [why](std::string reason) -> std::optional<file_set_plan> {
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    file_set_plan plan;
    size_t pos = 0;
    int number = 0;
    bool ended = false;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return damaged("it ends within line " + std::to_string(number + 1));
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        const std::string at = "line " + std::to_string(number);
        if (ended)
            return damaged(at + " follows the end");
        if (number == 1) {
            if (line != journal_header)
                return damaged("it does not begin with \"" + std::string(journal_header) + "\"");
            continue;
        }
        if (line == "end") {
            ended = true;
            continue;
        }
        std::optional<std::string> name;
        if (line.starts_with("put ")) {
            const std::string_view rest = line.substr(4);
            const size_t space = rest.find(' ');
            if (space == 0 || space == std::string_view::npos || space > 20)
                return damaged(at + " has no size");
            uint64_t size = 0;
            for (const char c : rest.substr(0, space)) {
                if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10)
                    return damaged(at + " has no size");
                size = size * 10 + static_cast<uint64_t>(c - '0');
            }
            name = unescaped(rest.substr(space + 1));
            if (!name || !plain_relative(*name) || !names.may_put || !names.may_put(*name))
                return damaged(at + " names a file that is not part of the set");
            for (const file_set_plan::put& p : plan.puts)
                if (p.name == *name)
                    return damaged(at + " names a file twice");
            plan.puts.push_back({*name, size});
        } else if (line.starts_with("remove ")) {
            name = unescaped(line.substr(7));
            if (!name || !plain_relative(*name) || !names.may_remove || !names.may_remove(*name))
                return damaged(at + " names a file that is not part of the set");
            plan.removes.push_back(*name);
        } else {
            return damaged(at + " is neither put, remove nor end");
        }
    }
    if (!ended)
        return damaged("it has no end line");
    for (const std::string& r : plan.removes)
        for (const file_set_plan::put& p : plan.puts)
            if (p.name == r)
                return damaged("it both puts and removes " + r);
    return plan;
}

file_set_recovery finish_file_set_update(const fs::path& base, const std::string& journal,
                                         const file_set_names& names, const std::vector<std::string>& litter)
{
    file_set_recovery result;
    std::vector<std::string> all_litter = litter;
    all_litter.push_back(journal);
    const fs::path journal_path = base / journal;
    std::error_code e;
    const fs::file_status status = fs::symlink_status(journal_path, e);
    if (status.type() == fs::file_type::not_found) {
        if (remove_litter(base, all_litter))
            result.what = file_set_recovery::cleared;
        return result;
    }
    if (e) {
        result.what = file_set_recovery::failed;
        result.detail = journal + ": " + e.message();
        return result;
    }

    std::string text;
    {
        if (status.type() != fs::file_type::regular) {
            result.what = file_set_recovery::damaged;
            result.detail = journal + ": not a file";
            return result;
        }
        std::FILE* f = std::fopen(journal_path.c_str(), "rb");
        if (!f) {
            result.what = file_set_recovery::failed;
            result.detail = journal + ": " + error_text(errno);
            return result;
        }
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= journal_limit)
            text.append(buffer, n);
        const bool error = std::ferror(f) != 0;
        const int code = errno;
        std::fclose(f);
        if (error) {
            result.what = file_set_recovery::failed;
            result.detail = journal + ": " + error_text(code);
            return result;
        }
    }
    std::string why;
    const std::optional<file_set_plan> plan =
        text.size() > journal_limit ? std::nullopt : parse_file_set_journal(text, names, &why);
    if (!plan) {
        result.what = file_set_recovery::damaged;
        result.detail = journal + ": " + (text.size() > journal_limit ? "it is too large" : why);
        return result;
    }
    carry_out(base, journal, *plan, result);
    if (result.what == file_set_recovery::completed)
        remove_litter(base, all_litter);
    return result;
}

// ------------------------------------------------------------ one update

file_set_update::file_set_update(fs::path base, std::string journal)
    : base_(std::move(base)), journal_(std::move(journal))
{
}

file_set_update::~file_set_update()
{
    file_.reset();
    if (!committed_)
        discard();
}

void file_set_update::discard()
{
    std::error_code ignored;
    for (const std::string& name : temporaries_)
        fs::remove(temporary_of(base_, name), ignored);
    fs::remove(temporary_of(base_, journal_), ignored);
    temporaries_.clear();
}

bool file_set_update::fail(const std::string& name, std::string why)
{
    failed_name_ = name;
    error_ = std::move(why);
    return false;
}

bool file_set_update::begin(const std::string& name)
{
    file_.reset();
    step("create", name);
    temporaries_.push_back(name);
    // The temporaries keep their fixed names: the journal and the
    // recovery find them by those. The set decides when they go in place.
    file_ = std::make_unique<atomic_file>(base_ / name, temporary_of(base_, name));
    file_->keep();
    written_ = 0;
    if (!file_->open()) {
        const std::string why = file_->error();
        file_.reset();
        return fail(name, why);
    }
    return true;
}

bool file_set_update::write(const void* data, size_t n)
{
    const std::string& name = temporaries_.back();
    if (!file_)
        return fail(name, "not open");
    step("write", name);
    if (!file_->write(data, n))
        return fail(name, file_->error());
    written_ += n;
    return true;
}

bool file_set_update::end()
{
    const std::string& name = temporaries_.back();
    if (!file_)
        return fail(name, "not open");
    step("sync", name);
    const bool ok = file_->finish();
    const std::string why = file_->error();
    file_.reset();
    if (!ok)
        return fail(name, why);
    plan_.puts.push_back({name, written_});
    return true;
}

void file_set_update::remove(const std::string& name)
{
    plan_.removes.push_back(name);
}

file_set_update::outcome file_set_update::commit()
{
    if (file_ || plan_.puts.size() != temporaries_.size()) {
        fail(temporaries_.empty() ? journal_ : temporaries_.back(), "not complete");
        discard();
        return outcome::unchanged;
    }
    // The temporaries' own entries must be on disk before the journal
    // that says they exist.
    sync_folders_of(base_, temporaries_);
    {
        const std::string text = format_file_set_journal(plan_);
        atomic_file journal(base_ / journal_, temporary_of(base_, journal_));
        step("create", journal_);
        bool ok = journal.open();
        step("write", journal_);
        ok = ok && journal.write(text);
        step("sync", journal_);
        ok = ok && journal.finish();
        if (ok) {
            step("journal", journal_);
            ok = journal.commit();
        }
        if (!ok) {
            fail(journal_, journal.error());
            discard();
            return outcome::unchanged;
        }
    }
    // From here on the new set is decided; the journal's folder entry
    // makes it so across a power cut.
    committed_ = true;
    sync_folders_of(base_, {journal_});
    file_set_recovery result;
    carry_out(base_, journal_, plan_, result);
    if (result.what != file_set_recovery::completed) {
        const size_t colon = result.detail.find(": ");
        fail(result.detail.substr(0, colon), colon == std::string::npos ? "" : result.detail.substr(colon + 2));
        return outcome::unfinished;
    }
    return outcome::done;
}

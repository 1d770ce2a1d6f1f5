// Exporting over an earlier card. Whatever stops the export part-way — a
// write the disk refuses (at every write in turn), a file-size limit, a
// cancel (at every step), "No" — leaves the earlier card byte for byte and
// no hidden folder behind; a finished export replaces it as the answer says.
#include "sd_export.h"
#include "sd_export_command.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

// Everything below a folder, hidden entries included: each path relative
// to it with a file's bytes, "<folder>" for a folder, "-> x" for a link.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            all[rel] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            all[rel] = "<folder>";
        else {
            const std::vector<uint8_t> bytes = read_file(entry.path());
            all[rel] = std::string(bytes.begin(), bytes.end());
        }
    }
    return all;
}

// A project of the model: `controllers` controllers of one port with a few
// dots, `effects` effects of `frames` frames each.
project_document card_project(std::string_view model, int controllers, int effects, int frames, uint8_t level)
{
    project_document doc = make_project(model, 0, 1, 512, 16, 0, 4, 4);
    for (int c = 0; c < controllers; ++c) {
        TController_Class& ctl = add_controller(doc);
        for (int x = 0; x < 3; ++x)
            add_dot(ctl, 0, x, c % 4);
    }
    for (int e = 0; e < effects; ++e) {
        frame f = blank_frame(doc);
        for (t_color& col : f)
            col = {level, static_cast<uint8_t>(e), 7, 0};
        add_effect(doc).ZTcolor.assign(static_cast<size_t>(frames), f);
    }
    return doc;
}

// Where the card goes and what the export is told about an existing one.
struct place {
    const char* name;
    const char* model;
    existing_folder_answer answer;
    const char* card; // below the chosen folder
};
const place places[] = {
    {"Yes replaces the export folder", "KT-20", existing_folder_answer::delete_it, "SD"},
    {"no one to ask: its controller folders", "KT-20", existing_folder_answer::replace_controller_folders, "SD"},
    {"KT-10 into the chosen folder", "KT-10", existing_folder_answer::replace_controller_folders, ""},
};

sd_export_settings quick_settings(uint64_t seed)
{
    sd_export_settings s;
    s.tables = identity_tables();
    s.seed = seed;
    s.lg = "en";
    s.sync = false;
    return s;
}

// The earlier card: three controllers, three effects, from another project,
// and beside it a note of the user's and a controller folder the new
// project does not have.
void make_old_card(const place& p, const fs::path& chosen)
{
    fs::create_directories(chosen);
    sd_export_request req;
    req.chosen_folder = chosen.string();
    req.z_path = "SD";
    ASSERT_EQ(export_sd_card(card_project(p.model, 3, 3, 2, 200), req, quick_settings(11)).status,
              sd_export_status::written);
    std::ofstream(chosen / p.card / "note.txt") << "mine";
    fs::create_directories(chosen / p.card / "7");
    std::ofstream(chosen / p.card / "7" / "0.bin") << "from long ago";
}

// The new project: two controllers, two effects of three frames.
project_document new_project(const place& p)
{
    return card_project(p.model, 2, 2, 3, 90);
}

sd_export_result reexport(const place& p, const fs::path& chosen, const sd_export_settings& settings,
                          const sd_progress_callback& progress = {})
{
    sd_export_request req;
    req.chosen_folder = chosen.string();
    req.z_path = "SD";
    req.progress = progress;
    req.ask = [&](const message&) { return p.answer; };
    return export_sd_card(new_project(p), req, settings);
}

// A disk that takes at most 1000 bytes a write and refuses the n-th write
// (from 1; 0: none) as a full disk does.
struct filling_disk {
    std::atomic<int> fail_at{0};
    std::atomic<int> calls{0};
    sd_write_function function()
    {
        return [this](int fd, const void* data, size_t size) -> ssize_t {
            if (++calls == fail_at) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(fd, data, std::min<size_t>(size, 1000));
        };
    }
};

TEST(SdReplace, DiskFullAtEveryWriteLeavesTheEarlierCard)
{
    for (const place& p : places) {
        // How many writes a whole export takes.
        temp_folder scratch;
        make_old_card(p, scratch.path());
        filling_disk counter;
        sd_export_settings s = quick_settings(5);
        s.write = counter.function();
        ASSERT_EQ(reexport(p, scratch.path(), s).status, sd_export_status::written) << p.name;
        const int writes = counter.calls;
        ASSERT_GT(writes, 8) << p.name;

        for (int n = 1; n <= writes; ++n) {
            temp_folder dir;
            make_old_card(p, dir.path());
            const auto before = snapshot(dir.path());
            filling_disk disk;
            disk.fail_at = n;
            s.write = disk.function();
            const sd_export_result r = reexport(p, dir.path(), s);
            ASSERT_EQ(r.status, sd_export_status::failed) << p.name << " write " << n;
            ASSERT_TRUE(r.problem);
            EXPECT_NE(r.problem->text.find("No space left on device"), std::string::npos) << r.problem->text;
            EXPECT_NE(r.problem->text.find("was left as it was"), std::string::npos) << r.problem->text;
            EXPECT_TRUE(r.files.empty());
            EXPECT_FALSE(r.mixed);
            ASSERT_EQ(snapshot(dir.path()), before) << p.name << ", the disk full at write " << n;
        }
    }
}

TEST(SdReplace, CancelAtEveryStepLeavesTheEarlierCard)
{
    for (const place& p : places) {
        uint64_t steps = 0;
        {
            temp_folder scratch;
            make_old_card(p, scratch.path());
            ASSERT_EQ(reexport(p, scratch.path(), quick_settings(5),
                               [&](const sd_progress& s) {
                                   steps = s.total;
                                   return true;
                               })
                          .status,
                      sd_export_status::written);
        }
        ASSERT_EQ(steps, 2u * (1 + 3) * 2) << p.name;
        for (uint64_t stop_at = 1; stop_at <= steps; ++stop_at) {
            temp_folder dir;
            make_old_card(p, dir.path());
            const auto before = snapshot(dir.path());
            const sd_export_result r =
                reexport(p, dir.path(), quick_settings(5), [&](const sd_progress& s) { return s.done < stop_at; });
            ASSERT_EQ(r.status, sd_export_status::cancelled) << p.name << " " << stop_at;
            ASSERT_EQ(snapshot(dir.path()), before) << p.name << ", cancelled at step " << stop_at;
        }
    }
}

TEST(SdReplace, NoIsAskedBeforeAnyWriteAndLeavesEverything)
{
    const place& p = places[0];
    temp_folder dir;
    make_old_card(p, dir.path());
    const auto before = snapshot(dir.path());
    filling_disk disk;
    sd_export_settings s = quick_settings(5);
    s.write = disk.function();
    sd_export_request req;
    req.chosen_folder = dir.path().string();
    req.z_path = "SD";
    int asked = 0;
    req.ask = [&](const message&) {
        ++asked;
        EXPECT_EQ(disk.calls, 0) << "asked after writing began";
        EXPECT_EQ(snapshot(dir.path()), before);
        return existing_folder_answer::keep_it;
    };
    req.progress = [](const sd_progress&) {
        ADD_FAILURE() << "a refused export went on";
        return true;
    };
    const sd_export_result r = export_sd_card(new_project(p), req, s);
    EXPECT_EQ(r.status, sd_export_status::declined);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(disk.calls, 0);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A real file-size limit in a child process: the kernel refuses the write
// that would make a file longer than 3000 bytes (each new file is 5120), as
// it would on a full card. Through the library and through the command.
TEST(SdReplace, FileSizeLimitInAChildLeavesTheEarlierCard)
{
    for (const bool command : {false, true}) {
        const place& p = command ? places[1] : places[0];
        temp_folder dir;
        make_old_card(p, dir.path());
        const auto before = snapshot(dir.path());
        const project_document doc = new_project(p);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{3000, 3000};
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
                ::_exit(20);
            if (command) {
                export_sd_arguments a;
                a.project_file = "show.qv";
                a.out_dir = dir.path().string();
                std::ostringstream out, err;
                const int status = run_export_sd(a, doc, "SD", out, err);
                const std::string said = err.str();
                const bool ok = status == 1 && out.str().empty() &&
                                said.find("File too large") != std::string::npos &&
                                said.find("No card was written.") != std::string::npos;
                ::_exit(ok ? 0 : 21);
            }
            sd_export_settings s = quick_settings(5);
            s.sync = true;
            const sd_export_result r = reexport(p, dir.path(), s);
            const bool ok = r.status == sd_export_status::failed && r.problem &&
                            r.problem->text.find("File too large") != std::string::npos;
            ::_exit(ok ? 0 : 22);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << (command ? "command" : "library");
        EXPECT_EQ(snapshot(dir.path()), before) << (command ? "command" : "library");
    }
}

TEST(SdReplace, FinishedExportReplacesWhatTheAnswerSays)
{
    for (const place& p : places) {
        temp_folder dir, fresh;
        make_old_card(p, dir.path());
        sd_export_settings s = quick_settings(5);
        s.sync = true;
        const sd_export_result r = reexport(p, dir.path(), s);
        ASSERT_EQ(r.status, sd_export_status::written) << p.name;
        EXPECT_EQ(r.files.size(), 4u);
        for (const fs::path& f : r.files)
            EXPECT_TRUE(fs::exists(f)) << f;

        // The same project into an empty folder gives the same card.
        ASSERT_EQ(reexport(p, fresh.path(), s).status, sd_export_status::written);
        std::map<std::string, std::string> want = snapshot(fresh.path());
        const std::string card = std::string(p.card).empty() ? "" : std::string(p.card) + "/";
        if (p.answer != existing_folder_answer::delete_it) {
            // Only the controller folders of the new card are replaced:
            // the old third one, the note and folder 7 stay.
            const auto old = snapshot(dir.path());
            for (const auto& [rel, bytes] : old)
                if (rel.rfind(card + "3", 0) == 0 || rel.rfind(card + "7", 0) == 0 || rel == card + "note.txt")
                    want[rel] = bytes;
        }
        EXPECT_EQ(snapshot(dir.path()), want) << p.name;
    }
}

TEST(SdReplace, FoldersMadeForTheCardGoAgainWhenItFails)
{
    temp_folder dir;
    const place& p = places[1];
    const fs::path chosen = dir.path() / "new" / "card";
    for (int n : {1, 5}) {
        filling_disk disk;
        disk.fail_at = n;
        sd_export_settings s = quick_settings(5);
        s.write = disk.function();
        EXPECT_EQ(reexport(p, chosen, s).status, sd_export_status::failed);
        EXPECT_TRUE(fs::is_empty(dir.path())) << n;
    }
    EXPECT_EQ(reexport(p, chosen, quick_settings(5), [](const sd_progress&) { return false; }).status,
              sd_export_status::cancelled);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    ASSERT_EQ(reexport(p, chosen, quick_settings(5)).status, sd_export_status::written);
    EXPECT_TRUE(fs::exists(chosen / "SD" / "2" / "1.bin"));

    // KT-10 into a missing folder given with a trailing separator.
    const fs::path kt10 = dir.path() / "kt10" / "";
    filling_disk disk;
    disk.fail_at = 3;
    sd_export_settings s = quick_settings(5);
    s.write = disk.function();
    EXPECT_EQ(reexport(places[2], kt10, s).status, sd_export_status::failed);
    EXPECT_FALSE(fs::exists(dir.path() / "kt10"));
    ASSERT_EQ(reexport(places[2], kt10, quick_settings(5)).status, sd_export_status::written);
    EXPECT_TRUE(fs::exists(dir.path() / "kt10" / "2" / "1.bin"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "kt10"), fs::directory_iterator()), 2);
}

// The step that moves a finished card in, with and without the file
// system's exchange of two names: the new entry takes the place, the old
// one ends under the new one's former name, a missing old one leaves
// nothing there.
TEST(SdReplace, SwapInPutsTheNewEntryInPlaceAndKeepsTheOld)
{
    for (const bool exchange : {true, false}) {
        temp_folder dir;
        const fs::path fresh = dir.path() / ".new", target = dir.path() / "1";
        fs::create_directories(fresh);
        fs::create_directories(target);
        std::ofstream(fresh / "0.bin") << "new";
        std::ofstream(target / "0.bin") << "old";
        std::ofstream(target / "5.bin") << "old too";
        ASSERT_EQ(sd_swap_in(fresh, target, exchange), 0) << exchange;
        const auto after = snapshot(dir.path());
        const std::map<std::string, std::string> want = {
            {".new", "<folder>"}, {".new/0.bin", "old"}, {".new/5.bin", "old too"}, {"1", "<folder>"}, {"1/0.bin", "new"}};
        EXPECT_EQ(after, want) << exchange;

        fs::remove_all(fresh);
        fs::create_directories(dir.path() / ".two");
        ASSERT_EQ(sd_swap_in(dir.path() / ".two", dir.path() / "2", exchange), 0) << exchange;
        EXPECT_TRUE(fs::is_directory(dir.path() / "2"));
        EXPECT_FALSE(fs::exists(dir.path() / ".two"));
    }
}

} // namespace

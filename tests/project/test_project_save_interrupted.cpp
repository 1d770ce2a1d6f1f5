// A save stopped at any moment (a crash, a power cut) leaves a project that
// opens whole as the previous save or the new one. A child process saves and
// is killed with SIGKILL at every step that changes the disk, in turn, and
// at random moments; the parent then opens (or saves again) and compares
// every file of the folder with the two generations.
#include "project_file_fixtures.h"
#include "layout_checks.h"

#include "file_set_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using folder_files = std::map<std::string, std::string>; // relative path -> bytes

folder_files files_of(const fs::path& folder)
{
    folder_files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    return files;
}

std::string names_of(const folder_files& files)
{
    std::string s;
    for (const auto& [name, bytes] : files)
        s += name + " (" + std::to_string(bytes.size()) + ") ";
    return s;
}

std::string all_text(const recording_message_sink& messages)
{
    std::string s;
    for (const message& m : messages.shown)
        s += m.text + "\n";
    return s;
}

// The old generation: a background picture, three effects with frames and
// a remark of two lines.
project_document old_generation()
{
    project_document doc = small_saved_project();
    doc.bmp_dat.resize(4 * 320);
    for (size_t i = 0; i < doc.bmp_dat.size(); ++i)
        doc.bmp_dat[i].color = {float(i % 7) / 7, 0.5f, 0.25f, 1.0f};
    doc.ZTcolor_list.push_back({2, {frame(4 * 320, t_color{7, 7, 7, 7})}});
    doc.Tcontroller_t.beiz = "old\nremark";
    return doc;
}

// The new one: fewer files (one effect, no background), other dots and
// frames, so a file of either generation is told from the other's.
project_document new_generation()
{
    project_document doc = small_saved_project();
    doc.ZTcolor_list = {{0, {frame(4 * 320, t_color{1, 2, 3, 4}), frame(4 * 320, t_color{5, 6, 7, 8}),
                             frame(4 * 320, t_color{9, 9, 9, 9})}}};
    tcontroller_cc& port = doc.Tcontroller[0].portlist[1];
    port.dot_cs = {port_dot(5, 3, 0, 0)};
    port.dot_cs[0].t_array = {0, 1, 0};
    port.dot_cs[0].layer = 1;
    port.dot_cs[0].has_cir = true;
    port.dot = {{{0, 0, 0.5f}, {0, 1, 0, 0.5f}}};
    doc.Tcontroller_t.beiz = "new remark";
    return doc;
}

// A project's files in a fresh folder: what a complete save leaves.
folder_files saved_alone(const project_document& doc)
{
    const fs::path folder = fs::temp_directory_path() / ("veltorpix_saved_alone_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    recording_message_sink messages;
    EXPECT_TRUE(save_project(doc, (folder / "p.qv").string(), messages)) << all_text(messages);
    folder_files files = files_of(folder);
    fs::remove_all(folder);
    return files;
}

void put_files(const fs::path& folder, const folder_files& files)
{
    fs::remove_all(folder);
    fs::create_directories(folder / "dat");
    for (const auto& [name, bytes] : files)
        write_file(folder / name, bytes);
}

// The files without what a save in progress adds beside them.
folder_files without_save_files(folder_files files)
{
    std::erase_if(files, [](const auto& f) {
        return f.first.ends_with(".tmp") || f.first == "dat/save.journal";
    });
    return files;
}

// Saves `doc` to `path` in a child process stopped with SIGKILL just before
// step `kill_at` (counted from 0) of its disk changes; true when the child
// was killed, false when the save ran to its end first.
bool save_killed_at(const project_document& doc, const std::string& path, int kill_at)
{
    const pid_t child = fork();
    if (child == 0) {
        int steps = 0;
        set_file_set_step_hook([&](std::string_view, const std::string&) {
            if (steps++ == kill_at)
                raise(SIGKILL);
        });
        recording_message_sink messages;
        _exit(save_project(doc, path, messages) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed in the child";
    return false;
}

// Opening a folder left by a killed save: it opens whole and its files are
// exactly those of one generation; which one is returned (0 old, 1 new).
int open_and_check(const fs::path& folder, const folder_files& old_files, const folder_files& new_files,
                   const project_document& old_doc, const project_document& new_doc)
{
    project_document opened;
    opened.lg = "en";
    recording_message_sink messages;
    EXPECT_EQ(open_project(opened, (folder / "p.qv").string(), nullptr, messages), open_status::opened)
        << all_text(messages);
    const folder_files after = files_of(folder);
    const int which = after == old_files ? 0 : after == new_files ? 1 : -1;
    EXPECT_NE(which, -1) << "the folder holds " << names_of(after);
    if (which == -1)
        return which;
    // The document is that generation's project too.
    const project_document& expected = which == 0 ? old_doc : new_doc;
    EXPECT_EQ(encode_project(opened).text, encode_project(expected).text);
    EXPECT_EQ(opened.ZTcolor_list.size(), expected.ZTcolor_list.size());
    EXPECT_EQ(opened.bmp_dat.empty(), expected.bmp_dat.empty());
    return which;
}

struct direction {
    const char* what;
    project_document from, to;
};

} // namespace

// A complete save leaves exactly the new generation's files, whatever the
// previous one had.
TEST(ProjectSaveInterrupted, ACompleteSaveLeavesOnlyTheNewFiles)
{
    const folder_files old_files = saved_alone(old_generation());
    const folder_files new_files = saved_alone(new_generation());
    ASSERT_TRUE(old_files.count("dat/mov2.bin") && old_files.count("dat/bmp.bin"));
    ASSERT_FALSE(new_files.count("dat/mov1.bin") || new_files.count("dat/bmp.bin"));
    for (const direction& d : {direction{"fewer files", old_generation(), new_generation()},
                               direction{"more files", new_generation(), old_generation()}}) {
        SCOPED_TRACE(d.what);
        scratch_folder folder;
        const std::string path = (folder.path / "p.qv").string();
        recording_message_sink messages;
        ASSERT_TRUE(save_project(d.from, path, messages));
        ASSERT_TRUE(save_project(d.to, path, messages));
        EXPECT_EQ(files_of(folder.path), d.to.bmp_dat.empty() ? new_files : old_files);
        EXPECT_TRUE(messages.shown.empty()) << all_text(messages);
    }
}

// The save is killed before each of its disk changes in turn (file
// creations, writes, flushes, the journal, every rename and removal): each
// time the project then opens as the old or the new generation, with no
// leftover files, and saving again instead of opening gives the new one.
TEST(ProjectSaveInterrupted, KilledAtEveryStepOpensAsOneGeneration)
{
    const project_document old_doc = old_generation(), new_doc = new_generation();
    const folder_files old_files = saved_alone(old_doc);
    const folder_files new_files = saved_alone(new_doc);
    for (const direction& d : {direction{"old to new", old_doc, new_doc}, direction{"new to old", new_doc, old_doc}}) {
        SCOPED_TRACE(d.what);
        // Only the old generation has a background picture.
        const folder_files& from_files = d.from.bmp_dat.empty() ? new_files : old_files;
        const folder_files& to_files = d.to.bmp_dat.empty() ? new_files : old_files;
        scratch_folder folder;
        const fs::path work = folder.path / "work", again = folder.path / "again";
        const std::string path = (work / "p.qv").string();
        int killed = 0, mixed = 0, opened_as[2] = {0, 0};
        for (int step = 0;; ++step) {
            SCOPED_TRACE("killed before step " + std::to_string(step));
            put_files(work, from_files);
            if (!save_killed_at(d.to, path, step)) {
                EXPECT_EQ(files_of(work), to_files); // the save ran through
                break;
            }
            ++killed;
            const folder_files left = files_of(work);
            const folder_files bare = without_save_files(left);
            if (bare != from_files && bare != to_files)
                ++mixed; // some files replaced, some not: opening must finish the save

            // Saving again (without opening first) gives the new files only.
            put_files(again, left);
            recording_message_sink messages;
            EXPECT_TRUE(save_project(d.to, (again / "p.qv").string(), messages)) << all_text(messages);
            EXPECT_EQ(files_of(again), to_files) << names_of(files_of(again));

            const int which = open_and_check(work, from_files, to_files, d.from, d.to);
            if (which >= 0)
                ++opened_as[which];
            if (step > 500)
                FAIL() << "the save never ends";
        }
        // The kills reached the dangerous moments, and both outcomes occur.
        EXPECT_GT(killed, 20);
        EXPECT_GT(mixed, 3);
        EXPECT_GT(opened_as[0], 0);
        EXPECT_GT(opened_as[1], 0);
    }
}

// An opening that is itself killed while it finishes a save: the next
// opening still finishes it.
TEST(ProjectSaveInterrupted, FinishingIsKilledAndFinishedAgain)
{
    const project_document old_doc = old_generation(), new_doc = new_generation();
    const folder_files old_files = saved_alone(old_doc);
    const folder_files new_files = saved_alone(new_doc);
    scratch_folder folder;
    const fs::path work = folder.path / "work";
    const std::string path = (work / "p.qv").string();

    // Find the save's step that puts the journal in place and kill right
    // after it: every file is written, nothing is replaced yet.
    int journal_step = -1;
    {
        int steps = 0;
        set_file_set_step_hook([&](std::string_view step, const std::string&) {
            if (step == "journal")
                journal_step = steps;
            ++steps;
        });
        put_files(work, old_files);
        recording_message_sink messages;
        ASSERT_TRUE(save_project(new_doc, path, messages));
        set_file_set_step_hook(nullptr);
    }
    ASSERT_GE(journal_step, 0);

    int interrupted = 0;
    for (int open_step = 0;; ++open_step) {
        SCOPED_TRACE("opening killed before step " + std::to_string(open_step));
        put_files(work, old_files);
        ASSERT_TRUE(save_killed_at(new_doc, path, journal_step + 1));
        const pid_t child = fork();
        if (child == 0) {
            int steps = 0;
            set_file_set_step_hook([&](std::string_view, const std::string&) {
                if (steps++ == open_step)
                    raise(SIGKILL);
            });
            project_document doc;
            recording_message_sink messages;
            _exit(open_project(doc, path, nullptr, messages, {}) == open_status::opened ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status);
        if (killed)
            ++interrupted;
        open_and_check(work, old_files, new_files, old_doc, new_doc);
        EXPECT_EQ(files_of(work), new_files); // the journal was in place: the new save wins
        if (!killed || open_step > 100)
            break;
    }
    EXPECT_GT(interrupted, 5);
}

// Killed at random moments (a timer, not a step of the code): each time the
// project opens as one generation. The project is large enough that a save
// takes a while, so the moments fall all through it.
TEST(ProjectSaveInterrupted, KilledAtRandomMomentsOpensAsOneGeneration)
{
    project_document old_doc = old_generation(), new_doc = new_generation();
    // About 2.5 MB of frames each.
    for (project_document* doc : {&old_doc, &new_doc})
        for (int k = 0; k < 40; ++k)
            doc->ZTcolor_list[0].ZTcolor.push_back(frame(4 * 320, t_color{uint8_t(k), 1, 2, 3}));
    for (int k = 0; k < 80; ++k)
        new_doc.ZTcolor_list[0].ZTcolor.push_back(frame(4 * 320, t_color{uint8_t(k), 4, 5, 6}));
    const folder_files old_files = saved_alone(old_doc);
    const folder_files new_files = saved_alone(new_doc);

    scratch_folder folder;
    const fs::path work = folder.path / "work";
    const std::string path = (work / "p.qv").string();
    // How long a save takes here, only to spread the kill moments over it.
    put_files(work, old_files);
    const auto start = std::chrono::steady_clock::now();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(new_doc, path, messages));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, std::max<int64_t>(took.count() * 3 / 2, 1000));
    for (int round = 0; round < 24; ++round) {
        const bool forward = round % 2 == 0;
        const project_document& from = forward ? old_doc : new_doc;
        const project_document& to = forward ? new_doc : old_doc;
        const folder_files& from_files = forward ? old_files : new_files;
        const folder_files& to_files = forward ? new_files : old_files;
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay.count()) + " us");
        put_files(work, from_files);
        const pid_t child = fork();
        if (child == 0) {
            recording_message_sink quiet;
            _exit(save_project(to, path, quiet) ? 0 : 1);
        }
        std::this_thread::sleep_for(delay);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        open_and_check(work, from_files, to_files, from, to);
    }
}

// A journal that cannot be carried out as it stands (a target that a
// folder holds): the save says it did not finish, opening refuses rather
// than show a mix, and once the obstacle is gone opening completes it.
TEST(ProjectSaveInterrupted, AReplacementThatFailsIsFinishedByTheNextOpening)
{
    const project_document old_doc = old_generation(), new_doc = new_generation();
    const folder_files new_files = saved_alone(new_doc);
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(old_doc, path, messages));
    // mov0.bin becomes a folder that is not empty: it cannot be replaced.
    fs::remove(folder.path / "dat" / "mov0.bin");
    fs::create_directories(folder.path / "dat" / "mov0.bin" / "x");

    EXPECT_FALSE(save_project(new_doc, path, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("Saving did not finish: cannot replace " +
                                          (folder.path / "dat" / "mov0.bin").string()),
              std::string::npos)
        << messages.shown[0].text;
    EXPECT_TRUE(fs::exists(folder.path / "dat" / "save.journal"));

    project_document doc = small_project(3, 3, 1, 4);
    doc.lg = "en";
    messages.shown.clear();
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::not_opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("Cannot open the project p.qv: its last save was interrupted and cannot "
                                          "be finished (dat/mov0.bin"),
              std::string::npos)
        << messages.shown[0].text;
    EXPECT_EQ(doc.p_canvas.w, 3); // the open project stays

    fs::remove_all(folder.path / "dat" / "mov0.bin");
    messages.shown.clear();
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("has now been completed"), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(files_of(folder.path), new_files);
}

// The journal is read as hostile input: a damaged one, or one naming a file
// that is not part of a project, changes nothing on disk.
TEST(ProjectSaveInterrupted, AJournalIsCarriedOutOnlyWhenSound)
{
    file_set_plan plan;
    plan.puts = {{"dat/tcontroller.bin", 84}, {"dat/mov0.bin", 0}, {"my 100%\nproject.qv", 12}};
    plan.removes = {"dat/bmp.bin", "dat/mov7.bin"};
    const std::string good = format_file_set_journal(plan);
    std::string why;
    ASSERT_EQ(parse_save_journal(good, &why), plan) << why;

    struct Case {
        const char* what;
        std::string text;
    };
    const std::string head = "veltorpix file set 1\n";
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 4)},
        {"no end line", head + "put 3 p.qv\n"},
        {"no line end", head + "put 3 p.qv\nend"},
        {"other header", "veltorpix file set 2\nend\n"},
        {"after the end", head + "end\nput 3 p.qv\n"},
        {"outside the folder", head + "put 3 ../p.qv\nend\n"},
        {"absolute", head + "put 3 /etc/passwd\nend\n"},
        {"not a dat file", head + "put 3 dat/notes.txt\nend\n"},
        {"a folder below", head + "put 3 sub/p.qv\nend\n"},
        {"removes the project file", head + "remove p.qv\nend\n"},
        {"removes outside dat", head + "remove dat/../p.qv\nend\n"},
        {"a number with zeros", head + "remove dat/mov007.bin\nend\n"},
        {"no size", head + "put p.qv\nend\n"},
        {"size not a number", head + "put 1x p.qv\nend\n"},
        {"size too large", head + "put 99999999999999999999 p.qv\nend\n"},
        {"twice", head + "put 3 p.qv\nput 4 p.qv\nend\n"},
        {"put and removed", head + "put 3 dat/bmp.bin\nremove dat/bmp.bin\nend\n"},
        {"bad escape", head + "put 3 p%4.qv\nend\n"},
        {"unknown line", head + "rename a b\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_save_journal(c.text, &why));
        EXPECT_FALSE(why.empty());
    }

    // On disk: a journal asking to put a file outside the set is left alone,
    // and so is everything else; opening says so.
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(new_generation(), path, messages));
    write_file(folder.path / "victim.txt.tmp", "keep");
    write_file(folder.path / "dat" / "save.journal", head + "put 4 victim.txt.tmp\nremove dat/mov0.bin\nend\n");
    const folder_files before = files_of(folder.path);
    project_document doc;
    doc.lg = "en";
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::incomplete);
    EXPECT_EQ(files_of(folder.path), before);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown[0].text.find("An interrupted save cannot be finished (dat/save.journal: line 2"),
              std::string::npos)
        << messages.shown[0].text;

    // The next save puts its own journal in its place and leaves a whole
    // project; the other file stays.
    messages.shown.clear();
    ASSERT_TRUE(save_project(old_generation(), path, messages)) << all_text(messages);
    folder_files expected = saved_alone(old_generation());
    expected["victim.txt.tmp"] = "keep";
    EXPECT_EQ(files_of(folder.path), expected);
}

// A journal whose files are not the sizes it lists (something else changed
// them) is carried out, and opening says the project may be damaged.
TEST(ProjectSaveInterrupted, AFileOfAnotherSizeThanTheJournalSaysIsReported)
{
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(new_generation(), path, messages));
    write_file(folder.path / "dat" / "save.journal", "veltorpix file set 1\nput 999 dat/tcontroller.bin\nend\n");
    project_document doc;
    doc.lg = "en";
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::incomplete);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown[0].text.find("but dat/tcontroller.bin is not the size that save wrote"), std::string::npos)
        << messages.shown[0].text;
    EXPECT_FALSE(fs::exists(folder.path / "dat" / "save.journal"));
}

// Leftovers of a save that never put its journal in place are removed when
// the project is opened, which says that the last save did not happen; a
// folder or a file of another name is not touched.
TEST(ProjectSaveInterrupted, LeftoversOfAnUnfinishedSaveAreCleared)
{
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(old_generation(), path, messages));
    const folder_files saved = files_of(folder.path);
    write_file(folder.path / "p.qv.tmp", "half");
    write_file(folder.path / "dat" / "mov9.bin.tmp", "half");
    write_file(folder.path / "dat" / "save.journal.tmp", "veltorpix file set 1\n");
    write_file(folder.path / "dat" / "notes.txt.tmp", "mine");
    write_file(folder.path / "other.qv.tmp", "another project's");
    fs::create_directories(folder.path / "dat" / "mov3.bin.tmp");

    project_document doc;
    doc.lg = "en";
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("was interrupted before its files were all written"), std::string::npos)
        << messages.shown[0].text;
    folder_files expected = saved;
    expected["dat/notes.txt.tmp"] = "mine";
    expected["other.qv.tmp"] = "another project's";
    EXPECT_EQ(files_of(folder.path), expected);
    EXPECT_TRUE(fs::is_directory(folder.path / "dat" / "mov3.bin.tmp"));

    // Nothing left to clear: opening again says nothing.
    messages.shown.clear();
    EXPECT_EQ(open_project(doc, path, nullptr, messages), open_status::opened);
    EXPECT_TRUE(messages.shown.empty()) << all_text(messages);
}

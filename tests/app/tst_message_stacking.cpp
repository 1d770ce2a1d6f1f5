// Message boxes and questions open above the window that asked, under a
// real window manager: each case opens a dialog, makes it show a message,
// and reads the window manager's stacking order and focus while the box is
// up. The test runs on a display of its own (Xvfb with openbox), so that it
// neither disturbs nor is disturbed by tests sharing the common display.
#include "Unit1.h"
#include "dialogs/sd_export_dialog.h"
#include "dialogs/colour_effect_editor.h"
#include "dialogs/effect_file_import_dialog.h"
#include "dialogs/video_sampling_dialog.h"
#include "dialogs/screen_recording_dialog.h"
#include "dialogs/new_project_dialog.h"
#include "dialogs/module_dialog.h"
#include "dialogs/import_dialog.h"
#include "frame_dialogs.h"
#include "gl_panel.h"
#include "message_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "window_on_new_canvas.h"

namespace {

bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    const QStringList dirs = QString::fromLocal8Bit(path ? path : "/usr/bin:/bin").split(':');
    for (const QString& d : dirs)
        if (!d.isEmpty() && ::access(QFile::encodeName(d + "/" + program).constData(), X_OK) == 0)
            return true;
    return false;
}

// The child dies with the test, even when the test crashes.
pid_t spawn(const std::function<void()>& in_child)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        in_child();
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Xvfb on a free display number, with openbox managing it.
struct private_display {
    pid_t server = -1;
    pid_t manager = -1;
    std::string name; // ":N"
    QString problem;  // why there is none

    private_display()
    {
        if (!on_path("openbox")) {
            problem = "openbox is not installed (apt-get install openbox)";
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0) {
            problem = "no pipe";
            return;
        }
        // Xvfb writes the display number it found free once it accepts clients.
        server = spawn([&] {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
        });
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty()) {
            problem = "Xvfb did not start";
            stop(server);
            return;
        }
        name = ":" + number;
        manager = spawn([&] {
            ::setenv("DISPLAY", name.c_str(), 1);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        });
        if (!wait_for_manager())
            problem = "openbox did not take the display " + QString::fromStdString(name);
    }
    ~private_display()
    {
        stop(manager);
        stop(server);
    }

    // The manager announces itself on the root window once it manages it.
    bool wait_for_manager()
    {
        Display* d = XOpenDisplay(name.c_str());
        if (!d)
            return false;
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        bool found = false;
        for (int i = 0; i < 600 && !found; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success &&
                count == 1)
                found = true;
            if (data)
                XFree(data);
            if (!found) {
                if (::waitpid(manager, nullptr, WNOHANG) == manager) {
                    manager = -1;
                    break;
                }
                ::usleep(50 * 1000);
            }
        }
        XCloseDisplay(d);
        return found;
    }
};

private_display* the_display = nullptr;

std::vector<unsigned long> window_list(Display* d, const char* property)
{
    const Atom atom = XInternAtom(d, property, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + count);
    }
    if (data)
        XFree(data);
    return out;
}

// What the window manager showed while a box was up.
struct box_seen {
    bool seen = false;
    QString caption;
    QString text;
    QString owner;                       // object name of the window that owns the box
    unsigned long owner_window = 0;      // its X window
    unsigned long box = 0;               // the box's X window
    std::vector<unsigned long> stacking; // bottom to top
    unsigned long active = 0;            // _NET_ACTIVE_WINDOW
    unsigned long focus = 0;             // the X input focus
    bool qt_active = false;              // Qt's active window is the box

    int position(unsigned long w) const
    {
        for (size_t i = 0; i < stacking.size(); ++i)
            if (stacking[i] == w)
                return int(i);
        return -1;
    }
    bool settled() const
    {
        return !stacking.empty() && stacking.back() == box && active == box && focus == box && qt_active;
    }
};

// While `act` runs: folder dialogs are answered with `folder`; the first
// message box is looked at once the window manager has settled it (or has
// had ten seconds to) and then answered with `answer` (its escape button
// when NoButton); any later box is closed.
box_seen watch_box(const std::function<void()>& act, const QString& folder = {},
                   QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    box_seen seen;
    Display* x = XOpenDisplay(nullptr);
    QMessageBox* first = nullptr;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->setDirectory(folder);
            files->selectFile(folder);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box == first)
            return; // (also while the first box is looked at)
        if (first) {
            box->reject(); // a later box is no part of the case
            return;
        }
        first = box;
        seen.seen = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        if (QWidget* owner = box->parentWidget()) {
            seen.owner = owner->window()->objectName();
            seen.owner_window = owner->window()->winId();
        }
        seen.box = box->winId();
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            XSync(x, False);
            seen.stacking = window_list(x, "_NET_CLIENT_LIST_STACKING");
            const std::vector<unsigned long> active = window_list(x, "_NET_ACTIVE_WINDOW");
            seen.active = active.empty() ? 0 : active.front();
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            seen.focus = focus;
            seen.qt_active = QApplication::activeWindow() == box;
            if (!seen.settled())
                QThread::msleep(20);
        } while (!seen.settled() && waited.elapsed() < 10000);
        QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : box->escapeButton();
        if (button)
            button->click();
        else
            box->reject();
    });
    poll.start();
    act();
    poll.stop();
    XCloseDisplay(x);
    return seen;
}

struct session {
    program_folder folder;
    std::unique_ptr<TForm1> main;
    TForm2* new_project = nullptr;
    TForm3* module = nullptr;
    TForm4* import = nullptr;

    explicit session(const QStringList& shipped = all_shipped)
    {
        // The view draws, so that the screen looks as a user sees it.
        folder.copy_shipped({"vert.ocx", "frag.ocx"});
        // Message boxes, as in the program: no recording sink.
        main = window_on_new_canvas(folder, nullptr, 6, 8);
        main->document().lg = "en";
        new_project = new TForm2(*main);
        main->set_new_project_dialog(new_project);
        module = new TForm3(*main);
        main->set_module_dialog(module);
        import = new TForm4(*main);
        main->set_import_dialog(import);
        if (shipped != all_shipped)
            for (const QString& f : all_shipped)
                if (!shipped.contains(f))
                    QFile::remove(folder.system_path(f));
    }
    QString path(const QString& name) const { return folder.dir.path() + "/" + name; }
};

// The folder an export writes its card into.
QString card_folder(session& s)
{
    QDir().mkpath(s.path("card"));
    return s.path("card");
}

// A case: the window that asks, and how it comes to show a message.
struct stacking_case {
    const char* tag;
    QStringList shipped;
    // Opens the window; returns it.
    std::function<QWidget*(session&)> open;
    // Makes it show a message (the box is answered inside).
    std::function<box_seen(session&)> trigger;
    QString text; // a part of the message
    bool asks_while_showing = false;
};

std::vector<stacking_case> cases()
{
    auto export_card = [](session& s) {
        return watch_box([&] { s.main->Form10->f10_ok->click(); }, card_folder(s));
    };
    return {
        {"OUT OK above OUT SD", all_shipped,
         [](session& s) -> QWidget* {
             s.main->Form10->show();
             return s.main->Form10;
         },
         export_card, "OUT OK"},
        {"export error above OUT SD", all_shipped,
         [](session& s) -> QWidget* {
             s.main->document().z_path = ".."; // not a folder a card can have
             s.main->Form10->show();
             return s.main->Form10;
         },
         export_card, "not a plain folder name"},
        {"existing card question above OUT SD", all_shipped,
         [](session& s) -> QWidget* {
             QDir().mkpath(s.path("card/") + QString::fromStdString(s.main->document().z_path));
             s.main->Form10->show();
             return s.main->Form10;
         },
         [](session& s) {
             return watch_box([&] { s.main->Form10->f10_ok->click(); }, card_folder(s), QMessageBox::No);
         },
         "exists already. Delete it?"},
        {"unsaved question on closing above Input DXF", all_shipped,
         [](session& s) -> QWidget* {
             s.main->i_dxfClick();
             return s.import;
         },
         [](session& s) {
             s.main->set_modified(true);
             return watch_box([&] { s.main->close(); }, {}, QMessageBox::Cancel);
         },
         "unsaved changes"},
        {"missing chip catalogue above the New-project dialog", {"config.ini", "lang.ini"},
         [](session& s) -> QWidget* { return s.new_project; },
         [](session& s) { return watch_box([&] { s.new_project->show(); }); }, "Con_icType.dll", true},
        {"module size refused above the module dialog", all_shipped,
         [](session& s) -> QWidget* {
             s.module->show();
             return s.module;
         },
         [](session& s) {
             s.module->Edit1->setText("0");
             return watch_box([&] { s.module->f3_okClick(); });
         },
         "rows and columns"},
        {"typed number refused above the colour editor", all_shipped,
         [](session& s) -> QWidget* {
             s.main->Form11->show();
             return s.main->Form11;
         },
         [](session& s) {
             s.main->Form11->Edit4->setText("x");
             return watch_box([&] { s.main->Form11->Button5Click(); });
         },
         "x"},
        {"unreadable effect file above the effect import", all_shipped,
         [](session& s) -> QWidget* {
             s.main->Form12->show();
             return s.main->Form12;
         },
         [](session& s) {
             return watch_box([&] { s.main->Form12->openfile(s.path("missing.qv")); });
         },
         "missing.qv"},
        {"unreadable video above Mov Player", all_shipped,
         [](session& s) -> QWidget* {
             QFile f(s.path("not_a_video.mp4"));
             f.open(QIODevice::WriteOnly);
             f.write("not a video");
             return s.main->Form14;
         },
         [](session& s) {
             return watch_box([&] { s.main->Form14->open_for(s.path("not_a_video.mp4")); });
         },
         "could not be opened"},
        {"recording error above the screen recorder", all_shipped,
         [](session& s) -> QWidget* {
             s.main->Form15->show();
             return s.main->Form15;
         },
         [](session& s) {
             return watch_box([&] { s.main->Form15->on_error("the screen cannot be read"); });
         },
         "the screen cannot be read"},
        {"frame number refused above Copy", all_shipped,
         [](session& s) -> QWidget* {
             s.main->Form5->show();
             return s.main->Form5;
         },
         [](session& s) {
             s.main->Form5->Edit1->setText("99");
             s.main->Form5->Edit2->setText("99");
             return watch_box([&] { s.main->Form5->f5_copyClick(); });
         },
         "no frames"},
    };
}

} // namespace

class TestMessageStacking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boxOpensAboveTheWindowThatAsked_data();
    void boxOpensAboveTheWindowThatAsked();
    void topmostWindowWithoutAnyShown();
};

void TestMessageStacking::initTestCase()
{
    if (!the_display || !the_display->problem.isEmpty())
        QSKIP(qPrintable("no display with a window manager: " +
                         (the_display ? the_display->problem : QString("not started"))));
}

void TestMessageStacking::boxOpensAboveTheWindowThatAsked_data()
{
    QTest::addColumn<int>("index");
    const std::vector<stacking_case> all = cases();
    for (size_t i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].tag) << int(i);
}

void TestMessageStacking::boxOpensAboveTheWindowThatAsked()
{
    QFETCH(int, index);
    const stacking_case c = cases()[size_t(index)];
    session s(c.shipped);
    QWidget* asking = c.open(s);
    if (asking->isVisible())
        QVERIFY(QTest::qWaitForWindowExposed(asking));
    const box_seen seen = c.trigger(s);

    QVERIFY2(seen.seen, "no message box was shown");
    QVERIFY2(seen.text.contains(c.text), qPrintable(seen.text));
    const QString where = seen.caption + ": " + seen.text;
    // Stacked above the window that asked and above every other window,
    // with the keyboard focus, and owned by that window.
    const int box_at = seen.position(seen.box);
    // A window whose showing brings the message maps once it is answered.
    if (!c.asks_while_showing) {
        const int asking_at = seen.position(seen.owner_window);
        QVERIFY2(asking_at >= 0, "the asking window is not managed");
        QVERIFY2(box_at > asking_at, qPrintable("below the asking window: " + where));
    }
    QVERIFY2(box_at == int(seen.stacking.size()) - 1, qPrintable("not the topmost window: " + where));
    QCOMPARE(seen.active, seen.box);
    QCOMPARE(seen.focus, seen.box);
    QVERIFY(seen.qt_active);
    QCOMPARE(seen.owner, asking->objectName());
}

void TestMessageStacking::topmostWindowWithoutAnyShown()
{
    // Before any window shows (a damaged data file at start-up) the box has
    // no owner and still opens on top with the focus.
    const box_seen seen = watch_box([] { show_message_box(QMessageBox::Information, nullptr, "warn", "alone"); });
    QVERIFY(seen.seen);
    QVERIFY(seen.owner.isEmpty());
    QVERIFY(!seen.stacking.empty());
    QCOMPARE(seen.stacking.back(), seen.box);
    QCOMPARE(seen.active, seen.box);
}

int main(int argc, char** argv)
{
    private_display display;
    the_display = &display;
    if (display.problem.isEmpty()) {
        ::setenv("DISPLAY", display.name.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    TestMessageStacking test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_message_stacking.moc"

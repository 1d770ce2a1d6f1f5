// With English chosen no Chinese is left on any window a user can reach,
// and with Chinese chosen no English-only caption is left where the
// interface has its words (product names, units and channel names such as
// RGB stay as they are). Every window and dialog is opened, every visible
// caption, tooltip, menu item, list entry and window title read, and
// messages from the commands that refuse without a project are recorded.
#include "Unit1.h"
#include "dialogs/import_dialog.h"
#include "dialogs/module_dialog.h"
#include "dialogs/new_project_dialog.h"
#include "frame_dialogs.h"
#include "dialogs/colour_effect_editor.h"
#include "dialogs/effect_file_import_dialog.h"
#include "dialogs/screen_recording_dialog.h"
#include "dialogs/sd_export_dialog.h"
#include "dialogs/text_scroller_dialog.h"
#include "dialogs/video_sampling_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "program_folder.h"

namespace {

bool has_cjk(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Words that stay in Latin letters in the Chinese interface: product and
// format names, units, channel and colour names, keys.
bool allowed_in_chinese(const QString& word)
{
    static const QStringList allowed = {
        "RGB", "RGBW", "W", "R", "G", "B", "DXF", "dxf", "BIN", "SD", "OUT", "OK", "Veltorpix", "KT",
        "IC", "PWM", "DMX", "FPS", "fps", "ms", "px", "Ctrl", "Shift", "Space", "Home", "End", "Del",
        "Delete", "Esc", "Lang", "qv", "QV", "tol", "TOL", "cli", "txt", "bmp", "BMP", "PDF", "pdf",
        "FSEQ", "fseq", "mailto", "TotalFrames", "X", "Y", "WS2811", "GBK", "UTF", "Mov", "Player",
        "GRB", "BRG", "RBG", "GBR", "BGR", "Arial", "Gamma", "gamma", "MB", "KB",
    };
    return allowed.contains(word);
}

struct finding {
    QString where;
    QString text;
};

struct reader {
    QList<finding> texts;

    void add(const QString& where, const QString& text)
    {
        if (!text.trimmed().isEmpty())
            texts.append({where, text});
    }

    void read_action(const QString& where, QAction* a)
    {
        if (!a->isVisible() || a->isSeparator())
            return;
        add(where + " action " + a->objectName(), a->text());
        add(where + " tooltip of " + a->objectName(), a->toolTip());
        if (QMenu* sub = a->menu())
            for (QAction* s : sub->actions())
                read_action(where + " > " + sub->objectName(), s);
    }

    void read_window(QWidget* window)
    {
        const QString name = window->objectName();
        add(name + " title", window->windowTitle());
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (!w->isVisibleTo(window) || w->isWindow())
                continue;
            const QString where = name + "/" + w->objectName() + " (" + w->metaObject()->className() + ")";
            add(where + " tooltip", w->toolTip());
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                add(where, b->text());
            else if (auto* l = qobject_cast<QLabel*>(w))
                add(where, l->text());
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                add(where, g->title());
            else if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i)
                    add(where + " item", c->itemText(i));
            else if (auto* t = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < t->count(); ++i)
                    add(where + " tab", t->tabText(i));
            else if (auto* tree = qobject_cast<QTreeWidget*>(w))
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    add(where + " node", tree->topLevelItem(i)->text(0));
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                add(where + " placeholder", e->placeholderText());
        }
        // Menus are read whether open or not: each is a click away.
        for (QMenu* m : window->findChildren<QMenu*>())
            if (m->parentWidget() == window || m->parentWidget() && m->parentWidget()->window() == window)
                for (QAction* a : m->actions())
                    read_action(name + " menu " + m->objectName(), a);
    }
};

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm2> new_project;
    std::unique_ptr<TForm3> module;
    std::unique_ptr<TForm4> import;

    void start(const char* lang)
    {
        folder.copy_shipped(all_shipped);
        main = std::make_unique<TForm1>(folder.paths(), &messages);
        new_project = std::make_unique<TForm2>(*main);
        main->set_new_project_dialog(new_project.get());
        module = std::make_unique<TForm3>(*main);
        main->set_module_dialog(module.get());
        import = std::make_unique<TForm4>(*main);
        main->set_import_dialog(import.get());
        main->resize(1024, 740);
        main->show();
        (QString(lang) == "en" ? main->N3 : main->N2)->trigger();
        QCOMPARE(main->language(), QString(lang));
    }

    // Every window opened in turn, its texts read.
    QList<finding> read_everything()
    {
        reader r;
        for (int page = 0; page < 3; ++page) {
            main->PageControl1->setCurrentIndex(page);
            r.read_window(main.get());
        }
        QList<QWidget*> dialogs = {new_project.get(), module.get(), import.get(), main->Form5, main->Form6,
                                   main->Form7,       main->Form8,  main->Form9,  main->Form10, main->Form11,
                                   main->Form12,      main->Form13, main->Form15};
        // The effect import takes its captions when a file opens it.
        main->Form12->langselec(main->language());
        for (QWidget* d : dialogs) {
            if (!d)
                continue;
            d->show();
            QCoreApplication::processEvents();
            r.read_window(d);
            d->hide();
        }
        // The commands that refuse without a project say so in the language.
        main->delcirClick();
        main->m_delsel->trigger();
        main->m_fit->trigger();
        main->b_cj_del->click();
        for (const message& m : messages.shown) {
            r.add("message caption", QString::fromStdString(m.caption));
            r.add("message", QString::fromStdString(m.text));
        }
        r.add("status note", main->status_note());
        for (int i = 0; i < 6; ++i)
            r.add(QString("status panel %1").arg(i), main->status_text(i));
        return r.texts;
    }
};

// Each finding on a line of its own (a failure message is cut short).
QString listed(const QList<finding>& found)
{
    QStringList lines;
    for (const finding& f : found) {
        lines << f.where + ": \"" + f.text + "\"";
        qInfo("%s", qPrintable(lines.back()));
    }
    return QString::number(found.size()) + " found, listed above";
}

} // namespace

class TestLanguageComplete : public QObject {
    Q_OBJECT
private slots:
    void englishHasNoChinese()
    {
        session s;
        s.start("en");
        QList<finding> chinese;
        const QList<finding> all = s.read_everything();
        QVERIFY(all.size() > 200); // the reader really reached the windows
        for (const finding& f : all)
            // "中文" names the language in its own words, as language menus do.
            if (has_cjk(f.text) && !f.where.endsWith(" N2"))
                chinese << f;
        QVERIFY2(chinese.isEmpty(), qPrintable("Chinese left in English:\n" + listed(chinese)));
    }

    void chineseHasNoEnglishOnlyCaptions()
    {
        session s;
        s.start("cn");
        QList<finding> english;
        // Words with digits are model, chip and channel names (KT-30,
        // WS2811, CH1); single letters are keys and channels.
        static const QRegularExpression words("[A-Za-z][A-Za-z0-9]*");
        for (const finding& f : s.read_everything()) {
            // "English" names the language in its own words; the screen
            // recorder's read-outs are its engine's status lines.
            if (has_cjk(f.text) || f.where.endsWith(" N3") || f.where.startsWith("TForm15/Label_info") ||
                f.where.startsWith("TForm15/Preview"))
                continue;
            // A text of Latin words only: English unless every word is one
            // the Chinese interface keeps (names, units, RGB, keys).
            bool english_word = false;
            for (auto it = words.globalMatch(f.text); it.hasNext();) {
                const QString word = it.next().captured();
                const bool name = word.size() == 1 || word.contains(QRegularExpression("[0-9]"));
                if (!name && !allowed_in_chinese(word))
                    english_word = true;
            }
            if (english_word)
                english << f;
        }
        QVERIFY2(english.isEmpty(), qPrintable("English-only captions in Chinese:\n" + listed(english)));
    }

    void fitsA1024By768Screen()
    {
        for (const char* lang : {"cn", "en"}) {
            session s;
            s.start(lang);
            // The largest canvas size text the status bar shows.
            set_kt60_parameters(s.main->document(), 1000, 1000);
            s.main->new_canvas();
            for (int page = 0; page < 3; ++page) {
                s.main->PageControl1->setCurrentIndex(page);
                const QSize least = s.main->minimumSizeHint().expandedTo(s.main->minimumSize());
                QVERIFY2(least.width() <= 1024 && least.height() <= 740,
                         qPrintable(QString("%1, page %2: at least %3 x %4")
                                        .arg(lang).arg(page).arg(least.width()).arg(least.height())));
            }
            s.main->resize(1024, 740);
            QCoreApplication::processEvents();
            QLabel* size = s.main->StatusBar2[0];
            QVERIFY(size->text().contains("1000 X 1000"));
            QVERIFY2(size->width() >= size->fontMetrics().horizontalAdvance(size->text()),
                     qPrintable(QString("%1 px for \"%2\"").arg(size->width()).arg(size->text())));
        }
    }

    void everyToolButtonHasATooltipInBothLanguages()
    {
        for (const char* lang : {"cn", "en"}) {
            session s;
            s.start(lang);
            QList<QWidget*> windows = {s.main.get(), s.module.get(), s.import.get(), s.main->Form11, s.main->Form14};
            QStringList missing;
            for (QWidget* w : windows) {
                if (!w)
                    continue;
                if (w != s.main.get()) {
                    w->show(); // a dialog takes its captions when shown
                    QCoreApplication::processEvents();
                }
                if (w == s.main->Form14)
                    s.main->Form14->FormShow(); // as opening a video does (this one has none)
                for (QToolButton* b : w->findChildren<QToolButton*>()) {
                    if (b->window() != w)
                        continue;
                    // Qt's own: file dialogs and tab-bar scroll arrows.
                    bool inside_qt = false;
                    for (QWidget* p = b->parentWidget(); p && p != w; p = p->parentWidget())
                        inside_qt = inside_qt || qobject_cast<QFileDialog*>(p) || qobject_cast<QTabBar*>(p);
                    if (b->isHidden() || inside_qt || b->objectName().startsWith("qt_"))
                        continue;
                    const QString tip = b->toolTip();
                    if (tip.trimmed().isEmpty() || (QString(lang) == "en") == has_cjk(tip))
                        missing << w->objectName() + "/" + b->objectName() + ": \"" + tip + "\"";
                }
            }
            QVERIFY2(missing.isEmpty(), qPrintable(QString(lang) + " tooltips missing:\n" + missing.join("\n")));
        }
    }
};

QTEST_MAIN(TestLanguageComplete)
#include "tst_language_complete.moc"

// The colour-effect editor as a user meets it: opened from the edit page,
// a colour list built from gradient buttons and typed colours, saved and
// loaded, and motions that put frames on the timeline and the layout.
#include "Unit1.h"
#include "dialogs/colour_effect_editor.h"
#include "colour_list_file.h"
#include "frame_store.h"
#include "program_folder.h"

#include "p_back_dot.h"
#include "region_fill.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {

struct session {
    program_folder folder;
    recording_message_sink messages;
    std::unique_ptr<TForm1> window;

    // A 4 x 5 project with a wired region, the edit page shown and the
    // editor opened from its button.
    TForm11& start()
    {
        folder.copy_shipped(all_shipped);
        window = std::make_unique<TForm1>(folder.paths(), &messages);
        window->show();
        project_document& doc = window->document();
        tool_state& tools = window->tools();
        set_kt60_parameters(doc, 4, 5);
        window->new_canvas();
        tools.m_info_s = {0, 0};
        tools.m_info_e = {5, 4};
        set_auto_m1(doc, tools);
        window->PageControl1->setCurrentIndex(1);
        window->Animatio->click();
        return *window->Form11;
    }
    TForm1& w() { return *window; }
    QString file(const char* name) const { return folder.dir.path() + "/" + name; }
};

picture_button* image(TForm11& f, int n)
{
    return f.Image[size_t(n)];
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

QColor pixel(QWidget* w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

t_color rgb(int r, int g, int b, int w = 0)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

// The canvas as rows; the motions written out cell by cell.
struct model_canvas {
    int h, w;
    std::vector<t_color> cells;
    model_canvas(int h, int w) : h(h), w(w), cells(size_t(h * w)) {}
    t_color& at(int x, int y) { return cells[size_t(y * w + x)]; }
    void shift_left_rgb(t_color c)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                at(x, y).r = at(x + 1, y).r;
                at(x, y).g = at(x + 1, y).g;
                at(x, y).b = at(x + 1, y).b;
            }
            at(w - 1, y).r = c.r;
            at(w - 1, y).g = c.g;
            at(w - 1, y).b = c.b;
        }
    }
    void shift_right(t_color c)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = w - 1; x > 0; --x)
                at(x, y) = at(x - 1, y);
            at(0, y) = c;
        }
    }
};

} // namespace

class TestColourEditor : public QObject {
    Q_OBJECT

private slots:
    void buildSaveLoadAndMoveAsAUserWould()
    {
        session s;
        TForm11& f = s.start();
        QVERIFY(f.isVisible());
        QVERIFY(s.w().Animatio->isEnabled());
        QCOMPARE(f.windowTitle(), QString::fromUtf8("效果编辑"));

        // Two gradients and a typed colour twice.
        click(image(f, 5)); // single colour, red rising
        f.PageControl1->setCurrentIndex(1);
        click(image(f, 22)); // full colour, red -> yellow
        f.PageControl1->setCurrentIndex(2);
        f.Edit4->setText("10");
        f.Edit5->setText("20");
        f.Edit6->setText("300"); // held modulo 256
        QCOMPARE(f.Shape3->colour(), QColor(10, 20, 44));
        f.Edit7->setText("2");
        f.Button5->click();
        std::vector<t_color> expected = tiaose_s(32)[0];
        const std::vector<t_color> full = tiaose_f(32)[0];
        expected.insert(expected.end(), full.begin(), full.end());
        expected.insert(expected.end(), 2, rgb(10, 20, 44));
        QCOMPARE(f.state().Tcolortlist, expected);
        QCOMPARE(f.Edit3->text(), QString("66"));
        QCOMPARE(f.StringGrid1->model()->columnCount(), 66);
        QCOMPARE(f.StringGrid1->model()->headerData(65, Qt::Horizontal).toString(), QString("66"));

        // Save both kinds, then load them back.
        QString answer;
        f.ask_colour_file = [&](bool) { return answer; };
        answer = s.file("list.cli");
        f.f11_save->click();
        answer = s.file("list.txt");
        f.f11_save->click();
        QCOMPARE(s.messages.shown.size(), size_t{2});
        QCOMPARE(s.messages.shown[1].text, std::string("保存完成"));
        f.f11_clear->click();
        QCOMPARE(f.Edit3->text(), QString("0"));
        answer = s.file("list.cli");
        f.f11_open->click();
        QCOMPARE(s.messages.shown.back().text, std::string("调入完成"));
        QCOMPARE(f.state().Tcolortlist, expected);
        f.f11_clear->click();
        answer = s.file("list.txt");
        f.f11_open->click();
        QCOMPARE(f.state().Tcolortlist, expected);

        // Shift left twice, then "整体" once, 5 frames each.
        f.Edit1->setText("5");
        f.Button[0]->click();
        f.Button[0]->click();
        f.ComboBox1->setCurrentIndex(whole_kind);
        f.Button[0]->click();

        // Written out: the first press appends frames 0-4; the second starts
        // at the playhead, which the refresh left on frame 4, so it rewrites
        // frame 4 and appends 5-8; the whole motion appends 9-13.
        model_canvas m(4, 5);
        std::vector<frame> frames;
        for (int k = 0; k < 5; ++k) {
            m.shift_left_rgb(expected[size_t(k)]);
            frames.push_back(m.cells);
        }
        frames.pop_back();
        for (int k = 0; k < 5; ++k) {
            m.shift_left_rgb(expected[size_t(k)]);
            frames.push_back(m.cells);
        }
        for (int k = 0; k < 5; ++k)
            frames.push_back(frame(20, expected[size_t(k)]));
        const project_document& doc = s.w().document();
        QCOMPARE(current_effect(doc)->ZTcolor, frames);
        QCOMPARE(s.w().StringGrid1->columnCount(), 14);
        QCOMPARE(s.w().status_text(4), QString("TotalFrames:14"));
        QVERIFY(s.w().modified());
        // The layout shows the last frame made.
        const auto& dots = doc.z_pbackdot->z_back_dot.dot;
        QCOMPARE(int(std::lround(dots[7].color.r * 255.0f)), int(expected[4].r));
        QCOMPARE(int(std::lround(dots[7].color.b * 255.0f)), int(expected[4].b));
        QCOMPARE(s.messages.shown.size(), size_t{4});
    }

    void shortcutsFollowTheMotionKind()
    {
        session s;
        TForm11& f = s.start();
        f.state().Tcolortlist = {rgb(1, 2, 3, 4), rgb(5, 6, 7, 8)};
        f.Edit1->setText("3");
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_D, Qt::ControlModifier); // shift right, always appended
        QCOMPARE(current_frame_count(s.w().document()), 3);
        model_canvas m(4, 5);
        for (int k = 0; k < 3; ++k)
            m.shift_right(f.state().Tcolortlist[size_t(k % 2)]);
        QCOMPARE(current_effect(s.w().document())->ZTcolor.back(), m.cells);

        QCOMPARE(f.Action[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(f.Action[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        QCOMPARE(f.Action[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
        QCOMPARE(f.Action[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(f.Button[0]->text(), QString("Ctrl+A"));

        // "整体": only Button1, and Ctrl+D does nothing.
        f.ComboBox1->setCurrentIndex(whole_kind);
        QVERIFY(f.Button[0]->isVisibleTo(&f) && f.Button[0]->isEnabled());
        for (int i = 1; i < 4; ++i)
            QVERIFY(!f.Button[size_t(i)]->isVisibleTo(&f));
        QTest::keyClick(&f, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(current_frame_count(s.w().document()), 3);
        f.ComboBox1->setCurrentIndex(shift_kind);
        for (int i = 0; i < 4; ++i)
            QVERIFY(f.Button[size_t(i)]->isVisibleTo(&f));
    }

    void whiteViewTakesOnlyTheWhiteButtons()
    {
        session s;
        TForm11& f = s.start();
        s.w().set_channel_view(w_view);
        click(image(f, 5));
        QCOMPARE(s.messages.shown.size(), size_t{1});
        QCOMPARE(s.messages.shown[0], (message{"白色通道请选择单白色", "提示"}));
        QVERIFY(f.state().Tcolortlist.empty());
        click(image(f, 13));
        QCOMPARE(f.state().Tcolortlist.size(), size_t{32});
        QCOMPARE(f.state().Tcolortlist[1], rgb(0, 0, 0, 8));
        // "ADD" in the W view takes the grey swatch's level as W.
        f.PageControl1->setCurrentIndex(2);
        f.Edit4->setText("70");
        f.Edit5->setText("70");
        f.Edit6->setText("70");
        f.Button5->click();
        QCOMPARE(f.state().Tcolortlist.back(), rgb(0, 0, 0, 70));
    }

    void picturesAreDrawnFromThePalettes()
    {
        session s;
        TForm11& f = s.start();
        // Image5: red rising from black; Image14 its reverse.
        QWidget* red = image(f, 5);
        const int right = red->width() - 4;
        QCOMPARE(pixel(red, 2, 8), QColor(0, 0, 0));
        QCOMPARE(pixel(red, right, 8), QColor(248, 0, 0));
        QCOMPARE(pixel(image(f, 14), 2, 8), QColor(248, 0, 0));
        // A coarser subdivision redraws them: eight bands, the last at 224.
        f.ComboBox2->setCurrentIndex(f.ComboBox2->findData(8));
        QCOMPARE(pixel(red, right, 8), QColor(224, 0, 0));
        QCOMPARE(f.state().tiaose_port[0].size(), size_t{8});
        // Full colour: Image22 runs red -> yellow, Image1 is white -> red reversed.
        f.PageControl1->setCurrentIndex(1);
        QCOMPARE(f.state().tiaose_port, tiaose_f(8));
        QCOMPARE(pixel(image(f, 22), 2, 8), QColor(255, 0, 0));
        QCOMPARE(pixel(image(f, 22), right, 8), QColor(255, 224, 0));
        QCOMPARE(pixel(image(f, 1), 2, 8), QColor(255, 136, 136));
        // The custom gradient's picture follows its swatches.
        f.ask_colour = [](const QColor&) { return std::optional<QColor>(QColor(0, 0, 255)); };
        click(f.Shape2);
        QCOMPARE(pixel(image(f, 29), right, 8), QColor(0, 0, 255));
        QCOMPARE(pixel(image(f, 29), 2, 8), QColor(223, 0, 32));
        click(image(f, 29));
        QCOMPARE(f.state().Tcolortlist, custom_gradient(rgb(255, 0, 0), rgb(0, 0, 255), 8));
        // The panel around Image4 acts like Image4.
        const size_t before = f.state().Tcolortlist.size();
        QTest::mouseClick(f.Panel1, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(f.state().Tcolortlist.size(), before + 8);
        QCOMPARE(f.state().Tcolortlist.back(), tiaose_f(8)[10].back());
    }

    void gridSelectionInsertionAndDeletion()
    {
        session s;
        TForm11& f = s.start();
        f.ComboBox2->setCurrentIndex(f.ComboBox2->findData(8));
        click(image(f, 5)); // 0 32 ... 224
        QVERIFY(f.StringGrid1->isEnabled());
        // The selected column (the insertion point, held to the list) shows
        // the highlight; the others their colours.
        QTableView* grid = f.StringGrid1;
        const int row_y = grid->rowViewportPosition(0) + 5;
        QCOMPARE(grid->currentIndex().column(), 7);
        QCOMPARE(pixel(grid->viewport(), grid->columnViewportPosition(7) + 10, row_y), QColor(100, 176, 6));
        QCOMPARE(pixel(grid->viewport(), grid->columnViewportPosition(2) + 10, row_y), QColor(64, 0, 0));

        // "前插" at column 3, then the green gradient: it lands at 3 ... 10.
        grid->setCurrentIndex(grid->model()->index(0, 3));
        f.N2->trigger();
        QCOMPARE(f.Edit8->text(), QString::fromUtf8("3前插入"));
        click(image(f, 8));
        QCOMPARE(f.state().Tcolortlist.size(), size_t{16});
        QCOMPARE(f.state().Tcolortlist[3], rgb(0, 0, 0));
        QCOMPARE(f.state().Tcolortlist[4], rgb(0, 32, 0));
        QCOMPARE(f.state().Tcolortlist[11], rgb(96, 0, 0));
        QCOMPARE(f.state().dangqian_js, 11);

        // A click on a swatch copies its colour into R, G, B.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(grid->columnViewportPosition(5) + 10, row_y));
        QCOMPARE(f.Edit5->text(), QString("64"));

        // Delete the green run, selected as a range.
        grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 3), grid->model()->index(0, 10)),
                                       QItemSelectionModel::ClearAndSelect);
        f.f11_del->click();
        QCOMPARE(f.state().Tcolortlist, tiaose_s(8)[0]);
        f.N1->trigger();
        QCOMPARE(f.Edit8->text(), QString::fromUtf8("末尾追加"));

        // Clearing with no frames zeroes the running canvas.
        f.state().t_canvs.assign(20, rgb(9, 9, 9, 9));
        f.f11_clear->click();
        QCOMPARE(f.state().t_canvs, std::vector<t_color>(20, t_color{}));
        QVERIFY(!grid->isEnabled());
    }

    void badInputIsReportedAndChangesNothing()
    {
        session s;
        TForm11& f = s.start();
        f.state().Tcolortlist = {rgb(1, 1, 1)};
        f.Edit1->setText("");
        f.Button[0]->click();
        QCOMPARE(s.messages.shown.size(), size_t{1});
        QCOMPARE(s.messages.shown[0].text, std::string("'' 不是有效的整数值"));
        QCOMPARE(current_frame_count(s.w().document()), 0);
        QVERIFY(!s.w().modified());

        // A .cli file whose count names more colours than it holds.
        QFile bad(s.file("short.cli"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray("\x09\x00\x00\x00\x01\x02\x03\x04", 8));
        bad.close();
        f.ask_colour_file = [&](bool) { return s.file("short.cli"); };
        f.f11_open->click();
        QVERIFY(s.messages.shown.back().text.find("short.cli") != std::string::npos);
        QCOMPARE(f.state().Tcolortlist, std::vector<t_color>{rgb(1, 1, 1)});

        // An empty list: a motion press leaves the timeline alone.
        f.f11_clear->click();
        f.Edit1->setText("5");
        f.Button[0]->click();
        QCOMPARE(current_frame_count(s.w().document()), 0);
        QVERIFY(!s.w().modified());
    }

    void captionsInEnglishAndStateAcrossShowings()
    {
        session s;
        TForm11& f = s.start();
        f.state().Tcolortlist = {rgb(1, 1, 1), rgb(2, 2, 2)};
        f.Edit1->setText("2");
        f.Button[1]->click();
        f.close();
        s.w().N3->trigger(); // English
        s.w().Animatio->click();
        QCOMPARE(f.f11_open->text(), QString("Open"));
        QCOMPARE(f.f11_g1->title(), QString("Colour list"));
        QCOMPARE(f.windowTitle(), QString("Effect editor"));
        QCOMPARE(f.f11_lb3->text(), QString("Frames"));
        QCOMPARE(f.ComboBox1->itemText(1), QString("Whole"));
        QCOMPARE(f.N2->text(), QString("Insert before"));
        QCOMPARE(f.Edit8->text(), QString("Append at end"));
        // The list and the running canvas survived the closing.
        QCOMPARE(f.state().Tcolortlist.size(), size_t{2});
        f.Button[1]->click();
        const std::vector<frame>& frames = current_effect(s.w().document())->ZTcolor;
        QCOMPARE(frames.size(), size_t{4});
        QCOMPARE(frames[2][0], rgb(1, 1, 1));
        QCOMPARE(frames[2][1], rgb(2, 2, 2));
        QCOMPARE(frames[2][2], rgb(1, 1, 1));
        s.w().N2->trigger(); // back to Chinese
    }
};

QTEST_MAIN(TestColourEditor)
#include "tst_colour_editor.moc"

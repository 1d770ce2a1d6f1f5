#include "Unit1.h"
#include "undo_actions.h"

#include "dialogs/fseq_export_dialog.h"

#include "check_panel.h"
#include "live_output_panel.h"

#include "dialogs/module_dialog.h"
#include "busy_cursor.h"
#include "captions.h"
#include "data_files.h"
#include "cursors.h"
#include "file_filters.h"
#include "frame_number_delegate.h"
#include "canvas.h"
#include "dxf_export.h"
#include "ini_file.h"
#include "message_box.h"
#include "p_back_dot.h"
#include "placement_refusal.h"
#include "selection.h"
#include "zoom.h"
#include "gl_panel.h"
#include "main_view_paint.h"
#include "my_opengl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Panel 0 (the canvas size) grows with its text, so it is never cut; the
// others are narrow enough for the window to fit a 1024-pixel screen.
constexpr int status_panel_widths[6] = {100, 110, 110, 110, 115, 80};

const char* const media_filter =
    "Video/Audio/Picture Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;"
    "*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;"
    "*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;*.RA;*.TTA;*.WAV;*.WMA;*SWF;*.BMP;*.GIF;*.JPEG;"
    "*.JPG;*.PNG;|QV/TOL|*.qv;*.tol|SWF Files|*.swf|Video Files|*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;"
    "*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;|"
    "Audio Files|*.AAC;*.AC3;*.APE;*.DTS;*.FLAC;*.M4A;*.MKA;*.MP2;*.MP3;*.MPA;*.MPC;*.OFR;*.OGG;"
    "*.RA;*.TTA;*.WAV;*.WMA;*SWF;|Picture Files|*.BMP;*.GIF;*.JPEG;*.JPG;*.PNG;|All Files|*.*";

// A design tool's button: a click asks for the tool, and the button shows
// pressed only once the tool is really chosen (after its menu or dialog).
class tool_state_button : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void nextCheckState() override {}
};

QToolButton* speed_button(QWidget* parent, QLayout* layout, const char* name, const char* caption,
                          bool checkable = true, bool follows_tool = false)
{
    QToolButton* b = follows_tool ? new tool_state_button(parent) : new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(caption));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setMinimumSize(72, 56);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(b);
    return b;
}

QAction* menu_item(QMenu* menu, const char* name, const char* caption)
{
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    return a;
}

QMenu* popup_menu(QWidget* parent, const char* name)
{
    auto* m = new QMenu(parent);
    m->setObjectName(name);
    return m;
}

QFileDialog* file_dialog(QWidget* parent, const char* name, const QString& filter,
                         QFileDialog::AcceptMode mode)
{
    auto* d = new QFileDialog(parent);
    d->setObjectName(name);
    d->setAcceptMode(mode);
    d->setNameFilters(qt_name_filters(filter));
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    return d;
}

QTableWidget* timeline_grid(QWidget* parent, const char* name, int rows)
{
    auto* g = new QTableWidget(rows, 0, parent);
    g->setObjectName(name);
    g->horizontalHeader()->setVisible(false);
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setDefaultSectionSize(25);
    g->verticalHeader()->setDefaultSectionSize(25);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setSelectionMode(QAbstractItemView::ContiguousSelection);
    g->setSelectionBehavior(QAbstractItemView::SelectColumns);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setFixedHeight(rows * 25 + 2);
    if (rows == 2)
        g->setItemDelegateForRow(0, new frame_number_delegate(g));
    return g;
}

} // namespace

const std::vector<caption_source>& TForm1::caption_sections()
{
    static const std::vector<caption_source> sections = [] {
        auto s = sections_named({
            "f1_b1", "f1_b2", "TabSheet2", "TabSheet3", "TabSheet4", "home", "b_bmp", "i_dxf", "i_model",
            "s_addcir", "block", "module", "select", "delcir", "b_congdie", "b_layer", "paste",
            "forward", "b_cj_add", "b_cj_del", "copy2", "cut2", "pate2", "double", "block2",
            "del2", "video", "screenshot", "Animatio", "word", "layer", "stop", "play", "First",
            "last", "outdxf", "outmov", "outbmp", "oubsd", "m_newport", "m_addpix", "m_new",
            "m_open", "m_save", "m_exit", "b_check", "b_sheet", "b_fseq", "b_live", "m_saveas", "m_recent",
            "SpeedButton30", "SpeedButton31", "m_view", "m_zoomin", "m_zoomout", "m_fit", "m_playstop",
            "m_firstframe", "m_lastframe", "m_delsel",
        });
        // The region-wiring menu items are spelled in upper case on the
        // menu and in lower case in the language file.
        s.push_back({"s1", "S1"});
        s.push_back({"s2", "S2"});
        s.push_back({"s3", "S3"});
        s.push_back({"z1", "Z1"});
        // The timeline menus: the W grid's copies carry a "w_" prefix.
        for (const char* item : {"N5", "N6", "N10", "N11", "N8", "N7", "N9", "N12"}) {
            s.push_back({item, item});
            s.push_back({item, QString("w_") + item});
        }
        for (const char* item : {"RGBWRGB1", "RGBWRGB2", "MenuItem13", "MenuItem14"})
            s.push_back({item, item});
        return s;
    }();
    return sections;
}

TForm1::TForm1(const app_paths& paths, message_sink* sink, QWidget* parent)
    : QMainWindow(parent), paths_(paths), sink_(sink)
{
    if (!sink_) {
        own_sink_ = std::make_unique<message_box_sink>(this);
        sink_ = own_sink_.get();
    }
    setObjectName("TForm1");
    resize(1200, 800);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    build_toolbar();
    column->addWidget(ToolBar1);

    spl1 = new QSplitter(Qt::Horizontal, central);
    spl1->setObjectName("spl1");
    build_left_pages();
    spl1->addWidget(r1);

    spl2 = new QSplitter(Qt::Vertical, spl1);
    spl2->setObjectName("spl2");
    // The OpenGL view where the platform can show one; a plain black panel
    // on the offscreen and minimal platforms, which have no OpenGL windows.
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal") {
        gl_view = new gl_panel(paths_.data_folder(), spl2);
        gl_view->set_paint([this] { FormPaint(); });
        Panel3 = gl_view;
    } else {
        Panel3 = new QWidget(spl2);
        // Only the plain panel fills itself: on the OpenGL view a filled
        // background would paint over the picture when labels are drawn.
        Panel3->setAutoFillBackground(true);
        QPalette black = Panel3->palette();
        black.setColor(QPalette::Window, Qt::black);
        Panel3->setPalette(black);
    }
    Panel3->setObjectName("Panel3");
    Panel3->setMinimumSize(100, 100);
    // Moves arrive without a button held: the status texts, the rubber band
    // and the module preview follow the pointer.
    Panel3->setMouseTracking(true);
    Panel3->installEventFilter(this);
    spl2->addWidget(Panel3);
    build_bottom_panel();
    spl2->addWidget(Panel5);
    spl2->setStretchFactor(0, 1);
    spl2->setStretchFactor(1, 0);
    spl1->addWidget(spl2);
    spl1->setStretchFactor(0, 0);
    spl1->setStretchFactor(1, 1);
    spl1->setSizes({153, 1047});
    column->addWidget(spl1, 1);

    build_status_bar();
    build_menus();
    install_undo_actions(this, PopupMenu1);
    build_shortcuts();
    build_dialogs();

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(30);
    tim_mov = new QTimer(this);
    tim_mov->setObjectName("tim_mov");
    tim_mov->setInterval(500);
    connect(tim_mov, &QTimer::timeout, this,
            [this] { guarded([this] { apply_canvas_response(blink_tick(doc_, tools_)); }); });
    connect_design_tools();
    connect_timeline();
    connect_frame_editing();
    connect_colour_editor();
    connect_import_export();
    connect_capture_pages();
    connect_video_pages();

    FormCreate();

    // The first size fits the screen it opens on, down to 1024 x 768.
    if (QScreen* on = screen()) {
        const QRect room = on->availableGeometry();
        resize(std::min(width(), room.width()), std::min(height(), room.height() - 30));
    }
}

TForm1::~TForm1()
{
    FormDestroy();
}

void TForm1::build_toolbar()
{
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setFixedHeight(105);
    auto* row = new QHBoxLayout(ToolBar1);
    row->setContentsMargins(4, 2, 4, 2);

    home = new QToolButton(ToolBar1);
    home->setObjectName("home");
    home->setText("Qarvento");
    home->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    home->setIconSize(QSize(48, 48));
    home->setFixedSize(90, 96);
    home->setAutoRaise(true);
    row->addWidget(home);
    connect(home, &QToolButton::clicked, this, &TForm1::homeClick);

    PageControl1 = new QTabWidget(ToolBar1);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setStyleSheet("QTabBar::tab { height: 25px; min-width: 80px; }");
    row->addWidget(PageControl1, 1);

    auto page = [this](const char* name, const char* caption) {
        auto* p = new QWidget(PageControl1);
        p->setObjectName(name);
        auto* l = new QHBoxLayout(p);
        l->setContentsMargins(2, 2, 2, 2);
        l->setSpacing(2);
        PageControl1->addTab(p, QString::fromUtf8(caption));
        return std::pair{p, l};
    };
    auto [design, dl] = page("TabSheet2", "设计");
    TabSheet2 = design;
    b_bmp = speed_button(design, dl, "b_bmp", "导入底图", false);
    i_dxf = speed_button(design, dl, "i_dxf", "导入DXF", false);
    i_model = speed_button(design, dl, "i_model", "导入模型", false);
    s_addcir = speed_button(design, dl, "s_addcir", "单点添加", true, true);
    block = speed_button(design, dl, "block", "区域添加", true, true);
    module = speed_button(design, dl, "module", "模块添加", true, true);
    select = speed_button(design, dl, "select", "选择", true, true);
    delcir = speed_button(design, dl, "delcir", "删除", true, true);
    b_congdie = speed_button(design, dl, "b_congdie", "多层布点");
    connect(speed_button(design, dl, "b_check", "安装检查", false), &QToolButton::clicked, this,
            [this] { open_check_panel(this, doc_, tools_, language(), [this] { update_view(); }); });
    b_layer = speed_button(design, dl, "b_layer", "显示层");
    paste = speed_button(design, dl, "paste", "粘贴", false);
    forward = speed_button(design, dl, "forward", "前进", false);
    b_layer->hide();
    paste->hide();
    forward->hide();
    dl->addStretch(1);
    tool_group = {block, module, select, delcir, s_addcir};
    for (QToolButton* b : tool_group) {
        connect(b, &QToolButton::toggled, this, [this, b](bool on) {
            if (!on)
                return;
            for (QToolButton* other : tool_group)
                if (other != b)
                    other->setChecked(false);
        });
    }

    auto [edit, el] = page("TabSheet3", "编辑");
    TabSheet3 = edit;
    copy2 = speed_button(edit, el, "copy2", "复制", false);
    cut2 = speed_button(edit, el, "cut2", "剪贴", false);
    pate2 = speed_button(edit, el, "pate2", "粘贴", false);
    double_ = speed_button(edit, el, "double", "节拍加倍", false);
    block2 = speed_button(edit, el, "block2", "区域操作");
    del2 = speed_button(edit, el, "del2", "删除", false);
    video = speed_button(edit, el, "video", "视频录制", false);
    screenshot = speed_button(edit, el, "screenshot", "截屏录制", false);
    Animatio = speed_button(edit, el, "Animatio", "画板编辑", false);
    word = speed_button(edit, el, "word", "文字", false);
    el->addStretch(1);

    auto [general, gl] = page("TabSheet4", "综合");
    TabSheet4 = general;
    stop = speed_button(general, gl, "stop", "停止", false);
    play = speed_button(general, gl, "play", "播放", false);
    First = speed_button(general, gl, "First", "首帧", false);
    last = speed_button(general, gl, "last", "末帧", false);
    outdxf = speed_button(general, gl, "outdxf", "导出DXF", false);
    outmov = speed_button(general, gl, "outmov", "导出动画", false);
    outbmp = speed_button(general, gl, "outbmp", "导出底图", false);
    oubsd = speed_button(general, gl, "oubsd", "BIN文件", false);
    connect(speed_button(general, gl, "b_sheet", "端口图纸", false), &QToolButton::clicked, this,
            [this] { save_port_sheets_dialog(this, doc_, paths_.system_file("Con_icType.dll")); });
    connect(speed_button(general, gl, "b_fseq", "FSEQ导出", false), &QToolButton::clicked, this,
            [this] { open_fseq_export_dialog(*this); });
    connect(speed_button(general, gl, "b_live", "实时输出", false), &QToolButton::clicked, this,
            [this] { open_live_output_panel(*this); });
    outmov->hide();
    gl->addStretch(1);

    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
}

void TForm1::build_left_pages()
{
    r1 = new QTabWidget(spl1);
    r1->setObjectName("r1");
    r1->tabBar()->hide();
    r1->setMinimumWidth(120);
    r1->resize(153, r1->height());

    TabSheet1 = new QWidget(r1);
    TabSheet1->setObjectName("TabSheet1");
    auto* l1 = new QVBoxLayout(TabSheet1);
    l1->setContentsMargins(2, 2, 2, 2);
    Button1 = new QPushButton(TabSheet1);
    Button1->setObjectName("Button1");
    TreeView1 = new QTreeWidget(TabSheet1);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    f1_b1 = new QPushButton(TabSheet1);
    f1_b1->setObjectName("f1_b1");
    f1_b2 = new QPushButton(TabSheet1);
    f1_b2->setObjectName("f1_b2");
    l1->addWidget(Button1);
    l1->addWidget(TreeView1, 1);
    l1->addWidget(f1_b1);
    l1->addWidget(f1_b2);
    r1->addTab(TabSheet1, "TabSheet1");
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { TreeView1Click(item); });

    TabSheet5 = new QWidget(r1);
    TabSheet5->setObjectName("TabSheet5");
    auto* l5 = new QVBoxLayout(TabSheet5);
    l5->setContentsMargins(2, 2, 2, 2);
    Button2 = new QPushButton(TabSheet5);
    Button2->setObjectName("Button2");
    TreeView2 = new QTreeWidget(TabSheet5);
    TreeView2->setObjectName("TreeView2");
    TreeView2->setHeaderHidden(true);
    b_cj_add = new QPushButton(QString::fromUtf8("增加"), TabSheet5);
    b_cj_add->setObjectName("b_cj_add");
    b_cj_del = new QPushButton(QString::fromUtf8("删除"), TabSheet5);
    b_cj_del->setObjectName("b_cj_del");
    l5->addWidget(Button2);
    l5->addWidget(TreeView2, 1);
    l5->addWidget(b_cj_add);
    l5->addWidget(b_cj_del);
    r1->addTab(TabSheet5, "TabSheet5");
}

void TForm1::build_bottom_panel()
{
    Panel5 = new QWidget(spl2);
    Panel5->setObjectName("Panel5");
    Panel5->setFixedHeight(115);
    auto* row = new QHBoxLayout(Panel5);
    row->setContentsMargins(2, 2, 2, 2);

    auto* buttons = new QVBoxLayout;
    auto* channels = new QHBoxLayout;
    SpeedButton30 = speed_button(Panel5, channels, "SpeedButton30", "RGB通道");
    SpeedButton31 = speed_button(Panel5, channels, "SpeedButton31", "W 第四通道");
    for (QToolButton* b : {SpeedButton30, SpeedButton31})
        b->setMinimumSize(60, 28);
    SpeedButton30->setChecked(true);
    SpeedButton30->installEventFilter(this);
    SpeedButton31->installEventFilter(this);
    connect(SpeedButton30, &QToolButton::clicked, this, [this] { set_channel_view(0); });
    connect(SpeedButton31, &QToolButton::clicked, this, [this] { set_channel_view(1); });
    buttons->addLayout(channels);

    auto* transport = new QHBoxLayout;
    layer = speed_button(Panel5, transport, "layer", "层", false);
    layer->setMinimumSize(28, 24);
    const std::pair<QToolButton**, QStyle::StandardPixmap> pictures[] = {
        {&Button3, QStyle::SP_MediaPlay},
        {&Button4, QStyle::SP_MediaStop},
        {&Button5, QStyle::SP_MediaSkipBackward},
        {&Button6, QStyle::SP_MediaSkipForward},
    };
    const char* names[] = {"Button3", "Button4", "Button5", "Button6"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(Panel5);
        b->setObjectName(names[i]);
        b->setIcon(style()->standardIcon(pictures[i].second));
        b->setAutoRaise(true);
        b->setFixedSize(28, 24);
        transport->addWidget(b);
        *pictures[i].first = b;
    }
    buttons->addLayout(transport);
    row->addLayout(buttons);

    auto* grids = new QVBoxLayout;
    StringGrid1 = timeline_grid(Panel5, "StringGrid1", 2);
    StringGrid2 = timeline_grid(Panel5, "StringGrid2", 1);
    ScrollBar1 = new QScrollBar(Qt::Horizontal, Panel5);
    ScrollBar1->setObjectName("ScrollBar1");
    ScrollBar1->setMaximum(0);
    grids->addWidget(StringGrid1);
    grids->addWidget(StringGrid2);
    grids->addWidget(ScrollBar1);
    row->addLayout(grids, 1);
}

void TForm1::build_status_bar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar2");
    bar->setSizeGripEnabled(true);
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QString("StatusBar2_panel%1").arg(i));
        if (i == 0)
            panel->setMinimumWidth(status_panel_widths[i]);
        else
            panel->setFixedWidth(status_panel_widths[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        bar->addWidget(panel);
        StatusBar2[static_cast<size_t>(i)] = panel;
    }
    status_note_label = new QLabel(bar);
    status_note_label->setObjectName("StatusBar2_note");
    status_note_label->setMinimumWidth(40);
    bar->addWidget(status_note_label, 1);
    setStatusBar(bar);
}

void TForm1::show_status_note(const QString& text)
{
    status_note_label->setText(text);
    status_note_label->setToolTip(text); // the whole text when the panel is narrow
    // While a note shows, the pointer panels make room for it.
    for (int i = 1; i <= 3; ++i)
        StatusBar2[static_cast<size_t>(i)]->setVisible(text.isEmpty());
    static int serial = 0;
    const int mine = ++serial;
    QTimer::singleShot(8000, status_note_label, [this, mine] {
        if (mine != serial)
            return;
        status_note_label->clear();
        for (int i = 1; i <= 3; ++i)
            StatusBar2[static_cast<size_t>(i)]->setVisible(true);
    });
}

QString TForm1::status_note() const
{
    return status_note_label->text();
}

void TForm1::build_menus()
{
    PopupMenu1 = popup_menu(this, "PopupMenu1");
    m_new = menu_item(PopupMenu1, "m_new", "新建");
    m_open = menu_item(PopupMenu1, "m_open", "打开");
    m_recent = PopupMenu1->addMenu(QString::fromUtf8("最近的项目"));
    m_recent->setObjectName("m_recent");
    connect(m_recent, &QMenu::aboutToShow, this, &TForm1::rebuild_recent_menu);
    m_save = menu_item(PopupMenu1, "m_save", "保存");
    m_saveas = menu_item(PopupMenu1, "m_saveas", "另存为");
    connect(m_saveas, &QAction::triggered, this, [this] { save_file_as(); });
    m_exit = menu_item(PopupMenu1, "m_exit", "退出");
    PopupMenu1->addSeparator();
    Lang1 = PopupMenu1->addMenu("Lang");
    Lang1->setObjectName("Lang1");
    N2 = menu_item(Lang1, "N2", "中文");
    // Each language named in its own words, so that either can be found.
    N3 = menu_item(Lang1, "N3", "English");
    N2->setCheckable(true);
    N3->setCheckable(true);
    N2->setChecked(true);
    connect(m_exit, &QAction::triggered, this, &TForm1::m_exitClick);
    connect(m_new, &QAction::triggered, this, &TForm1::m_newClick);
    connect(m_open, &QAction::triggered, this, &TForm1::m_openClick);
    connect(m_save, &QAction::triggered, this, &TForm1::m_saveClick);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);

    PopupMenu2 = popup_menu(this, "PopupMenu2");
    S1 = menu_item(PopupMenu2, "S1", "S型横向");
    S2 = menu_item(PopupMenu2, "S2", "S型纵向");
    S3 = menu_item(PopupMenu2, "S3", "Z型横向");
    Z1 = menu_item(PopupMenu2, "Z1", "Z型纵向");

    // The timeline menus share their handlers; the W grid's copies of the
    // items carry a "w_" prefix so every object name stays unique.
    auto timeline_menu = [this](const char* name, const QString& prefix) {
        QMenu* m = popup_menu(this, name);
        auto item = [&](QMenu* in, const char* n, const char* caption) {
            return menu_item(in, (prefix + n).toUtf8().constData(), caption);
        };
        item(m, "N5", "复制");
        QMenu* paste_menu = m->addMenu(QString::fromUtf8("粘贴"));
        paste_menu->setObjectName(prefix + "N6");
        item(paste_menu, "N10", "前面");
        item(paste_menu, "N11", "后面");
        item(m, "N8", "剪贴");
        item(m, "N7", "删除");
        item(m, "N9", "加倍");
        QMenu* channels = m->addMenu(QString::fromUtf8("颜色通道"));
        channels->setObjectName(prefix + "N12");
        return std::pair{m, channels};
    };
    auto [rgb_menu, rgb_channels] = timeline_menu("PopupMenu3", "");
    PopupMenu3 = rgb_menu;
    menu_item(rgb_channels, "RGBWRGB1", "RGB通道的白->W通道(删除原RGB白)");
    menu_item(rgb_channels, "RGBWRGB2", "RGB通道的白->W通道(保留RGB白)");
    auto [w_menu, w_channels] = timeline_menu("PopupMenu5", "w_");
    PopupMenu5 = w_menu;
    menu_item(w_channels, "MenuItem13", "W通道->RGB通道的白(删除W)");
    menu_item(w_channels, "MenuItem14", "W通道->RGB通道的白(保留W)");
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    StringGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu3->popup(StringGrid1->viewport()->mapToGlobal(p)); });
    connect(StringGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu5->popup(StringGrid2->viewport()->mapToGlobal(p)); });

    PopupMenu4 = popup_menu(this, "PopupMenu4");
    m_newport = menu_item(PopupMenu4, "m_newport", "新建端口");
    m_addpix = menu_item(PopupMenu4, "m_addpix", "正常增加");

    // Declared with both commands hidden and attached to no control.
    PopupMenu6 = popup_menu(this, "PopupMenu6");
    p_all_select = menu_item(PopupMenu6, "p_all_select", "全层选");
    p_part_select = menu_item(PopupMenu6, "p_part_select", "分层选");
    p_all_select->setVisible(false);
    p_part_select->setVisible(false);

    // Commands whose work is not in this build yet stay disabled, so that
    // nothing on screen pretends to work.
    const std::vector<QObject*> not_yet = {f1_b1, layer};
    for (QObject* o : not_yet) {
        if (auto* w = qobject_cast<QWidget*>(o))
            w->setEnabled(false);
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setEnabled(false);
    }
}

void TForm1::build_dialogs()
{
    OpenDialog1 = file_dialog(this, "OpenDialog1", "*.QV|*.qv", QFileDialog::AcceptOpen);
    savebmp = file_dialog(this, "savebmp", "BMP|*.bmp", QFileDialog::AcceptSave);
    Savedxf = file_dialog(this, "Savedxf", "dxf|*.dxf", QFileDialog::AcceptSave);
    hyopen = file_dialog(this, "hyopen", "", QFileDialog::AcceptOpen);
}

QString TForm1::read_setting(const QString& key) const
{
    const ini_reader settings(paths_.settings_file());
    return settings.value(key, QStringLiteral("cn")).toString();
}

void TForm1::FormCreate()
{
    // Start-up stores the DXF export's header template before anything else.
    doc_.s_dxf_1 = dxf_header_template();

    // The logo of the home button; without the file the button shows its text.
    const QPixmap logo(paths_.picture_file("system/cur/QVMT.bmp"));
    if (!logo.isNull())
        home->setIcon(QIcon(logo));

    doc_.lg = "cn";
    doc_.TotalFrames = 0;
    doc_.TotalFrames_d = 0;
    doc_.tree_chang_bool = false;

    // The settings through the same reader the start-up check and the fuzz
    // target use, with its size guard.
    const start_settings settings = read_start_settings(paths_.settings_file());
    doc_.lg = settings.lg;
    doc_.z_path = settings.z_path;
    const QString caption = settings.caption;
    support_address_ = settings.support_address;
    doc_.support_address = support_address_.toStdString();
    N2->setChecked(doc_.lg == "cn");
    N3->setChecked(doc_.lg != "cn");

    langselec(language());

    doc_.p_canvas.layer_max = 0;
    doc_.dxf_bmp = 0;
    doc_.p_cout = 0;
    doc_.suoxiao_bool = false;

    if (auto cross = load_cursor_file(paths_.picture_file("system/cur/12.cur")))
        Panel3->setCursor(*cross);

    set_canvas_defaults(doc_.p_canvas, static_cast<float>(Panel3->width()),
                        static_cast<float>(Panel3->height()));
    chs();
    title_ = caption;
    update_title();
    hyopen->setNameFilters(qt_name_filters(media_filter));

    set_status_text(4, "TotalFrames:0");
    set_status_text(5, "WS2811");
    set_bottom();
}

void TForm1::chs()
{
    forget_tools_and_copies();
    ::reset_project(doc_, view());
    chs_widgets();
    destroyed_ = false;
}

std::vector<QToolButton*> TForm1::all_speed_buttons() const
{
    return {b_bmp, i_dxf, s_addcir, block, module, select, delcir, b_congdie, b_layer, paste, forward,
            copy2, cut2, pate2, double_, block2, del2, video, screenshot, Animatio, word, stop, play,
            First, last, outdxf, outmov, outbmp, oubsd};
}

void TForm1::chs_widgets()
{
    for (QToolButton* b : all_speed_buttons())
        b->setChecked(false);
    Timer1->stop();
    tim_mov->stop();
    StringGrid1->setCurrentCell(-1, 0);
    left_tree2();
    StringGrid1->setColumnCount(0);
    StringGrid2->setColumnCount(0);
    if (gl_main()) {
        gl_main()->reset();
        // The view's copies of the old project went after its lists did.
        hand_back_free_memory();
    }
}

void TForm1::forget_tools_and_copies()
{
    reset_tools(tools_);
    release_view_copies(copies_);
}

void TForm1::FormDestroy()
{
    if (destroyed_)
        return;
    forget_tools_and_copies();
    ::FormDestroy(doc_);
    if (gl_main())
        gl_main()->reset();
    destroyed_ = true;
}

void TForm1::langselec(const QString& lang)
{
    apply_captions(this, paths_.language_file(), lang, caption_sections());
    left_tree2();
    rebuild_recent_menu();
    refresh_undo_actions(this); // its items name the step in the language
    if (!status_text(0).isEmpty())
        show_canvas_size();
}

void TForm1::show_canvas_size()
{
    const z_canvas_class& c = doc_.p_canvas;
    const QString text = doc_.lg == "cn" ? QString::fromUtf8("[画布:%1 X %2]") : QStringLiteral("[Canvas: %1 X %2]");
    set_status_text(0, text.arg(c.h).arg(c.w));
}

void TForm1::left_tree2()
{
    TreeView2->clear();
    QList<QTreeWidgetItem*> nodes;
    for (size_t i = 0; i < doc_.ZTcolor_list.size(); ++i)
        nodes << new QTreeWidgetItem(
            QStringList{QString::fromStdString(effect_node_text(doc_.lg, static_cast<int>(i + 1)))});
    TreeView2->addTopLevelItems(nodes);
    if (doc_.ZTColor_n >= 0 && doc_.ZTColor_n < TreeView2->topLevelItemCount())
        Button2->setText(TreeView2->topLevelItem(doc_.ZTColor_n)->text(0));
}

void TForm1::build_controller_tree()
{
    TreeView1->clear();
    for (const tree_node_text& node : controller_tree_full(doc_.Tcontroller)) {
        auto* top = new QTreeWidgetItem(QStringList{QString::fromStdString(node.text)});
        for (const std::string& child : node.children)
            top->addChild(new QTreeWidgetItem(QStringList{QString::fromStdString(child)}));
        TreeView1->addTopLevelItem(top);
    }
    TreeView1->expandAll();
}

void TForm1::left_tree()
{
    if (!doc_.tree_chang_bool)
        return;
    TreeView1->setUpdatesEnabled(false);
    TreeView1->clear();
    for (const tree_node_text& node : controller_tree_short(doc_.Tcontroller))
        TreeView1->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(node.text)}));
    TreeView1->setUpdatesEnabled(true);
    doc_.tree_chang_bool = false;
}

void TForm1::TreeView1Click(QTreeWidgetItem* item)
{
    if (!item)
        return;
    if (QTreeWidgetItem* parent = item->parent()) {
        select_port_node(doc_, TreeView1->indexOfTopLevelItem(parent), parent->indexOfChild(item));
        return;
    }
    const int index = TreeView1->indexOfTopLevelItem(item);
    if (index < 0 || static_cast<size_t>(index) >= doc_.Tcontroller.size())
        return;
    // A click on a controller ends any selection and highlights its dots.
    guarded([&] {
        select_clear(doc_, tools_);
        if (item->childCount() == 0)
            for (const std::string& child : controller_port_children(doc_.Tcontroller[static_cast<size_t>(index)]))
                item->addChild(new QTreeWidgetItem(QStringList{QString::fromStdString(child)}));
        highlight_controller(doc_, index);
    });
    update_view();
}

void TForm1::m_newClick()
{
    if (!new_project_dialog_ || !maybe_save())
        return;
    new_project_dialog_->show();
    new_project_dialog_->raise();
    new_project_dialog_->activateWindow();
}

void TForm1::new_canvas(const rgb_bitmap* bitmap)
{
    const busy_cursor busy;
    Timer1->stop();
    tim_mov->stop();
    // The old project goes whether or not the new one can be built.
    forget_tools_and_copies();
    if (!::new_canvas(doc_, view(), bitmap, *sink_))
        return;
    chs_widgets();
    destroyed_ = false;
    show_canvas_size();
    const QString chip = QString::fromStdString(doc_.P_ic.com_name);
    Button1->setText(chip);
    create_view_buffers();
    if (!bitmap) {
        set_status_text(5, chip);
        set_bottom();
    }
    build_controller_tree();
    modified_ = false;
    update_title();
    update_view();
    undo_project_replaced(this);
}

M_opengl* TForm1::gl_main() const
{
    return gl_view ? &gl_view->viewport() : nullptr;
}

dot_store_view* TForm1::view() const
{
    return gl_main();
}

void TForm1::create_view_buffers()
{
    if (!gl_main() || !doc_.z_pbackdot)
        return;
    const auto& dots = doc_.z_pbackdot->z_back_dot.dot;
    gl_main()->creat_vabo_dot(dots, static_cast<int>(dots.size()) - 1);
    gl_main()->creat_vabo_line(doc_.z_pbackdot->z_back_line, 1);
}

void TForm1::update_view()
{
    Panel3->update();
    update();
}

void TForm1::tcontroller_to_z_pbackdot()
{
    ::tcontroller_to_z_pbackdot(doc_, *sink_);
}

void TForm1::FormPaint()
{
    if (!gl_main())
        return;
    gl_main()->clearcolor(clear_colour_);
    const paint_state state{PageControl1->currentIndex(), Panel3->width(), Panel3->height(),
                            Timer1->isActive(), tim_mov->isActive()};
    // A message box must not open inside a paint (it would run an event loop
    // there), and a broken layout fails every paint: report it once, after
    // the paint, until a paint succeeds again.
    recording_message_sink during_paint;
    if (::FormPaint(doc_, tools_, copies_, *gl_main(), state, during_paint)) {
        paint_failure_shown_ = false;
        return;
    }
    if (paint_failure_shown_ || during_paint.shown.empty())
        return;
    paint_failure_shown_ = true;
    QTimer::singleShot(0, this, [this, m = during_paint.shown.front()] { show_message(m); });
}

void TForm1::homeClick()
{
    PopupMenu1->popup(mapToGlobal(QPoint(8, 100)));
}

void TForm1::PageControl1Change(int)
{
    clear_tool_state(doc_, tools_);
    if (doc_.z_pbackdot)
        doc_.z_pbackdot->sec_clear();
    // No tool is active any more; its button shows so.
    for (QToolButton* b : tool_group)
        b->setChecked(false);
    set_bottom();
}

void TForm1::set_bottom()
{
    const int page = PageControl1->currentIndex();
    const bool timeline = page != 0;
    Panel5->setVisible(timeline);
    r1->setCurrentWidget(timeline ? TabSheet5 : TabSheet1);
    r1->setVisible(true);
    spl1->setVisible(true);

    if (page == 0) {
        // The design page shows the background colours of an imported picture.
        if (doc_.bmp_dat.size() >= 2 && doc_.z_pbackdot) {
            auto& dots = doc_.z_pbackdot->z_back_dot.dot;
            std::copy_n(doc_.bmp_dat.begin(), std::min(dots.size(), doc_.bmp_dat.size()), dots.begin());
            if (gl_main())
                gl_main()->updat_vabo_dot(dots);
        }
        clear_colour_ = 0x1E0000; // dark blue, as 0x00BBGGRR
    } else {
        clear_colour_ = 0;
        if (page == 2)
            tcontroller_to_color(doc_, copies_);
    }

    const bool rgb = doc_.p_canvas.list_RGBWY_p == 0;
    StringGrid1->setEnabled(rgb);
    StringGrid2->setEnabled(!rgb);

    Timer1->stop();
    // The drawing panel repaints too: the OpenGL view keeps its last picture
    // until it is asked for a new one.
    update_view();
}

void TForm1::set_juzhong()
{
    ::set_juzhong(doc_.p_canvas);
}

void TForm1::page1_rsize()
{
    doc_.p_canvas.w_width = static_cast<float>(Panel3->width());
    doc_.p_canvas.w_height = static_cast<float>(Panel3->height());
    set_juzhong();
    bool changed = false;
    if (doc_.z_pbackdot) {
        doc_.z_pbackdot->set_p_zcanvas(doc_.p_canvas);
        changed = guarded_rsize();
    }
    bool has_dots = false;
    for (const TController_Class& c : doc_.Tcontroller)
        for (const tcontroller_cc& p : c.portlist)
            has_dots = has_dots || !p.dot.empty();
    if (changed || has_dots)
        update_view();
}

bool TForm1::guarded_rsize()
{
    try {
        const rgb_bitmap* picture = doc_.TextBmp ? &*doc_.TextBmp : nullptr;
        const bool placed = doc_.z_pbackdot->rsize(doc_.p_canvas, doc_, picture);
        tcontroller_select_array(doc_, tools_); // a move goes on from the dots as placed
        return placed;
    } catch (const std::exception& e) {
        show_layout_failure(e);
        return false;
    }
}

void TForm1::show_layout_failure(const std::exception& e)
{
    show_bilingual(std::string("布局数据有误：") + e.what(), std::string("The layout is damaged: ") + e.what());
}

bool TForm1::guarded(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        show_layout_failure(e);
        update_view();
        return false;
    }
}

void TForm1::zoom_at(QPointF at, bool in)
{
    if (!doc_.z_pbackdot || doc_.z_pbackdot->z_back_dot.dot.empty())
        return;
    tools_.pp2 = {static_cast<int32_t>(at.x()), static_cast<int32_t>(at.y())};
    const float x = static_cast<float>(tools_.pp2.x);
    const float y = static_cast<float>(tools_.pp2.y);
    try {
        if (!(in ? fangda(doc_, tools_, x, y) : suoxiao(doc_, tools_, x, y)))
            return;
    } catch (const std::exception& e) {
        show_layout_failure(e);
    }
    // The general page's colour copy follows when it is next drawn.
    update_view();
}

void TForm1::whole_timeline(bool rgb)
{
    // A double-click on a channel button makes its timeline select whole
    // rows, or back to columns when it already does.
    QTableWidget* own = rgb ? StringGrid1 : StringGrid2;
    QTableWidget* other = rgb ? StringGrid2 : StringGrid1;
    const int own_row = rgb ? 1 : 0;
    const int other_row = rgb ? 0 : 1;
    if (own->selectionBehavior() == QAbstractItemView::SelectRows) {
        own->setSelectionBehavior(QAbstractItemView::SelectColumns);
        own->setCurrentCell(own_row, 1);
    } else {
        own->setSelectionBehavior(QAbstractItemView::SelectRows);
        other->setSelectionBehavior(QAbstractItemView::SelectColumns);
        other->setCurrentCell(other_row, 1);
    }
    StringGrid1->viewport()->update();
    StringGrid2->viewport()->update();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == SpeedButton30 || watched == SpeedButton31) &&
        event->type() == QEvent::MouseButtonDblClick) {
        whole_timeline(watched == SpeedButton30);
        return true;
    }
    if (watched == Panel3) {
        if (event->type() == QEvent::Resize) {
            doc_.p_canvas.w_width = static_cast<float>(Panel3->width());
            doc_.p_canvas.w_height = static_cast<float>(Panel3->height());
            if (doc_.z_pbackdot)
                doc_.z_pbackdot->set_p_zcanvas(doc_.p_canvas);
            if (PageControl1->currentIndex() == 0)
                page1_rsize();
        } else if (event->type() == QEvent::MouseButtonPress ||
                   event->type() == QEvent::MouseButtonDblClick) {
            // A quick second click arrives as a double-click alone; for the
            // two-click gestures it is simply the next click.
            panel_mouse_down(static_cast<QMouseEvent*>(event));
            return true;
        } else if (event->type() == QEvent::MouseMove) {
            panel_mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            panel_mouse_up(static_cast<QMouseEvent*>(event));
            return true;
        } else if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPointF at = wheel->position();
            if (Panel3->rect().contains(at.toPoint()) && wheel->angleDelta().y() != 0)
                zoom_at(at, wheel->angleDelta().y() >= 1);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::switch_language(const char* lang)
{
    {
        if (!write_user_setting(paths_, "language/lang", QString::fromLatin1(lang)))
            show_bilingual("无法保存设置文件 " + paths_.user_settings_file().toStdString(),
                           "Cannot write the settings file " + paths_.user_settings_file().toStdString());
    }
    doc_.lg = read_setting("language/lang").toStdString();
    // The file may be read-only: the choice still holds for this run.
    if (doc_.lg != lang)
        doc_.lg = lang;
    N2->setChecked(doc_.lg == "cn");
    N3->setChecked(doc_.lg != "cn");
    langselec(language());
}

void TForm1::N2Click()
{
    switch_language("cn");
}

void TForm1::N3Click()
{
    switch_language("en");
}

void TForm1::m_exitClick()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!maybe_save()) {
        event->ignore();
        return;
    }
    FormDestroy();
    QMainWindow::closeEvent(event);
}

void TForm1::show_message(const message& m)
{
    sink_->show(m);
}

void TForm1::show_bilingual(std::string_view cn, std::string_view en)
{
    show_message(bilingual_message(doc_.lg, cn, en));
}

void TForm1::show_failure(failure_point point)
{
    show_message(failure_message(doc_.lg, point, support_address_.toStdString()));
}

QString TForm1::status_text(int panel) const
{
    if (panel < 0 || panel >= 6)
        return {};
    return StatusBar2[static_cast<size_t>(panel)]->text();
}

void TForm1::set_status_text(int panel, const QString& text)
{
    if (panel < 0 || panel >= 6)
        return;
    QLabel* label = StatusBar2[static_cast<size_t>(panel)];
    label->setText(text);
    // The canvas size is never cut: its panel widens to its text.
    if (panel == 0)
        label->setMinimumWidth(std::max(status_panel_widths[0], label->fontMetrics().horizontalAdvance(text) + 12));
}

namespace {

std::optional<mouse_button> button_of(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return mouse_button::left;
    case Qt::MiddleButton: return mouse_button::middle;
    case Qt::RightButton: return mouse_button::right;
    default: return std::nullopt;
    }
}

} // namespace

void TForm1::connect_design_tools()
{
    // Every tool choice runs guarded: a damaged layout gives a message.
    auto tool = [this](auto choose) {
        return [this, choose] { guarded([&] { apply_canvas_response(choose()); }); };
    };
    connect(s_addcir, &QToolButton::clicked, this, tool([this] { return single_dot_button(doc_); }));
    connect(block, &QToolButton::clicked, this, tool([this] { return region_button(doc_); }));
    connect(module, &QToolButton::clicked, this, tool([this] { return module_button(doc_); }));
    connect(select, &QToolButton::clicked, this, tool([this] { return choose_select_tool(doc_, tools_, 1); }));
    connect(delcir, &QToolButton::clicked, this, &TForm1::delcirClick);
    connect(f1_b2, &QPushButton::clicked, this, &TForm1::delcirClick);
    connect(b_congdie, &QToolButton::toggled, this, [this](bool on) { set_multi_layer(doc_, on); });

    const std::pair<QAction*, int> patterns[] = {{S1, 1}, {S2, 2}, {S3, 3}, {Z1, 4}};
    for (const auto& [action, pattern] : patterns)
        connect(action, &QAction::triggered, this,
                tool([this, pattern] { return choose_region_tool(doc_, tools_, pattern); }));
    connect(m_newport, &QAction::triggered, this, tool([this] {
        canvas_response r;
        undo_recorded(this, edit_kind::new_port, {}, [&] { r = choose_single_dot_tool(doc_, tools_, true); });
        return r;
    }));
    connect(m_addpix, &QAction::triggered, this,
            tool([this] { return choose_single_dot_tool(doc_, tools_, false); }));
    connect(p_all_select, &QAction::triggered, this, tool([this] { return choose_select_tool(doc_, tools_, 1); }));
    connect(p_part_select, &QAction::triggered, this, tool([this] { return choose_select_tool(doc_, tools_, 2); }));
}

gesture_context TForm1::current_gesture_context() const
{
    return {PageControl1->currentIndex(), module_dialog_ && module_dialog_->independent_port()};
}

void TForm1::panel_mouse_down(QMouseEvent* event)
{
    const std::optional<mouse_button> button = button_of(event->button());
    if (!button)
        return;
    const QPointF at = event->position();
    canvas_response r;
    const uint64_t revision = doc_.layout_revision;
    // A click that should place a dot or a module: the dot tool places on
    // the click that starts painting, the module tool on every click.
    const key_lock tool = tools_.p_state.get_key_value();
    const bool placing = *button == mouse_button::left && PageControl1->currentIndex() == 0 &&
                         ((tool == k_dandian && tools_.mouse_state[0].key_count <= 0) || tool == k_mk);
    undo_before_mouse_down(this, *button, static_cast<float>(at.x()), static_cast<float>(at.y()));
    try {
        // A click may fill a large region or drop a large selection.
        const busy_cursor busy;
        r = mouse_down(doc_, tools_, *button, static_cast<float>(at.x()), static_cast<float>(at.y()),
                       current_gesture_context());
    } catch (const std::exception&) {
        undo_after_gesture(this);
        show_failure(failure_point::panel_mouse_press);
        update_view();
        return;
    }
    undo_after_gesture(this);
    if (doc_.layout_revision != revision)
        set_modified(true);
    else if (placing)
        if (const std::optional<message> why = placement_refusal(
                doc_, tools_, tool == k_mk ? placing_tool::module : placing_tool::single_dot))
            show_status_note(QString::fromStdString(why->text));
    apply_canvas_response(r);
}

void TForm1::panel_mouse_move(QMouseEvent* event)
{
    const QPointF at = event->position();
    const uint64_t revision = doc_.layout_revision;
    undo_before_mouse_move(this, static_cast<float>(at.x()), static_cast<float>(at.y()));
    try {
        const canvas_response r = mouse_move(doc_, tools_, static_cast<float>(at.x()), static_cast<float>(at.y()),
                                             current_gesture_context());
        undo_after_gesture(this);
        apply_canvas_response(r);
        move_failure_shown_ = false;
        if (doc_.layout_revision != revision)
            set_modified(true); // single dots painted while moving
    } catch (const std::exception& e) {
        undo_after_gesture(this);
        // Every further move would fail the same way: say it once.
        if (move_failure_shown_)
            return;
        move_failure_shown_ = true;
        show_layout_failure(e);
    }
}

void TForm1::panel_mouse_up(QMouseEvent* event)
{
    const std::optional<mouse_button> button = button_of(event->button());
    if (!button)
        return;
    const QPointF at = event->position();
    guarded([&] {
        apply_canvas_response(mouse_up(doc_, tools_, *button, static_cast<float>(at.x()), static_cast<float>(at.y())));
    });
}

void TForm1::apply_canvas_response(const canvas_response& r)
{
    for (const message& m : r.messages)
        show_message(m);
    for (size_t i = 0; i < r.status.size(); ++i)
        if (r.status[i])
            set_status_text(static_cast<int>(i), QString::fromStdString(*r.status[i]));
    if (r.blink == timer_request::start)
        tim_mov->start();
    else if (r.blink == timer_request::stop)
        tim_mov->stop();
    // A missing cursor file leaves the cursor the panel has.
    if (!r.cursor.empty())
        if (auto cursor = load_cursor_file(paths_.picture_file(QString::fromStdString(r.cursor))))
            Panel3->setCursor(*cursor);

    switch (r.buttons) {
    case tool_button::keep: break;
    case tool_button::release_all:
        for (QToolButton* b : all_speed_buttons())
            b->setChecked(false);
        break;
    case tool_button::s_addcir: s_addcir->setChecked(true); break;
    case tool_button::block: block->setChecked(true); break;
    case tool_button::select: select->setChecked(true); break;
    }

    if (r.refresh_tree)
        refresh_controller_tree();
    if (r.repaint)
        update_view();

    if (r.menu == tool_menu::single_dot)
        popup_for(s_addcir, PopupMenu4);
    else if (r.menu == tool_menu::region)
        popup_for(block, PopupMenu2);
    if (r.show_module_dialog && module_dialog_) {
        module_dialog_->show();
        module_dialog_->raise();
        module_dialog_->activateWindow();
    }
}

void TForm1::popup_for(QToolButton* button, QMenu* menu)
{
    // The button's place on its page, taken as a point of the window.
    menu->popup(mapToGlobal(QPoint(button->x() + 120, button->y() + 110)));
}

void TForm1::refresh_controller_tree()
{
    if (!doc_.tree_chang_bool)
        return;
    build_controller_tree();
    doc_.tree_chang_bool = false;
}

void TForm1::module_confirmed()
{
    module->setChecked(true);
    update_view();
}

void TForm1::delcirClick()
{
    if (doc_.select_dot.empty()) {
        show_status_note(QString::fromStdString(nothing_selected_message(doc_).text));
        return;
    }
    const busy_cursor busy;
    guarded([this] {
        bool deleted = false;
        undo_recorded(this, edit_kind::delete_dots, delete_scope(doc_),
                      [&] { deleted = ::delete_selection(doc_, tools_, *sink_); });
        if (deleted) {
            doc_.tree_chang_bool = true;
            set_modified(true);
        }
    });
    refresh_controller_tree();
    update_view();
}

// The main window: toolbar pages, controller and effect trees, the drawing
// panel, the timeline and the status bar. It owns the project document, the
// tool state beside it and the view's copies, and keeps no behaviour of its
// own beyond reading widgets and reflecting the document.
#pragma once

#include "app_paths.h"
#include "canvas_interaction.h"
#include "captions.h"
#include "frame_store.h"
#include "timeline_edit.h"
#include "messages.h"
#include "project_document.h"
#include "tool_state.h"
#include "view_copies.h"

#include <QMainWindow>
#include <QPointF>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QFileDialog;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class M_opengl;
class gl_panel;
class dot_store_view;
class QMouseEvent;
class TForm3;
enum class import_kind;
struct import_form;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class TForm11;
class TForm10;
class TForm12;
class TForm13;
class TForm14;
class TForm15;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // sink receives every message; null means message boxes.
    explicit TForm1(const app_paths& paths, message_sink* sink = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    project_document& document() { return doc_; }
    // What the user is doing with the tools; a New or Open starts it afresh.
    tool_state& tools() { return tools_; }
    // The view's copies derived from the document (never saved).
    view_copies& copies() { return copies_; }
    const app_paths& paths() const { return paths_; }

    void show_message(const message& m);
    message_sink& messages() { return *sink_; }
    // A message in both languages, chosen by the current language.
    void show_bilingual(std::string_view cn, std::string_view en);
    void show_failure(failure_point point);
    QString support_address() const { return support_address_; }

    // Start-up and reset.
    void chs();
    void FormDestroy();
    void langselec(const QString& lang);
    void set_bottom();
    void set_juzhong();
    void page1_rsize();
    void left_tree2();
    // Controller tree: the full form, every port with its dot count; and the
    // short form, one node per controller, rebuilt only when the wiring
    // changed (tree_chang_bool).
    void build_controller_tree();
    void left_tree();

    // new — a fresh project from the parameters set in the document (by the
    // New-project dialog or an import); with a bitmap the grid takes its
    // colours. Failures are shown as numbered messages.
    void new_canvas(const rgb_bitmap* bitmap = nullptr);
    // The grid's addresses rebuilt from the controllers.
    void tcontroller_to_z_pbackdot();
    // The dialogs this window opens, created after it at start-up.
    void set_new_project_dialog(QWidget* dialog) { new_project_dialog_ = dialog; }
    void set_module_dialog(TForm3* dialog) { module_dialog_ = dialog; }
    // DXF and bitmap import and export (import_export.cpp). The import
    // dialog is created after this window. import_file replaces the project
    // with the imported one, asking about unsaved changes once the file has
    // proved importable; false when nothing was imported.
    void set_import_dialog(QWidget* dialog) { import_dialog_ = dialog; }
    bool import_file(import_kind kind, const import_form& form);
    // Asks for the file an export writes; tests answer it themselves.
    std::function<QString(bool dxf)> ask_export_path;
public slots:
    void i_dxfClick();
    void i_modelClick();
    // A project started from a custom-model file with the import dialog's
    // choices; false (and the project as it was) when it could not be.
    bool import_model_file(const import_form& form);
    void b_bmpClick();
    void outdxfClick();
    void outbmpClick();
private:
    void connect_import_export();
    QString export_path(bool dxf);
    QWidget* import_dialog_ = nullptr;
public:
    TForm3* module_dialog() const { return module_dialog_; }

    // Carries out what a gesture or tool choice asks of the window.
    void apply_canvas_response(const canvas_response& r);
    // The controller tree after the canvas tools changed the wiring. It is
    // rebuilt in the full form, so every port shows its dot count.
    void refresh_controller_tree();
    // The module dialog confirmed a size: the module tool is active.
    void module_confirmed();

    QString language() const { return QString::fromStdString(doc_.lg); }
    QString status_text(int panel) const;
    void set_status_text(int panel, const QString& text);
    // "[画布:rows X columns]" in the status bar's first panel.
    void show_canvas_size();
    // The clear colour each page asks of the view (0x00BBGGRR).
    uint32_t clear_colour() const { return clear_colour_; }

    // Project files. open_file replaces the project with the one in `path`
    // (after asking about unsaved changes when `ask` is set); save_file
    // writes it to its path, asking for one when it has none.
    bool open_file(const QString& path, bool ask = true);
    bool save_file();
    // "另存为": the project written to a path the user chooses, which then
    // becomes its path; it writes whether or not anything changed.
    bool save_file_as();
    // The last projects opened or saved, newest first, kept in the user's
    // settings; the project menu lists them, missing ones greyed.
    QStringList recent_projects() const;
    void remember_recent(const QString& path);
    void rebuild_recent_menu();
    // "适应窗口": the whole grid in the drawing panel.
    void fit_to_window();
    // A short note in the status bar, e.g. why a click did nothing; it
    // stays until the next note or a few seconds have passed.
    void show_status_note(const QString& text);
    QString status_note() const;
    // Unsaved changes: the title shows them, and New, Open and Exit first
    // ask whether to save them. False when the user cancelled.
    bool modified() const { return modified_; }
    void set_modified(bool on);
    bool maybe_save();
    enum class unsaved_answer { save, discard, cancel };
    // Asks the question about unsaved changes; tests answer it themselves.
    std::function<unsaved_answer()> ask_unsaved;
    // Asks for a project file to open or save; empty when cancelled.
    std::function<QString(bool for_saving)> ask_project_path;

    // The timeline: widgets from a refresh of the current effect, and the
    // refresh every change of the current effect's frames ends with.
    void apply_timeline(const timeline_view& v);
    void timeline_refresh();
    // Selects a column as playback and the first / last buttons do, which
    // shows that frame.
    void select_timeline_column(int column);
    // The selected columns of both timeline grids.
    timeline_selection current_selection() const;
    // What an editing operation asks of the window afterwards.
    void apply_edit(const edit_outcome& outcome);
    // Shows frame `column` of the current effect (a timeline selection).
    void show_timeline_frame(int column);
    // yanshi — shows a frame that is not part of an effect (previews).
    void yanshi(const frame& f);
    // One playback step (Timer1).
    void Timer1Timer();
    void set_channel_view(uint8_t view);

    TForm5* Form5 = nullptr;
    TForm6* Form6 = nullptr;
    TForm7* Form7 = nullptr;
    TForm8* Form8 = nullptr;
    TForm9* Form9 = nullptr;
    TForm11* Form11 = nullptr; // the colour-effect editor ("画板编辑")
    TForm10* Form10 = nullptr; // "OUT SD"
    TForm13* Form13 = nullptr; // the text scroller ("文字")
    TForm15* Form15 = nullptr; // screen recording ("截屏录制")
    TForm12* Form12 = nullptr; // effect-file import ("*qv *tol")
    TForm14* Form14 = nullptr; // video sampling ("Mov Player")

    // "视频录制" (video_page.cpp): asks for a file with hyopen, keeps it in
    // fmov_path and opens the effect-file import or the video sampling by
    // its extension. Tests answer the file question through ask_video_path.
    void videoClick();
    QString fmov_path;
    std::function<QString()> ask_video_path;

    // Sections of the language file that give this window's captions.
    static const std::vector<caption_source>& caption_sections();

public slots:
    void homeClick();
    void PageControl1Change(int index);
    void N2Click();
    void N3Click();
    void m_exitClick();
    void m_newClick();
    // Paints the drawing panel for the active page.
    void FormPaint();
    void TreeView1Click(QTreeWidgetItem* item);
    // Deletes the selected dots ("删除" and the left panel's second button).
    void delcirClick();
    void m_openClick();
    void m_saveClick();
    void b_cj_addClick();
    void b_cj_delClick();
    void TreeView2Change(QTreeWidgetItem* item);
    // "BIN文件": the SD-card export dialog.
    void oubsdClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void build_toolbar();
    void build_left_pages();
    void build_bottom_panel();
    void build_status_bar();
    void build_menus();
    void build_shortcuts();
    void build_dialogs();
    void switch_language(const char* lang);
    void chs_widgets();
    // The tool state and the view's copies of the project that goes.
    void forget_tools_and_copies();
    // The OpenGL view of the drawing panel; null where the platform has no
    // OpenGL (offscreen tests), and then nothing is drawn.
    M_opengl* gl_main() const;
    dot_store_view* view() const;
    void create_view_buffers();
    void update_view();
    // rsize with its failures shown rather than thrown.
    bool guarded_rsize();
    // Runs one step of a handler; whatever the core raises is shown as a
    // message instead of ending the program. False when the step failed.
    bool guarded(const std::function<void()>& step);
    void show_layout_failure(const std::exception& e);
    // Zoom in or out about a point of the drawing panel (the mouse wheel).
    void zoom_at(QPointF at, bool in);
    void whole_timeline(bool rgb);
    void connect_design_tools();
    std::vector<QToolButton*> all_speed_buttons() const;
    gesture_context current_gesture_context() const;
    void panel_mouse_down(QMouseEvent* event);
    void panel_mouse_move(QMouseEvent* event);
    void panel_mouse_up(QMouseEvent* event);
    // A menu of a design tool, below and to the right of its button.
    void popup_for(QToolButton* button, QMenu* menu);
    // Effect tree, timeline, playback and frame editing (timeline_page.cpp).
    void connect_timeline();
    void connect_frame_editing();
    // "画板编辑" and its colour-effect editor (colour_editor_page.cpp).
    void connect_colour_editor();
    // "文字" and "截屏录制": the text scroller and screen recording (capture_page.cpp).
    void connect_capture_pages();
    // "视频录制": the video sampling and effect-file import dialogs (video_page.cpp).
    void connect_video_pages();
    void update_title();
    void after_project_replaced();
    QString read_setting(const QString& key) const;

    app_paths paths_;
    message_sink* sink_ = nullptr;
    std::unique_ptr<message_sink> own_sink_;
    project_document doc_;
    tool_state tools_;
    view_copies copies_;
    QString support_address_;
    uint32_t clear_colour_ = 0x1E0000;
    bool destroyed_ = false;
    QWidget* new_project_dialog_ = nullptr;
    TForm3* module_dialog_ = nullptr;
    bool paint_failure_shown_ = false;
    bool move_failure_shown_ = false;
    bool modified_ = false;
    QString title_;

public:
    // Controls, named as the language file and the rest of the program know them.
    QWidget* ToolBar1 = nullptr;
    QToolButton* home = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    // Design page.
    QToolButton *b_bmp = nullptr, *i_dxf = nullptr, *i_model = nullptr, *s_addcir = nullptr, *block = nullptr,
                *module = nullptr, *select = nullptr, *delcir = nullptr, *b_congdie = nullptr,
                *b_layer = nullptr, *paste = nullptr, *forward = nullptr;
    // Edit page.
    QToolButton *copy2 = nullptr, *cut2 = nullptr, *pate2 = nullptr, *double_ = nullptr,
                *block2 = nullptr, *del2 = nullptr, *video = nullptr, *screenshot = nullptr,
                *Animatio = nullptr, *word = nullptr;
    // General page.
    QToolButton *stop = nullptr, *play = nullptr, *First = nullptr, *last = nullptr,
                *outdxf = nullptr, *outmov = nullptr, *outbmp = nullptr, *oubsd = nullptr;

    QSplitter* spl1 = nullptr;
    QTabWidget* r1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QPushButton *f1_b1 = nullptr, *f1_b2 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QPushButton* Button2 = nullptr;
    QTreeWidget* TreeView2 = nullptr;
    QPushButton *b_cj_add = nullptr, *b_cj_del = nullptr;

    QSplitter* spl2 = nullptr;
    QWidget* Panel3 = nullptr;
    gl_panel* gl_view = nullptr; // Panel3 itself when it is an OpenGL view
    QWidget* Panel5 = nullptr;
    QToolButton *SpeedButton30 = nullptr, *SpeedButton31 = nullptr, *layer = nullptr;
    QToolButton *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr, *Button6 = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QTableWidget* StringGrid2 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;

    std::array<QLabel*, 6> StatusBar2{};

    QMenu* PopupMenu1 = nullptr;
    QAction *m_new = nullptr, *m_open = nullptr, *m_save = nullptr, *m_exit = nullptr;
    QAction* m_saveas = nullptr;
    QMenu* m_recent = nullptr;
    // The view commands with their keys (shortcuts.cpp).
    QMenu* m_view = nullptr;
    QAction *m_zoomin = nullptr, *m_zoomout = nullptr, *m_fit = nullptr, *m_playstop = nullptr,
            *m_firstframe = nullptr, *m_lastframe = nullptr, *m_delsel = nullptr;
    QLabel* status_note_label = nullptr;
    QMenu* Lang1 = nullptr;
    QAction *N2 = nullptr, *N3 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction *S1 = nullptr, *S2 = nullptr, *S3 = nullptr, *Z1 = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QMenu* PopupMenu4 = nullptr;
    QAction *m_newport = nullptr, *m_addpix = nullptr;
    QMenu* PopupMenu5 = nullptr;
    QMenu* PopupMenu6 = nullptr;
    QAction *p_all_select = nullptr, *p_part_select = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* tim_mov = nullptr;

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* savebmp = nullptr;
    QFileDialog* Savedxf = nullptr;
    QFileDialog* hyopen = nullptr;

    // The design page's tools that form one group which may be all up.
    std::vector<QToolButton*> tool_group;
};

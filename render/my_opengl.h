// The OpenGL view of the drawing panel: vertex buffers ("slots") for the
// kinds of geometry the main view shows, their draw calls, labels, clearing
// and the view set-up. Coordinates are panel pixels, y downward.
#pragma once

#include "dot_store_view.h"
#include "pdat_class.h"
#include "shader.h"
#include "wired_dot_cache.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOpenGLWidget;
class QPainter;

class M_opengl : public dot_store_view {
public:
    // Slots: 0 grid points, 1 frame round the grid, 2 dots of all ports,
    // 3 rubber band, 4 module preview, 7 wiring lines.
    static constexpr int slot_count = 10;

    // widget may be null: the view then has no context and every call does
    // nothing. system_dir holds vert.ocx and frag.ocx.
    M_opengl(QOpenGLWidget* widget, QString system_dir);
    ~M_opengl() override;
    M_opengl(const M_opengl&) = delete;
    M_opengl& operator=(const M_opengl&) = delete;

    // Creation, with the widget's context current (its initializeGL): view
    // set-up, the shader program, point sprites, the label font, and the
    // upload of whatever buffers were made before the context existed.
    // False when the context cannot offer OpenGL 2.1.
    bool initialize(int client_width, int client_height);
    // Releases buffers, program and font inside the context. Buffer contents
    // are dropped.
    void Destroy();
    // The context is about to go (the widget moved to another window): the
    // canvas buffers are read back and uploaded again by the next
    // initialize.
    void context_lost();

    bool has_context() const { return f_ != nullptr; }
    // Shaders found, compiled and linked. Without them nothing is drawn and
    // the view shows only the clear colour.
    bool program_ready() const;

    // Start of a paint: drops the previous labels and restores the state a
    // QPainter over the picture may have changed.
    void begin_paint();

    // Frame set-up.
    void setView(int client_width, int client_height);
    void clear();
    void clearcolor(uint32_t bbcolor); // 0x00BBGGRR
    uint32_t bcolor() const { return bcolor_; }
    void set_depth(double dd);
    void swapbuffer(); // the widget presents its picture itself

    // Buffers. vab_n names the slot as callers always passed it; the slot of
    // each operation is fixed.
    void creat_vabo_dot(const std::vector<z_back_array_class>& vertices, int vab_n = 0);
    void creat_vabo_line(const std::vector<m_Tpoint>& points, int vab_n = 1);
    void creat_vabo_sectline(const std::vector<m_Tpoint>& points, int buffer) override;
    void creat_vabo_cir_vao();
    void creat_vabo_cir(const std::vector<z_back_array_class>& vertices);
    void creat_vabo_cir_vao_del();
    void creat_vabo_MK_cir_vao();
    void creat_vabo_MK_cir(const std::vector<z_back_array_class>& vertices);
    void creat_vabo_MK_cir_vao_del();
    void creat_vabo_Cir_line(const std::vector<z_back_array_class>& vertices);

    // Rewrites through a mapped buffer; a list longer than the buffer makes
    // a new buffer instead of writing past its end.
    void updat_vabo_dot(const std::vector<z_back_array_class>& vertices) override;
    void updat_vabo_line(const std::vector<m_Tpoint>& points) override;
    void updat_vabo_selectline(const std::vector<m_Tpoint>& points) override;
    // The main view draws no background picture (the grid points carry its
    // colours), so this keeps nothing.
    void updat_text(const rgb_bitmap* bitmap, const std::vector<float>& quad) override;

    // Drops the canvas buffers (grid, frame, rubber band) and the wired-dot
    // copies when the project is replaced.
    void reset();

    // The wired dots (slot 2) kept in step with the paint's copy: the whole
    // list after a rebuild, otherwise only the ranges that changed.
    wired_dot_cache& wired_dots() { return wired_; }
    void sync_vabo_cir();
    // Bytes handed to vertex buffers so far; without a context, what would
    // have been handed over (for measurements).
    size_t uploaded_bytes() const { return uploaded_; }

    // Drawing; len is clamped to what the slot's buffer holds.
    void Draw_dot(int len, int seti, int vab_n);                  // slot 0, mode seti, size vab_n
    void Draw_line(int len, int vab_n = 1);                       // slot 1, line strip
    void Draw_sectline(int len, int vab_n = 3);                   // slot 3, line loop
    void Draw_cir(int len, int dot_size, int vnm = 2);            // slot 2, round dots
    void Draw_MK_cir(int len, int dot_size, int vnm = 4);         // slot 4
    void Draw_line_line(int len, int dot_size = 1, int vnm = 7);  // slot 7, segment pairs
    // The synced wired dots port by port, as round dots and as one line
    // strip per port (the wiring lines).
    void Draw_wired_dots(int dot_size);
    void Draw_wired_lines();

    // Labels: queued during the paint and drawn over the GL picture with a
    // QPainter when the paint ends.
    struct label {
        QPointF position; // left end of the baseline
        QString text;
    };
    void GLNewFont();
    void KillFont();
    // Shows text as the system code page would: characters it lacks become
    // '?'.
    void TextOut(float x, float y, const std::string& text);
    const std::vector<label>& labels() const { return labels_; }
    void draw_labels(QPainter& painter) const;
    void clear_labels() { labels_.clear(); }
    const QFont& label_font() const { return font_; }
    // The text colour of the shader's mode 3.
    static QColor label_colour() { return QColor(255, 255, 255); }

    int max_vertex_attribs() const { return maxVertexAttribs; }

private:
    class context_scope;
    // A buffer per slot and no vertex array objects: every draw sets its
    // attribute pointers itself, so such an object would hold nothing a draw
    // does not set again (and OpenGL 2.1 has none).
    struct slot {
        GLuint buffer = 0;
        int capacity = 0;       // records the buffer holds
        std::vector<char> kept; // contents while there is no context
        bool has_kept = false;
        bool synced = false;    // holds the wired-dot copies as last synced
    };

    void create_slot(int s, const void* data, int count);
    void update_slot(int s, const void* data, int count);
    void sync_slot(int s, const std::vector<z_back_array_class>& records, bool whole,
                   const std::vector<record_range>& ranges);
    void delete_slot(int s);
    void keep(int s, const void* data, int count, bool replace);
    void upload_kept();
    // Draws `len` records from the start, or, with `firsts`, one run per
    // entry of firsts/counts (`len` runs).
    void draw_slot(int s, int len, int mode, int point_size, GLenum primitive, const int32_t* firsts = nullptr,
                   const int32_t* counts = nullptr);
    void apply_point_state();
    void release(bool keep_canvas);

    QOpenGLWidget* widget_ = nullptr;
    QString system_dir_;
    QOpenGLFunctions_2_1* f_ = nullptr; // set while the context lives

    std::unique_ptr<TGLSLShader> vert_, frag_;
    std::unique_ptr<TGLSLProgram> program_;

    std::array<slot, slot_count> slots_{};
    wired_dot_cache wired_;
    size_t uploaded_ = 0;
    GLint colorLocation = -1;
    GLint vecLocation = -1;
    GLint texid = -1; // "vPtex": looked up with the grid buffer, otherwise unused
    GLint maxVertexAttribs = 0;
    uint32_t bcolor_ = 0;
    double clear_depth_ = 1.0;

    QFont font_;
    bool font_made_ = false;
    std::vector<label> labels_;
};

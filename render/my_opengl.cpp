#include "my_opengl.h"

#include "release.h"

#include "text_encoding.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

constexpr int vertex_record = static_cast<int>(sizeof(z_back_array_class)); // 28: position, colour
constexpr int point_record = static_cast<int>(sizeof(m_Tpoint));            // 12: position only
constexpr int canvas_slots[] = {0, 1, 3};

int record_size(int slot)
{
    return (slot == 1 || slot == 3) ? point_record : vertex_record;
}

bool is_canvas_slot(int slot)
{
    return std::find(std::begin(canvas_slots), std::end(canvas_slots), slot) != std::end(canvas_slots);
}

int count_of(size_t n)
{
    return static_cast<int>(std::min<size_t>(n, static_cast<size_t>(INT32_MAX / vertex_record)));
}

bool is_ascii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Makes the widget's context current for calls from outside a paint (mouse
// handlers, a new project) and gives it up again; inside a paint it is
// current already and stays so.
class M_opengl::context_scope {
public:
    explicit context_scope(const M_opengl& gl)
    {
        if (!gl.widget_ || !gl.f_)
            return;
        QOpenGLContext* ctx = gl.widget_->context();
        if (!ctx)
            return;
        if (QOpenGLContext::currentContext() != ctx) {
            gl.widget_->makeCurrent();
            widget_ = gl.widget_;
        }
        active_ = QOpenGLContext::currentContext() == ctx;
    }
    ~context_scope()
    {
        if (widget_)
            widget_->doneCurrent();
    }
    context_scope(const context_scope&) = delete;
    context_scope& operator=(const context_scope&) = delete;

    explicit operator bool() const { return active_; }

private:
    QOpenGLWidget* widget_ = nullptr; // set when this scope made the context current
    bool active_ = false;
};

M_opengl::M_opengl(QOpenGLWidget* widget, QString system_dir)
    : widget_(widget), system_dir_(std::move(system_dir))
{
}

M_opengl::~M_opengl()
{
    release(false);
}

bool M_opengl::initialize(int client_width, int client_height)
{
    if (!widget_)
        return false;
    f_ = current_gl_functions();
    if (!f_) {
        qWarning("the drawing panel has no OpenGL 2.1 context; the view stays empty");
        return false;
    }

    clearcolor(bcolor_);
    setView(client_width, client_height);
    f_->glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxVertexAttribs);

    const QString vert_file = system_dir_ + "/vert.ocx";
    const QString frag_file = system_dir_ + "/frag.ocx";
    for (const QString& file : {vert_file, frag_file})
        if (!QFile::exists(file))
            qWarning().noquote() << "shader source" << file << "is missing; the view stays empty";

    vert_ = std::make_unique<TGLSLShader>(vert_file.toStdString(), GL_VERTEX_SHADER);
    frag_ = std::make_unique<TGLSLShader>(frag_file.toStdString(), GL_FRAGMENT_SHADER);
    program_ = std::make_unique<TGLSLProgram>();
    program_->Attach(vert_.get());
    program_->AttribLocation("vPosition", 0);
    program_->AttribLocation("mcolor", 1);
    program_->AttribLocation("vPtex", 2);
    program_->Attach(frag_.get());
    program_->Link();
    program_->Enable();
    glslsimplevert = vert_.get();
    glslsimplefrag = frag_.get();
    glslsimpleprog = program_.get();

    apply_point_state();
    GLNewFont();
    upload_kept();
    return true;
}

bool M_opengl::program_ready() const
{
    return program_ && program_->linked() && vert_ && vert_->compiled() && frag_ && frag_->compiled();
}

void M_opengl::Destroy()
{
    release(false);
}

void M_opengl::context_lost()
{
    if (!f_)
        return;
    {
        context_scope scope(*this);
        if (scope) {
            for (int s : canvas_slots) {
                slot& sl = slots_[s];
                if (sl.buffer == 0)
                    continue;
                sl.kept.assign(static_cast<size_t>(sl.capacity) * record_size(s), 0);
                f_->glBindBuffer(GL_ARRAY_BUFFER, sl.buffer);
                f_->glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(sl.kept.size()),
                                       sl.kept.data());
                f_->glBindBuffer(GL_ARRAY_BUFFER, 0);
                sl.has_kept = true;
            }
        }
    }
    release(true);
}

void M_opengl::release(bool keep_canvas)
{
    KillFont();
    labels_.clear();
    {
        context_scope scope(*this);
        for (int s = 0; s < slot_count; ++s) {
            if (scope)
                delete_slot(s);
            slots_[s].buffer = 0;
            slots_[s].capacity = 0;
            slots_[s].synced = false;
        }
        if (glslsimpleprog == program_.get()) {
            glslsimplevert = nullptr;
            glslsimplefrag = nullptr;
            glslsimpleprog = nullptr;
        }
        if (program_ && !scope)
            program_->abandon(); // its context is gone, and the GL objects with it
        program_.reset(); // deletes the program object, and with it the shaders
        vert_.reset();
        frag_.reset();
    }
    f_ = nullptr;
    if (!keep_canvas) {
        for (slot& sl : slots_) {
            ::release(sl.kept);
            sl.has_kept = false;
        }
    }
}

void M_opengl::apply_point_state()
{
    // Every point is a sprite with its size from the program; the coordinate
    // origin is fixed so that the disc test is the same on every driver.
    f_->glEnable(GL_POINT_SPRITE);
    f_->glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    f_->glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

void M_opengl::begin_paint()
{
    labels_.clear();
    context_scope scope(*this);
    if (!scope)
        return;
    if (program_ready())
        program_->Enable();
    apply_point_state();
    f_->glDisable(GL_BLEND);
    f_->glDepthFunc(GL_LESS);
    f_->glDepthMask(GL_TRUE);
    f_->glClearDepth(clear_depth_);
    clearcolor(bcolor_);
}

// ---------------------------------------------------------------------------
// Frame set-up

void M_opengl::setView(int client_width, int client_height)
{
    context_scope scope(*this);
    if (!scope)
        return;
    const qreal ratio = widget_->devicePixelRatioF();
    f_->glMatrixMode(GL_PROJECTION);
    f_->glLoadIdentity();
    f_->glViewport(0, 0, static_cast<GLsizei>(std::lround(client_width * ratio)),
                   static_cast<GLsizei>(std::lround(client_height * ratio)));
    f_->glOrtho(0.0, client_width, client_height, 0.0, -1.0, 1.0);
    f_->glMatrixMode(GL_MODELVIEW);
    f_->glLoadIdentity();
}

void M_opengl::clear()
{
    context_scope scope(*this);
    if (!scope)
        return;
    f_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    f_->glEnable(GL_DEPTH_TEST);
}

void M_opengl::clearcolor(uint32_t bbcolor)
{
    bcolor_ = bbcolor;
    context_scope scope(*this);
    if (!scope)
        return;
    // Opaque: the panel is not see-through.
    f_->glClearColor((bbcolor & 0xFF) / 255.0f, ((bbcolor >> 8) & 0xFF) / 255.0f,
                     ((bbcolor >> 16) & 0xFF) / 255.0f, 1.0f);
}

void M_opengl::set_depth(double dd)
{
    clear_depth_ = dd;
    context_scope scope(*this);
    if (scope)
        f_->glClearDepth(dd);
}

void M_opengl::swapbuffer()
{
    // The widget shows its picture when the paint returns; asking for
    // another paint from inside one would repaint for ever.
}

// ---------------------------------------------------------------------------
// Buffers

void M_opengl::keep(int s, const void* data, int count, bool replace)
{
    slot& sl = slots_[s];
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(record_size(s));
    if (replace || !sl.has_kept || bytes > sl.kept.size())
        sl.kept.assign(bytes, 0);
    if (bytes > 0)
        std::memcpy(sl.kept.data(), data, bytes);
    sl.has_kept = true;
}

void M_opengl::upload_kept()
{
    for (int s : canvas_slots) {
        slot& sl = slots_[s];
        if (!sl.has_kept)
            continue;
        std::vector<char> data = std::move(sl.kept);
        ::release(sl.kept);
        sl.has_kept = false;
        create_slot(s, data.data(), static_cast<int>(data.size() / record_size(s)));
    }
}

void M_opengl::delete_slot(int s)
{
    slot& sl = slots_[s];
    if (f_ && sl.buffer != 0)
        f_->glDeleteBuffers(1, &sl.buffer);
    sl.buffer = 0;
    sl.capacity = 0;
    sl.synced = false;
}

void M_opengl::create_slot(int s, const void* data, int count)
{
    uploaded_ += static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(record_size(s));
    slots_[s].synced = false;
    if (!widget_)
        return;
    context_scope scope(*this);
    if (!scope) {
        // No context yet (the panel was never shown): the canvas buffers wait
        // for it; the others are made afresh in every paint anyway.
        if (is_canvas_slot(s))
            keep(s, data, count, true);
        return;
    }
    delete_slot(s);
    slot& sl = slots_[s];
    f_->glGenBuffers(1, &sl.buffer);
    f_->glBindBuffer(GL_ARRAY_BUFFER, sl.buffer);
    f_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * record_size(s),
                     count > 0 ? data : nullptr, GL_STATIC_DRAW);
    f_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    sl.capacity = count;
}

void M_opengl::update_slot(int s, const void* data, int count)
{
    if (!widget_)
        return;
    uploaded_ += static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(record_size(s));
    context_scope scope(*this);
    if (!scope) {
        keep(s, data, count, false);
        return;
    }
    slot& sl = slots_[s];
    if (sl.buffer == 0 || count > sl.capacity) {
        create_slot(s, data, count);
        return;
    }
    if (count == 0)
        return;
    const auto bytes = static_cast<GLsizeiptr>(count) * record_size(s);
    f_->glBindBuffer(GL_ARRAY_BUFFER, sl.buffer);
    if (void* mapped = f_->glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY)) {
        std::memcpy(mapped, data, static_cast<size_t>(bytes));
        f_->glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        f_->glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
    }
    f_->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void M_opengl::creat_vabo_dot(const std::vector<z_back_array_class>& vertices, int)
{
    create_slot(0, vertices.data(), count_of(vertices.size()));
    context_scope scope(*this);
    if (scope && program_)
        texid = program_->GetAttribLocation("vPtex");
}

void M_opengl::creat_vabo_line(const std::vector<m_Tpoint>& points, int)
{
    create_slot(1, points.data(), count_of(points.size()));
}

void M_opengl::creat_vabo_sectline(const std::vector<m_Tpoint>& points, int)
{
    create_slot(3, points.data(), count_of(points.size()));
}

void M_opengl::creat_vabo_cir_vao()
{
    context_scope scope(*this);
    if (scope)
        delete_slot(2);
}

void M_opengl::creat_vabo_cir(const std::vector<z_back_array_class>& vertices)
{
    {
        context_scope scope(*this);
        if (scope)
            apply_point_state();
    }
    create_slot(2, vertices.data(), count_of(vertices.size()));
}

void M_opengl::creat_vabo_cir_vao_del()
{
    context_scope scope(*this);
    if (scope)
        delete_slot(2);
}

void M_opengl::creat_vabo_MK_cir_vao()
{
    context_scope scope(*this);
    if (scope)
        delete_slot(4);
}

void M_opengl::creat_vabo_MK_cir(const std::vector<z_back_array_class>& vertices)
{
    create_slot(4, vertices.data(), count_of(vertices.size()));
}

void M_opengl::creat_vabo_MK_cir_vao_del()
{
    context_scope scope(*this);
    if (scope)
        delete_slot(4);
}

void M_opengl::creat_vabo_Cir_line(const std::vector<z_back_array_class>& vertices)
{
    create_slot(7, vertices.data(), count_of(vertices.size()));
}

void M_opengl::sync_slot(int s, const std::vector<z_back_array_class>& records, bool whole,
                         const std::vector<record_range>& ranges)
{
    slot& sl = slots_[s];
    const int count = count_of(records.size());
    context_scope scope(*this);
    // Without a context only the bookkeeping runs, as though the buffer had
    // been written: the next paint with a context finds no buffer and makes
    // it whole.
    const bool have_gl = static_cast<bool>(scope);
    if (whole || !sl.synced || sl.capacity != count || (have_gl && sl.buffer == 0)) {
        if (have_gl) {
            create_slot(s, records.data(), count);
        } else {
            uploaded_ += static_cast<size_t>(count) * static_cast<size_t>(record_size(s));
            sl.capacity = count;
        }
        sl.synced = true;
        return;
    }
    if (have_gl)
        f_->glBindBuffer(GL_ARRAY_BUFFER, sl.buffer);
    for (const record_range& r : ranges) {
        if (r.first >= static_cast<size_t>(count))
            continue;
        const size_t n = std::min(r.count, static_cast<size_t>(count) - r.first);
        const size_t bytes = n * static_cast<size_t>(record_size(s));
        uploaded_ += bytes;
        if (have_gl)
            f_->glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(r.first * record_size(s)),
                                static_cast<GLsizeiptr>(bytes), records.data() + r.first);
    }
    if (have_gl)
        f_->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void M_opengl::sync_vabo_cir()
{
    {
        context_scope scope(*this);
        if (scope)
            apply_point_state();
    }
    sync_slot(2, wired_.dots(), wired_.whole(), wired_.dot_ranges());
}


void M_opengl::updat_vabo_dot(const std::vector<z_back_array_class>& vertices)
{
    update_slot(0, vertices.data(), count_of(vertices.size()));
}

void M_opengl::updat_vabo_line(const std::vector<m_Tpoint>& points)
{
    update_slot(1, points.data(), count_of(points.size()));
}

void M_opengl::updat_vabo_selectline(const std::vector<m_Tpoint>& points)
{
    update_slot(3, points.data(), count_of(points.size()));
}

void M_opengl::updat_text(const rgb_bitmap*, const std::vector<float>&) {}

void M_opengl::reset()
{
    context_scope scope(*this);
    for (int s : canvas_slots) {
        if (scope)
            delete_slot(s);
        slots_[s].buffer = 0;
        slots_[s].capacity = 0;
        ::release(slots_[s].kept);
        slots_[s].has_kept = false;
    }
    for (int s : {2, 7})
        if (scope)
            delete_slot(s);
    slots_[2].synced = slots_[7].synced = false;
    wired_.clear();
}

// ---------------------------------------------------------------------------
// Drawing

void M_opengl::draw_slot(int s, int len, int mode, int point_size, GLenum primitive, const int32_t* firsts,
                         const int32_t* counts)
{
    context_scope scope(*this);
    if (!scope || !program_ready())
        return;
    const slot& sl = slots_[s];
    if (sl.buffer == 0)
        return;
    // Runs that reach past the buffer are not drawn.
    std::vector<GLint> run_firsts;
    std::vector<GLsizei> run_counts;
    if (firsts) {
        for (int i = 0; i < len; ++i) {
            if (counts[i] > 0 && firsts[i] >= 0 && firsts[i] <= sl.capacity - counts[i]) {
                run_firsts.push_back(firsts[i]);
                run_counts.push_back(counts[i]);
            }
        }
        len = 0;
    }
    len = std::clamp(len, 0, sl.capacity);
    const int stride = record_size(s);

    f_->glEnable(GL_DEPTH_TEST);
    f_->glMatrixMode(GL_MODELVIEW);
    f_->glPushMatrix();
    f_->glBindBuffer(GL_ARRAY_BUFFER, sl.buffer);
    program_->SetI("black_color", mode);

    vecLocation = program_->GetAttribLocation("vPosition");
    if (vecLocation >= 0) {
        f_->glVertexAttribPointer(static_cast<GLuint>(vecLocation), 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        f_->glEnableVertexAttribArray(static_cast<GLuint>(vecLocation));
    }
    colorLocation = -1;
    if (stride == vertex_record) {
        colorLocation = program_->GetAttribLocation("mcolor");
        if (colorLocation >= 0) {
            f_->glVertexAttribPointer(static_cast<GLuint>(colorLocation), 4, GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<const void*>(offsetof(z_back_array_class, color)));
            f_->glEnableVertexAttribArray(static_cast<GLuint>(colorLocation));
        }
    }
    // A size below 1 is refused by the driver, which would keep whatever
    // size came before.
    f_->glPointSize(static_cast<GLfloat>(std::max(point_size, 1)));
    if (len > 0)
        f_->glDrawArrays(primitive, 0, len);
    if (!run_firsts.empty())
        f_->glMultiDrawArrays(primitive, run_firsts.data(), run_counts.data(),
                              static_cast<GLsizei>(run_firsts.size()));

    f_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (vecLocation >= 0)
        f_->glDisableVertexAttribArray(static_cast<GLuint>(vecLocation));
    if (colorLocation >= 0)
        f_->glDisableVertexAttribArray(static_cast<GLuint>(colorLocation));
    f_->glPopMatrix();
}

void M_opengl::Draw_dot(int len, int seti, int vab_n)
{
    draw_slot(0, len, seti, vab_n, GL_POINTS);
}

// Lines keep point size 1: the fragment shader rounds only larger points,
// and gl_PointCoord means nothing on a line.
void M_opengl::Draw_line(int len, int)
{
    draw_slot(1, len, 2, 1, GL_LINE_STRIP);
}

void M_opengl::Draw_sectline(int len, int)
{
    draw_slot(3, len, 2, 1, GL_LINE_LOOP);
}

void M_opengl::Draw_cir(int len, int dot_size, int)
{
    draw_slot(2, len, 1, dot_size, GL_POINTS);
}

void M_opengl::Draw_MK_cir(int len, int dot_size, int)
{
    draw_slot(4, len, 1, dot_size, GL_POINTS);
}

void M_opengl::Draw_line_line(int len, int, int)
{
    draw_slot(7, len, 1, 1, GL_LINES);
}

void M_opengl::Draw_wired_dots(int dot_size)
{
    draw_slot(2, static_cast<int>(wired_.firsts().size()), 1, dot_size, GL_POINTS, wired_.firsts().data(),
              wired_.counts().data());
}

void M_opengl::Draw_wired_lines()
{
    draw_slot(2, static_cast<int>(wired_.firsts().size()), 1, 1, GL_LINE_STRIP, wired_.firsts().data(),
              wired_.counts().data());
}

// ---------------------------------------------------------------------------
// Labels

void M_opengl::GLNewFont()
{
    font_ = QFont(QStringLiteral("Technic"));
    font_.setBold(true);
    font_.setPixelSize(16);
    // Crisp glyphs in one colour, as a bitmap font draws them.
    font_.setStyleStrategy(QFont::NoAntialias);
    font_made_ = true;
}

void M_opengl::KillFont()
{
    font_made_ = false;
}

void M_opengl::TextOut(float x, float y, const std::string& text)
{
    if (!widget_ || !font_made_)
        return;
    // Labels are digits and letters nearly always; only other text goes
    // through the code page and back.
    const QString shown = is_ascii(text) ? QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
                                         : QString::fromStdString(ansi_to_utf8(utf8_to_ansi(text)));
    labels_.push_back({QPointF(x, y), shown});
}

void M_opengl::draw_labels(QPainter& painter) const
{
    if (labels_.empty())
        return;
    painter.save();
    painter.setFont(font_);
    painter.setPen(label_colour());
    for (const label& l : labels_)
        painter.drawText(l.position, l.text);
    painter.restore();
}

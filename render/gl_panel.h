// The drawing panel of the main window ("Panel3"): an OpenGL widget that
// owns the view and paints through a callback the main window sets.
#pragma once

#include "my_opengl.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>

class QLabel;

class gl_panel : public QOpenGLWidget {
    Q_OBJECT

public:
    // system_dir holds the shader sources vert.ocx and frag.ocx.
    explicit gl_panel(const QString& system_dir, QWidget* parent = nullptr);
    ~gl_panel() override;

    M_opengl& viewport() { return viewport_; }

    // Why the view cannot draw (no OpenGL 2.1, a shader file missing,
    // damaged or not compiling), in Chinese and English, naming the file;
    // empty when it draws. The text also shows over the view itself, so a
    // black panel never goes unexplained.
    QString problem() const { return problem_; }

    // Called inside every paint with the context current; labels the
    // callback queues are drawn over the picture afterwards.
    void set_paint(std::function<void()> paint) { paint_ = std::move(paint); }

    // The format the application must make the default before the
    // QApplication exists: OpenGL 2.1, compatibility profile (asking for 3.0
    // or later gives a core profile without the fixed-function matrices),
    // with a depth buffer.
    static QSurfaceFormat surface_format();

signals:
    // Sent once the view found a problem (see problem()).
    void view_problem(const QString& text);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_problem(const QString& text);
    void place_problem_label();

    M_opengl viewport_;
    QString problem_;
    QLabel* problem_label_ = nullptr; // a child over the picture, not drawn into it
    std::function<void()> paint_;
    QMetaObject::Connection context_going_;
};

// The drawing panel of the main window ("Panel3"): an OpenGL widget that
// owns the view and paints through a callback the main window sets.
#pragma once

#include "my_opengl.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>

class gl_panel : public QOpenGLWidget {
    Q_OBJECT

public:
    // system_dir holds the shader sources vert.ocx and frag.ocx.
    explicit gl_panel(const QString& system_dir, QWidget* parent = nullptr);
    ~gl_panel() override;

    M_opengl& viewport() { return viewport_; }

    // Called inside every paint with the context current; labels the
    // callback queues are drawn over the picture afterwards.
    void set_paint(std::function<void()> paint) { paint_ = std::move(paint); }

    // The format the application must make the default before the
    // QApplication exists: OpenGL 2.1, compatibility profile (asking for 3.0
    // or later gives a core profile without the fixed-function matrices),
    // with a depth buffer.
    static QSurfaceFormat surface_format();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    M_opengl viewport_;
    std::function<void()> paint_;
    QMetaObject::Connection context_going_;
};

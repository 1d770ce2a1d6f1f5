#include "gl_panel.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QPalette>

gl_panel::gl_panel(const QString& system_dir, QWidget* parent)
    : QOpenGLWidget(parent), viewport_(this, system_dir)
{
    setObjectName("Panel3");
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

gl_panel::~gl_panel()
{
    // The context goes with the base class, after this object's members:
    // release the view while both still exist.
    disconnect(context_going_);
    viewport_.Destroy();
}

QSurfaceFormat gl_panel::surface_format()
{
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    return format;
}

void gl_panel::initializeGL()
{
    // A widget moved to another window gets a new context; the view keeps
    // its canvas buffers across the change.
    disconnect(context_going_);
    context_going_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
                             [this] { viewport_.context_lost(); });
    viewport_.initialize(width(), height());
}

void gl_panel::paintGL()
{
    viewport_.begin_paint();
    if (paint_) {
        paint_();
    } else {
        viewport_.setView(width(), height());
        viewport_.clear();
    }
    if (!viewport_.labels().empty()) {
        QPainter painter(this);
        viewport_.draw_labels(painter);
    }
    viewport_.clear_labels();
}

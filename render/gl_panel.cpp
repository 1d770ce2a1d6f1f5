#include "gl_panel.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>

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
    if (!viewport_.initialize(width(), height())) {
        show_problem(QString::fromUtf8("绘图区没有 OpenGL 2.1，保持空白。\n"
                                       "The drawing view has no OpenGL 2.1 context; it stays empty."));
        return;
    }
    // The load and compile problems of each shader; the link problem only
    // when both shaders are sound, since it then tells something new.
    QStringList lines;
    for (const TShader* shader : {static_cast<const TShader*>(glslsimplevert),
                                  static_cast<const TShader*>(glslsimplefrag)})
        if (shader && !shader->problem().empty())
            lines << QString::fromStdString(shader->problem().cn)
                  << QString::fromStdString(shader->problem().en);
    if (lines.isEmpty() && glslsimpleprog && !glslsimpleprog->problem().empty())
        lines << QString::fromStdString(glslsimpleprog->problem().cn)
              << QString::fromStdString(glslsimpleprog->problem().en);
    show_problem(lines.join('\n'));
}

void gl_panel::show_problem(const QString& text)
{
    problem_ = text;
    if (text.isEmpty()) {
        if (problem_label_)
            problem_label_->hide();
        return;
    }
    if (!problem_label_) {
        problem_label_ = new QLabel(this);
        problem_label_->setObjectName("view_problem");
        problem_label_->setTextFormat(Qt::PlainText);
        problem_label_->setWordWrap(true);
        problem_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        problem_label_->setMargin(8);
        problem_label_->setAutoFillBackground(true);
        QPalette colours = problem_label_->palette();
        colours.setColor(QPalette::Window, QColor(64, 0, 0));
        colours.setColor(QPalette::WindowText, Qt::white);
        problem_label_->setPalette(colours);
        problem_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    problem_label_->setText(text);
    place_problem_label();
    problem_label_->show();
    emit view_problem(text);
}

void gl_panel::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    place_problem_label();
}

void gl_panel::place_problem_label()
{
    if (!problem_label_)
        return;
    problem_label_->setFixedWidth(std::max(50, width() - 20));
    problem_label_->adjustSize();
    problem_label_->move(10, 10);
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

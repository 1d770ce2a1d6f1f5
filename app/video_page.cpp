// The edit page's "视频录制": one file question, then the video sampling
// dialog for videos or the effect-file import for pre-rendered effects.
#include "Unit1.h"

#include "dialogs/effect_file_import_dialog.h"
#include "dialogs/video_sampling_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>

void TForm1::connect_video_pages()
{
    Form12 = new TForm12(*this);
    Form14 = new TForm14(*this);
    connect(video, &QToolButton::clicked, this, &TForm1::videoClick);
}

void TForm1::videoClick()
{
    // Sampling needs a canvas grid to put the pictures on.
    if (canvas_cells(doc_.p_canvas) == 0)
        return;
    QString path;
    if (ask_video_path) {
        path = ask_video_path();
    } else {
        hyopen->setFileMode(QFileDialog::ExistingFile);
        if (hyopen->exec() != QDialog::Accepted || hyopen->selectedFiles().isEmpty())
            return;
        path = hyopen->selectedFiles().front();
    }
    if (path.isEmpty())
        return;
    Timer1->stop();
    fmov_path = path;
    // Effect files are recognised whatever the case of their extension:
    // files named "*.TOL" are common.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("tol") || suffix == QLatin1String("qv"))
        Form12->open_for(path);
    else
        Form14->open_for(path);
}

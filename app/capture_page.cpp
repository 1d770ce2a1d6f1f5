// The edit page's "文字" (the text scroller) and "截屏录制" (screen
// recording): both dialogs are created once with the window and shown
// modelessly.
#include "Unit1.h"

#include "dialogs/text_scroller_dialog.h"
#include "dialogs/screen_recording_dialog.h"

#include <QToolButton>

void TForm1::connect_capture_pages()
{
    Form13 = new TForm13(*this);
    Form15 = new TForm15(*this);
    connect(word, &QToolButton::clicked, this, [this] {
        Form13->show();
        Form13->raise();
        Form13->activateWindow();
    });
    connect(screenshot, &QToolButton::clicked, this, [this] {
        // Recording needs a canvas grid to scale the region to.
        if (canvas_cells(doc_.p_canvas) == 0)
            return;
        Form15->show();
        Form15->raise();
        Form15->activateWindow();
    });
}

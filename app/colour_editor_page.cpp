// The edit page's "画板编辑": the colour-effect editor, created once with
// the window and shown modelessly, keeping its state between showings.
#include "Unit1.h"

#include "dialogs/colour_effect_editor.h"

#include <QToolButton>

void TForm1::connect_colour_editor()
{
    Form11 = new TForm11(*this);
    connect(Animatio, &QToolButton::clicked, this, [this] {
        Form11->show();
        Form11->raise();
        Form11->activateWindow();
    });
}

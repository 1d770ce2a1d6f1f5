// The main window as several dialog tests start from it.
#pragma once

#include "Unit1.h"
#include "program_folder.h"

#include <memory>

// Shown, with the shipped data files, on a new h x w KT-60 canvas (as
// set_kt60_parameters describes it) and its edit page open.
inline std::unique_ptr<TForm1> window_on_new_canvas(program_folder& folder, message_sink* messages, int h, int w)
{
    folder.copy_shipped(all_shipped);
    auto window = std::make_unique<TForm1>(folder.paths(), messages);
    window->show();
    set_kt60_parameters(window->document(), h, w);
    window->new_canvas();
    window->PageControl1->setCurrentIndex(1);
    return window;
}

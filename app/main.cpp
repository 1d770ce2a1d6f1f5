// Veltorpix: design LED pixel installations and write their SD-card programs.
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit10.h"
#include "gl_panel.h"
#include "project_info.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool has_display()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    // Subcommands run headless: no display and no QApplication.
    if (argc >= 2 && std::string_view(argv[1]) == "info")
        return info_command(argc, argv, stdout, stderr);
    if (argc >= 2 && std::string_view(argv[1]) == "export-sd")
        return export_sd_main(argc, argv);

    if (!has_display()) {
        std::fprintf(stderr,
                     "veltorpix: no display to open the window on.\n"
                     "Start it under a virtual display instead, for example:\n"
                     "  xvfb-run -a -s \"-screen 0 1280x1024x24\" %s\n",
                     argv[0]);
        return 2;
    }

    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());

    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltorpix");

    // The main window first, then its dialogs, each once for the whole run.
    TForm1 main_window(app_paths::from_application());
    TForm2 new_project(main_window);
    main_window.set_new_project_dialog(&new_project);
    TForm3 module_dialog(main_window);
    main_window.set_module_dialog(&module_dialog);
    main_window.show();
    // `veltorpix FILE.qv` opens that project.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 2 && !arguments[1].startsWith('-'))
        main_window.open_file(arguments[1], false);
    return QApplication::exec();
}

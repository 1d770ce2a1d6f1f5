// Veltorpix: design LED pixel installations and write their SD-card programs.
#include "Unit1.h"
#include "dialogs/new_project_dialog.h"
#include "dialogs/module_dialog.h"
#include "dialogs/import_dialog.h"
#include "dialogs/sd_export_dialog.h"
#include "check_command.h"
#include "command_line.h"
#include "custom_model_command.h"
#include "fseq_command.h"
#include "gl_panel.h"
#include "huge_pages.h"
#include "project_info.h"
#include "import_command.h"
#include "live_command.h"
#include "message_box.h"
#include "port_sheet.h"
#include "startup_check.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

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
    // Help and the version are printed at once, with or without a display.
    if (const std::optional<int> code = help_command(argc, argv, stdout, stderr))
        return *code;

    // Filling and wiring large canvases is several times faster on huge
    // pages where first touching fresh memory is slow.
    shape_heap_for_large_projects();

    // Subcommands run headless: no display and no QApplication.
    if (argc >= 2 && std::string_view(argv[1]) == "info")
        return info_command(argc, argv, stdout, stderr);
    if (argc >= 2 && std::string_view(argv[1]) == "export-sd")
        return export_sd_main(argc, argv);
    if (argc >= 2 && (std::string_view(argv[1]) == "export-fseq" || std::string_view(argv[1]) == "import-fseq")) {
        const std::vector<std::string> words(argv + 2, argv + argc);
        return std::string_view(argv[1]) == "export-fseq" ? export_fseq_command(words, std::cout, std::cerr)
                                                           : import_fseq_command(words, std::cout, std::cerr);
    }
    if (argc >= 2 && std::string_view(argv[1]) == "export-model")
        return export_model_command(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    if (argc >= 2 && (is_import_export_command(argv[1]) || std::string_view(argv[1]) == "import-model"))
        return import_export_main(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "check")
        return check_main(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "sheet")
        return sheet_main(argc, argv);
    if (argc >= 2 && (std::string_view(argv[1]) == "live" || std::string_view(argv[1]) == "walk"))
        return live_command(std::vector<std::string>(argv + 2, argv + argc), std::string_view(argv[1]) == "walk",
                            std::cout, std::cerr);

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

    // Damaged data files are named before the window opens; one the program
    // cannot live with stops it.
    const app_paths paths = app_paths::from_application();
    const std::vector<data_file_problem> problems = check_data_files(paths);
    for (const data_file_problem& p : problems)
        std::fprintf(stderr, "veltorpix: %s\n", p.text.text.c_str());
    if (!problems.empty())
        message_box_sink(nullptr).show(data_files_message(problems));
    if (data_files_stop(problems))
        return 1;

    // The main window first, then its dialogs, each once for the whole run.
    TForm1 main_window(paths);
    TForm2 new_project(main_window);
    main_window.set_new_project_dialog(&new_project);
    TForm3 module_dialog(main_window);
    main_window.set_module_dialog(&module_dialog);
    TForm4 import_dialog(main_window);
    main_window.set_import_dialog(&import_dialog);
    main_window.show();
    // `veltorpix FILE.qv` opens that project.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() >= 2 && !arguments[1].startsWith('-'))
        main_window.open_file(arguments[1], false);
    return QApplication::exec();
}

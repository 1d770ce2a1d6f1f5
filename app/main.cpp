// Veltorpix: design LED pixel installations and write their SD-card programs.
#include "Unit1.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>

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
    if (!has_display()) {
        std::fprintf(stderr,
                     "veltorpix: no display to open the window on.\n"
                     "Start it under a virtual display instead, for example:\n"
                     "  xvfb-run -a -s \"-screen 0 1280x1024x24\" %s\n",
                     argv[0]);
        return 2;
    }

    // A 2.1 compatibility context: asking for 3.0 or later would give a core
    // profile on Mesa, without the fixed-function calls the view uses.
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltorpix");

    TForm1 main_window(app_paths::from_application());
    main_window.show();
    return QApplication::exec();
}

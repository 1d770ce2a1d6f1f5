// veltorpix-tools: the commands of `veltorpix` that read the settings and
// the chip catalogue through Qt Core (import-dxf, import-bmp, import-model,
// check), without the window's libraries. The `veltorpix` command becomes
// this program for them, with the same arguments.
#include "check_command.h"
#include "huge_pages.h"
#include "settings_commands.h"

#include <cstdio>
#include <string_view>

int main(int argc, char* argv[])
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    // Filling and wiring large canvases is several times faster on huge
    // pages where first touching fresh memory is slow.
    shape_heap_for_large_projects();
    if (command == "check")
        return check_main(argc, argv);
    if (command == "import-dxf" || command == "import-bmp" || command == "import-model" || command == "export-dxf" ||
        command == "export-bmp")
        return import_export_main(argc, argv);
    std::fprintf(stderr, "veltorpix-tools: no command %.*s here; run veltorpix\n", int(command.size()), command.data());
    return 2;
}

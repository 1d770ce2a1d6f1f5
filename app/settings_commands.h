// The commands that read the data files beside the program (settings and
// chip catalogue) but open no window: import-dxf, import-bmp, import-model,
// export-dxf, export-bmp and check. They need Qt Core and Xml only, so the
// `veltorpix` command runs them in veltorpix-tools, which loads neither the
// window's libraries nor multimedia.
#pragma once

// The whole import or export command (argv[1] names it): the chip catalogue
// and model names come from the data files. Returns the exit code.
int import_export_main(int argc, char** argv);

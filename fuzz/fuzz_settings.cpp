// The settings file ("system/config.ini") as the program reads it: the
// start-up check, then the values the main window takes at start.
#include "data_files.h"
#include "fuzz_qt_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static input_file files("config.ini");
    const QString file = files.write(input_bytes(data, size));

    const start_settings s = read_start_settings(file);
    for (const data_file_problem& p :
         check_ini_file(file, settings_file_words, s.lg, required_settings_keys())) {
        FUZZ_CHECK(QString::fromStdString(p.text.text).contains(file));
        FUZZ_CHECK(!p.stops); // only a file too large to read stops the program
    }
    return 0;
}

// The chip-type catalogue ("system/Con_icType.dll") as the New-project and
// DXF-import dialogs read it.
#include "catalogue.h"
#include "fuzz_qt_support.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::array<const char*, 7> models = {"KT-10", "KT-20", "KT-30", "KT-40",
                                                      "KT-50", "KT-60", "KT-62"};
    // The language and model follow from the size, so one input always
    // reads the same way and mutations reach every pair.
    const char* model = models[size % models.size()];
    const std::string lg = (size / models.size()) % 2 ? "en" : "cn";
    const QString file = "/fuzz/system/Con_icType.dll";

    const catalogue_reading r = read_catalogue_text(input_bytes(data, size), file, lg, model);
    switch (r.status) {
    case catalogue_status::read:
        FUZZ_CHECK(r.problem.text.empty());
        break;
    case catalogue_status::no_model:
        FUZZ_CHECK(!r.problem.text.empty() && r.groups.empty());
        break;
    case catalogue_status::file_problem:
        // A damaged catalogue is named in the message.
        FUZZ_CHECK(QString::fromStdString(r.problem.text).contains(file));
        FUZZ_CHECK(r.groups.empty());
        break;
    }
    return 0;
}

#include "settings_commands.h"

#include "app_paths.h"
#include "catalogue.h"
#include "custom_model_command.h"
#include "import_command.h"
#include "ini_file.h"
#include "new_project.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

QString from(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

int import_export_main(int argc, char** argv)
{
    QCoreApplication core(argc, argv);
    const app_paths paths = app_paths::from_application();
    const ini_reader settings(paths.settings_file());
    const std::string command = argc >= 2 ? argv[1] : "";
    std::vector<std::string> words;
    for (int i = 2; i < argc; ++i)
        words.emplace_back(argv[i]);

    if (command == "export-dxf")
        return export_dxf_command(words, std::cout, std::cerr);
    if (command == "export-bmp")
        return export_bmp_command(words, std::cout, std::cerr);

    command_environment env;
    env.model_name = [&](std::string_view model) {
        const QString name = settings.value(from(model) + "/name").toString();
        return name.isEmpty() ? std::string(model) : name.toStdString();
    };
    // A chip by its name in either language of the catalogue.
    env.find_chip = [&](std::string_view model, const std::string& name) {
        chip_lookup found;
        QStringList known;
        for (const char* lg : {"cn", "en"}) {
            const catalogue_reading r = read_catalogue(paths.system_file("Con_icType.dll"), lg, model);
            if (r.status != catalogue_status::read) {
                found.problem = r.problem.text;
                continue;
            }
            if (const std::optional<ic_class> chip = chip_named(r.groups, name)) {
                found.chip = chip;
                return found;
            }
            for (const TIC_Class& g : r.groups)
                for (const ic_class& c : g.ic_sub)
                    if (!known.contains(QString::fromStdString(c.com_name)))
                        known << QString::fromStdString(c.com_name);
        }
        if (!known.isEmpty())
            found.problem = "the chip " + name + " is not in the catalogue of " + std::string(model) +
                            "; it has " + known.join(", ").toStdString();
        return found;
    };
    if (command == "import-model")
        return import_model_command(words, env, std::cout, std::cerr);
    const import_kind kind = command == "import-bmp" ? import_kind::bitmap : import_kind::dxf;
    return import_command(kind, words, env, std::cout, std::cerr);
}

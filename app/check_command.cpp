#include "check_command.h"

#include "app_paths.h"
#include "catalogue.h"
#include "ic.h"
#include "installation_check.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

std::function<void(project_document&)> catalogue_describer(const QString& catalogue_file)
{
    return [catalogue_file](project_document& doc) {
        if (doc.P_ic.com_name.empty() || !doc.P_ic.dedescribe.empty())
            return;
        const int model = doc.Tcontroller_t.t_num;
        if (model < 0 || model >= model_count)
            return;
        for (const char* lg : {"en", "cn"}) {
            const catalogue_reading reading =
                read_catalogue(catalogue_file, lg, controller_models[size_t(model)]);
            if (reading.status != catalogue_status::read)
                continue;
            for (const TIC_Class& group : reading.groups)
                for (const ic_class& chip : group.ic_sub)
                    if (chip.com_name == doc.P_ic.com_name && !chip.dedescribe.empty()) {
                        doc.P_ic.dedescribe = chip.dedescribe;
                        return;
                    }
        }
    };
}

int check_main(int argc, char** argv)
{
    // The program's folder is known only to a Qt application object.
    std::unique_ptr<QCoreApplication> core;
    if (!QCoreApplication::instance())
        core = std::make_unique<QCoreApplication>(argc, argv);
    const app_paths paths = app_paths::from_application();
    return check_command(argc, argv, stdout, stderr, catalogue_describer(paths.system_file("Con_icType.dll")));
}

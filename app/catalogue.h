// The chip-type catalogue ("system/Con_icType.dll", an XML document despite
// its name): below the document element one element per language, Chinese
// first and English second; below a language, somewhere, one element per
// controller model (attribute name = the model's table name); below a model
// the chip groups (attributes name, ID) and below each group its chips
// (element name = display name, attributes cchip and ID, text = description).
#pragma once

#include "ic.h"
#include "messages.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

enum class catalogue_status {
    read,         // groups holds the model's chip groups
    no_model,     // the language has no element for the model
    file_problem, // the file is missing or cannot be used
};

struct catalogue_reading {
    catalogue_status status = catalogue_status::file_problem;
    std::vector<TIC_Class> groups; // in document order
    message problem;               // what to show unless read
};

// Reads the groups of `model` in the language lg ("cn" reads the first
// language element, anything else the second). Messages follow lg. Each
// chip is read on its own: a missing attribute gives 0 and a chip without
// text has no description, whatever the chip before it had.
catalogue_reading read_catalogue(const QString& file, const std::string& lg, std::string_view model);
// The same for the file's contents; `file` only names it in messages.
catalogue_reading read_catalogue_text(const QByteArray& text, const QString& file,
                                      const std::string& lg, std::string_view model);

// "没有IC型号联系厂家" (in English when lg is not "cn"): the catalogue knows nothing of the model.
message no_model_message(const std::string& lg);

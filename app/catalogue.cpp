#include "catalogue.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <optional>

namespace {

// The catalogue is a few kilobytes; anything near this is not one.
constexpr qint64 max_catalogue_bytes = 16 * 1024 * 1024;

// A catalogue nests five levels (document, language, model, group, chip).
// The model may sit below a few levels of grouping of its own, so allow
// generously more; the limit is there because the DOM parser's time grows
// with the square of the depth, and a file nested a few hundred thousand
// deep would freeze the New-project dialog for minutes.
constexpr int max_catalogue_depth = 32;

// The line of the first element nested deeper than max_catalogue_depth, or
// 0. A streaming pass, linear in the size: it stops at that element, and at
// the first syntax error, which the DOM parse then reports in full.
qint64 too_deep_at(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > max_catalogue_depth)
                return xml.lineNumber();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return 0;
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

catalogue_reading problem(const std::string& lg, const QString& cn, const QString& en)
{
    catalogue_reading r;
    r.status = catalogue_status::file_problem;
    r.problem = bilingual_message(lg, utf8(cn), utf8(en));
    return r;
}

// The first element below `root`, in depth-first document order, that has
// child elements and whose attribute name is `model`. Walks without
// recursion, so a deeply nested file cannot exhaust the stack.
QDomElement find_model(const QDomElement& root, const QString& model)
{
    QDomElement e = root.firstChildElement();
    while (!e.isNull()) {
        const QDomElement child = e.firstChildElement();
        if (!child.isNull() && e.attribute("name") == model && e.hasAttribute("name"))
            return e;
        if (!child.isNull()) {
            e = child;
            continue;
        }
        // Next sibling, or the next sibling of the nearest ancestor below root.
        while (!e.isNull()) {
            const QDomElement sibling = e.nextSiblingElement();
            if (!sibling.isNull()) {
                e = sibling;
                break;
            }
            const QDomElement parent = e.parentNode().toElement();
            e = parent == root ? QDomElement() : parent;
        }
    }
    return {};
}

// A whole-number attribute: 0 when absent, an explanation when present but
// not a 32-bit decimal integer.
struct number_or_error {
    int32_t value = 0;
    std::optional<catalogue_reading> error;
};

number_or_error number_attribute(const QDomElement& e, const QString& name, const QString& file,
                                 const std::string& lg)
{
    if (!e.hasAttribute(name))
        return {};
    const QString text = e.attribute(name);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok)
        return {value, std::nullopt};
    const QString line = QString::number(e.lineNumber());
    return {0, problem(lg,
                       QString("IC型号文件 %1 第 %2 行：元素 <%3> 的属性 %4 的值“%5”不是32位整数")
                           .arg(file, line, e.tagName(), name, text),
                       QString("The chip catalogue %1, line %2: attribute %4 of <%3> is \"%5\", "
                               "which is not a 32-bit whole number.")
                           .arg(file, line, e.tagName(), name, text))};
}

} // namespace

message no_model_message(const std::string& lg)
{
    return bilingual_message(lg, "没有IC型号联系厂家",
                             "The chip catalogue has no chips for this controller model; contact the supplier.");
}

catalogue_reading read_catalogue(const QString& file, const std::string& lg, std::string_view model)
{
    QFile f(file);
    if (!QFileInfo::exists(file))
        return problem(lg, QString("找不到IC型号文件 %1").arg(file),
                       QString("The chip catalogue %1 does not exist.").arg(file));
    if (!f.open(QIODevice::ReadOnly))
        return problem(lg, QString("无法打开IC型号文件 %1：%2").arg(file, f.errorString()),
                       QString("Cannot open the chip catalogue %1: %2").arg(file, f.errorString()));
    if (f.size() > max_catalogue_bytes)
        return problem(lg, QString("IC型号文件 %1 过大（%2 字节）").arg(file, QString::number(f.size())),
                       QString("The chip catalogue %1 is too large (%2 bytes).")
                           .arg(file, QString::number(f.size())));
    return read_catalogue_text(f.readAll(), file, lg, model);
}

catalogue_reading read_catalogue_text(const QByteArray& text, const QString& file,
                                      const std::string& lg, std::string_view model)
{
    if (const qint64 deep = too_deep_at(text)) {
        const QString at_line = QString::number(deep);
        const QString limit = QString::number(max_catalogue_depth);
        return problem(lg,
                       QString("IC型号文件 %1 第 %2 行：元素嵌套超过 %3 层，不是IC型号文件")
                           .arg(file, at_line, limit),
                       QString("The chip catalogue %1 nests its elements more than %3 deep at line "
                               "%2; a catalogue needs five levels.")
                           .arg(file, at_line, limit));
    }

    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text, &error, &line, &column)) {
        if (error.endsWith('.'))
            error.chop(1);
        // One arg() call for all: a path holding "%2" must not be filled in.
        const QString at_line = QString::number(line);
        const QString at_column = QString::number(column);
        return problem(lg,
                       QString("IC型号文件 %1 不是有效的XML（第 %2 行第 %3 列：%4）")
                           .arg(file, at_line, at_column, error),
                       QString("The chip catalogue %1 is not well-formed XML (line %2, column "
                               "%3: %4).")
                           .arg(file, at_line, at_column, error));
    }

    // Chinese first, English second.
    QDomElement languages[2];
    int found = 0;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull() && found < 2;
         e = e.nextSiblingElement())
        languages[found++] = e;
    if (found < 2)
        return problem(lg,
                       QString("IC型号文件 %1 应含中文和英文两个部分，实有 %2 个")
                           .arg(file, QString::number(found)),
                       QString("The chip catalogue %1 needs two language elements (Chinese, "
                               "then English) below its document element; it has %2.")
                           .arg(file, QString::number(found)));
    const QDomElement language = languages[lg == "cn" ? 0 : 1];

    const QDomElement model_element =
        find_model(language, QString::fromUtf8(model.data(), qsizetype(model.size())));
    if (model_element.isNull()) {
        catalogue_reading r;
        r.status = catalogue_status::no_model;
        r.problem = no_model_message(lg);
        return r;
    }

    catalogue_reading r;
    r.status = catalogue_status::read;
    for (QDomElement g = model_element.firstChildElement(); !g.isNull();
         g = g.nextSiblingElement()) {
        ic_class group;
        group.com_name = utf8(g.attribute("name"));
        number_or_error id = number_attribute(g, "ID", file, lg);
        if (id.error)
            return *id.error;
        group.controllerID = id.value;
        TIC_Class t(group);

        for (QDomElement c = g.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            // Every chip starts blank, so one chip's description or code can
            // never pass to the next.
            ic_class chip;
            chip.com_name = utf8(c.tagName());
            number_or_error cchip = number_attribute(c, "cchip", file, lg);
            if (cchip.error)
                return *cchip.error;
            number_or_error chip_id = number_attribute(c, "ID", file, lg);
            if (chip_id.error)
                return *chip_id.error;
            chip.ff_chip = cchip.value;
            chip.controllerID = chip_id.value;
            chip.dedescribe = utf8(c.text().trimmed());
            t.add(chip);
        }
        r.groups.push_back(std::move(t));
    }
    return r;
}

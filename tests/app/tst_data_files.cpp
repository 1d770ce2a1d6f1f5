// Checks the data files that ship in system/ beside the executable: the caption
// file, the settings file, the chip-type catalogue and the cursor and logo
// pictures. Each check is one that the program itself would only reveal at run
// time, as a missing caption, a dialog without chips or an export that writes
// header-only files. Then the same files damaged (missing, empty, cut short,
// binary, huge), as the start-up check and the main window meet them.

#include "Unit1.h"
#include "catalogue.h"
#include "data_files.h"
#include "program_folder.h"
#include "startup_check.h"

#include <algorithm>
#include <random>

#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTest>

#ifndef VELTORPIX_SOURCE_SYSTEM_DIR
#error "VELTORPIX_SOURCE_SYSTEM_DIR must give the folder that holds the data files"
#endif

namespace {

QString systemFile(const QString &name)
{
    return QString::fromUtf8(VELTORPIX_SOURCE_SYSTEM_DIR) + QLatin1Char('/') + name;
}

// Every caption section a window reads from lang.ini, window by window.
struct CaptionWindow
{
    const char *window;
    QStringList sections;
};

const QList<CaptionWindow> &captionWindows()
{
    static const QList<CaptionWindow> windows = {
        {"main window",
         {"f1_b1", "f1_b2", "TabSheet2", "TabSheet3", "TabSheet4", "home", "b_bmp", "i_dxf",
          "s_addcir", "block", "module", "select", "delcir", "b_congdie", "b_layer", "paste",
          "forward", "b_cj_add", "b_cj_del", "copy2", "cut2", "pate2", "double", "block2",
          "del2", "video", "screenshot", "Animatio", "word", "layer", "stop", "play", "First",
          "last", "outdxf", "outmov", "outbmp", "oubsd", "m_newport", "m_addpix", "m_new",
          "m_open", "m_save", "m_exit", "s1", "s2", "s3", "z1"}},
        {"new project",
         {"lbl3", "lbl4", "grp1", "grp2", "grp3", "lbl5", "lbl6", "lbl7", "lbl1", "btn1", "lbl2",
          "btn2", "btn3"}},
        {"import dxf/bmp",
         {"grp2", "grp3", "lbl5", "lbl6", "lbl7", "lbl1", "btn1", "lbl2", "btn2", "btn3"}},
        {"module",
         {"b_bmp", "f3_CheckBox1", "f3_row", "f3_col", "f3_g1", "f3_g2", "f3_cancel", "f3_ok"}},
        {"copy frames", {"f5_lb1", "f5_lb2", "f5_copy", "f5_cancel"}},
        {"paste frames", {"f6_Button1", "f6_Button2"}},
        {"cut frames", {"f7_lb1", "f7_lb2", "f7_cut", "f7_cancel"}},
        {"delete frames", {"f8_lb1", "f8_lb2", "f8_del", "f8_cancel"}},
        {"raise frames", {"f9_lb1", "f9_lb2", "f9_lb3", "f9_raise", "f9_cancel"}},
        {"colour-effect editor",
         {"f11_g1", "f11_open", "f11_save", "f11_del", "f11_clear", "f11_TabSheet1",
          "f11_TabSheet2", "f11_TabSheet3", "f11_g2", "f11_g3", "f11_g4", "f11_close"}},
        {"text scroller",
         {"F13_lb1", "F13_lb2", "F13_lb3", "F13_b1", "F13_b2", "F13_b3", "F13_b4"}},
        {"effect-file import",
         {"flash_l1", "flash_l2", "flash_b1", "flash_b2", "flash_b3", "flash_b4"}},
        {"screen recording",
         {"f15_b1", "f15_b2", "f15_b3", "f15_b4", "f15_ck1", "f15_ck2", "f15_ck3", "f15_ck4",
          "f15_ck5", "f15_lb2", "f15_lb3", "f15_lb4", "f15_lb5", "f15_lb10", "f15_lb11",
          "f15_lb13", "lbl7", "f15_radiog1", "f15_radiog2", "f15_radiog3", "f15_radiog4",
          "f15_radiog5"}},
    };
    return windows;
}

const QStringList kLanguages = {QStringLiteral("cn"), QStringLiteral("en")};

// The model table, in index order.
const QStringList kModels = {"KT-10", "KT-20", "KT-30", "KT-40", "KT-50", "KT-60", "KT-62"};

// Chip codes for which the SD writer of a model writes frame blocks. Codes in
// `needCchip2` are written only for a chip whose cchip is 2.
struct WriterChips
{
    QList<int> codes;
    QList<int> needCchip2;
};

WriterChips writerChips(const QString &model)
{
    if (model == "KT-10" || model == "KT-30")
        return {{4, 13, 16, 17, 32, 52, 63}, {}};
    if (model == "KT-20")
        return {{16, 32, 97}, {}};
    if (model == "KT-40")
        return {{16, 200, 201, 203}, {13}};
    if (model == "KT-50")
        return {{3, 4, 6, 8}, {1}};
    return {{151, 152, 153, 154, 155, 158}, {}}; // KT-60, KT-62
}

const QString kDmxChip = QString::fromUtf8("DMX512标准");

struct Chip
{
    int groupId = 0;
    QString name;
    int id = 0;
    int cchip = 0;
    QString description;

    bool operator==(const Chip &o) const
    {
        return groupId == o.groupId && name == o.name && id == o.id && cchip == o.cchip;
    }
};

QList<QDomElement> childElements(const QDomElement &parent)
{
    QList<QDomElement> out;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.append(e);
    return out;
}

// The first element below `root`, depth first in document order, that has child
// elements and an attribute name equal to `model`, as the program looks it up.
QDomElement findModel(const QDomElement &root, const QString &model)
{
    for (const QDomElement &e : childElements(root)) {
        if (!e.firstChildElement().isNull() && e.attribute("name") == model)
            return e;
        const QDomElement below = findModel(e, model);
        if (!below.isNull())
            return below;
    }
    return {};
}

bool readCatalogue(QDomDocument &doc, QString &error)
{
    QFile file(systemFile("Con_icType.dll"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    int line = 0, column = 0;
    if (!doc.setContent(&file, &error, &line, &column)) {
        error = QString("%1 at %2:%3").arg(error).arg(line).arg(column);
        return false;
    }
    return true;
}

// Reads the chips of one model element; every malformed entry adds a problem.
QList<Chip> readChips(const QDomElement &modelElement, QStringList &problems)
{
    QList<Chip> chips;
    for (const QDomElement &group : childElements(modelElement)) {
        bool ok = false;
        const int groupId = group.attribute("ID").toInt(&ok, 10);
        if (!ok || group.attribute("name").isEmpty())
            problems << QString("group '%1' needs a name and a decimal ID").arg(group.attribute("name"));
        for (const QDomElement &e : childElements(group)) {
            Chip chip;
            chip.groupId = groupId;
            chip.name = e.tagName();
            bool idOk = false, cchipOk = false;
            chip.id = e.attribute("ID").toInt(&idOk, 10);
            chip.cchip = e.attribute("cchip").toInt(&cchipOk, 10);
            chip.description = e.text().trimmed();
            if (!idOk || !cchipOk)
                problems << chip.name + ": ID and cchip must be decimal numbers";
            if (chip.description.isEmpty())
                problems << chip.name + ": no description";
            chips.append(chip);
        }
    }
    return chips;
}

} // namespace

class TestDataFiles : public QObject
{
    Q_OBJECT

private slots:
    void captionsInBothLanguages_data();
    void captionsInBothLanguages();
    void noCaptionIsReadAsAList();
    void captionSectionsAreUnique();

    void settingsKeys_data();
    void settingsKeys();
    void settingsValuesAreUsable();
    void settingsInGbk_data();
    void settingsInGbk();

    void catalogueHasTwoLanguages();
    void catalogueCoversWriterChips_data();
    void catalogueCoversWriterChips();
    void catalogueLanguagesAgree_data();
    void catalogueLanguagesAgree();

    void pictures_data();
    void pictures();

    void damagedFilesAtStartUp_data();
    void damagedFilesAtStartUp();
    void shippedFilesPassTheStartUpCheck();
    void catalogueNestingLimit_data();
    void catalogueNestingLimit();
};

void TestDataFiles::captionsInBothLanguages_data()
{
    QTest::addColumn<QString>("section");
    for (const CaptionWindow &w : captionWindows())
        for (const QString &section : w.sections)
            QTest::addRow("%s: %s", w.window, qPrintable(section)) << section;
}

void TestDataFiles::captionsInBothLanguages()
{
    QFETCH(QString, section);
    QVERIFY(QFile::exists(systemFile("lang.ini")));
    QSettings ini(systemFile("lang.ini"), QSettings::IniFormat);
    for (const QString &lang : kLanguages) {
        const QVariant value = ini.value(section + '/' + lang);
        QVERIFY2(value.isValid(), qPrintable("no key " + lang));
        QVERIFY2(value.typeId() == QMetaType::QString,
                 qPrintable(lang + " is not a single string (unquoted comma?)"));
        QVERIFY2(!value.toString().trimmed().isEmpty(), qPrintable(lang + " is empty"));
    }
}

void TestDataFiles::noCaptionIsReadAsAList()
{
    QSettings ini(systemFile("lang.ini"), QSettings::IniFormat);
    QStringList lists;
    for (const QString &key : ini.allKeys())
        if (ini.value(key).typeId() != QMetaType::QString)
            lists << key;
    QVERIFY2(lists.isEmpty(), qPrintable("read as lists: " + lists.join(' ')));
}

// Windows INI readers ignore the case of section names, and a repeated section
// silently merges with the first; either way one caption would shadow another.
void TestDataFiles::captionSectionsAreUnique()
{
    QFile file(systemFile("lang.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    QVERIFY2(!data.startsWith("\xEF\xBB\xBF"), "the file starts with a byte-order mark");

    QSet<QString> seen;
    QStringList repeated;
    for (const QByteArray &raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith('[') || !line.endsWith(']'))
            continue;
        const QString name = line.mid(1, line.size() - 2).toLower();
        if (seen.contains(name))
            repeated << name;
        seen.insert(name);
    }
    QVERIFY2(repeated.isEmpty(), qPrintable("repeated sections: " + repeated.join(' ')));
}

void TestDataFiles::settingsKeys_data()
{
    QTest::addColumn<QString>("key");
    for (const char *key : {"language/lang", "zpath/path", "Title/Tit", "support/mail"})
        QTest::newRow(key) << QString(key);
    for (const QString &model : kModels)
        QTest::addRow("model %s", qPrintable(model)) << model + "/name";
}

void TestDataFiles::settingsKeys()
{
    QFETCH(QString, key);
    QVERIFY(QFile::exists(systemFile("config.ini")));
    QSettings ini(systemFile("config.ini"), QSettings::IniFormat);
    const QVariant value = ini.value(key);
    QVERIFY2(value.isValid(), "missing");
    QCOMPARE(value.typeId(), QMetaType::QString);
    QVERIFY(!value.toString().trimmed().isEmpty());
}

void TestDataFiles::settingsValuesAreUsable()
{
    QSettings ini(systemFile("config.ini"), QSettings::IniFormat);
    QVERIFY(kLanguages.contains(ini.value("language/lang").toString()));
    // The SD export makes a folder of this name below the chosen directory.
    const QString folder = ini.value("zpath/path").toString();
    QVERIFY2(!folder.contains('/') && !folder.contains('\\') && folder == folder.trimmed(),
             qPrintable(folder));
    QVERIFY(ini.value("support/mail").toString().contains('@'));
}

void TestDataFiles::settingsInGbk_data()
{
    QTest::addColumn<QByteArray>("title"); // the bytes of [Title] Tit
    QTest::addColumn<bool>("read");        // the file is read (else the defaults hold)
    QTest::addColumn<QString>("said");     // what the start-up check says, if anything
    // "灯光工程" in GBK, as a Chinese Windows editor saves it.
    QTest::newRow("GBK") << QByteArray("\xb5\xc6\xb9\xe2\xb9\xa4\xb3\xcc") << true << QString();
    QTest::newRow("UTF-8") << QString("灯光工程").toUtf8() << true << QString();
    // 0xFF starts no character in either encoding.
    QTest::newRow("neither") << QByteArray("\xff\xfe\xb5") << false << QString("不是UTF-8或GBK文本文件");
}

// A settings file is read as UTF-8, or as GBK where it is not UTF-8; one
// that is neither is not read at all, and the message says the defaults
// hold. Changing the language keeps the file's other values.
void TestDataFiles::settingsInGbk()
{
    QFETCH(QByteArray, title);
    QFETCH(bool, read);
    QFETCH(QString, said);
    program_folder folder;
    folder.copy_shipped(all_shipped + QStringList{"vert.ocx", "frag.ocx"});
    QFile shipped(folder.system_path("config.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray text = shipped.readAll();
    shipped.close();
    text.replace("Tit=Veltorpix", "Tit=" + title).replace("path=SD", "path=Cards").replace("lang=cn", "lang=en");
    folder.write("config.ini", text);

    const std::vector<data_file_problem> problems = check_data_files(folder.paths());
    if (said.isEmpty()) {
        QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().text.text.c_str());
    } else {
        QCOMPARE(problems.size(), size_t(1));
        QVERIFY2(QString::fromStdString(problems.front().text.text).contains(said), problems.front().text.text.c_str());
    }
    const start_settings s = read_start_settings(folder.system_path("config.ini"));
    QCOMPARE(QString::fromStdString(s.lg), read ? QString("en") : QString("cn"));
    QCOMPARE(QString::fromStdString(s.z_path), read ? QString("Cards") : QString("cn"));
    QCOMPARE(s.caption, read ? QString("灯光工程") : QString("cn"));
    if (!read)
        return;

    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    QVERIFY(w.windowTitle().contains("灯光工程"));
    w.N2Click(); // 中文
    QVERIFY(messages.shown.empty());
    // The change went to the user's copy, made from these settings.
    const start_settings after = read_start_settings(folder.user_settings_path());
    QCOMPARE(QString::fromStdString(after.lg), QString("cn"));
    QCOMPARE(after.caption, QString("灯光工程"));
    QCOMPARE(QString::fromStdString(after.z_path), QString("Cards"));
}

void TestDataFiles::catalogueHasTwoLanguages()
{
    QDomDocument doc;
    QString error;
    QVERIFY2(readCatalogue(doc, error), qPrintable(error));
    QVERIFY(childElements(doc.documentElement()).size() >= 2);
}

void TestDataFiles::catalogueCoversWriterChips_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("model");
    for (int language = 0; language < kLanguages.size(); ++language)
        for (const QString &model : kModels)
            QTest::addRow("%s %s", qPrintable(kLanguages[language]), qPrintable(model))
                << language << model;
}

void TestDataFiles::catalogueCoversWriterChips()
{
    QFETCH(int, language);
    QFETCH(QString, model);
    QDomDocument doc;
    QString error;
    QVERIFY2(readCatalogue(doc, error), qPrintable(error));
    const QList<QDomElement> languages = childElements(doc.documentElement());
    QVERIFY(language < languages.size());
    const QDomElement modelElement = findModel(languages[language], model);
    QVERIFY2(!modelElement.isNull(), "no model element");

    QStringList problems;
    const QList<Chip> chips = readChips(modelElement, problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    QVERIFY(!chips.isEmpty());

    const WriterChips writer = writerChips(model);
    auto writes = [&](const Chip &c) {
        return writer.codes.contains(c.id) || (writer.needCchip2.contains(c.id) && c.cchip == 2);
    };
    // Each code the writer supports is offered by some chip ...
    for (int code : writer.codes + writer.needCchip2) {
        const bool offered = std::any_of(chips.begin(), chips.end(),
                                         [&](const Chip &c) { return c.id == code && writes(c); });
        QVERIFY2(offered, qPrintable(QString("no chip for code %1").arg(code)));
    }
    // ... and no chip offered would export header-only files.
    for (const Chip &c : chips)
        QVERIFY2(writes(c), qPrintable(QString("%1 (ID %2, cchip %3) is not written by the %4 writer")
                                           .arg(c.name).arg(c.id).arg(c.cchip).arg(model)));

    const bool hasDmx = std::any_of(chips.begin(), chips.end(),
                                    [](const Chip &c) { return c.name == kDmxChip; });
    QVERIFY2(hasDmx, "no DMX512 chip");
}

void TestDataFiles::catalogueLanguagesAgree_data()
{
    QTest::addColumn<QString>("model");
    for (const QString &model : kModels)
        QTest::newRow(qPrintable(model)) << model;
}

// A project keeps its chip across a language switch only when both languages
// list the same chips with the same codes.
void TestDataFiles::catalogueLanguagesAgree()
{
    QFETCH(QString, model);
    QDomDocument doc;
    QString error;
    QVERIFY2(readCatalogue(doc, error), qPrintable(error));
    const QList<QDomElement> languages = childElements(doc.documentElement());
    QVERIFY(languages.size() >= 2);

    QStringList problems;
    const QList<Chip> cn = readChips(findModel(languages[0], model), problems);
    const QList<Chip> en = readChips(findModel(languages[1], model), problems);
    QVERIFY(!cn.isEmpty());
    QCOMPARE(en.size(), cn.size());
    for (qsizetype i = 0; i < cn.size(); ++i)
        QVERIFY2(cn[i] == en[i], qPrintable(cn[i].name + " / " + en[i].name));
}

void TestDataFiles::pictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cursor");
    QTest::addColumn<QPoint>("hotSpot");

    QTest::newRow("cross-hair cursor") << "cur/12.cur" << true << QPoint(16, 16);
    QTest::newRow("place-dot cursor") << "cur/sadd.cur" << true << QPoint(1, 1);
    QTest::newRow("toolbar logo") << "cur/QVMT.bmp" << false << QPoint();
}

void TestDataFiles::pictures()
{
    QFETCH(QString, file);
    QFETCH(bool, cursor);
    QFETCH(QPoint, hotSpot);

    QImageReader reader(systemFile(file));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));

    if (!cursor) {
        // The logo is the glyph of a button on a 105-pixel tool bar.
        QVERIFY(image.width() >= 16 && image.width() <= 64);
        QVERIFY(image.height() >= 16 && image.height() <= 64);
        return;
    }

    QCOMPARE(image.size(), QSize(32, 32));

    // ICONDIR and the first ICONDIRENTRY: type 2 marks a cursor, and the entry's
    // planes and bit-count fields carry the hot spot.
    QFile raw(systemFile(file));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray head = raw.read(22);
    QCOMPARE(head.size(), 22);
    auto word = [&](int at) { return quint8(head[at]) | quint8(head[at + 1]) << 8; };
    QCOMPARE(word(0), 0);
    QCOMPARE(word(2), 2);
    QCOMPARE(word(4), 1);
    QCOMPARE(QPoint(word(10), word(12)), hotSpot);

    // The hot spot lies on the drawn shape, and most of the square is see-through.
    QCOMPARE(qAlpha(image.pixel(hotSpot)), 255);
    int clear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            clear += qAlpha(image.pixel(x, y)) == 0;
    QVERIFY2(clear > image.width() * image.height() / 2, qPrintable(QString::number(clear)));
}

// What a damaged file is made of.
enum class Damage { Missing, Empty, CutShort, Binary, Huge };

void TestDataFiles::damagedFilesAtStartUp_data()
{
    QTest::addColumn<QString>("file");   // below system/
    QTest::addColumn<int>("damage");
    QTest::addColumn<int>("cutAt");      // bytes kept for CutShort
    QTest::addColumn<QString>("said");   // part of the message; empty: nothing to say
    QTest::addColumn<bool>("stops");

    struct Row {
        const char *file;
        Damage damage;
        int cutAt;
        const char *said;
        bool stops;
    };
    // The settings file itself damaged leaves the language Chinese; for the
    // other files the settings say English.
    const Row rows[] = {
        {"config.ini", Damage::Missing, 0, "不存在", false},
        {"config.ini", Damage::Empty, 0, "是空的", false},
        {"config.ini", Damage::CutShort, 30, "第 5 行", false},
        {"config.ini", Damage::Binary, 0, "不是UTF-8或GBK文本文件", false},
        {"config.ini", Damage::Huge, 0, "过大", true},
        {"lang.ini", Damage::Missing, 0, "does not exist", false},
        {"lang.ini", Damage::Empty, 0, "is empty", false},
        {"lang.ini", Damage::CutShort, 1884, "has a line (", false},
        {"lang.ini", Damage::Binary, 0, "is neither UTF-8 nor GBK text", false},
        {"lang.ini", Damage::Huge, 0, "is too large", true},
        {"Con_icType.dll", Damage::Missing, 0, "does not exist", false},
        {"Con_icType.dll", Damage::Empty, 0, "not well-formed XML", false},
        {"Con_icType.dll", Damage::CutShort, 5000, "not well-formed XML", false},
        {"Con_icType.dll", Damage::Binary, 0, "not well-formed XML", false},
        {"Con_icType.dll", Damage::Huge, 0, "is too large", false},
        {"vert.ocx", Damage::Missing, 0, "does not exist", false},
        {"vert.ocx", Damage::Empty, 0, "is empty", false},
        // Text cut short is still text: the view names it when it does not
        // compile (tests/render/tst_shader_files.cpp).
        {"vert.ocx", Damage::CutShort, 300, "", false},
        {"vert.ocx", Damage::Binary, 0, "is not a text file", false},
        {"frag.ocx", Damage::Huge, 0, "is too large to be a shader", false},
        {"cur/12.cur", Damage::Missing, 0, "is in neither", false},
        {"cur/12.cur", Damage::Empty, 0, "is empty", false},
        {"cur/12.cur", Damage::CutShort, 100, "is not a picture", false},
        {"cur/sadd.cur", Damage::Binary, 0, "is not a picture", false},
        {"cur/sadd.cur", Damage::Huge, 0, "is too large", false},
        {"cur/QVMT.bmp", Damage::CutShort, 10, "is not a picture", false},
        {"cur/QVMT.bmp", Damage::Binary, 0, "is not a picture", false},
    };
    const char *names[] = {"missing", "empty", "cut short", "binary", "huge"};
    for (const Row &r : rows)
        QTest::addRow("%s %s", r.file, names[int(r.damage)])
            << QString(r.file) << int(r.damage) << r.cutAt << QString::fromUtf8(r.said) << r.stops;
}

void TestDataFiles::damagedFilesAtStartUp()
{
    QFETCH(QString, file);
    QFETCH(int, damage);
    QFETCH(int, cutAt);
    QFETCH(QString, said);
    QFETCH(bool, stops);

    program_folder folder;
    folder.copy_shipped(all_shipped + QStringList{"vert.ocx", "frag.ocx"});
    if (file != "config.ini") {
        QFile settings(folder.system_path("config.ini"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray english = settings.readAll().replace("lang=cn", "lang=en");
        settings.close();
        folder.write("config.ini", english);
    }

    const QString path = folder.system_path(file);
    QFile shipped(systemFile(file));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray original = shipped.readAll();
    switch (Damage(damage)) {
    case Damage::Missing:
        QVERIFY(QFile::remove(path));
        break;
    case Damage::Empty:
        folder.write(file, QByteArray());
        break;
    case Damage::CutShort:
        QVERIFY(cutAt < original.size());
        folder.write(file, original.left(cutAt));
        break;
    case Damage::Binary: {
        std::mt19937 random(8);
        QByteArray bytes(4096, '\0');
        for (char &b : bytes)
            b = char(random());
        folder.write(file, bytes);
        break;
    }
    case Damage::Huge: {
        // Far beyond any limit, yet quick to make: a sparse file of zeros.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(qint64(64) * 1024 * 1024));
        break;
    }
    }

    const std::vector<data_file_problem> problems = check_data_files(folder.paths());
    QStringList texts;
    for (const data_file_problem &p : problems)
        texts << QString::fromStdString(p.text.text);
    if (said.isEmpty()) {
        QVERIFY2(problems.empty(), qPrintable(texts.join('\n')));
        return;
    }
    // One problem, about this file, naming it.
    QCOMPARE(problems.size(), size_t(1));
    const QString text = texts.front();
    QVERIFY2(text.contains(said), qPrintable(text));
    const QString named = Damage(damage) == Damage::Missing && file.startsWith("cur/")
                              ? QString("system/") + file // looked up, not found
                              : path;
    QVERIFY2(text.contains(named) || text.contains(file), qPrintable(text));
    QVERIFY2(text.contains(QFileInfo(file).fileName()), qPrintable(text));
    QCOMPARE(data_files_stop(problems), stops);
    QCOMPARE(data_files_message(problems).text, problems.front().text.text);

    if (stops)
        return;
    // The program starts on what is left, and its window works.
    recording_message_sink messages;
    TForm1 w(folder.paths(), &messages);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.PageControl1->setCurrentIndex(1);
    w.PageControl1->setCurrentIndex(0);
    QVERIFY(messages.shown.empty());
}

void TestDataFiles::shippedFilesPassTheStartUpCheck()
{
    program_folder folder;
    folder.copy_shipped(all_shipped + QStringList{"vert.ocx", "frag.ocx"});
    const std::vector<data_file_problem> problems = check_data_files(folder.paths());
    QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().text.text.c_str());
    QVERIFY(!data_files_stop(problems));
}

void TestDataFiles::catalogueNestingLimit_data()
{
    QTest::addColumn<int>("extraLevels"); // between the language and the model
    QTest::addColumn<bool>("reads");
    // Document, language, model, group, chip: five levels; the reader
    // allows 32.
    QTest::newRow("chips 32 deep") << 27 << true;
    QTest::newRow("chips 33 deep") << 28 << false;
    // A few hundred thousand levels once took the DOM parser minutes.
    QTest::newRow("300000 deep") << 300000 << false;
}

void TestDataFiles::catalogueNestingLimit()
{
    QFETCH(int, extraLevels);
    QFETCH(bool, reads);
    QByteArray text = "<ChipTypes>\n<cn>";
    for (int i = 0; i < extraLevels; ++i)
        text += "<s>";
    text += "<Controller name=\"KT-30\"><Group name=\"G\" ID=\"1\">"
            "<WS2811 cchip=\"2\" ID=\"16\">d</WS2811></Group></Controller>";
    for (int i = 0; i < extraLevels; ++i)
        text += "</s>";
    text += "</cn><en/></ChipTypes>";

    // The model is under the Chinese element; the refusal comes before any
    // language is chosen, and is read in English here.
    const catalogue_reading r =
        read_catalogue_text(text, "/here/Con_icType.dll", reads ? "cn" : "en", "KT-30");
    if (reads) {
        QCOMPARE(r.status, catalogue_status::read);
        QCOMPARE(r.groups.size(), size_t(1));
        QCOMPARE(QString::fromStdString(r.groups[0].ic_sub.at(0).com_name), QString("WS2811"));
        return;
    }
    QCOMPARE(r.status, catalogue_status::file_problem);
    const QString said = QString::fromStdString(r.problem.text);
    QVERIFY2(said.contains("/here/Con_icType.dll") && said.contains("more than 32 deep") &&
                 said.contains("line 2"),
             qPrintable(said));
}

QTEST_MAIN(TestDataFiles)

#include "tst_data_files.moc"

// The language file ("system/lang.ini") as the program reads it: the
// start-up check, then the captions every window takes from it, on one
// control of each kind a caption can go to.
#include "captions.h"
#include "data_files.h"
#include "fuzz_qt_support.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

namespace {

struct controls {
    QWidget root;
    std::vector<caption_source> sections;

    controls()
    {
        root.setObjectName("TForm1");
        (new QPushButton(&root))->setObjectName("play");
        (new QLabel(&root))->setObjectName("lbl3");
        (new QGroupBox(&root))->setObjectName("grp1");
        auto* menu = new QMenu(&root);
        menu->setObjectName("Lang1");
        menu->addAction("x")->setObjectName("m_new");
        auto* tabs = new QTabWidget(&root);
        auto* page = new QWidget;
        page->setObjectName("TabSheet2");
        tabs->addTab(page, "x");
        sections = sections_named({"TForm1", "play", "lbl3", "grp1", "Lang1", "m_new", "TabSheet2",
                                   "absent"});
        sections.push_back({"s1", "play"}); // a section named unlike its control
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensure_application();
    static controls c;
    static input_file files("lang.ini");
    const QString file = files.write(input_bytes(data, size));
    const std::string lg = size % 2 ? "en" : "cn";

    for (const data_file_problem& p : check_ini_file(file, language_file_words, lg))
        FUZZ_CHECK(QString::fromStdString(p.text.text).contains(file));
    FUZZ_CHECK(apply_captions(&c.root, file, QString::fromStdString(lg), c.sections) == 8);
    return 0;
}

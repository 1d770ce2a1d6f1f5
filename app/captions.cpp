#include "captions.h"

#include "data_files.h"
#include "ini_file.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

#include <optional>

namespace {

// A value with a comma comes back as a list; the text is the whole value.
QString text_of(const QVariant& v)
{
    return v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString();
}

} // namespace

std::vector<caption_source> sections_named(const QStringList& sections)
{
    std::vector<caption_source> out;
    out.reserve(static_cast<size_t>(sections.size()));
    for (const QString& s : sections)
        out.push_back({s, s});
    return out;
}

void set_caption(QObject* object, const QString& caption)
{
    if (auto* b = qobject_cast<QAbstractButton*>(object)) {
        b->setText(caption);
    } else if (auto* a = qobject_cast<QAction*>(object)) {
        a->setText(caption);
    } else if (auto* m = qobject_cast<QMenu*>(object)) {
        m->setTitle(caption);
    } else if (auto* l = qobject_cast<QLabel*>(object)) {
        l->setText(caption);
    } else if (auto* g = qobject_cast<QGroupBox*>(object)) {
        g->setTitle(caption);
    } else if (auto* page = qobject_cast<QWidget*>(object)) {
        // A page of a tab widget: its caption is the tab's text.
        for (QWidget* p = page->parentWidget(); p; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                const int i = tabs->indexOf(page);
                if (i >= 0)
                    tabs->setTabText(i, caption);
                break;
            }
        }
        page->setWindowTitle(caption);
    }
}

int apply_captions(QObject* root, const QString& language_file, const QString& lg,
                   const std::vector<caption_source>& sources)
{
    // A file far too large to be a language file is not parsed (it would be
    // at every dialog shown): every caption reads "cn", as without a file.
    const ini_reader lang(language_file);
    int set = 0;
    for (const caption_source& s : sources) {
        QObject* target = root->objectName() == s.object_name
                              ? root
                              : root->findChild<QObject*>(s.object_name);
        if (!target)
            continue;
        const QVariant v = lang.value(s.section + "/" + lg, QStringLiteral("cn"));
        // A value with a comma comes back as a list; the caption is the whole text.
        const QString caption = v.typeId() == QMetaType::QStringList
                                    ? v.toStringList().join(", ")
                                    : v.toString();
        set_caption(target, caption);
        ++set;
    }
    // A window's title: "title_<window>", where the window has one.
    if (auto* window = qobject_cast<QWidget*>(root); window && window->isWindow()) {
        const QVariant title = lang.value("title_" + root->objectName() + "/" + lg);
        if (title.isValid())
            window->setWindowTitle(text_of(title));
    }
    apply_tooltips(root, lang, lg);
    return set;
}

int apply_tooltips(QObject* root, const ini_reader& lang, const QString& lg)
{
    // A window's own section wins over the shared one, for the names that
    // several windows use for different buttons ("SpeedButton1").
    const QString window = root->objectName();
    int set = 0;
    auto tip_for = [&](const QString& name) -> std::optional<QString> {
        if (name.isEmpty())
            return std::nullopt;
        for (const QString& section : {"tip_" + window + "." + name, "tip_" + name}) {
            const QVariant v = lang.value(section + "/" + lg);
            if (v.isValid())
                return text_of(v);
        }
        return std::nullopt;
    };
    auto with_keys = [](QString tip, const QList<QKeySequence>& keys) {
        if (!keys.isEmpty() && !keys.front().isEmpty())
            tip += " (" + keys.front().toString(QKeySequence::NativeText) + ")";
        return tip;
    };
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* o : objects) {
        const std::optional<QString> tip = tip_for(o->objectName());
        if (!tip)
            continue;
        if (auto* a = qobject_cast<QAction*>(o)) {
            a->setToolTip(with_keys(*tip, a->shortcuts()));
            ++set;
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            w->setToolTip(*tip);
            ++set;
        }
    }
    return set;
}

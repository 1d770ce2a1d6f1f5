#include "startup_check.h"

#include "catalogue.h"
#include "cursors.h"
#include "shader.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>

#include <algorithm>

namespace {

const data_file_words cursor_file_words = {"光标文件", "The cursor file", "使用默认光标",
                                           "the default cursor is used"};
const data_file_words logo_file_words = {"图标文件", "The logo picture", "主页按钮显示文字",
                                         "the home button shows its text"};

// The logo is a button glyph; decoded it never needs more than this.
constexpr int max_logo_megabytes = 4;

// A picture looked up under the working directory, then in the data
// folder. `is_sound` says whether its bytes are usable.
template <typename Check>
void check_picture(const app_paths& paths, const QString& relative, const data_file_words& words,
                   const std::string& lg, Check is_sound, std::vector<data_file_problem>& out)
{
    const QString file = paths.picture_file(relative);
    if (file.isEmpty()) {
        const QString where = QDir::toNativeSeparators(paths.working_dir) + ", " +
                              QDir::toNativeSeparators(paths.data_folder());
        out.push_back({relative,
                       data_file_message(lg, words, relative, "在 " + where + " 下都不存在",
                                         "is in neither " + where),
                       false});
        return;
    }
    QByteArray bytes;
    QString cn;
    QString en;
    if (!read_data_file(file, max_cursor_file_bytes, bytes, cn, en)) {
        out.push_back({file, data_file_message(lg, words, file, cn, en), false});
        return;
    }
    if (bytes.isEmpty()) {
        out.push_back({file, data_file_message(lg, words, file, "是空的", "is empty"), false});
        return;
    }
    if (!is_sound(bytes))
        out.push_back({file,
                       data_file_message(lg, words, file, "不是可读的图片", "is not a picture the program can read"),
                       false});
}

bool logo_is_sound(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(max_logo_megabytes);
    return !reader.read().isNull();
}

} // namespace

std::vector<data_file_problem> check_data_files(const app_paths& paths)
{
    std::vector<data_file_problem> out;
    auto add = [&](std::vector<data_file_problem> found) {
        out.insert(out.end(), found.begin(), found.end());
    };

    // The settings the program reads: the user's file once the program has
    // written one, the installed defaults before.
    const QString settings = paths.settings_file();
    const bool users = settings == paths.user_settings_file();
    const std::string lg = read_start_settings(settings).lg;
    add(check_ini_file(settings, users ? user_settings_file_words : settings_file_words, lg,
                       required_settings_keys()));
    add(check_ini_file(paths.language_file(), language_file_words, lg));

    // The New-project dialog reads the catalogue for its first model; a
    // file it cannot read at all is worth naming now.
    const QString catalogue = paths.system_file("Con_icType.dll");
    const catalogue_reading chips = read_catalogue(catalogue, lg, "KT-30");
    if (chips.status == catalogue_status::file_problem)
        out.push_back({catalogue, chips.problem, false});

    for (const char* name : {"vert.ocx", "frag.ocx"}) {
        const QString file = paths.system_file(name);
        const shader_source_file source = read_shader_source(file);
        if (!source.problem.empty())
            out.push_back({file, bilingual_message(lg, source.problem.cn, source.problem.en), false});
    }

    const auto cursor_is_sound = [](const QByteArray& bytes) {
        return load_cursor_bytes(bytes).has_value();
    };
    check_picture(paths, "system/cur/12.cur", cursor_file_words, lg, cursor_is_sound, out);
    check_picture(paths, "cur/sadd.cur", cursor_file_words, lg, cursor_is_sound, out);
    check_picture(paths, "system/cur/QVMT.bmp", logo_file_words, lg, logo_is_sound, out);
    return out;
}

message data_files_message(const std::vector<data_file_problem>& problems)
{
    message m;
    for (const data_file_problem& p : problems) {
        if (!m.text.empty())
            m.text += "\n\n";
        m.text += p.text.text;
        m.caption = p.text.caption;
    }
    return m;
}

bool data_files_stop(const std::vector<data_file_problem>& problems)
{
    return std::any_of(problems.begin(), problems.end(),
                       [](const data_file_problem& p) { return p.stops; });
}

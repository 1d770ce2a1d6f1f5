#include "fseq_import.h"

#include "channel_map.h"
#include "frame_store.h"

#include <algorithm>
#include <limits>

namespace {

std::string num(uint64_t v)
{
    return std::to_string(v);
}

// Frames decoded at a time: the file's frames need not all be in memory
// besides the new effect frames.
constexpr uint64_t decode_batch_bytes = uint64_t{16} << 20;

} // namespace

message fseq_problem_message(const std::string& lg, const std::string& path, const fseq_problem& p)
{
    return bilingual_message(lg, "FSEQ文件“" + path + "”" + p.cn + "，无法导入。",
                             "The FSEQ file \"" + path + "\" " + p.en + "; it cannot be imported.");
}

fseq_import_result import_fseq(project_document& doc, const fseq_file& file, const std::string& path,
                               const fseq_import_choice& choice,
                               const std::function<bool(uint64_t done, uint64_t total)>& progress)
{
    fseq_import_result result;
    const std::string& lg = doc.lg;
    tcolor_list_class* effect = current_effect(doc);
    const size_t cells = doc.p_canvas.w > 0 && doc.p_canvas.h > 0
                             ? static_cast<size_t>(doc.p_canvas.w) * static_cast<size_t>(doc.p_canvas.h)
                             : 0;
    if (!effect || cells == 0) {
        result.problem = bilingual_message(lg, "没有可以导入的花样或画布", "There is no effect or canvas to import into.");
        return result;
    }
    const fseq_header& h = file.header();
    if (h.frame_count == 0) {
        result.problem = fseq_problem_message(lg, path, {"没有帧", "holds no frames"});
        return result;
    }
    const uint32_t last = choice.last == 0 ? h.frame_count : choice.last;
    if (choice.first < 1 || choice.first > last || last > h.frame_count) {
        result.problem = bilingual_message(
            lg, "帧范围 " + num(choice.first) + "–" + num(last) + " 不在文件的 1–" + num(h.frame_count) + " 之内",
            "The frames " + num(choice.first) + "-" + num(last) + " are not within the file's 1-" +
                num(h.frame_count) + ".");
        return result;
    }
    const uint32_t first = choice.first - 1;
    const uint64_t count = uint64_t{last} - first;
    const uint64_t bytes = count * (cells * sizeof(t_color) + sizeof(frame));
    if (effect->ZTcolor.size() + count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        !fits_in_memory(bytes)) {
        result.problem = bilingual_message(lg, "内存不足，无法从FSEQ文件“" + path + "”导入 " + num(count) + " 帧",
                                           "Not enough memory to import " + num(count) +
                                               " frames from the FSEQ file \"" + path + "\".");
        return result;
    }

    // Where each channel of each pixel goes: a byte of the frame from a
    // byte of the stored frame.
    struct copy {
        uint64_t to;   // node * 4 + component
        uint64_t from; // in the stored frame
    };
    const channel_map map = build_channel_map(doc);
    std::vector<copy> copies;
    uint64_t held = 0;
    for (const channel_map_pixel& px : map.pixels)
        for (int k = 0; k < map.channels_per_pixel; ++k) {
            const std::optional<uint64_t> from = file.stored_index(px.first_channel + static_cast<uint64_t>(k));
            if (from)
                ++held;
            if (!from || px.node == no_grid_node || px.node >= cells)
                continue;
            const int component = map.channels_per_pixel == 1 ? 3 : choice.rgb_ord[static_cast<size_t>(k)].ID & 3;
            copies.push_back({px.node * 4 + static_cast<uint64_t>(component), *from});
        }

    std::vector<frame> added;
    added.reserve(static_cast<size_t>(count));
    const uint64_t frame_size = file.frame_size();
    const uint64_t per_batch = frame_size == 0 ? count : std::max<uint64_t>(1, decode_batch_bytes / frame_size);
    std::vector<uint8_t> stored;
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(per_batch, count - done);
        fseq_problem p;
        if (!file.read_frames(static_cast<uint32_t>(first + done), static_cast<uint32_t>(n), stored, p)) {
            result.problem = fseq_problem_message(lg, path, p);
            return result;
        }
        for (uint64_t i = 0; i < n; ++i) {
            frame f(cells);
            auto* out = reinterpret_cast<uint8_t*>(f.data());
            const uint8_t* in = stored.data() + i * frame_size;
            for (const copy& c : copies)
                out[c.to] = in[c.from];
            added.push_back(std::move(f));
        }
        done += n;
        if (progress && !progress(done, count)) {
            result.cancelled = true;
            return result;
        }
    }
    effect->ZTcolor.insert(effect->ZTcolor.end(), std::make_move_iterator(added.begin()),
                           std::make_move_iterator(added.end()));
    result.added = static_cast<int32_t>(count);

    const uint64_t covered = file.covered_channels();
    if (held < map.channel_count || covered != map.channel_count)
        result.note = bilingual_message(
            lg,
            "FSEQ文件“" + path + "”有 " + num(covered) + " 个通道，本项目的布局有 " + num(map.channel_count) +
                " 个；" + num(held) + " 个布局通道从文件中取值，其余为黑。",
            "The FSEQ file \"" + path + "\" covers " + num(covered) + " channels and this layout has " +
                num(map.channel_count) + "; " + num(held) + " of the layout's channels took their levels from it, " +
                "the others are black.");
    return result;
}

fseq_import_result import_fseq_file(project_document& doc, const std::string& path, const fseq_import_choice& choice,
                                    const std::function<bool(uint64_t done, uint64_t total)>& progress)
{
    fseq_parse_result parsed = read_fseq_file(path);
    if (!parsed.file) {
        fseq_import_result result;
        result.problem = fseq_problem_message(doc.lg, path, *parsed.problem);
        return result;
    }
    return import_fseq(doc, *parsed.file, path, choice, progress);
}

// The custom-model reader, as the import calls it on a file's text. A
// refused file has a message in both languages; an accepted one keeps every
// node inside its width, height and depth, in number order, and what it
// read comes back the same when written and read again.
#include "custom_model.h"
#include "fuzz_support.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const custom_model_read r = parse_custom_model(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.model) {
        FUZZ_CHECK(r.problem && !r.problem->cn.empty() && !r.problem->en.empty());
        return 0;
    }
    const custom_model& m = *r.model;
    FUZZ_CHECK(m.width >= 1 && m.height >= 1 && m.depth >= 1 && !m.nodes.empty());
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        const custom_model_node& n = m.nodes[i];
        FUZZ_CHECK(n.number >= 1 && n.row >= 0 && n.row < m.height && n.column >= 0 && n.column < m.width);
        FUZZ_CHECK(n.layer >= 0 && n.layer < m.depth);
        FUZZ_CHECK(i == 0 || m.nodes[i - 1].number <= n.number);
    }
    // The grid form of a large model is large: written only when small.
    if (static_cast<uint64_t>(m.width) * static_cast<uint64_t>(m.height) * static_cast<uint64_t>(m.depth) <= 1u << 20) {
        const custom_model_read again = parse_custom_model(custom_model_xml(m));
        FUZZ_CHECK(again.model);
        FUZZ_CHECK(again.model->nodes == m.nodes && again.model->width == m.width && again.model->height == m.height &&
                   again.model->depth == m.depth);
    }
    return 0;
}

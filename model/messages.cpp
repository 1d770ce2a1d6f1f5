#include "messages.h"

message bilingual_message(std::string_view lg, std::string_view cn, std::string_view en)
{
    if (lg == "cn")
        return {std::string(cn), std::string(chinese_caption)};
    return {std::string(en), std::string(english_caption)};
}

message chinese_message(std::string_view text)
{
    return {std::string(text), std::string(chinese_caption)};
}

message single_controller_limit_message(std::string_view lg, int64_t limit)
{
    const std::string n = std::to_string(limit);
    return bilingual_message(lg, "单机最大点数<" + n,
                             "A single controller holds fewer than " + n + " pixels: the canvas is too large for it");
}

message failure_message(std::string_view lg, failure_point point, std::string_view support_address)
{
    std::string_view cn;
    switch (point) {
    case failure_point::main_view_paint: cn = "界面内存溢出"; break;
    case failure_point::panel_mouse_press: cn = "页面转换失败"; break;
    case failure_point::new_canvas_from_bitmap: cn = "新建异常"; break;
    case failure_point::new_canvas_or_rebuild: cn = "新建异常4"; break;
    case failure_point::show_frame: cn = "阅览内存越界"; break;
    }
    const std::string en =
        "mailto" + std::to_string(static_cast<int>(point)) + ":" + std::string(support_address);
    return bilingual_message(lg, cn, en);
}

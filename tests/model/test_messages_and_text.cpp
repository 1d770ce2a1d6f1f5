#include "messages.h"
#include "text_encoding.h"

#include <gtest/gtest.h>

TEST(Messages, LanguageChoosesTextAndCaption)
{
    EXPECT_EQ(bilingual_message("cn", "选择IC型号", "First select IC TYPE"),
              (message{"选择IC型号", "提示"}));
    EXPECT_EQ(bilingual_message("en", "选择IC型号", "First select IC TYPE"),
              (message{"First select IC TYPE", "warn"}));
    // Any language other than "cn" reads English.
    EXPECT_EQ(bilingual_message("de", "a", "b").caption, "warn");
}

TEST(Messages, NumberedFailures)
{
    struct Case {
        failure_point point;
        const char* cn;
        const char* en;
    };
    const Case cases[] = {
        {failure_point::main_view_paint, "界面内存溢出", "mailto1:help@x.org"},
        {failure_point::panel_mouse_press, "页面转换失败", "mailto2:help@x.org"},
        {failure_point::new_canvas_from_bitmap, "新建异常", "mailto3:help@x.org"},
        {failure_point::new_canvas_or_rebuild, "新建异常4", "mailto4:help@x.org"},
        {failure_point::show_frame, "阅览内存越界", "mailto5:help@x.org"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_message("cn", c.point, "help@x.org"), (message{c.cn, "提示"}));
        EXPECT_EQ(failure_message("en", c.point, "help@x.org"), (message{c.en, "warn"}));
    }
}

TEST(TextEncoding, GbkRoundTripAndDamagedBytes)
{
    const std::string utf8 = "控制器 C1-P2 花样";
    const std::string gbk = utf8_to_ansi(utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xBF\xD8"); // 控 in GBK
    EXPECT_EQ(ansi_to_utf8(gbk), utf8);

    // A lone lead byte at the end and an invalid pair are replaced, not dropped.
    EXPECT_EQ(ansi_to_utf8("ab\xBF"), "ab\xEF\xBF\xBD");
    EXPECT_EQ(ansi_to_utf8("\xFF" "x"), "\xEF\xBF\xBD" "x");
    // Characters outside GBK and broken UTF-8 become '?'.
    EXPECT_EQ(utf8_to_ansi("a\xF0\x9F\x98\x80" "b"), "a?b");
    EXPECT_EQ(utf8_to_ansi("a\xC3"), "a?");
    EXPECT_THROW(ansi_to_utf8("x", "NO-SUCH-CODE-PAGE"), std::runtime_error);
}

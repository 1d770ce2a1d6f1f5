// The messages the program shows the user. The core decides the text and
// caption; the shell shows them in a message box, tests record them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct message {
    std::string text;
    std::string caption;

    friend bool operator==(const message&, const message&) = default;
};

class message_sink {
public:
    virtual ~message_sink() = default;
    virtual void show(const message& m) = 0;
};

// Keeps every message instead of showing it.
class recording_message_sink : public message_sink {
public:
    void show(const message& m) override { shown.push_back(m); }
    std::vector<message> shown;
};

inline constexpr std::string_view chinese_caption = "提示";
inline constexpr std::string_view english_caption = "warn";

// A message that exists in both languages: the Chinese text under "提示"
// when lg is "cn", otherwise the English text under "warn".
message bilingual_message(std::string_view lg, std::string_view cn, std::string_view en);
// A message the program has in Chinese only, under the caption "提示".
message chinese_message(std::string_view text);

// "单机最大点数<" + limit: a single-port controller cannot hold the canvas.
message single_controller_limit_message(std::string_view lg, int64_t limit);

// The five guarded operations whose failure is reported by number.
enum class failure_point {
    main_view_paint = 1,
    panel_mouse_press = 2,
    new_canvas_from_bitmap = 3,
    new_canvas_or_rebuild = 4,
    show_frame = 5,
};

// "mailto" + number + ":" + the support address in English, the
// operation's own Chinese text otherwise.
message failure_message(std::string_view lg, failure_point point, std::string_view support_address);

inline constexpr std::string_view default_support_address = "support@veltorpix.example";

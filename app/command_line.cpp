#include "command_line.h"

#include "live_command.h"

#include <array>

#ifndef VELTORPIX_VERSION
#define VELTORPIX_VERSION "unknown"
#endif

namespace {

struct command_text {
    std::string_view name;
    std::string_view text; // usage, what it does, its options
};

// Each command's options as its parser takes them (project/import_command,
// output/sd_export_command, project/project_info).
constexpr std::array<command_text, 12> commands = {{
    {"info", "Usage: veltorpix info FILE.qv\n"
             "\n"
             "Prints a JSON summary of the project FILE.qv: chip, controller model, lamp\n"
             "type, ports, pixels per port, canvas, the dots of every port of every\n"
             "controller and the frames of every effect. Exits 1, naming the file and\n"
             "the fault, when the project cannot be read whole.\n"
             "\n"
             "Options:\n"
             "  -h, --help            print this text and exit\n"},
    {"export-sd", "Usage: veltorpix export-sd FILE.qv --out DIR [--gamma 1.8] [--max 255,255,255,255]\n"
                  "                           [--order RGB|GRB|...|RGBW...] [--pwm] [--seed N]\n"
                  "\n"
                  "Writes the SD-card folders of the project FILE.qv exactly as the \"OUT SD\"\n"
                  "window does with the same settings.\n"
                  "\n"
                  "Options:\n"
                  "  --out DIR             the folder chosen in the window; the export folder\n"
                  "                        named in the settings ([zpath] path) is made in it\n"
                  "  --gamma G             gamma from 0.1 to 3.0 in steps of 0.1 (default 1.8)\n"
                  "  --max R,G,B,W         the highest level of each channel, 0-255\n"
                  "                        (default 255,255,255,255)\n"
                  "  --order LETTERS       the order of the colour channels, as RGB, GRB or\n"
                  "                        GRBW (default R, G, B, W)\n"
                  "  --pwm                 invert the PWM output\n"
                  "  --seed N              make the random header bytes repeatable\n"
                  "  -h, --help            print this text and exit\n"
                  "\n"
                  "Options take their value as the next word or after \"=\" (--gamma=2.2).\n"},
    {"export-fseq", "Usage: veltorpix export-fseq FILE.qv --out DIR [--effect N | --all] [--per-controller]\n"
                    "                             [--raw] [--step MS] [--gamma G] [--max R,G,B,W]\n"
                    "                             [--order LETTERS] [--pwm] [--media FILE] [--id N]\n"
                    "\n"
                    "Writes the effects of the project FILE.qv as FSEQ version 2 sequences for\n"
                    "other sequencers and players, with the channel map beside them in\n"
                    "DIR/channel_map.csv (controller,port,pixel,first_channel, all from 1).\n"
                    "Channels run controller by controller, port by port, pixel by pixel in\n"
                    "wiring order: 3 per pixel for RGB, 4 for RGBW, 1 for W, in the colour\n"
                    "order. The whole show goes to DIR/E.fseq, compressed with zstd in blocks;\n"
                    "with --per-controller each controller C gets DIR/C/E.fseq, uncompressed,\n"
                    "with one sparse range holding its channels. E counts effects from 0 and C\n"
                    "controllers from 1, as on the SD card. Nothing is replaced unless every\n"
                    "file was written whole.\n"
                    "\n"
                    "Options:\n"
                    "  --out DIR             the folder for the files\n"
                    "  --effect N            only effect N (from 1); default: every effect\n"
                    "  --all                 every effect\n"
                    "  --per-controller      one uncompressed file per controller and effect\n"
                    "  --raw                 the levels as they are, without gamma, maxima and PWM\n"
                    "  --step MS             frame step in ms, 1-255 (default 30, the playback tick)\n"
                    "  --gamma G             gamma from 0.1 to 3.0 in steps of 0.1 (default 1.8)\n"
                    "  --max R,G,B,W         the highest level of each channel, 0-255\n"
                    "  --order LETTERS       the order of the colour channels, as RGB, GRB or GRBW\n"
                    "  --pwm                 invert the PWM output\n"
                    "  --media FILE          name the video the effect came from (\"mf\" header)\n"
                    "  --id N                the sequence's unique id (default: from the clock)\n"
                    "  -h, --help            print this text and exit\n"},
    {"import-fseq", "Usage: veltorpix import-fseq FILE.qv SEQUENCE.fseq [--effect N] [--start N] [--end N]\n"
                    "                             [--order LETTERS] [--out PROJECT.qv]\n"
                    "\n"
                    "Appends the frames of an FSEQ sequence (version 1 or 2, compressed or not,\n"
                    "sparse or not) to an effect of the project FILE.qv through the same channel\n"
                    "map as export-fseq, and saves the project. A damaged sequence changes\n"
                    "nothing.\n"
                    "\n"
                    "Options:\n"
                    "  --effect N            the effect to append to, from 1 (default 1)\n"
                    "  --start N             the first frame taken, from 1 (default 1)\n"
                    "  --end N               the last frame taken (default: the last)\n"
                    "  --order LETTERS       the colour order the sequence was made in (default RGB)\n"
                    "  --out PROJECT.qv      save as this project instead of FILE.qv\n"
                    "  -h, --help            print this text and exit\n"},
    {"export-model", "Usage: veltorpix export-model FILE.qv --out MODEL.xmodel [--controller N [--port N]]\n"
                     "                              [--name TEXT]\n"
                     "\n"
                     "Writes the layout of the project FILE.qv as a custom-model file for other\n"
                     "sequencers: the grid's width and height, and each pixel's node number in\n"
                     "wiring order (controller by controller, port by port), the order of\n"
                     "export-fseq's channels. Pixels sharing a grid node go to layers.\n"
                     "\n"
                     "Options:\n"
                     "  --out MODEL.xmodel    the file to write\n"
                     "  --controller N        only controller N (from 1)\n"
                     "  --port N              only port N (from 1) of that controller\n"
                     "  --name TEXT           the model's name (default: the project's file name)\n"
                     "  -h, --help            print this text and exit\n"},
    {"import-model", "Usage: veltorpix import-model MODEL.xmodel --chip NAME --out PROJECT.qv [--model KT-30]\n"
                     "                              [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]\n"
                     "\n"
                     "Starts a project from a custom-model file: a canvas of the model's width\n"
                     "and height, each node placed on its cell in node-number order and wired\n"
                     "along the ports as they fill, then the next controller.\n"
                     "\n"
                     "Options:\n"
                     "  --chip NAME           the chip type, by its name in the catalogue\n"
                     "  --out PROJECT.qv      the project to write\n"
                     "  --model MODEL         the controller model, KT-10 ... KT-62 (default KT-30)\n"
                     "  --lamp TYPE           RGB, RGBW or W (default RGB)\n"
                     "  --ppp N               pixels per port (default 512)\n"
                     "  --remark TEXT         the project's remark\n"
                     "  -h, --help            print this text and exit\n"},
    {"import-dxf", "Usage: veltorpix import-dxf FILE.dxf --chip NAME --out PROJECT.qv [--model KT-30]\n"
                   "                           [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]\n"
                   "                           [--scale UNITS_PER_NODE]\n"
                   "\n"
                   "Starts a project from a wiring drawing: circles for the LEDs, lines or\n"
                   "polylines for the wiring, labels \"C1-P2\" at each chain's start. Prints a\n"
                   "summary, and fails, saving nothing, when no LED was placed.\n"
                   "\n"
                   "Options:\n"
                   "  --chip NAME           the chip type, by its name in the catalogue\n"
                   "  --out PROJECT.qv      the project to write\n"
                   "  --model MODEL         the controller model, KT-10 ... KT-62 (default KT-30)\n"
                   "  --lamp TYPE           RGB, RGBW or W (default RGB)\n"
                   "  --ppp N               pixels per port (default 512)\n"
                   "  --remark TEXT         the project's remark\n"
                   "  --scale UNITS         drawing units per grid node (default: proposed\n"
                   "                        from the spacing of the LEDs)\n"
                   "  -h, --help            print this text and exit\n"},
    {"import-bmp", "Usage: veltorpix import-bmp FILE.bmp --chip NAME --out PROJECT.qv [--model KT-30]\n"
                   "                           [--lamp RGB|RGBW|W] [--ppp 512] [--remark TEXT]\n"
                   "\n"
                   "Starts a project from a picture, one grid node per pixel.\n"
                   "\n"
                   "Options:\n"
                   "  --chip NAME           the chip type, by its name in the catalogue\n"
                   "  --out PROJECT.qv      the project to write\n"
                   "  --model MODEL         the controller model, KT-10 ... KT-62 (default KT-30)\n"
                   "  --lamp TYPE           RGB, RGBW or W (default RGB)\n"
                   "  --ppp N               pixels per port (default 512)\n"
                   "  --remark TEXT         the project's remark\n"
                   "  -h, --help            print this text and exit\n"},
    {"export-dxf", "Usage: veltorpix export-dxf PROJECT.qv --out FILE.dxf\n"
                   "\n"
                   "Writes the layout of a project as a wiring drawing, as \"导出DXF\" does.\n"
                   "\n"
                   "Options:\n"
                   "  --out FILE.dxf        the drawing to write\n"
                   "  -h, --help            print this text and exit\n"},
    {"export-bmp", "Usage: veltorpix export-bmp PROJECT.qv --out FILE.bmp\n"
                   "\n"
                   "Writes the layout of a project as a picture, as \"导出底图\" does.\n"
                   "\n"
                   "Options:\n"
                   "  --out FILE.bmp        the picture to write\n"
                   "  -h, --help            print this text and exit\n"},
    {"check", "Usage: veltorpix check FILE.qv [--json]\n"
              "\n"
              "Checks the installation of the project FILE.qv before it is built: each\n"
              "port's pixels against the model's limit and the refresh the chip reaches\n"
              "within the 30 ms playback tick, the totals per controller and project, and\n"
              "the wiring faults, each with its controller, port, pixel and grid place.\n"
              "Exits 1 when it finds a fault, 2 when the project cannot be read.\n"
              "\n"
              "Options:\n"
              "  --json                print the report as JSON\n"
              "  -h, --help            print this text and exit\n"},
    {"sheet", "Usage: veltorpix sheet FILE.qv --out FILE.pdf [--controller N] [--paper a4|letter]\n"
              "\n"
              "Writes the port sheets of the project FILE.qv: one PDF page per controller\n"
              "with its ports drawn along the wiring and a table of the ports.\n"
              "\n"
              "Options:\n"
              "  --out FILE.pdf        the PDF to write\n"
              "  --controller N        only controller N (from 1)\n"
              "  --paper SIZE          a4 (default) or letter\n"
              "  -h, --help            print this text and exit\n"},
}};

bool is_help_word(std::string_view word)
{
    return word == "--help" || word == "-h";
}

} // namespace

std::string program_help()
{
    return "veltorpix - design installations of addressable LED pixels and write their SD-card programs\n"
           "\n"
           "Usage:\n"
           "  veltorpix [FILE.qv]\n"
           "  veltorpix COMMAND ARGUMENTS...\n"
           "  veltorpix --help | --version\n"
           "\n"
           "Description:\n"
           "Veltorpix lays out every pixel of an installation on a grid, wires the\n"
           "pixels to the ports of offline controllers, builds effects frame by frame\n"
           "and writes one folder of SD-card program files per controller.\n"
           "Without a command it opens its window, with the project FILE.qv when one\n"
           "is given. The commands run without a display and exit non-zero, with a\n"
           "message, when they fail.\n"
           "\n"
           "Commands:\n"
           "  info FILE.qv          print a JSON summary of a project\n"
           "  export-sd FILE.qv --out DIR [OPTIONS]\n"
           "                        write the SD-card folders of a project\n"
           "  export-fseq FILE.qv --out DIR [OPTIONS]\n"
           "                        write the effects as FSEQ sequences and a channel map\n"
           "  import-fseq FILE.qv SEQUENCE.fseq [OPTIONS]\n"
           "                        append an FSEQ sequence's frames to an effect\n"
           "  export-model FILE.qv --out MODEL.xmodel [OPTIONS]\n"
           "                        write the layout as a custom-model file\n"
           "  import-model MODEL.xmodel --chip NAME --out PROJECT.qv [OPTIONS]\n"
           "                        start a project from a custom-model file\n"
           "  import-dxf FILE.dxf --chip NAME --out PROJECT.qv [OPTIONS]\n"
           "                        start a project from a wiring drawing\n"
           "  import-bmp FILE.bmp --chip NAME --out PROJECT.qv [OPTIONS]\n"
           "                        start a project from a picture\n"
           "  export-dxf PROJECT.qv --out FILE.dxf\n"
           "                        write the layout as a wiring drawing\n"
           "  export-bmp PROJECT.qv --out FILE.bmp\n"
           "                        write the layout as a picture\n"
           "  check FILE.qv [--json]\n"
           "                        check port budgets and wiring; exit 1 on a fault\n"
           "  live FILE.qv [OPTIONS]\n"
           "                        play an effect to the controllers over DDP or E1.31\n"
           "  walk FILE.qv --mode MODE [OPTIONS]\n"
           "                        light ports or pixels on the controllers to check the wiring\n"
           "  sheet FILE.qv --out FILE.pdf [OPTIONS]\n"
           "                        write a PDF port sheet per controller\n"
           "  help [COMMAND]        print this text, or the options of COMMAND\n"
           "\n"
           "Options:\n"
           "  -h, --help            print this text and exit\n"
           "  --version             print the version and exit\n"
           "\n"
           "\"veltorpix COMMAND --help\" lists the options of a command.\n"
           "\n"
           "Files:\n"
           "  ~/.config/veltorpix/config.ini\n"
           "                        the settings the program writes (the language),\n"
           "                        in $XDG_CONFIG_HOME/veltorpix/ when that is set;\n"
           "                        made from the installed defaults at the first change\n"
           "  /usr/share/veltorpix/ the data files: default settings (config.ini),\n"
           "                        captions (lang.ini), chip catalogue (Con_icType.dll),\n"
           "                        shaders, cursors and logo; a program run from its\n"
           "                        build folder reads them from system/ beside itself\n";
}

std::string command_help(std::string_view command)
{
    for (const command_text& c : commands)
        if (c.name == command)
            return std::string(c.text);
    if (command == "live")
        return live_usage();
    if (command == "walk")
        return walk_usage();
    return {};
}

std::string version_text()
{
    return std::string("veltorpix ") + VELTORPIX_VERSION + "\n";
}

std::optional<int> help_command(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view first = argv[1];
    auto print = [&](const std::string& text) {
        std::fputs(text.c_str(), out);
        return 0;
    };
    if (first == "--version")
        return print(version_text());
    if (is_help_word(first) || first == "help") {
        if (first != "help" || argc < 3)
            return print(program_help());
        const std::string text = command_help(argv[2]);
        if (text.empty()) {
            std::fprintf(err, "veltorpix: there is no command \"%s\"\n\n%s", argv[2], program_help().c_str());
            return 2;
        }
        return print(text);
    }
    // `COMMAND --help`: "-h" or "--help" right after the command, or
    // "--help" anywhere (a remark cannot be that word itself).
    const std::string text = command_help(first);
    if (text.empty())
        return std::nullopt;
    for (int i = 2; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || (i == 2 && is_help_word(argv[i])))
            return print(text);
    return std::nullopt;
}

#!/usr/bin/env bash
# Installs the program into a temporary root and uses it as a user would:
#   test_install.sh --build BUILD_DIR   installs with cmake --install (DESTDIR)
#   test_install.sh --deb FILE.deb      unpacks the Debian package
# Then checks what was installed (the light command in bin/ and the programs
# it becomes in libexec/veltorpix/: the window, and the tools that read the
# catalogue; data, menu entry, file type, icons, manual page), runs the
# installed `veltorpix --version`, `--help`, `info`, `check` and `export-sd`
# on a project it makes with `import-bmp`, checks that none of these loads
# the window's libraries (nor Qt at all for `info` and `export-sd`), and
# starts the window
# on a virtual display with an empty HOME, switches the language to English
# through the menu, and checks that the choice was written to HOME's
# settings (a copy of the installed defaults with only the language changed)
# and that nothing else in HOME or in the installation changed.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $# -eq 2 ]] || fail "usage: $0 --build BUILD_DIR | --deb FILE.deb"
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

stage=$work/root
case $1 in
  --build) DESTDIR=$stage cmake --install "$2" --prefix /usr >"$work/install.log" ||
             { cat "$work/install.log"; fail "cmake --install failed"; } ;;
  --deb) dpkg-deb -x "$2" "$stage" ;;
  *) fail "unknown option $1" ;;
esac

program=$stage/usr/bin/veltorpix
window_program=$stage/usr/libexec/veltorpix/veltorpix-window
tools_program=$stage/usr/libexec/veltorpix/veltorpix-tools
data=$stage/usr/share/veltorpix
[[ -x $program ]] || fail "no executable at usr/bin/veltorpix"
[[ -x $window_program ]] || fail "no executable at usr/libexec/veltorpix/veltorpix-window"
[[ -x $tools_program ]] || fail "no executable at usr/libexec/veltorpix/veltorpix-tools"
[[ $(ls "$stage/usr/bin") == veltorpix ]] || fail "usr/bin holds more than the veltorpix command: $(ls "$stage/usr/bin")"
# The command users run links none of the window's libraries.
window_libraries='libQt6(Gui|Widgets|Multimedia|OpenGL)|libav(codec|format|util)|libsw(scale|resample)|libGL|libOpenGL|libEGL|libX11|libxcb'
qt_or_window_libraries="libQt6|$window_libraries"
if ldd "$program" | grep -E "$qt_or_window_libraries" >&2; then
  fail "usr/bin/veltorpix links Qt or window libraries"
fi
if ldd "$tools_program" | grep -E "$window_libraries" >&2; then
  fail "veltorpix-tools links window libraries"
fi
[[ $(ldd "$window_program") == *libQt6Widgets* ]] || fail "veltorpix-window does not link Qt Widgets"
for f in config.ini lang.ini Con_icType.dll vert.ocx frag.ocx cur/12.cur cur/sadd.cur cur/QVMT.bmp; do
  [[ -f $data/$f ]] || fail "usr/share/veltorpix/$f is missing"
done
[[ ! -e $stage/usr/bin/system ]] || fail "data files installed beside the executable"
for f in copyright changelog.gz; do
  [[ -f $stage/usr/share/doc/veltorpix/$f ]] || fail "usr/share/doc/veltorpix/$f is missing"
done

# Menu entry: one, named after the program's reverse-DNS name.
desktops=("$stage"/usr/share/applications/*.desktop)
[[ ${#desktops[@]} -eq 1 && -f ${desktops[0]} ]] || fail "expected one desktop entry"
desktop=${desktops[0]}
app_id=$(basename "$desktop" .desktop)
[[ $app_id =~ ^[a-z]+\.[a-z0-9-]+\.[A-Za-z0-9]+$ ]] || fail "desktop entry name $app_id is not reverse-DNS"
for line in '^Type=Application$' '^Name=' '^Name\[zh_CN\]=' '^Comment=' '^Comment\[zh_CN\]=' \
  '^Exec=veltorpix %f$' "^Icon=$app_id\$" '^Categories=.+;$' '^MimeType=.+;$'; do
  grep -Eq "$line" "$desktop" || fail "desktop entry lacks $line"
done
mime_type=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")

# File type: declares *.qv as the type the menu entry opens.
python3 - "$stage/usr/share/mime/packages/$app_id.xml" "$mime_type" <<'PY' || fail "MIME file"
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
root = ET.parse(sys.argv[1]).getroot()
types = root.findall("m:mime-type", ns)
assert [t.get("type") for t in types] == [sys.argv[2]], "one type, the desktop entry's"
assert [g.get("pattern") for g in types[0].findall("m:glob", ns)] == ["*.qv"], "glob *.qv"
PY

# Icons at every usual size, each a PNG of its size.
for size in 16 22 24 32 48 64 128 256; do
  icon=$stage/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ -f $icon ]] || fail "no ${size}x${size} icon"
  python3 - "$icon" "$size" <<'PY' || fail "$icon is not a ${size}x${size} PNG"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", head[16:24]) == (int(sys.argv[2]),) * 2
PY
done

# The installation as installed, to compare at the end.
snapshot() { (cd "$stage" && find . -printf '%p %m %s\n' | sort && find . -type f -exec sha256sum {} + | sort); }
snapshot >"$work/before"

home=$work/home
mkdir -p "$home"
# A user's environment: no settings folder of the caller's, no display.
user_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u DISPLAY -u WAYLAND_DISPLAY
  -u QT_QPA_PLATFORM HOME="$home" VELTORPIX_PLAIN_HEAP=1)
run() { (cd "$work" && "${user_env[@]}" "$program" "$@"); }

version=$(run --version) || fail "--version exits non-zero"
[[ $version =~ ^veltorpix\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $version"
for words in "--help" "-h" "help"; do
  run $words >"$work/help" || fail "$words exits non-zero"
  grep -q '^Usage:' "$work/help" || fail "$words prints no usage"
done
for command in info export-sd import-dxf import-bmp export-dxf export-bmp; do
  run "$command" --help >"$work/command_help" || fail "$command --help exits non-zero"
  grep -q "^Usage: veltorpix $command" "$work/command_help" || fail "$command --help prints no usage"
  # The manual page holds every option the command's help lists.
  for option in $(grep -o -- '--[a-z]\+' "$work/command_help" | sort -u); do
    zcat "$stage/usr/share/man/man1/veltorpix.1.gz" | grep -q -- "${option//-/\\\\-}" ||
      fail "the manual page lacks $command's $option"
  done
done
zcat "$stage/usr/share/man/man1/veltorpix.1.gz" | grep -q '^\.TH VELTORPIX 1' || fail "manual page header"

# A project made from a 3 x 2 picture, summarised and exported.
python3 - "$work/dots.bmp" <<'PY'
import struct, sys
w, h = 3, 2
row = bytes([0, 0, 255] * w) + b"\0" * ((4 - 3 * w % 4) % 4)
pixels = row * h
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
PY
mkdir -p "$work/show"
# Loaded libraries as the dynamic loader reports them; fails when one
# matches the pattern. The loader's lines are dropped from what is shown.
run_loading_none_of() {
  local pattern=$1 log=$2
  shift 2
  (cd "$work" && "${user_env[@]}" LD_DEBUG=libs "$program" "$@" >"$log" 2>"$work/loaded") ||
    { cat "$log"; grep -Ev '^ *[0-9]+:' "$work/loaded"; fail "$1 exits non-zero"; }
  if grep 'calling init' "$work/loaded" | grep -E "$pattern" >&2; then
    fail "$1 loads libraries it does not use"
  fi
}
run_loading_none_of "$window_libraries" "$work/import.log" \
  import-bmp "$work/dots.bmp" --chip WS2811 --model KT-30 --out "$work/show/show.qv"
run info "$work/show/show.qv" >"$work/info.json" || fail "info"
run_loading_none_of "$qt_or_window_libraries" /dev/null info "$work/show/show.qv"
run_loading_none_of "$qt_or_window_libraries" /dev/null export-sd --help
# The catalogue is read for the chip's timing.
(cd "$work" && "${user_env[@]}" LD_DEBUG=libs "$program" check "$work/show/show.qv" >"$work/check.log" 2>"$work/loaded") || true
grep -q '^Chip WS2811: .*(catalogue)$' "$work/check.log" || { cat "$work/check.log"; fail "check"; }
if grep 'calling init' "$work/loaded" | grep -E "$window_libraries" >&2; then
  fail "check loads window libraries"
fi
python3 - "$work/info.json" <<'PY' || { cat "$work/info.json"; fail "info's summary"; }
import json, sys
summary = json.load(open(sys.argv[1]))
text = json.dumps(summary)
assert "WS2811" in text and "KT-30" in text, "chip and model"
PY
run_loading_none_of "$qt_or_window_libraries" "$work/export.log" \
  export-sd "$work/show/show.qv" --out "$work/card" --seed 1
# The export folder's name comes from the installed settings.
installed_folder=$(python3 -c 'import configparser,sys; c=configparser.ConfigParser(interpolation=None); c.read(sys.argv[1]); print(c["zpath"]["path"])' "$data/config.ini")
[[ -n $(find "$work/card/$installed_folder" -type f 2>/dev/null) ]] || fail "export-sd wrote no files in card/$installed_folder"
[[ -z $(ls -A "$home") ]] || fail "the commands wrote into HOME: $(cd "$home" && find .)"

# The window, with a menu click that switches the language.
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null ||
  fail "the window test needs xvfb-run and xdotool (scripts/install-deps.sh)"
{
  cat >"$work/window.sh" <<'SH'
set -u
"$@" &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Veltorpix' | head -1)
[[ -n $window ]] || { echo "no window" >&2; kill $pid; exit 1; }
sleep 1
# The home button at the window's top left opens the project menu; from
# its last item ("Lang") the submenu's second item is English.
for attempt in 1 2 3; do
  xdotool mousemove --window "$window" 30 40 click 1
  sleep 1
  xdotool key Up Right
  sleep 0.5
  xdotool key Down Return
  for i in $(seq 20); do
    grep -qs '^lang=en' "$SETTINGS" && break 2
    sleep 0.5
  done
  xdotool key Escape Escape 2>/dev/null
done
kill $pid
wait $pid 2>/dev/null
exit 0
SH
  (cd "$work" && "${user_env[@]}" SETTINGS="$home/.config/veltorpix/config.ini" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh" "$program") >"$work/window.log" 2>&1 ||
    { cat "$work/window.log"; fail "the window did not start"; }
  settings=$home/.config/veltorpix/config.ini
  [[ -f $settings ]] || { cat "$work/window.log"; fail "the language choice was not written to HOME"; }
  python3 - "$data/config.ini" "$settings" <<'PY' || fail "HOME's settings are not the installed ones with English"
import configparser, sys
def read(path):
    c = configparser.ConfigParser(interpolation=None)
    c.read(path, encoding="utf-8")
    return {(s, k): v for s in c.sections() for k, v in c[s].items()}
installed, written = read(sys.argv[1]), read(sys.argv[2])
expected = dict(installed)
expected[("language", "lang")] = "en"
assert written == expected, (written, expected)
PY
  # Only the settings, besides what libraries keep in the cache folder.
  others=$(cd "$home" && find . -mindepth 1 ! -path './.cache' ! -path './.cache/*' \
    ! -path './.config' ! -path './.config/veltorpix' ! -path './.config/veltorpix/config.ini')
  [[ -z $others ]] || fail "the window wrote more into HOME: $others"
}

snapshot >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the installation changed while the program ran"
echo "install test passed"

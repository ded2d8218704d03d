#!/usr/bin/env bash
# Starts the real program with a song on a virtual X display (xcb platform
# plugin), waits until its window is mapped, captures the screen and checks
# that the picture shows the line grid and a white score page. Then types a
# melody into a new song by keys (xdotool), saves it with Ctrl+S through the
# save dialog and has SMOKE_CHECK compare the saved grid with the expected one.
# Usage: smoke.sh JIANYUN SMOKE_CHECK SONG.MUS [OUT.png]
set -euo pipefail
binary=$1
check=$2
song=$3
out=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The melody in the score's keys: 1 2 3 4 | 5 5 5 - | eighths, a dotted
# quarter, an eighth | 1 - - -.
keys="1 Sp 2 Sp 3 Sp 4 Sp 5 Sp Sp Sp - Sp F 6 Sp 5 Sp G 4 Sp . 3 Sp F 2 Sp G 1 Sp - Sp Sp Sp"
expected_melody="1 2 3 4 | 5 5 5 - | 6_ 5_ 4 3 . 2_ | 1 - - - |"

cat > "$work/inside.sh" <<'INSIDE'
set -u
binary=$1; song=$2; work=$3; keys=$4
QT_QPA_PLATFORM=xcb "$binary" "$song" > "$work/stdout" 2> "$work/stderr" &
pid=$!
mapped=
for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2> /dev/null; then break; fi
    if xwininfo -root -tree 2> /dev/null | grep -q '简韵工坊2004版---'; then mapped=1; break; fi
    sleep 0.2
done
if [ -z "$mapped" ]; then
    echo "the window was not mapped" >&2
    cat "$work/stderr" >&2
    kill "$pid" 2> /dev/null
    exit 1
fi
# The start window closes itself after 2.5 s; then the page is drawn.
sleep 3.5
import -window root -depth 8 "ppm:$work/shot.ppm"
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null

# A new song typed by keys and saved with Ctrl+S.
JIANYUN_NO_START_WINDOW=1 QT_QPA_PLATFORM=xcb "$binary" > "$work/stdout2" 2> "$work/stderr2" &
pid=$!
fail() {
    echo "$1" >&2
    cat "$work/stderr2" >&2
    kill "$pid" 2> /dev/null
    exit 1
}
win=$(timeout 20 xdotool search --sync --onlyvisible --name '简韵工坊' 2> /dev/null | head -n 1)
[ -n "$win" ] || fail "the window of a new song was not mapped"
timeout 10 xdotool windowfocus --sync "$win" || fail "the window did not take the focus"
xkeys=()
for k in $keys; do
    case $k in
        Sp) xkeys+=(space) ;;
        -) xkeys+=(minus) ;;
        .) xkeys+=(period) ;;
        *) xkeys+=("${k,,}") ;;
    esac
done
xdotool key --delay 40 "${xkeys[@]}"
xdotool key ctrl+s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '将歌曲存为' 2> /dev/null | head -n 1)
[ -n "$dialog" ] || fail "Ctrl+S opened no save dialog"
timeout 10 xdotool windowfocus --sync "$dialog" || fail "the save dialog did not take the focus"
xdotool type --delay 20 "$work/typed.MUS"
xdotool key Return
for _ in $(seq 1 100); do
    [ -s "$work/typed.MUS" ] && break
    sleep 0.1
done
[ -s "$work/typed.MUS" ] || fail "the song was not saved"
# The caption names the saved file once the save is done.
timeout 10 xdotool search --sync --onlyvisible --name 'typed.MUS' > /dev/null 2>&1 || fail "the caption does not name the saved file"
kill "$pid" 2> /dev/null
wait "$pid" 2> /dev/null
exit 0
INSIDE

xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inside.sh" "$binary" "$song" "$work" "$keys"
if grep -qi "platform plugin" "$work/stderr"; then
    cat "$work/stderr" >&2
    exit 1
fi
"$check" "$work/typed.MUS" "$keys" | tee "$work/check"
if ! grep -qxF "saved: $expected_melody" "$work/check"; then
    echo "the saved melody is not: $expected_melody" >&2
    exit 1
fi
[ -n "$out" ] && convert-im6.q16 "$work/shot.ppm" "$out" 2> /dev/null || true

python3 - "$work/shot.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# Binary PPM: P6, width, height, maxval, then RGB bytes.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    start = pos
    while not data[pos:pos + 1].isspace():
        pos += 1
    fields.append(data[start:pos])
pos += 1
w, h = int(fields[1]), int(fields[2])
if int(fields[3]) != 255:
    sys.exit("the capture is not an 8-bit picture")
px = data[pos:]

def region(x0, y0, x1, y1):
    for y in range(y0, y1, 2):
        row = y * w * 3
        for x in range(x0, x1, 2):
            i = row + x * 3
            yield px[i], px[i + 1], px[i + 2]

# The line grid: silver cells at the left, below the toolbars.
left = list(region(0, 200, 300, 700))
silver = sum(1 for r, g, b in left if r == g == b and 0xB8 <= r <= 0xC8)
# The score page: right of the grid, mostly white.
page = list(region(400, 250, 1200, 700))
white = sum(1 for r, g, b in page if min(r, g, b) >= 0xF0)
ink = sum(1 for r, g, b in page if max(r, g, b) < 0x60)
print(f"grid silver {silver / len(left):.0%}, score white {white / len(page):.0%}, score ink {ink} samples")
if silver < len(left) * 0.4:
    sys.exit("the line grid is not on the screen")
if white < len(page) * 0.6:
    sys.exit("the score page is not on the screen")
PY

#!/usr/bin/env bash
# Starts the real program with a song on a virtual X display (xcb platform
# plugin), waits until its window is mapped, captures the screen and checks
# that the picture shows the line grid and a white score page.
# Usage: smoke.sh JIANYUN SONG.MUS [OUT.png]
set -euo pipefail
binary=$1
song=$2
out=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -u
binary=$1; song=$2; work=$3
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
exit 0
INSIDE

xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inside.sh" "$binary" "$song" "$work"
if grep -qi "platform plugin" "$work/stderr"; then
    cat "$work/stderr" >&2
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

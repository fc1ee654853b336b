#!/usr/bin/env bash
# Whole-program timing on 6000 x 4000 files: `imgproc-cli equalize IN OUT.bmp` beside a peer doing
# the same job, run after run in turns (paired), output on tmpfs; medians and their ratio.
#   - every uncompressed layout beside Pillow's ImageOps.equalize (saving a BMP; a picture with
#     alpha is made RGB first, as Pillow equalises no other),
#   - JPEG, PNG and TIFF (uncompressed, LZW, deflate) beside `vips hist_equal` (saving a .v file),
#   - peak memory of each imgproc-cli run against the decoded picture plus the input file,
#   - `imgproc-cli info` on every file.
#
#   scripts/bench-cli.sh            back to back (RUNS pairs, 9 by default)
#   scripts/bench-cli.sh --idle     every run after 5 s of idle (IDLE_RUNS pairs, 5 by default)
#   ONLY="photo.jpg paeth.png" scripts/bench-cli.sh    only those inputs
#
# The peers are for benchmarking only: python3-pil and libvips-tools (installed here when run as
# root). Take figures when `uptime` shows a low load; the load is printed with them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" >/dev/null

peers=(python3-pil libvips-tools)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

dir="${BENCH_DIR:-/dev/shm/imgproc-bench}"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
"$root/build/bench/bench_formats" --write-files "$dir"

/usr/bin/python3 - "$root/build/imgproc-cli" "$dir" "$@" <<'EOF'
import os, statistics, subprocess, sys, time

cli, folder = sys.argv[1], sys.argv[2]
idle = "--idle" in sys.argv[3:]
runs = int(os.environ.get("IDLE_RUNS" if idle else "RUNS", "5" if idle else "9"))
picture = 6000 * 4000 * 4  # bytes of the decoded picture
# Pillow equalises L and RGB pictures only: a picture with alpha (the V5 bitmap) is made RGB first.
pillow = ("import sys\nfrom PIL import Image, ImageOps\nim = Image.open(sys.argv[1])\n"
          "ImageOps.equalize(im.convert('RGB') if im.mode == 'RGBA' else im).save(sys.argv[2])")


def run(cmd):
    """Wall time in ms and peak resident memory in bytes of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    ms = (time.perf_counter() - start) * 1000
    err = proc.stderr.read().decode()
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return ms, usage.ru_maxrss * 1024


def paired(ours, peer):
    """Medians of ours and the peer, run in turns (which goes first alternates)."""
    a, b, peak = [], [], 0
    for i in range(runs):
        for which in ((0, 1) if i % 2 == 0 else (1, 0)):
            if idle:
                time.sleep(5)
            ms, rss = run(ours if which == 0 else peer)
            if which == 0:
                a.append(ms)
                peak = max(peak, rss)
            else:
                b.append(ms)
    return statistics.median(a), statistics.median(b), peak


def load():
    return open("/proc/loadavg").read().split()[0]


print(f"{'back to back' if not idle else 'each run after 5 s idle'}, {runs} pairs, load {load()} at start")
print(f"{'input':<46} {'imgproc':>9} {'peer':>9} {'ratio':>6} {'target':>7}  peak memory / allowed")
rows = [
    ("plain32.bmp", "BMP 32-bit, info header", "pillow", 0.35),
    ("v5-bitfields.bmp", "BMP 32-bit, V5 header, B,G,R,A bit fields", "pillow", 0.35),
    ("rgb24.bmp", "BMP 24-bit", "pillow", 0.35),
    ("raw.tga", "TGA raw", "pillow", 0.35),
    ("raw.ppm", "PPM", "pillow", 0.35),
    ("verbatim.sgi", "SGI verbatim", "pillow", 0.35),
    ("rgb24.pcx", "PCX 24-bit", "pillow", 0.35),
    ("raw.psd", "PSD raw", "pillow", 0.35),
    ("photo.jpg", "JPEG", "vips", 0.55),
    ("paeth.png", "PNG, RGB, Paeth rows", "vips", 0.6),
    ("none.tif", "TIFF uncompressed", "vips", 1.0),
    ("lzw.tif", "TIFF LZW", "vips", 0.9),
    ("deflate.tif", "TIFF deflate", "vips", 0.9),
]
only = os.environ.get("ONLY", "").split()
if only:
    rows = [r for r in rows if r[0] in only]
for name, what, peer, target in rows:
    path = os.path.join(folder, name)
    ours = [cli, "equalize", path, os.path.join(folder, "out.bmp")]
    if peer == "pillow":
        other = ["/usr/bin/python3", "-c", pillow, path, os.path.join(folder, "pillow.bmp")]
    else:
        other = ["vips", "hist_equal", path, os.path.join(folder, "vips.v")]
    mine, theirs, peak = paired(ours, other)
    # Allowed: the picture and the file, 10 % more, and for PNG the inflated rows (filter byte
    # and three bytes a pixel).
    allowed = 1.1 * (picture + os.path.getsize(path)) + (4000 * (1 + 3 * 6000) if name.endswith(".png") else 0)
    print(f"{what + ' (' + peer + ')':<46} {mine:7.0f}ms {theirs:7.0f}ms {mine / theirs:6.2f} {target:7.2f}"
          f"  {peak / 2**20:.0f} / {allowed / 2**20:.0f} MiB = {peak / allowed:.2f}")

def median_of(cmd):
    times = []
    for _ in range(runs):
        if idle:
            time.sleep(1)
        times.append(run(cmd)[0])
    return statistics.median(times)


print(f"\nimgproc-cli info, whole process (median of {runs}); the process alone "
      f"(imgproc-cli --help) takes {median_of([cli, '--help']):.1f} ms, /bin/true "
      f"{median_of(['/bin/true']):.1f} ms:")
for name, what, peer, _ in rows:
    line = f"  {what:<44} {median_of([cli, 'info', os.path.join(folder, name)]):6.1f} ms"
    if peer == "vips":
        line += f"   vipsheader {median_of(['vipsheader', os.path.join(folder, name)]):6.1f} ms"
    print(line)
print(f"load {load()} at the end")
EOF

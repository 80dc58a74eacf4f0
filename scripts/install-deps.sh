#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and the tests
# need and the machine lacks. Runs without a terminal and asks nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev libgtk-3-dev portaudio19-dev libsndfile1-dev libsamplerate0-dev
  xvfb xauth libxtst-dev openbox wmctrl xdotool pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  python3 python3-mido timidity fluid-soundfont-gm sox time fluidsynth python3-mir-eval
  clang libclang-rt-14-dev stress-ng
  pybind11-dev python3-dev python3-numpy python3-dask python3-distributed python3-pytest
  python3-setuptools python3-pip python3-wheel
  dpkg-dev scdoc librsvg2-bin lintian appstream desktop-file-utils bash-completion man-db
)
# What only the benchmarks use (other transcribers, sound fonts, packaged music,
# the trees of the note judge):
#   scripts/install-deps.sh --bench [PACKAGE...]
bench_packages=(
  aubio-tools nodejs timgm6mb-soundfont musescore-general-soundfont-small freepats
  openttd-openmsx planetblupi-music-midi abcmidi mma python3-sklearn csound-soundfont
)
if [ "${1:-}" = "--bench" ]; then
  packages+=("${bench_packages[@]}")
  shift
fi
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another installer may hold the package lock for a while: wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null

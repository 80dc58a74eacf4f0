#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it (scripts/package.sh), has lintian
# check it, installs it with apt (which brings in what it depends on), converts a sound with
# /usr/bin/tunelark-convert, starts the window program under a virtual display, finds the
# manual pages, the completion, the desktop entry and the software centre's metadata, then
# removes and purges it and looks for anything of it left behind.
#   scripts/package-check.sh [DIR]     DIR: the package's build folder (build-package)
# Installs system-wide: needs root or sudo. Refuses to run over an installed tunelark (in CI,
# where only a stopped check can have left one, purges it first); a second check started
# meanwhile waits for the first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q)

say() { echo "package-check: $*" >&2; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
# What dpkg knows of a package (tunelark when none is named): empty or not-installed when nothing.
package_state() { dpkg-query -W -f '${db:Status-Status}' "${1:-tunelark}" 2>/dev/null || true; }
known() { [ -n "$(package_state "$1")" ] && [ "$(package_state "$1")" != not-installed ]; }

# One check at a time on a machine: a second one waits for the first.
exec 9>"${TMPDIR:-/tmp}/tunelark-package-check.lock"
flock 9

work=$(mktemp -d "${TMPDIR:-/tmp}/tunelark-package-check.XXXXXX")
chmod 755 "$work"  # apt reads the package as an unprivileged user
installed=false
cleanup() {
  if $installed; then
    for p in tunelark python3-tunelark; do
      ! known "$p" || "${apt[@]}" purge "$p" >/dev/null 2>&1 || true
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A user's tunelark is not taken away; in CI it can only be left by a check that was stopped.
for p in tunelark python3-tunelark; do
  known "$p" || continue
  [ "${CI:-}" = true ] ||
    fail "$p is installed on this machine ($(package_state "$p")): remove it first (apt-get purge $p)"
  say "purging the $p an earlier, stopped check left installed ($(package_state "$p"))"
  "${apt[@]}" purge "$p" >/dev/null
done

made=$(bash "$top/scripts/package.sh" "$@")
deb=$(grep '/tunelark_[^/]*\.deb$' <<<"$made") || fail "scripts/package.sh made no package"
python_deb=$(grep '/python3-tunelark_[^/]*\.deb$' <<<"$made" || true)
cp "$deb" $python_deb "$work/"
deb="$work/$(basename "$deb")"
debs=("$deb")
[ -z "$python_deb" ] || debs+=("$work/$(basename "$python_deb")")
for d in "${debs[@]}"; do
  say "package $(basename "$d"): $(dpkg-deb -f "$d" Depends)"
  dpkg-deb --fsys-tarfile "$d" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' >>"$work/contents"
done

# What lintian says: errors fail the check, everything else is listed.
if ! lintian --fail-on error --display-info "${debs[@]}" >"$work/lintian" 2>&1; then
  cat "$work/lintian" >&2
  fail "lintian reports errors"
fi
grep -v 'running with root privileges' "$work/lintian" | sed 's/^/package-check: lintian: /' >&2 || true
say "lintian: no error"

# What apt would install with the package on a system of only the required packages: the
# machine that builds the package has its libraries already, so here apt shows that it finds
# every dependency in Debian's archive.
/usr/bin/python3 "$top/packaging/minimal_dpkg_status.py" >"$work/minimal-status"
if ! apt-get -s -o Dir::State::status="$work/minimal-status" install "$deb" >"$work/apt-minimal" 2>&1
then
  cat "$work/apt-minimal" >&2
  fail "apt cannot resolve the package's dependencies on a minimal system"
fi
for needed in libwxgtk3.2-1 libportaudio2 libsndfile1 libasound2-plugins timidity; do
  grep -q "^Inst $needed " "$work/apt-minimal" ||
    fail "apt would not install $needed with the package on a minimal system"
done
say "on a minimal system (only required packages) apt would install the package, installing" \
  "or upgrading $(grep -c '^Inst' "$work/apt-minimal") packages, among them libwxgtk3.2-1, libportaudio2," \
  "libsndfile1, libasound2-plugins and, recommended, timidity"

# What the machine holds before: the files that no package owns where a package and its
# triggers write (leaving out /usr/local, /opt, Python's caches and the links of
# update-alternatives, where other work on the machine writes too), and the packages.
unowned_files() {
  find /usr/bin /usr/sbin /usr/share /etc /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /etc/alternatives -o -name __pycache__ \) \
    -prune -o ! -lname '/etc/alternatives/*' -print 2>/dev/null | sort >"$work/all"
  cat /var/lib/dpkg/info/*.list 2>/dev/null | sort -u >"$work/owned"
  comm -23 "$work/all" "$work/owned"
}
unowned_files >"$work/unowned-before"
dpkg-query -W -f '${Package}\n' | sort >"$work/packages-before"

say "apt-get install $(for d in "${debs[@]}"; do printf './%s ' "$(basename "$d")"; done)"
installed=true
if ! "${apt[@]}" install "${debs[@]}" >"$work/apt-install" 2>&1; then
  cat "$work/apt-install" >&2
  fail "apt-get could not install the package"
fi
[ "$(package_state)" = installed ] || fail "tunelark is not installed after apt-get install"
brought=$(dpkg-query -W -f '${Package}\n' | sort | comm -13 "$work/packages-before" - |
  grep -vx -e tunelark -e python3-tunelark | tr '\n' ' ' || true)
say "installed; apt brought in: ${brought:-nothing (every dependency was there already)}"

# The converter from /usr/bin, in a clean environment, on a sound made without dither (so the
# same each time).
home="$work/home"
mkdir -p "$home"
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" TUNELARK_PROFILE="$home/tunelark.ini" LANG=C.UTF-8)
[ "$("${user_env[@]}" sh -c 'command -v tunelark-convert')" = /usr/bin/tunelark-convert ] ||
  fail "tunelark-convert is not found in /usr/bin"
sox -D -n -r 11025 -b 8 -c 1 -e unsigned-integer "$work/a.wav" synth 1 sine 440
sox -D -n -r 11025 -b 8 -c 1 -e unsigned-integer "$work/b.wav" synth 1 sine 880
sox "$work/a.wav" "$work/b.wav" "$work/tune.wav"
(cd "$work" && "${user_env[@]}" tunelark-convert tune.wav tune.mid) ||
  fail "tunelark-convert could not convert a WAV file"
notes=$(/usr/bin/python3 -c '
import sys, mido
print(sum(1 for m in mido.MidiFile(sys.argv[1]) if m.type == "note_on" and m.velocity > 0))
' "$work/tune.mid") || fail "the converted file is not a MIDI file mido reads"
[ "$notes" -gt 0 ] || fail "the converted file holds no note"
say "tunelark-convert: tune.wav (440 Hz, then 880 Hz) gave a MIDI file of $notes notes"

# The Python module, from Debian's interpreter, on the same sound.
if [ -n "$python_deb" ]; then
  python_notes=$(cd "$work" && "${user_env[@]}" /usr/bin/python3 -c '
import sys, tunelark
conversion = tunelark.convert(sys.argv[1])
print(len(conversion.notes) if conversion.success else "failed")
' tune.wav) || fail "the Python module could not convert the sound: $python_notes"
  [ "$python_notes" = "$notes" ] ||
    fail "the Python module found $python_notes notes where tunelark-convert found $notes"
  say "python3 -c 'import tunelark': tune.wav gave $python_notes notes, as tunelark-convert"
fi

# The version the programs print is the package's (the window program is asked without a
# display, so that it cannot open a window instead).
version=$(dpkg-deb -f "$deb" Version)
for program in tunelark-convert tunelark; do
  if printed=$("${user_env[@]}" timeout 20 "$program" --version 2>&1); then
    [[ $printed == *"$version"* ]] ||
      fail "$program --version prints '$printed', the package is version $version"
    say "$program --version: $printed"
  else
    say "$program has no --version yet (${printed%%$'\n'*}); the package's version is $version"
  fi
done

# The window program under the virtual display, until its window shows.
"${user_env[@]}" bash "$top/scripts/test-services.sh" bash -c '
  cd "$1"
  tunelark >"$1/tunelark.log" 2>&1 &
  pid=$!
  shown=false
  timeout 60 xdotool search --sync --onlyvisible --name "^Tunelark" >/dev/null 2>&1 && shown=true
  alive=false
  kill -0 "$pid" 2>/dev/null && alive=true
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  $shown && $alive
' _ "$work" || {
  cat "$work/tunelark.log" >&2
  fail "the window of /usr/bin/tunelark did not show under the virtual display"
}
say "tunelark: its window showed under the virtual display"

# The manual pages, unless this system's dpkg leaves them out.
excluded=$(grep -ls '^ *path-exclude[ =]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null || true)
if [ -n "$excluded" ]; then
  say "manual pages: this system's dpkg leaves /usr/share/man out ($(echo $excluded)), so" \
    "'man -w' cannot find them; reading the pages inside the package instead"
  (cd "$work" && dpkg-deb --fsys-tarfile "$deb" | tar -x ./usr/share/man)
  for page in tunelark tunelark-convert; do
    MANWIDTH=80 man --warnings -l "$work/usr/share/man/man1/$page.1.gz" >/dev/null 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || fail "man warns about $page(1): $(cat "$work/man.err")"
  done
else
  for page in tunelark tunelark-convert; do
    found=$("${user_env[@]}" man -w "$page") || fail "man -w $page finds no page"
    [ "$found" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page finds $found"
    "${user_env[@]}" MANWIDTH=80 man --warnings "$page" >/dev/null 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || fail "man warns about $page(1): $(cat "$work/man.err")"
  done
  say "man -w: $(man -w tunelark) $(man -w tunelark-convert)"
fi

# The completion, as bash-completion loads it on the first Tab.
analyses=$("${user_env[@]}" bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion tunelark-convert || exit 1
  COMP_WORDS=(tunelark-convert --analysis "") COMP_CWORD=2
  COMP_LINE="tunelark-convert --analysis " COMP_POINT=${#COMP_LINE}
  _tunelark_convert tunelark-convert "" --analysis
  echo "${COMPREPLY[*]}"') || fail "bash-completion does not load the completion of tunelark-convert"
[ "$analyses" = "classic refined" ] || fail "completion of --analysis gives '$analyses'"
say "bash completion: loaded by bash-completion; --analysis completes to $analyses"

# What the desktop and the software centre read.
# desktop-file-validate ends with status 0 after some errors too: anything it says is a fault.
found=$(desktop-file-validate /usr/share/applications/tunelark.desktop 2>&1) && [ -z "$found" ] ||
  fail "desktop-file-validate finds faults in the desktop entry: $found"
appstreamcli validate --no-net /usr/share/metainfo/io.github.tunelark.Tunelark.metainfo.xml >&2 ||
  fail "appstreamcli finds faults in the metainfo"
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  file -b "/usr/share/icons/hicolor/$size/apps/tunelark.png" | grep -q "${size/x/ x }," ||
    fail "the $size icon is missing or of another size"
done
say "desktop entry, metainfo and icons: valid"

# Removal, then purge: nothing of the package may stay.
# The package's paths still there: files, and folders that no other package holds (such as a
# Python package's folder kept by its compiled files).
left_of_package() {
  cat /var/lib/dpkg/info/*.list 2>/dev/null | sort -u >"$work/owned-now"
  while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && grep -qxF "$path" "$work/owned-now"; then
      continue
    fi
    echo "$path"
  done <"$work/contents"
}
ours=(tunelark)
[ -z "$python_deb" ] || ours+=(python3-tunelark)
"${apt[@]}" remove "${ours[@]}" >"$work/apt-remove" 2>&1 || {
  cat "$work/apt-remove" >&2
  fail "apt-get remove failed"
}
left=$(left_of_package)
[ -z "$left" ] || fail "apt-get remove left files of the package: $left"
# A package without configuration files is forgotten by dpkg once removed; one that
# kept some is purged.
for p in "${ours[@]}"; do
  if [ "$(package_state "$p")" = config-files ]; then
    "${apt[@]}" purge "$p" >"$work/apt-purge" 2>&1 || {
      cat "$work/apt-purge" >&2
      fail "apt-get purge $p failed"
    }
  fi
  ! known "$p" || fail "$p is still known to dpkg ($(package_state "$p"))"
done
installed=false
# Files that appeared meanwhile and belong to no package (other installs running beside this
# one own what they add).
unowned_files >"$work/unowned-after"
new=$(comm -13 "$work/unowned-before" "$work/unowned-after")
[ -z "$new" ] || fail "files that belong to no package were left after the purge: $new"
say "apt-get remove and purge: nothing of the package left" \
  "($(wc -l <"$work/contents") paths checked, no new file outside the packages)"
say "all passed"

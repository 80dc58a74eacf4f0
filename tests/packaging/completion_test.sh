#!/usr/bin/env bash
# Tab completion of tunelark-convert and tunelark, through bash-completion as an
# interactive shell uses it, in a folder of sound, MIDI, setup and other files:
# each case is a command line and what Tab offers at its end.
#   completion_test.sh CONVERT-COMPLETION WINDOW-COMPLETION CONVERTER-FOLDER
set -uo pipefail
[ -r /usr/share/bash-completion/bash_completion ] || {
  echo "bash-completion is not installed"
  exit 77
}
convert_completion=$1 window_completion=$2
export PATH="$3:$PATH"  # the converter whose --help gives the options

source /usr/share/bash-completion/bash_completion
source "$convert_completion"
source "$window_completion"

work=$(mktemp -d "${TMPDIR:-/tmp}/tunelark-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.wav B.WAV c.flac d.mid e.set notes.txt

# What Tab offers at the end of LINE, sorted, one blank between. The words are
# split as readline splits them: at blanks and around "=".
offered() {
  local line=$1
  COMP_LINE=$line COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *[\ =] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
check() {
  local line=$1 expected=$2 got
  got=$(offered "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line<Tab>' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

options=$(tunelark-convert --help | grep -o '^  -[^ ,]*\(, -[^ ]*\)\?' | grep -o -- '--[a-z-]*' |
  sort | tr '\n' ' ' | sed 's/ $//')
check "tunelark-convert --" "$options"
check "tunelark-convert --ana" "--analysis"
check "tunelark-convert --analysis " "classic refined"
check "tunelark-convert --analysis r" "refined"
check "tunelark-convert --analysis=c" "classic"
check "tunelark-convert --setup " "e.set sub"
check "tunelark-convert --setup=" "e.set sub"
check "tunelark-convert --out-dir " "sub"
check "tunelark-convert " "B.WAV a.wav sub"
check "tunelark-convert --setup e.set --analysis refined " "B.WAV a.wav sub"
check "tunelark-convert --any-format " "B.WAV a.wav c.flac sub"
check "tunelark-convert a.wav " "d.mid sub"
check "tunelark-convert --any-format c.flac " "d.mid sub"
check "tunelark-convert a.wav d.mid " ""
check "tunelark-convert --out-dir sub a.wav " "B.WAV a.wav sub"
check "tunelark-convert --out-dir=sub a.wav B.WAV " "B.WAV a.wav sub"
check "tunelark-convert a.wav B.WAV --out-dir sub " "B.WAV a.wav sub"
check "tunelark-convert -- " "B.WAV a.wav sub"
check "tunelark-convert -- a.wav " "d.mid sub"
check "tunelark -" "--help --version"
check "tunelark " ""

[ "$failures" -eq 0 ] || exit 1
echo "every case offered what it should"

#!/usr/bin/env bash
# Runs a command with what the tests need around it: a virtual display (Xvfb)
# and a private PulseAudio server, both started here and stopped when the
# command ends. The server's default source is the monitor of a null sink that
# sounds a 440 Hz sine and nothing else (a sine source would deliver its sound
# in bursts of seconds, not in real time); playback goes to another null sink,
# so that tests playing side by side never mix into what others record.
#   scripts/test-services.sh COMMAND [ARGS...]
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/tunelark-services.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${PULSE_RUNTIME_PATH:-}" ] && pulseaudio --kill >/dev/null 2>&1
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The display.
if command -v Xvfb >/dev/null; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  exec 3>&-
  if [ -s "$work/display" ]; then
    export DISPLAY=":$(head -n1 "$work/display")"
  else
    echo "test-services: Xvfb did not start" >&2
  fi
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
  unset DBUS_SESSION_BUS_ADDRESS
fi

# The sound server.
if command -v pulseaudio >/dev/null; then
  export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse-state"
  export PULSE_COOKIE="$work/pulse-cookie" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat >"$work/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
load-module module-null-sink sink_name=tunelark_null
load-module module-null-sink sink_name=tunelark_input
set-default-sink tunelark_null
set-default-source tunelark_input.monitor
PA
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$work/default.pa" \
    --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$work/pulse/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  if pactl info >/dev/null 2>&1; then
    # An idle null sink starts playback late; one silent stream each keeps
    # them awake (zero bytes are silence only in a signed format).
    for sink in tunelark_null tunelark_input; do
      pacat --playback --device="$sink" --latency-msec=20 --format=s16le --rate=11025 \
        --channels=1 /dev/zero >/dev/null 2>&1 &
      pids+=($!)
    done
    # An idle sink has run ahead of the clock by seconds; suspending and
    # resuming it restarts its clock, now at the keep-alive's low latency, so
    # that playback starts at once and the monitor delivers sound in real time
    # from the first moment.
    for _ in $(seq 100); do
      [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.02
    done
    for sink in tunelark_null tunelark_input; do
      pactl suspend-sink "$sink" 1 && pactl suspend-sink "$sink" 0
    done
    pactl load-module module-sine sink=tunelark_input frequency=440 >/dev/null
    export TUNELARK_TEST_SOUND_SERVER=1
  else
    echo "test-services: the sound server did not start" >&2
    unset PULSE_SERVER
  fi
fi

"$@"

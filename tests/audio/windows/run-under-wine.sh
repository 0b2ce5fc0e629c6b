#!/bin/bash
# Builds the player and its waveOut device for Windows with MinGW and runs
# waveout_check.exe under Wine, whose waveOut functions play into a private
# PulseAudio null sink; the sink's monitor is recorded and compared with the
# sounds. A manual check of the Windows audio path (not part of test.sh).
# Installs g++-mingw-w64-x86-64-posix and wine64 when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
command -v pulseaudio >/dev/null || need+=(pulseaudio)
command -v parec >/dev/null || need+=(pulseaudio-utils)
if [ ${#need[@]} -gt 0 ]; then
    $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
daemon=""
recorder=""
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null || true
    WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

echo "Building waveout_check.exe"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -static \
    -I"$root/src" \
    "$here/waveout_check.cpp" \
    "$root/src/audio/WaveOutDevice.cpp" "$root/src/audio/WaveOutNative.cpp" \
    "$root/src/audio/PcmPlayer.cpp" "$root/src/audio/PcmPlayerRequests.cpp" \
    "$root/src/audio/DeviceFactory.cpp" "$root/src/audio/NullDevice.cpp" \
    "$root/src/model/LessonFile.cpp" "$root/src/model/FileAccess.cpp" \
    -lwinmm -o "$work/waveout_check.exe"

pa="$work/pa"
mkdir -m 700 "$pa"
env XDG_RUNTIME_DIR="$pa" PULSE_RUNTIME_PATH="$pa" PULSE_STATE_PATH="$pa" \
    XDG_CONFIG_HOME="$pa" HOME="$pa" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pa/native" \
    -L "module-null-sink sink_name=svkcheck norewinds=1 format=s16le channels=2 rate=22050" \
    >"$pa/daemon.log" 2>&1 &
daemon=$!
export PULSE_SERVER="unix:$pa/native"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
parec --device=svkcheck.monitor --raw --format=s16le --channels=2 --rate=22050 \
    --latency-msec=10 >"$work/rec.raw" &
recorder=$!
status=0
(cd "$work" && /usr/lib/wine/wine64 waveout_check.exe 2>/dev/null) || status=$?
sleep 2.5 # the null sink's latency: let the last samples reach the monitor
kill "$recorder"
wait "$recorder" 2>/dev/null || true
recorder=""
[ "$status" -eq 0 ] || exit "$status"
(cd "$work" && /usr/lib/wine/wine64 waveout_check.exe compare rec.raw 2>/dev/null)

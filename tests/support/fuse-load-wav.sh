#!/usr/bin/env bash
# Loads a recording as a Spectrum does: the Fuse emulator, headless, with the
# free OpenSE BASIC ROM, plays a WAV into the emulated EAR socket, and the
# ROM's own tape loader (LD-BYTES at 0x0556, called by a stub poked in at
# 0xFE00) reads a header block into 0xF000 and then the data block of the
# length and to the address that header gives (GENS: 0x84B7). The tape traps
# are off, so every byte comes through the sound. The last snapshot of the
# recording, taken after the load, is written out.
#   bash tests/support/fuse-load-wav.sh WAV OUT.szx
# Exit status 1 when the ROM reports a loading error or gives up; 77, with
# the missing package named, where a tool is missing.
set -euo pipefail
wav=$1 out=$2
rom=/usr/share/spectrum-roms/opense.rom
command -v fuse-sdl >/dev/null || { echo "fuse-sdl is not installed (Debian package fuse-emulator-sdl)"; exit 77; }
[ -e "$rom" ] || { echo "the OpenSE BASIC ROM is not installed (Debian package opense-basic)"; exit 77; }
command -v rzxtool >/dev/null || { echo "rzxtool is not installed (Debian package fuse-emulator-utils)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

set_bytes() {  # address, then bytes
  local at=$1
  shift
  for b in "$@"; do echo "set $at $b"; at=$((at + 1)); done
}
{
  echo 'set $loaded 0'
  # after 2 seconds, once the ROM waits for a key: the stub loads the header
  # block, then the data block it describes; it stops at 0xFE1E when both
  # loaded, at 0xFE20 when either failed
  echo 'break time 0 if spectrum:frames == 100'
  echo 'commands 1'
  #            LD IX,0xF000          LD DE,17    XOR A SCF  CALL 0x0556
  set_bytes 0xFE00 0xDD 0x21 0x00 0xF0 0x11 17 0 0xAF 0x37 0xCD 0x56 0x05 \
    0x30 0x12 \
    0xDD 0x2A 0x0D 0xF0 0xED 0x5B 0x0B 0xF0 0x3E 0xFF 0x37 0xCD 0x56 0x05 \
    0x30 0x02 0x18 0xFE 0x18 0xFE
  #  JR NC,fail  LD IX,(0xF00D)  LD DE,(0xF00B)  LD A,0xFF SCF CALL 0x0556  JR NC,fail  done: JR $  fail: JR $
  echo 'set z80:pc 0xFE00'
  echo 'continue'
  echo 'end'
  echo 'tbreak 0xFE1E'
  echo 'commands 2'
  echo 'set $loaded spectrum:frames'
  echo 'continue'
  echo 'end'
  echo 'tbreak 0xFE20'
  echo 'commands 3'
  echo 'exit 4'
  echo 'end'
  # the recording takes a snapshot every 5 seconds (250 frames): one comes after the load
  echo 'break time 0 if $loaded > 0 && spectrum:frames > $loaded + 300'
  echo 'commands 4'
  echo 'exit 0'
  echo 'end'
  echo 'break time 0 if spectrum:frames == 30000'
  echo 'commands 5'
  echo 'exit 3'
  echo 'end'
} > "$work/commands"
cp "$wav" "$work/in.wav"
status=0
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 300 fuse-sdl --machine 48 --rom-48 "$rom" --no-sound \
  --no-auto-load --no-autosave-settings --no-traps --rzx-autosaves --speed 5000 --record rec.rzx \
  --tape in.wav --debugger-command "$(cat commands)" > fuse.log 2>&1) || status=$?
case $status in
0) ;;
4) echo "the ROM's loader failed on the recording"; cat "$work/fuse.log"; exit 1 ;;
*) echo "fuse-sdl did not load the recording in time (status $status)"; cat "$work/fuse.log"; exit 1 ;;
esac
last=$(rzxdump "$work/rec.rzx" | awk '/Found a snapshot block/ { s = 1 } s && /Block:/ { b = $2; s = 0 } END { print b }')
rzxtool -e "$last,$out" "$work/rec.rzx"

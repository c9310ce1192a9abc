#!/usr/bin/env bash
# Makes a snapshot as a user does: the Fuse emulator, headless, with the free
# OpenSE BASIC ROM, loads a TAP's code file through the ROM's own tape loader
# (LD-BYTES at 0x0556, called by a stub poked in at 0xFE00) while recording,
# and the last snapshot of the recording, taken after the load, is written out.
#   bash tests/support/fuse-snapshot.sh TAP OUT.szx    TAP: a header and its data
#   bash tests/support/fuse-snapshot.sh - OUT.szx      the ROM's start-up alone
# The data goes where its header's first parameter says (GENS: 0x84B7).
# Exit status 77, with the missing package named, where a tool is missing.
set -euo pipefail
tap=$1 out=$2
rom=/usr/share/spectrum-roms/opense.rom
command -v fuse-sdl >/dev/null || { echo "fuse-sdl is not installed (Debian package fuse-emulator-sdl)"; exit 77; }
[ -e "$rom" ] || { echo "the OpenSE BASIC ROM is not installed (Debian package opense-basic)"; exit 77; }
command -v rzxtool >/dev/null || { echo "rzxtool is not installed (Debian package fuse-emulator-utils)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

word() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
set_bytes() {  # address, then bytes
  local at=$1
  shift
  for b in "$@"; do echo "set $at $b"; at=$((at + 1)); done
}
breakpoints=0  # the debugger numbers them from 1
{
  echo 'set $loaded 0'
  if [ "$tap" != - ]; then
    breakpoints=2
    length=$(word "$tap" 14) address=$(word "$tap" 16)
    # after 2 seconds, once the ROM waits for a key: the stub loads the header
    # block into 0xF000 and the data block to its address, then loops
    echo 'break time 0 if spectrum:frames == 100'
    echo 'commands 1'
    set_bytes 0xFE00 0xDD 0x21 0x00 0xF0 0x11 17 0 0xAF 0x37 0xCD 0x56 0x05 \
      0xDD 0x21 $((address & 255)) $((address >> 8)) 0x11 $((length & 255)) $((length >> 8)) \
      0x3E 0xFF 0x37 0xCD 0x56 0x05 0x18 0xFE
    echo 'set z80:pc 0xFE00'
    echo 'continue'
    echo 'end'
    echo 'tbreak 0xFE19'
    echo 'commands 2'
    echo 'set $loaded spectrum:frames'
    echo 'continue'
    echo 'end'
  else
    echo 'set $loaded 100'
  fi
  # the recording takes a snapshot every 5 seconds (250 frames): one comes after the load
  echo 'break time 0 if $loaded > 0 && spectrum:frames > $loaded + 300'
  echo "commands $((breakpoints + 1))"
  echo 'exit 0'
  echo 'end'
  echo 'break time 0 if spectrum:frames == 6000'
  echo "commands $((breakpoints + 2))"
  echo 'exit 1'
  echo 'end'
} > "$work/commands"
[ "$tap" = - ] || cp "$tap" "$work/in.tap"
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 120 fuse-sdl --machine 48 --rom-48 "$rom" --no-sound \
  --no-auto-load --no-autosave-settings --rzx-autosaves --speed 5000 --record rec.rzx \
  $([ "$tap" = - ] || echo --tape in.tap) --debugger-command "$(cat commands)" > fuse.log 2>&1) ||
  { echo "fuse-sdl did not load the tape in time"; cat "$work/fuse.log"; exit 1; }
last=$(rzxdump "$work/rec.rzx" | awk '/Found a snapshot block/ { s = 1 } s && /Block:/ { b = $2; s = 0 } END { print b }')
rzxtool -e "$last,$out" "$work/rec.rzx"

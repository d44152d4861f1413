#!/usr/bin/env bash
# Makes the game's sound effects with sox. The results are committed under assets/sounds/;
# run this again only to change them.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/assets/sounds"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Blast: a burst of low noise that dies away, over a falling thump.
sox -n -r 44100 -c 1 -b 16 "$tmp/noise.wav" synth 0.8 brownnoise gain -6 lowpass 1200 fade q 0.003 0.8 0.75
sox -n -r 44100 -c 1 -b 16 "$tmp/thump.wav" synth 0.8 sine 90:35 fade q 0.002 0.8 0.7
sox -m -v 0.5 "$tmp/noise.wav" -v 0.45 "$tmp/thump.wav" -b 16 "$tmp/mix.wav"
sox "$tmp/mix.wav" "$out/blast.wav" gain -n -1 fade t 0 0.8 0.6
echo "wrote $out/blast.wav"

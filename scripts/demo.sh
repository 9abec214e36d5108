#!/usr/bin/env bash
# Builds the program, writes the demo level and renders it to out/demo.tga.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The picture libraries, installed on a fresh machine when missing.
source scripts/packages.sh

jobs="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target levelray levelray_makedemo
mkdir -p out
build/levelray_makedemo out/demo.bsp
build/levelray --input out/demo.bsp --output out/demo.tga --width 640 --height 480 --detail 2 --threads "$jobs"
echo "The picture is $(pwd)/out/demo.tga"

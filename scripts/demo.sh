#!/usr/bin/env bash
# Builds the program and renders a demo picture.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

echo "The demo render is not built yet: it works once level loading and rendering land."
exit 1

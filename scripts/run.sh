#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and its example
# host, and runs the host: it turns on file logging, prints the library's
# version and where today's log file went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
./build/release/examples/qora_basic_host "$@"

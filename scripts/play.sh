#!/bin/sh
# Sets up what is missing, builds and starts the game offline, on the local save.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh
exec ./build/src/tavu --offline "$@"

#!/usr/bin/env bash
# Runs one of the two independent VST3 checkers kept beside the project (../shared/tools/bin)
# on a built bundle. They are test tools, not part of the project: where the folder is absent
# (a user's clone) the test is reported as skipped (exit 77), with the reason.
#
#   run-checker.sh TOOL_DIR validator|validator-extensive|pluginval BUNDLE
set -uo pipefail
tools=$1 mode=$2 bundle=$3

case $mode in
    validator|validator-extensive) tool=$tools/vst3-validator ;;
    pluginval) tool=$tools/pluginval ;;
    *) echo "unknown checker: $mode" >&2; exit 2 ;;
esac
if [ ! -x "$tool" ]; then
    echo "SKIPPED: $tool is not here; the checkers live beside the project in ../shared/tools/bin"
    exit 77
fi

case $mode in
    validator) exec "$tool" "$bundle" ;;
    validator-extensive) exec "$tool" -e "$bundle" ;;
    # Strictest level, every rate from 22050 to 192000 and block sizes from 1 to 4096; a fixed
    # seed (no --randomise), so a failure repeats. Its editor tests need the test's display.
    pluginval) exec "$tool" --strictness-level 10 --sample-rates 22050,44100,48000,88200,96000,192000 \
        --block-sizes 1,7,64,512,4096 --timeout-ms 120000 --validate "$bundle" ;;
esac

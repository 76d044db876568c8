#!/usr/bin/env bash
# Lists a built bundle with the VST3 scanner of Ardour, the VST3 host users run on this
# platform, and checks what it reports: name, vendor, category, version, SDK and channel
# counts. Ardour is a large install and no set-up dependency: without it the test is reported
# as skipped (exit 77), with the reason.
#
#   ardour-scan.sh BUNDLE NAME VERSION INPUTS OUTPUTS AUX_INPUTS
set -uo pipefail
bundle=$1 name=$2 version=$3 inputs=$4 outputs=$5 auxInputs=$6
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
    echo "SKIPPED: Ardour is not installed ($scanner); apt-get install ardour to run this check"
    exit 77
fi

# A private home: the scanner writes its cache there, never into the user's.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
output=$(HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" -f -v "$bundle" 2>&1)
status=$?
echo "$output"
if [ $status -ne 0 ]; then
    echo "FAILED: the scanner exited with $status"
    exit 1
fi

info=$(grep -o '<VST3Info [^>]*>' <<<"$output")
if [ "$(grep -c . <<<"$info")" -ne 1 ]; then
    echo "FAILED: expected exactly one plug-in in the scanner's listing"
    exit 1
fi
failed=0
expect() {
    if ! grep -q " $1=\"$2\"" <<<"$info"; then
        echo "FAILED: $1 should be \"$2\""
        failed=1
    fi
}
expect name "$name"
expect vendor Quorvel
expect category Fx
expect version "$version"
# The VST3 SDK bundled with Debian's framework (see README, What it does not do).
expect sdk-version "VST 3.7.2"
expect n_inputs "$inputs"
expect n_outputs "$outputs"
expect n_aux_inputs "$auxInputs"
expect n_aux_outputs 0
expect n_midi_inputs 0
expect n_midi_outputs 0
grep -q "Class count: 2" <<<"$output" || { echo "FAILED: the factory should list two classes"; failed=1; }
exit $failed

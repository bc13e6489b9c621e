#!/usr/bin/env bash
# Refuses shell pipelines into a grep that stops reading at its first match
# (-q, -l, -L, -m and their long forms). Under `set -o pipefail` the producer
# is killed by SIGPIPE on its next write once grep has gone, and the pipeline
# fails although the pattern was found, whenever the producer writes more
# than one pipe buffer. Let grep read everything (`| grep PATTERN > /dev/null`)
# or test a captured string (`grep -q PATTERN <<< "$text"`).
#
#   tools/build/check-scripts.sh      checks the repository's shell scripts
set -euo pipefail
cd "$(dirname "$0")/../.."

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t scripts < <(git ls-files -- '*.sh' .ci/run)
else
    mapfile -t scripts < <(find . -name '*.sh' -not -path './build*' -print; echo .ci/run)
fi

# Lines continued with a backslash or ending in a pipe are joined first, so a
# pipeline split over two lines is seen whole.
found=$(awk '
    FNR == 1 { joined = ""; start = 1 }
    {
        line = $0
        if (joined == "") start = FNR
        joined = joined " " line
        if (line ~ /(\\|\|)[[:space:]]*$/) next
        if (joined ~ /\|[[:space:]]*grep[[:space:]]+([^|;&]*[[:space:]])?(-[[:alnum:]]*[qlLm]|--(quiet|silent|files-with-matches|files-without-match|max-count))/)
            printf "%s:%d:%s\n", FILENAME, start, joined
        joined = ""
    }' "${scripts[@]}")

if [ -n "$found" ]; then
    echo "$found"
    echo "check-scripts.sh: a pipeline into a grep that exits at its first match fails at random under pipefail; let grep read everything or test a captured string" >&2
    exit 1
fi
echo "check-scripts.sh: ${#scripts[@]} shell scripts, no pipeline into an early-exiting grep"

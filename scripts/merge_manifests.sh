#!/usr/bin/env bash
# Merges the manifests of the shards of one run (--manifest 'm-{shard}.json'
# with --shard K/N) into the manifest one run without --shard writes: the
# first one's program, version and settings, shard 1 of 1, and every
# picture's record in the order of the whole run. Needs jq.
#   scripts/merge_manifests.sh m-*.json > m.json
set -euo pipefail
exec jq -s '.[0] + {shard: {index: 1, count: 1}, pictures: ([.[].pictures[]] | sort_by(.level_index))}' "$@"

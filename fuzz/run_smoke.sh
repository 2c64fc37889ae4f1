#!/bin/sh
# One short fuzz run of a target over its seeds: a fixed number of
# executions from a fixed random seed. New inputs go to a scratch corpus,
# so the seeds stay as the build made them; a crash leaves its input in
# the scratch folder's artifacts/.
#   run_smoke.sh TARGET SEEDS SCRATCH RUNS
set -eu
target=$1 seeds=$2 scratch=$3 runs=$4
rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
exec "$target" -runs="$runs" -seed=1 -timeout=10 -max_total_time=120 -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" "$seeds"

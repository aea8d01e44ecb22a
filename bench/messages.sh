#!/usr/bin/env bash
# Synchronous reports from a worker to the UI thread: cost per send (served by the serving wait and
# by the event loop), per post, and the saving of coalesced progress reports. Last line: summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${PIVORA_BENCH_BUILD:-build-bench}/bin/bench_messages
out=$(QT_QPA_PLATFORM=offscreen "$bin" --benchmark_format=csv 2>/dev/null)
echo "$out"
echo "$out" | awk -F, '
  /BM_SendServedByWait/      { w = $3 / 10000 }
  /BM_SendServedByEventLoop/ { l = $3 / 10000 }
  /BM_PostFromWorker/        { p = $3 / 10000 }
  /BM_ProgressEverySend/     { e = $3 }
  /BM_ProgressCoalesced/     { c = $3 }
  END { printf "messages: send %.1f us (serving wait), %.1f us (event loop), post %.2f us; 100k progress reports %.0f ms raw vs %.1f ms coalesced (x%.0f)\n", w*1000, l*1000, p*1000, e, c, e/c }'

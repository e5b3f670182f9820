#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ file differs from what the repository's .clang-format makes of it.
# Fix with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
report=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1) && exit 0
echo "Not formatted by .clang-format (run clang-format -i on them):"
grep -oE '^[^:]+\.(cpp|h):' <<<"$report" | tr -d ':' | sort -u | sed 's/^/  /'
exit 1

#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format (.clang-format) makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests bench fuzz python/ext -name '*.h' -o -name '*.cc' | sort |
  xargs clang-format --dry-run --Werror

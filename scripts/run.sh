#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh run
# Only the tool: the tests' libraries are not installed for it. Said each time, as test.sh says
# the opposite in the same build folder.
cmake -S . -B build -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_CLI=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pelloran

# The tool runs on X11 (on Wayland through XWayland, which sets DISPLAY). Without one Qt would
# abort with a backtrace; one clear line says more.
if [[ -z "${DISPLAY:-}" ]]; then
    echo "没有可用的图形显示（DISPLAY 未设置），无法打开窗口。" >&2
    exit 1
fi
if ! xdpyinfo >/dev/null 2>&1; then
    echo "无法连接到图形显示 ${DISPLAY}，无法打开窗口。" >&2
    exit 1
fi
exec build/ui/qt/pelloran

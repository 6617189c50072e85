#!/usr/bin/env bash
# Where sudo refuses to install the missing packages, scripts/install-deps
# prints a line to type as root. Typed as printed, from a folder that is not
# the checkout, that line starts the same script again, even when the checkout's
# path holds a space and a quote. Usage: install_deps_advice.sh <source dir>
set -euo pipefail
source_dir=$1

# As root the script installs at once and never gives the advice.
if ((EUID == 0)); then
    echo "Run as root: install-deps gives its advice only to a normal user"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/install-deps-advice.XXXXXX")
trap 'rm -rf "$work"' EXIT
checkout="$work/it's my checkout/quillbeck"
mkdir -p "$checkout/scripts" "$work/bin" "$work/elsewhere"
cp "$source_dir/scripts/install-deps" "$checkout/scripts/"

# Every package missing, sudo refusing, and su running its command as the
# caller (the script gives the same advice again rather than installing).
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/sudo"
printf '#!/bin/sh\n[ "$1" = -c ] || exit 2\nexec bash -c "$2"\n' >"$work/bin/su"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

# The advice the script gives, started as scripts/test starts it.
advice() { # folder, command...
    local status=0
    (cd "$1" && shift && "$@") 2>"$work/err" || status=$?
    if ((status != 1)); then
        echo "expected status 1, got $status" >&2
        cat "$work/err" >&2
        exit 1
    fi
    line=$(grep '^Install them as root (' "$work/err") || {
        echo "no advice in:" >&2
        cat "$work/err" >&2
        exit 1
    }
    line=${line#Install them as root (}
    line=${line%), then start again as yourself.}
}

advice "$checkout" bash scripts/install-deps --tests
first=$line
echo "advice: $first"
# Typed as printed, in another folder: the script runs again (not "No such
# file", status 127) and gives the same line, --tests kept.
advice "$work/elsewhere" bash -c "$first"
if [[ "$line" != "$first" ]]; then
    echo "the advice changed when followed from another folder: $line" >&2
    exit 1
fi
echo "followed from another folder, the advice starts the same script"

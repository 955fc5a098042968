#!/usr/bin/env bash
# Runs a test program, or passes it again without running when its inputs are those of its last
# pass, as a build system reuses what it built. The inputs: this script, the command line, the
# program and the libraries it loads, the files named, the environment that steers a test
# (GoogleTest's and the suite's variables, the sanitizers' options, the terminal, the locale, the
# paths) and the installed packages. A file counts by its path, size, inode and time, as a build
# system tracks it. A reused pass shows the output of the run that passed, after a line that starts
# with "reused:". CI (CI=true) and QUORVEL_RERUN=1 always run the program.
# It runs before every shard of the suite, so it starts no more processes than it must.
# Usage: run_or_reuse.sh STAMP [INPUT...] -- PROGRAM [ARGUMENT...]
set -euo pipefail
stamp=$1
shift
inputs=()
while [[ "$1" != -- ]]; do
  inputs+=("$1")
  shift
done
shift

work=${stamp%/*}
here=${BASH_SOURCE[0]%/*}
source "$here/../script_steps.sh"
reuse_allowed || exec "$@"

key="$*"$'\n'
for name in $(compgen -e); do
  [[ ! "$name" =~ ^(GTEST_|QUORVEL_|[A-Z]+SAN_OPTIONS$|TERM|HOME$|PATH$|LANG$|LC_|LD_) ]] ||
    key+="$name=${!name}"$'\n'
done
libraries=()
while read -r -a words; do
  for word in "${words[@]}"; do [[ "$word" != /* ]] || libraries+=("$word"); done
done < <(LD_TRACE_LOADED_OBJECTS=1 "$1")
key+=$(stat -L -c '%n %s %i %.9Y' "$here/run_or_reuse.sh" "$here/../script_steps.sh" \
  /var/lib/dpkg/status "$1" "${inputs[@]}" "${libraries[@]}" 2>&1 || true)

log=$stamp.log
if [[ -f "$stamp" && "$(<"$stamp")" == "$key" ]]; then
  say_reused
  [[ ! -s "$log" ]] || echo "$(<"$log")"
  exit 0
fi
rm -f "$stamp"
mkdir -p "$work"
status=0
"$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
((status != 0)) || printf '%s' "$key" >"$stamp"
exit "$status"

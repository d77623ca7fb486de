#!/usr/bin/env bash
# completion_test.sh DIR: runs the bash completion functions in DIR (the files x86dasm-print and
# x86dasm) on a few command lines, in a folder with a file and a subfolder.
set -u
dir=$1
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "bash-completion is not installed" >&2
  exit 77
fi
# The framework reads the shell's state as an interactive shell has it.
set +o posix
source "$framework"
source "$dir/x86dasm-print" || exit 1
source "$dir/x86dasm" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir sub && touch program.exe
status=0

# expect LINE WORD...: completing LINE (its last word, empty after a trailing blank) gives
# exactly WORDS, in any order.
expect() {
  local line=$1
  shift
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *' ' ]] && words+=('')
  COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  local fn
  fn=$(complete -p "${words[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
  "$fn" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]:-}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' completes to '$got', expected '$want'" >&2
    status=1
  fi
}

expect 'x86dasm-print --vi' --view
expect 'x86dasm-print --view ' asm16 asm32 asm64 hex
expect 'x86dasm-print --view as' asm16 asm32 asm64
expect 'x86dasm-print --view=h' hex
expect 'x86dasm-print --isa ' classic full
expect 'x86dasm-print --f' --find --find-text --from
expect 'x86dasm-print --from ' 
expect 'x86dasm-print --th' --threads
expect 'x86dasm-print --threads ' 
expect 'x86dasm-print --strings pro' program.exe
expect 'x86dasm-print --info ' program.exe sub
expect 'x86dasm-print -- --' 
expect 'x86dasm-print --ver' --version
expect 'x86dasm-print --no' --no-notes --notes-json --notes-db
expect 'x86dasm-print --notes-json pro' program.exe
expect 'x86dasm --' -- --help --version
expect 'x86dasm ' program.exe sub
expect 'x86dasm -- p' program.exe
expect 'x86dasm program.exe ' 

[ $status -eq 0 ] && echo "completion: all cases pass"
exit $status

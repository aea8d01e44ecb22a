# Sourced by the scripts that run a command as root. need_root sets SUDO: empty for root,
# "sudo" for a user who has it; without sudo it shows the file LOG if one is given, says that WHAT
# needs root and exits 1. Usage: need_root NAME WHAT [LOG]
need_root() {
  SUDO=""
  [ "$(id -u)" -ne 0 ] || return 0
  if ! command -v sudo >/dev/null; then
    [ -z "${3:-}" ] || cat "$3" >&2
    echo "$1: $2 needs root, and there is no sudo here" >&2
    exit 1
  fi
  echo "$1: $2 needs root: asking sudo" >&2
  SUDO="sudo"
}

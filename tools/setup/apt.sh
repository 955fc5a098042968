# shellcheck shell=bash
# Packages through apt, as root or through sudo. sudo may ask for the password only where someone
# can type it: with standard input a terminal. Without a terminal it must not need to ask.
# Sourced by tools/setup.sh and .ci/run, after messages.sh.

have_apt() { command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; }

# The address of the Debian archive that this machine already uses, read from its apt sources.
debian_mirror() {
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs://p' | tr ' ' '\n'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -nE 's/^deb\s+(\[[^]]*\]\s+)?(\S+).*/\2/p'
  } | grep -E '/debian/?$' | head -n 1 || true
}

# Prints those of the named packages that are not installed. One dpkg-query for them all: it lists
# the known ones with their status and leaves out (with an error) those it has never heard of.
not_installed() {
  (($#)) || return 0
  { dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk 'FILENAME == "-" { if ($2 " " $3 " " $4 == "install ok installed") have[$1] = 1; next }
         !($0 in have)' - <(printf '%s\n' "$@")
}

# sudo's own timestamp covers the calls that follow the first, so it asks once per run.
sudo_may_ask() { ((EUID != 0)) && [[ -t 0 ]] && command -v sudo >/dev/null; }

as_root() {
  if ((EUID == 0)); then
    env DEBIAN_FRONTEND=noninteractive "$@"
  elif ! command -v sudo >/dev/null; then
    return 1
  elif sudo_may_ask; then
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  elif sudo -n true 2>/dev/null; then
    sudo -n env DEBIAN_FRONTEND=noninteractive "$@"
  else
    return 1
  fi
}

# Says once, before sudo first runs, what it is for, so that a prompt for the password does not
# come out of nowhere.
announced=0
announce_sudo() {
  ((announced)) || ! sudo_may_ask || say "sudo may ask for your password, to install with apt: $*"
  announced=1
}

lists_updated=0
apt_update() {
  ((lists_updated)) && return 0
  as_root apt-get update -qq || return 1
  lists_updated=1
}

apt_install() {
  announce_sudo "$*"
  say "installing $*"
  { apt_update && as_root apt-get install -y -qq --no-install-recommends "$@" >/dev/null; } ||
    die "cannot install: $*
  (install them as root: apt-get update && apt-get install $*)"
}

# Installs those of the packages that are not installed yet.
apt_install_missing() {
  local missing
  mapfile -t missing < <(not_installed "$@")
  ((${#missing[@]} == 0)) || apt_install "${missing[@]}"
}

# The version apt would install of a package, empty if none.
apt_candidate() {
  apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: \([0-9].*\)$/\1/p'
}

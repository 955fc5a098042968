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

# How this set-up becomes root for apt: "root" (it is), "sudo" (sudo needs no password, or asks
# on the terminal) or empty (it cannot: sudo is missing, or needs a password and there is no
# terminal to ask on). sudo's own timestamp covers the calls that follow the first, so it asks
# once per run.
root_way() {
  if ((EUID == 0)); then
    echo root
  elif command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [[ -t 0 ]]; }; then
    echo sudo
  fi
}

# Whether sudo will ask for the password: it needs one, and there is a terminal to ask on.
sudo_will_ask() {
  ((EUID != 0)) && [[ -t 0 ]] && command -v sudo >/dev/null && ! sudo -n true 2>/dev/null
}

as_root() {
  case "$(root_way)" in
    root) env DEBIAN_FRONTEND=noninteractive "$@" ;;
    sudo) sudo env DEBIAN_FRONTEND=noninteractive "$@" ;;
    *) return 1 ;;
  esac
}

# Why the set-up cannot install as root, for the message that stops it.
why_not_root() {
  if ! command -v sudo >/dev/null; then
    echo "this user is not root, and there is no sudo"
  else
    echo "sudo needs a password, and there is no terminal to ask for it on"
  fi
}

# Says once, before sudo first asks, what it asks for, so that a prompt for the password does not
# come out of nowhere.
announced=0
announce_sudo() {
  ((announced)) || ! sudo_will_ask || say "sudo will ask for your password, to install with apt: $*"
  announced=1
}

lists_updated=0
apt_update() {
  ((lists_updated)) && return 0
  say "updating apt's lists of packages"
  as_root apt-get update -qq || return 1
  lists_updated=1
}

# Shows apt's progress, read from its status lines (APT::Status-Fd) on standard input: on a
# terminal one line, rewritten as apt goes and each second (dpkg unpacks a large package for
# seconds without a word); elsewhere a line at every fifth of the fetching and of the installing.
# What else comes is apt's and dpkg's own output, kept in the file LOG.
apt_progress() {
  local log=$1 kind="" pct=0 text="" last="" line="" partial="" began=$SECONDS status
  while :; do
    status=0
    IFS= read -r -t 1 line || status=$?
    if ((status > 128)); then
      # A second without a status line: the time goes on.
      partial+=$line
    elif ((status != 0)); then
      [[ -z "$partial$line" ]] || printf '%s\n' "$partial$line" >>"$log"
      break
    else
      line=$partial$line partial=
      case "$line" in
        dlstatus:*) kind="fetching the packages" ;;
        pmstatus:*) kind="installing the packages" ;;
        *) printf '%s\n' "$line" >>"$log"; continue ;;
      esac
      IFS=: read -r _ _ pct text <<<"$line"
      pct=${pct%%.*}
    fi
    [[ -n "$kind" ]] || continue
    if [[ -t 2 ]]; then
      printf -v line 'setup: %s: %d%%, %d s: %s' "$kind" "$pct" $((SECONDS - began)) "$text"
      [[ "$line" == "$last" ]] || printf '\r\e[K%.79s' "$line" >&2
      last=$line
    elif [[ "$kind $((pct / 20))" != "$last" ]]; then
      last="$kind $((pct / 20))"
      say "$kind: $pct%"
    fi
  done
  [[ ! -t 2 ]] || printf '\r\e[K' >&2
}

apt_install() {
  local log status=0
  [[ -n "$(root_way)" ]] ||
    die "missing packages: $*; $(why_not_root) (as root: apt-get update && apt-get install $*)"
  announce_sudo "$*"
  say "installing $*"
  log=$(mktemp)
  if apt_update; then
    as_root apt-get install -y -qq --no-install-recommends -o APT::Status-Fd=1 "$@" 2>>"$log" |
      apt_progress "$log" || status=$?
  else
    status=1
  fi
  ((status == 0)) || cat "$log" >&2
  rm -f "$log"
  ((status == 0)) || die "cannot install: $*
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

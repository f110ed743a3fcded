#!/usr/bin/env bash
# sandbox.sh CMD...: runs CMD in a sandbox of its own and exits with CMD's status.
#
# The sandbox is a private network, mount and PID namespace: loopback only, a private /tmp, a
# hosts file that maps the platform's names to the fake web host on 127.0.0.1, a DNS stub that
# answers NXDOMAIN for everything else, a test CA bound over the system CA bundle, Xvfb with
# openbox, a private D-Bus session with an unlocked gnome-keyring, and throw-away HOME and XDG
# folders. Nothing of the machine outside changes, and every process started here ends with it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -eq 0 ]; then
  echo "usage: sandbox.sh CMD..." >&2
  exit 2
fi

# Stage 1: enter the namespaces. The PID namespace makes this script its init, so the kernel ends
# whatever is left when it exits.
if [ -z "${VELRO_SANDBOX_STAGE:-}" ]; then
  user_ns=()
  [ "$(id -u)" -eq 0 ] || user_ns=(--user --map-root-user)
  exec env VELRO_SANDBOX_STAGE=net unshare "${user_ns[@]}" --mount --net --pid --fork --mount-proc \
    --propagation private "$0" "$@"
fi

# The platform's names as the default build settings have them, and the test-only names.
# VELRO_SANDBOX_OFFLINE=1 leaves them out and starts no fake host: every name then fails at once.
names=(velro.example app.velro.example api.velro.example www.velro.example a.b.velro.example other.example)
untrusted_name=untrusted.example
offline=${VELRO_SANDBOX_OFFLINE:-0}

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# wait_for SECONDS DESCRIPTION CMD...: polls CMD every 50 ms.
wait_for() {
  local limit=$1 what=$2; shift 2
  local deadline=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    if [ "$(date +%s%N)" -gt "$deadline" ]; then
      echo "sandbox: $what did not come up within ${limit}s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# keep_under_tmp PATH: when PATH lies under /tmp (after links are resolved), notes the folder or
# file directly under /tmp that holds it in `kept`, to be shown again over the private /tmp.
kept=()
keep_under_tmp() {
  local real rest top k
  real=$(realpath -e -- "$1" 2>/dev/null) || return 0
  case "$real" in /tmp/?*) ;; *) return 0 ;; esac
  rest=${real#/tmp/}
  top=/tmp/${rest%%/*}
  for k in "${kept[@]}"; do [ "$k" != "$top" ] || return 0; done
  kept+=("$top")
}

if [ "$VELRO_SANDBOX_STAGE" = net ]; then
  trap cleanup EXIT
  # A private /tmp, but the project, its build trees, the working folder, every path the command
  # names and VELRO_SANDBOX_KEEP stay where they are: a clone or a build under /tmp is common.
  # They are bound back from the /tmp outside, reached through a descriptor opened before it is
  # covered.
  keep_under_tmp "$here/../.."
  keep_under_tmp "$PWD"
  for path in "${VELRO_SOURCE_DIR:-}" "${VELRO_BINARY_DIR:-}" "${VELRO_SANDBOX_KEEP:-}" "$@"; do
    case "$path" in /*) keep_under_tmp "$path" ;; esac
  done
  exec {outer_tmp}</tmp
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for top in "${kept[@]}"; do
    if [ -d "/proc/self/fd/$outer_tmp/${top#/tmp/}" ]; then mkdir -p "$top"; else touch "$top"; fi
    # No canonicalising: the source must be resolved by the kernel through the descriptor.
    mount --no-canonicalize --rbind "/proc/self/fd/$outer_tmp/${top#/tmp/}" "$top"
  done
  exec {outer_tmp}<&-
  cd "$PWD" 2>/dev/null || true
  box=$(mktemp -d /tmp/sandbox.XXXXXX)
  export VELRO_SANDBOX_DIR=$box

  ip link set lo up
  ip addr add 127.0.0.2/8 dev lo

  # Name resolution.
  {
    if [ "$offline" = 1 ]; then echo "127.0.0.1 localhost"; else echo "127.0.0.1 localhost ${names[*]} $untrusted_name"; fi
    echo "::1 localhost"
  } > "$box/hosts"
  echo "nameserver 127.0.0.1" > "$box/resolv.conf"
  mount --bind "$box/hosts" /etc/hosts
  mount --bind "$box/resolv.conf" /etc/resolv.conf
  python3 "$here/dns_stub.py" 127.0.0.1 53 &
  pids+=($!)

  # Certificates: a trusted test CA for the platform's names, an untrusted one for the control.
  certs=$box/certs
  mkdir -p "$certs"
  make_ca() { # make_ca NAME SUBJECT
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj "/CN=$2" -keyout "$certs/$1.key" -out "$certs/$1.crt" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  }
  make_server() { # make_server NAME CA HOSTS...
    local name=$1 ca=$2; shift 2
    local san h
    san=$(for h in "$@"; do printf 'DNS:%s,' "$h"; done)
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
      -keyout "$certs/$name.key" -out "$certs/$name.csr" 2>/dev/null
    openssl x509 -req -in "$certs/$name.csr" -CA "$certs/$ca.crt" -CAkey "$certs/$ca.key" \
      -CAcreateserial -days 2 -out "$certs/$name.crt" \
      -extfile <(printf 'subjectAltName=%sIP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$san") 2>/dev/null
  }
  make_ca test-ca "Velro sandbox test CA"
  make_ca untrusted-ca "Velro sandbox untrusted CA"
  make_server server test-ca "${names[@]}"
  make_server untrusted untrusted-ca "$untrusted_name"
  cat /etc/ssl/certs/ca-certificates.crt "$certs/test-ca.crt" > "$certs/ca-bundle.crt"
  mount --bind "$certs/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
  export VELRO_TEST_CA=$certs/test-ca.crt
  export VELRO_UNTRUSTED_CA=$certs/untrusted-ca.crt

  # The fake web host.
  if [ "$offline" != 1 ]; then
    export VELRO_FAKE_HOST=http://127.0.0.1:8000
  python3 "$here/fake_host.py" --pages "$here/pages" --cert "$certs/server.crt" --key "$certs/server.key" \
    --sni "$untrusted_name=$certs/untrusted.crt:$certs/untrusted.key" --control-port 8000 \
    > "$box/fake_host.log" 2>&1 &
  pids+=($!)
  fi

  # Throw-away user folders.
  export HOME=$box/home XDG_CONFIG_HOME=$box/config XDG_DATA_HOME=$box/data XDG_CACHE_HOME=$box/cache \
    XDG_RUNTIME_DIR=$box/runtime XDG_STATE_HOME=$box/state
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER

  # Display and window manager. Windows are mapped only once openbox manages the screen.
  export DISPLAY=:99 WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
  # On a loaded machine Xvfb has been seen to never come up; a second one always has.
  for attempt in 1 2 3; do
    Xvfb :99 -screen 0 1920x1080x24 -nolisten tcp -noreset > "$box/xvfb.log" 2>&1 &
    xvfb=$!
    if wait_for 20 Xvfb xdpyinfo 2>/dev/null; then
      break
    fi
    echo "sandbox: Xvfb did not come up within 20s (attempt $attempt); its log:" >&2
    sed 's/^/  /' "$box/xvfb.log" >&2
    kill -9 $xvfb 2>/dev/null || true
    wait $xvfb 2>/dev/null || true
    rm -f /tmp/.X99-lock
    [ $attempt -lt 3 ] || exit 1
  done
  pids+=($xvfb)
  mkdir -p "$box/openbox-home"
  HOME=$box/openbox-home openbox > "$box/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 30 openbox sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

  [ "$offline" = 1 ] || wait_for 10 "the fake web host" curl -sf "$VELRO_FAKE_HOST/__control/ping"
  export VELRO_SANDBOX=1

  # The session bus: the system's session configuration, but its services come from a folder of
  # our own that leaves out the accessibility bus. Nothing in a test uses it, NO_AT_BRIDGE keeps
  # GTK off it, yet WebKit starts it (and its registry daemon, an X client that outlives the
  # display) for every web view.
  services=$box/dbus-services
  mkdir -p "$services"
  for dir in /usr/local/share/dbus-1/services /usr/share/dbus-1/services; do
    for service in "$dir"/*.service; do
      [ -e "$service" ] || continue
      case "${service##*/}" in org.a11y.*) continue ;; esac
      [ -e "$services/${service##*/}" ] || ln -s "$service" "$services/${service##*/}"
    done
  done
  cat > "$box/dbus-session.conf" <<EOT
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOT

  # Stage 2 runs CMD on a private session bus with the keyring on it.
  set +e
  VELRO_SANDBOX_STAGE=bus dbus-run-session --config-file="$box/dbus-session.conf" \
    --dbus-daemon="$here/sandbox_dbus_daemon.sh" -- "$0" "$@"
  status=$?
  set -e
  exit $status
fi

if [ "$VELRO_SANDBOX_STAGE" = bus ]; then
  unset VELRO_SANDBOX_STAGE
  trap cleanup EXIT
  printf %s sandbox | gnome-keyring-daemon --foreground --unlock --components=secrets \
    > "$VELRO_SANDBOX_DIR/keyring.log" 2>&1 &
  pids+=($!)
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  # The default collection exists once the daemon has created the login keyring.
  wait_for 10 "the keyring's default collection" \
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/aliases/default \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked
  set +e
  "$@"
  status=$?
  set -e
  exit $status
fi

echo "sandbox: unknown stage $VELRO_SANDBOX_STAGE" >&2
exit 2

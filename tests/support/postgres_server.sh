#!/usr/bin/env bash
# A PostgreSQL server of its own for a test run: initdb into a fresh temporary folder, listening
# only on a Unix socket in that folder, run as an unprivileged user when the tests run as root.
#
#   postgres_server.sh start STATE    starts one and writes its folder into the file STATE
#   postgres_server.sh restart STATE  restarts it (the same folder, the same data)
#   postgres_server.sh halt STATE     stops it, keeping its folder and data for a resume
#   postgres_server.sh resume STATE   starts a halted one again
#   postgres_server.sh stop STATE     stops it and removes its folder and STATE, and likewise any
#                                     STATE-own-* a test's own server left behind
#   postgres_server.sh bench STATE [ADDRESS...]
#       starts instead a server set up as a garage's server is, for the benchmarks: desks log in
#       with SCRAM over TCP on 127.0.0.1 and each ADDRESS, in plain TCP or in TLS with a
#       certificate made here, and every commit is written through (fsync and synchronous_commit
#       on). With GARAGE_BENCH_NETNS set, it runs in that network namespace. Its folder holds
#       passfile (the password, for PGPASSFILE, never on a command line), ca.crt (for sslrootcert),
#       and plain.uri and tls.uri, the addresses of its database garage_bench with {host} for the
#       host; stop removes it.
#
# Tests connect as the role "garage_test" to the database "postgres" through the socket folder. Its
# locale folds letters outside ASCII as a garage's server would, so a search rule that folds them
# shows in the tests.
set -euo pipefail

action="$1"
state="$2"

bin=""
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$candidate/initdb" ]; then
        bin="$candidate"
        break
    fi
done
if [ -z "$bin" ]; then
    bin="$(dirname "$(command -v initdb)")" || {
        echo "postgres_server.sh: initdb not found; run scripts/setup.sh" >&2
        exit 1
    }
fi

in_namespace=()
if [ -n "${GARAGE_BENCH_NETNS:-}" ]; then
    in_namespace=(ip netns exec "$GARAGE_BENCH_NETNS")
fi

# The server refuses to run as root; it then runs as the Debian package's own system user.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        local user=postgres
        id "$user" >/dev/null 2>&1 || user=nobody
        "${in_namespace[@]}" runuser -u "$user" -- "$@"
    else
        "${in_namespace[@]}" "$@"
    fi
}

server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        if id postgres >/dev/null 2>&1; then echo postgres; else echo nobody; fi
    else
        id -un
    fi
}

stop() {
    [ -f "$state" ] || return 0
    local dir
    dir="$(cat "$state")"
    if [ -n "$dir" ] && [ -d "$dir/data" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    # Only a folder this script made is removed.
    case "$dir" in
    /tmp/garage-postgres.*) rm -rf "$dir" ;;
    esac
    rm -f "$state"
}

start_server() {
    local dir="$1"
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start >/dev/null || {
        cat "$dir/server.log" >&2
        exit 1
    }
}

# A certificate authority and a server certificate for every address the server listens on, so
# that sslmode=verify-full holds for each of them.
make_certificates() {
    local dir="$1"
    shift
    local names="IP:127.0.0.1"
    for address in "$@"; do
        names="$names,IP:$address"
    done
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=garage bench CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.crt" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=garage bench server" \
        -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile <(echo "subjectAltName=$names") -out "$dir/server.crt" >/dev/null 2>&1
    chown "$(server_user)" "$dir/server.key" "$dir/server.crt"
    chmod 600 "$dir/server.key"
}

start_bench() {
    stop # what a run that was killed left behind
    local dir
    dir="$(mktemp -d /tmp/garage-postgres.XXXXXX)"
    echo "$dir" >"$state"
    chmod 755 "$dir"
    local password
    password="$(openssl rand -hex 24)"
    (
        umask 077
        echo "$password" >"$dir/initdb.pw"
        echo "*:*:*:garage_bench:$password" >"$dir/passfile"
    )
    chown "$(server_user)" "$dir/initdb.pw"
    mkdir "$dir/data" "$dir/socket" "$dir/log"
    chown "$(server_user)" "$dir/data" "$dir/socket" "$dir/log"
    as_server "$bin/initdb" -D "$dir/data" -U garage_bench --pwfile="$dir/initdb.pw" \
        --auth-host=scram-sha-256 --auth-local=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    rm -f "$dir/initdb.pw"
    make_certificates "$dir" "$@"
    # Every host may log in, by password only; the desk's addresses are those of this machine.
    cat >"$dir/data/pg_hba.conf" <<EOF
local all all trust
host all all 0.0.0.0/0 scram-sha-256
EOF
    local listen="127.0.0.1"
    for address in "$@"; do
        listen="$listen,$address"
    done
    local port tries=0
    while :; do
        port=$((20000 + RANDOM % 20000))
        if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/log/server.log" -w -t 60 \
            -o "-c listen_addresses='$listen' -p $port -k $dir/socket -c fsync=on -c synchronous_commit=on \
                -c password_encryption=scram-sha-256 -c ssl=on -c ssl_cert_file=$dir/server.crt \
                -c ssl_key_file=$dir/server.key -c max_connections=200" \
            start >/dev/null; then
            break
        fi
        tries=$((tries + 1))
        # A port another server took: a few more, then give up with its log.
        if [ "$tries" -ge 5 ]; then
            cat "$dir/log/server.log" >&2
            exit 1
        fi
    done
    "${in_namespace[@]}" createdb --host="$dir/socket" --port="$port" --username=garage_bench \
        --template=template0 --encoding=UTF8 garage_bench
    echo "postgresql://garage_bench@{host}:$port/garage_bench?sslmode=disable" >"$dir/plain.uri"
    echo "postgresql://garage_bench@{host}:$port/garage_bench?sslmode=verify-full&sslrootcert=$dir/ca.crt" \
        >"$dir/tls.uri"
}

case "$action" in
bench)
    start_bench "${@:3}"
    ;;
start)
    stop # what a run that was killed left behind
    dir="$(mktemp -d /tmp/garage-postgres.XXXXXX)"
    chown "$(server_user)" "$dir"
    chmod 700 "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U garage_test -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
        >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    start_server "$dir"
    echo "$dir" >"$state"
    ;;
restart | halt | resume)
    dir="$(cat "$state")"
    if [ "$action" != resume ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    fi
    if [ "$action" != halt ]; then
        start_server "$dir"
    fi
    ;;
stop)
    stop
    # The servers of single tests whose run was killed before they could stop their own.
    for own in "$state"-own-*; do
        if [ -f "$own" ]; then
            state="$own" stop
        fi
    done
    ;;
*)
    echo "usage: postgres_server.sh start|restart|halt|resume|stop|bench STATE" >&2
    exit 2
    ;;
esac

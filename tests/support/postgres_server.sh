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

# The server refuses to run as root; it then runs as the Debian package's own system user.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        local user=postgres
        id "$user" >/dev/null 2>&1 || user=nobody
        runuser -u "$user" -- "$@"
    else
        "$@"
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

case "$action" in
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
    echo "usage: postgres_server.sh start|restart|halt|resume|stop STATE" >&2
    exit 2
    ;;
esac

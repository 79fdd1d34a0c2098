#!/usr/bin/env bash
# Two network namespaces of the benchmark's own, a desk's and a server's, joined by a link that
# delays every packet: the desk's end is a tap device served by vde_switch, whose frames
# wirefilter delays and hands to a second tap bridged to the server's namespace. This kernel has
# no netem; wirefilter runs on a pipe that stays open, not through dpipe, which damages packets.
#
#   delayed_link.sh up STATE        makes the namespaces and the link, without delay yet, and
#                                   writes into STATE what to remove later
#   delayed_link.sh delay STATE MS  sets the link's round trip to MS milliseconds, half of it each
#                                   way (the benchmark measures the round trip it gets)
#   delayed_link.sh down STATE      ends the link's processes and removes the namespaces
#
# The desk's namespace is named in STATE's "desk=" line, the server's in "server="; the desk is
# at 10.231.0.1 and the server at 10.231.0.2, addresses that exist only in these namespaces.
set -euo pipefail

action="$1"
state="$2"

desk_address=10.231.0.1
server_address=10.231.0.2

value() { sed -n "s/^$1=//p" "$state"; }

stop_link() {
    local dir
    dir="$(value dir)"
    [ -n "$dir" ] || return 0
    # The wirefilter runs in the process group of its shell; vde_switch wrote its own pid.
    if [ -f "$dir/wirefilter.pid" ]; then
        kill -- "-$(cat "$dir/wirefilter.pid")" 2>/dev/null || true
        rm -f "$dir/wirefilter.pid"
    fi
}

start_link() {
    local dir desk milliseconds="$1"
    dir="$(value dir)"
    desk="$(value desk)"
    local each_way
    each_way="$(awk -v ms="$milliseconds" 'BEGIN { printf "%g", ms / 2 }')"
    # shellcheck disable=SC2016
    ip netns exec "$desk" setsid -f sh -c 'echo $$ >"$1/wirefilter.pid"; sleep infinity | wirefilter -v "$1/switch:tap://gb_far" -d "$2"' \
        sh "$dir" "$each_way" </dev/null >"$dir/wirefilter.log" 2>&1
    local tries=0
    until [ -s "$dir/wirefilter.pid" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || {
            echo "delayed_link.sh: wirefilter did not start" >&2
            exit 1
        }
        sleep 0.1
    done
}

up() {
    down_all
    local dir desk server
    dir="$(mktemp -d /tmp/garage-bench-link.XXXXXX)"
    desk="garage-bench-desk-$$"
    server="garage-bench-server-$$"
    printf 'dir=%s\ndesk=%s\nserver=%s\n' "$dir" "$desk" "$server" >"$state"
    ip netns add "$desk"
    ip netns add "$server"
    local in_desk=(ip netns exec "$desk") in_server=(ip netns exec "$server")
    "${in_desk[@]}" ip link set lo up
    "${in_server[@]}" ip link set lo up
    # The desk's address sits on the near tap; the far tap is bridged to the server's namespace.
    "${in_desk[@]}" ip tuntap add dev gb_near mode tap
    "${in_desk[@]}" ip tuntap add dev gb_far mode tap
    "${in_desk[@]}" ip link add gb_bridge type bridge
    "${in_desk[@]}" ip link add gb_to_server type veth peer name gb_eth netns "$server"
    "${in_desk[@]}" ip link set gb_far master gb_bridge
    "${in_desk[@]}" ip link set gb_to_server master gb_bridge
    "${in_desk[@]}" ip address add "$desk_address/24" dev gb_near
    "${in_server[@]}" ip address add "$server_address/24" dev gb_eth
    for device in gb_near gb_far gb_bridge gb_to_server; do
        "${in_desk[@]}" ip link set "$device" up
    done
    "${in_server[@]}" ip link set gb_eth up
    "${in_desk[@]}" vde_switch --daemon --hub --tap gb_near --sock "$dir/switch" \
        --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
    start_link 0
}

down_all() {
    [ -f "$state" ] || return 0
    stop_link
    local dir desk server
    dir="$(value dir)"
    desk="$(value desk)"
    server="$(value server)"
    if [ -n "$dir" ] && [ -f "$dir/switch.pid" ]; then
        kill "$(cat "$dir/switch.pid")" 2>/dev/null || true
    fi
    for namespace in "$desk" "$server"; do
        case "$namespace" in
        garage-bench-*) ip netns del "$namespace" 2>/dev/null || true ;;
        esac
    done
    case "$dir" in
    /tmp/garage-bench-link.*) rm -rf "$dir" ;;
    esac
    rm -f "$state"
}

case "$action" in
up) up ;;
delay)
    stop_link
    start_link "$3"
    ;;
down) down_all ;;
*)
    echo "usage: delayed_link.sh up STATE | delay STATE MS | down STATE" >&2
    exit 2
    ;;
esac

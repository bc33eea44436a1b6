# Shared by scripts/demo and scripts/screenshot (sourced, not run): building the program and the demo
# tools, the demo's private Dovecot with its generated mailbox, and seeding a demo data directory.
# Expects $root (the repository) to be set by the sourcing script.

demo_build_dir=$root/build/release
demo_user=demo@tsugumi-demo.example
demo_server_dir=
demo_server_pid=

# Configures and builds like scripts/run, with the demo's two tools.
demo_build() {
    cmake -S "$root" -B "$demo_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTSUGUMI_BUILD_TESTS=OFF -DTSUGUMI_BUILD_BENCH=OFF >/dev/null
    cmake --build "$demo_build_dir" -j "$(nproc)" \
        --target tsugumipost tsugumipost-cli tsugumipost-demo-seed tsugumipost-screenshot
}

# True when a Secret Service is running on the session bus and its default collection is unlocked, so
# that storing the demo's password asks the user nothing. A service that D-Bus could merely start does
# not count: gnome-keyring, started that way, asks to unlock the user's real login keyring, and so does
# a running one whose login keyring is locked.
demo_has_secret_service() {
    local call=(dbus-send --session --print-reply --reply-timeout=3000)
    "${call[@]}" --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' || return 1
    local collection
    collection=$("${call[@]}" --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
        sed -n 's/^ *object path "\(.*\)"$/\1/p')
    # "/" is the service's answer for an alias that names no collection.
    [ -n "$collection" ] && [ "$collection" != "/" ] || return 1
    "${call[@]}" --dest=org.freedesktop.secrets "$collection" org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'
}

# Runs "$0 --in-session ARGS" inside a private D-Bus session with an unlocked gnome-keyring (the
# helper the tests use, without its Dovecot). That session has a HOME and XDG_RUNTIME_DIR of its own,
# so a Wayland display is passed on by its full path.
demo_reexec_in_private_session() {
    if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] &&
        [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
    fi
    TSUGUMI_NO_DOVECOT=1 exec "$root/scripts/with-test-session" "$0" --in-session "$@"
}

# Starts the demo's Dovecot (plain IMAP on 127.0.0.1, a random password) and fills its mailbox.
# Sets TSUGUMI_TEST_IMAP_* (sourced from the server's env file) and demo_server_pid.
demo_start_server() {
    # Outside the repository: the server's own users must be able to enter the directory.
    demo_server_dir=$(mktemp -d /tmp/tsugumi-demo-dovecot.XXXXXX)
    local password
    password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(15))')
    if ! "$root/tests/support/dovecot/start-dovecot" --plain-only --user "$demo_user:$password" \
        "$demo_server_dir" >/dev/null 2>"$demo_server_dir/start.log"; then
        [ -f "$demo_server_dir/run/master.pid" ] && demo_server_pid=$(cat "$demo_server_dir/run/master.pid")
        echo "Dovecot did not start:" >&2
        cat "$demo_server_dir/start.log" >&2
        return 1
    fi
    # shellcheck disable=SC1091
    . "$demo_server_dir/env"
    demo_server_pid=$TSUGUMI_TEST_IMAP_PID
    local home=$TSUGUMI_TEST_IMAP_MAIL_DIR/$demo_user
    python3 "$root/tools/demo/demo_mail.py" maildir "$home/Maildir" --to "$demo_user"
    chown -R --reference="$home" "$home/Maildir"
}

# Stops the demo's Dovecot and removes its directory.
demo_stop_server() {
    if [ -n "$demo_server_pid" ]; then
        kill "$demo_server_pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$demo_server_pid" 2>/dev/null || break
            sleep 0.1
        done
        demo_server_pid=
    fi
    if [ -n "$demo_server_dir" ]; then
        rm -rf "$demo_server_dir"
        demo_server_dir=
    fi
}

# Creates a fresh data directory under APPDATA=$1 for the demo server, theme $2 (auto, light, dark),
# fetching every $3 minutes (1 when not given).
demo_seed() {
    local appdata=$1 theme=$2 interval=${3:-1}
    rm -rf "$appdata"
    mkdir -p "$appdata"
    APPDATA=$appdata TSUGUMI_DEMO_PASSWORD=$TSUGUMI_TEST_IMAP_PASSWORD \
        "$demo_build_dir/tools/demo/tsugumipost-demo-seed" --host "$TSUGUMI_TEST_IMAP_HOST" \
        --port "$TSUGUMI_TEST_IMAP_PLAIN_PORT" --email "$demo_user" --theme "$theme" \
        --check-interval "$interval" >/dev/null
}

# Removes the demo account's password from the credential store.
demo_forget_password() {
    "$demo_build_dir/tools/demo/tsugumipost-demo-seed" --forget "$demo_user" 2>/dev/null || true
}

# Delivers live message $1 of the generator into the demo mailbox, dated now.
demo_deliver_live() {
    python3 "$root/tools/demo/demo_mail.py" live "$1" --to "$demo_user" |
        "$root/tests/support/dovecot/deliver" "$demo_user"
}

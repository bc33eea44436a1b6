#!/usr/bin/env python3
"""The demo's mail generator and seeding tool: the mailbox is dated as the receiver searches it and
decodes as declared, and the seeding tool writes a data directory that sorts that mail. And the demo's
test for a desktop Secret Service it may use: only a running one with its default collection unlocked.

    demo_tools_test.py GENERATOR SEED_TOOL
"""

import email
import email.policy
import email.utils
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

generator, seed_tool = sys.argv[1:3]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def parse(data):
    message = email.message_from_bytes(data, policy=email.policy.default)
    # Every text part must decode in its declared charset; get_content raises (or gives U+FFFD) otherwise.
    for part in message.walk():
        if part.get_content_maintype() != "text":
            continue
        # Shift_JIS as mailers mean it: the Windows code page, with ① and ㈱.
        codec = {"shift_jis": "cp932"}.get(part.get_content_charset(), part.get_content_charset())
        try:
            part.get_payload(decode=True).decode(codec)
        except (UnicodeDecodeError, LookupError):
            failures.append(f"{message['Subject']}: {part.get_content_type()} not in {codec}")
    return message


with tempfile.TemporaryDirectory() as work:
    maildir = os.path.join(work, "Maildir")
    subprocess.run([sys.executable, generator, "maildir", maildir], check=True, capture_output=True)
    names = sorted(os.listdir(os.path.join(maildir, "cur")))
    check(len(names) >= 20, f"only {len(names)} messages")
    now = time.time()
    charsets, senders, pending = set(), set(), set()
    for name in names:
        path = os.path.join(maildir, "cur", name)
        message = parse(open(path, "rb").read())
        mtime = os.stat(path).st_mtime
        # The receiver searches the last 90 days by INTERNALDATE, which Dovecot takes from the mtime.
        check(now - 90 * 86400 < mtime <= now, f"{name}: mtime outside the last 90 days")
        check(abs(email.utils.parsedate_to_datetime(message["Date"]).timestamp() - mtime) < 1,
              f"{name}: Date and mtime differ")
        check(name.startswith(str(int(mtime))), f"{name}: name does not begin with its time")
        charsets.update(part.get_content_charset() for part in message.walk() if part.get_content_charset())
        senders.add(message["From"].addresses[0].addr_spec)
    check({"iso-2022-jp", "shift_jis", "utf-8"} <= charsets, f"charsets {charsets}")
    count = int(subprocess.run([sys.executable, generator, "count"], check=True, capture_output=True,
                               text=True).stdout)
    for number in range(1, count + 1):
        live = subprocess.run([sys.executable, generator, "live", str(number)], check=True,
                              capture_output=True).stdout
        parse(live)

    appdata = os.path.join(work, "appdata")
    env = dict(os.environ, APPDATA=appdata, TSUGUMI_DEMO_PASSWORD="demo-test-secret")
    address = f"demo-tools-{os.getpid()}@tsugumi-demo.example"
    try:
        subprocess.run([seed_tool, "--host", "127.0.0.1", "--port", "1143", "--email", address,
                        "--theme", "dark"], check=True, env=env, capture_output=True)
        db = sqlite3.connect(os.path.join(appdata, "ツグミポスト", "tsugumipost.db"))
        accounts = db.execute("SELECT email, password, use_ssl, imap_port FROM mail_accounts").fetchall()
        check(accounts == [(address, "__keyring__", 0, 1143)], f"accounts {accounts}")
        whitelist = [row[0] for row in db.execute("SELECT address FROM whitelist")]
        check(any(entry.startswith("@") for entry in whitelist), "no @domain entry")
        permitted = [s for s in senders
                     if s in whitelist or any(s.endswith(e) for e in whitelist if e.startswith("@"))]
        check(0 < len(permitted) < len(senders), "the mailbox needs permitted and pending senders")
        subfolders = db.execute("SELECT COUNT(*) FROM folders WHERE parent_id IS NOT NULL").fetchone()[0]
        rules = db.execute("SELECT COUNT(*) FROM folder_keywords").fetchone()[0]
        check(subfolders > 0 and rules >= subfolders, f"{subfolders} subfolders, {rules} rules")
        config = open(os.path.join(appdata, "ツグミポスト", "config.json"), encoding="utf-8").read()
        check('"theme": "dark"' in config, "theme not written")
        check("demo-test-secret" not in config, "password in config.json")
    finally:
        subprocess.run([seed_tool, "--forget", address], env=env, capture_output=True)


# demo_has_secret_service on session buses of each kind; each case runs in a bus of its own, so that
# locking a keyring touches no other test.
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(generator))))
detect = f'root={root!r}; . "$root/tools/demo/demo-lib.sh"; demo_has_secret_service'
lock = ("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
        ">/dev/null")
without_secrets = os.path.join(root, "tests", "no_secret_service", "session-without-secrets.conf")
with tempfile.TemporaryDirectory() as work:
    # A bus on which a Secret Service could be started but none runs: starting it would have written
    # the marker.
    marker = os.path.join(work, "started")
    services = os.path.join(work, "services")
    os.mkdir(services)
    with open(os.path.join(services, "org.freedesktop.secrets.service"), "w") as service:
        service.write(f"[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/usr/bin/touch {marker}\n")
    activatable = os.path.join(work, "activatable.conf")
    with open(without_secrets) as base, open(activatable, "w") as conf:
        conf.write(base.read().replace("<auth>", f"<servicedir>{services}</servicedir>\n  <auth>"))
    session = [os.path.join(root, "scripts", "with-test-session")]
    cases = [
        ("running and unlocked", session + ["bash", "-c", detect], True),
        ("running with its default collection locked", session + ["bash", "-c", f"{lock} && {detect}"], False),
        ("no Secret Service on the bus",
         ["dbus-run-session", f"--config-file={without_secrets}", "--", "bash", "-c", detect], False),
        ("one that D-Bus could start", ["dbus-run-session", f"--config-file={activatable}", "--", "bash", "-c",
                                        detect], False),
    ]
    for name, command, usable in cases:
        result = subprocess.run(command, env=dict(os.environ, TSUGUMI_NO_DOVECOT="1"), capture_output=True,
                                text=True, timeout=60)
        check((result.returncode == 0) == usable,
              f"secret service {name}: exit {result.returncode}, expected usable={usable} {result.stderr}")
    check(not os.path.exists(marker), "the detection started the Secret Service")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)

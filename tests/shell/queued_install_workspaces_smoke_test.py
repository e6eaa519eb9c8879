#!/usr/bin/python3
"""Installs that wait their turn while their workspace is left, in the real window, with the test
PostgreSQL server and keychain of scripts/services. Profile keys are unique only within a
workspace: Default's connection to the test server and Branch's folder connection share a key, and
Branch keeps a secret under it too (not flagged, so Branch does not reconnect at start).

1. Default: its connection reconnects, then the folder is mounted; a Test against a server that never answers holds the install
   queue. Behind it the quick dialog's Connect to the test server, with "Remember" off, waits its
   turn and is cancelled; then Sources' "Set as active connection" of the saved connection waits.
2. The user switches to Branch, then the held server lets go.
3. Neither was sent: Branch's secret is still there, Default's connection still holds its secret,
   nothing activated Branch's profile of the same key, and the window, the manager and Ask stay on
   the folder.

Needs what active_engine_smoke_test.py needs; run under an X server of its own (CTest wraps it in
`xvfb-run -a`).
"""
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from active_engine_smoke_test import QUESTION, SQL_FOR, button, manager_rows, quick_dialog, run_with_services, set_field  # noqa: E402
from active_engine_workspaces_smoke_test import in_workspace, new_workspace, workspace_menu  # noqa: E402
from ask_smoke_test import Page, ask, choose_model, mount_fixture, open_app, shown  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


class HeldServer:
    """A loopback listener that takes connections and never answers until released: an install
    that connects to it stays out for as long as the test needs."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.taken = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.taken.append(conn)

    def release(self):
        self.listener.close()
        for conn in self.taken:
            conn.close()


def held_test(page, held):
    """The quick dialog's Test against the held server, left out and its dialog closed."""
    page.rail("Sources", ".connector-gallery")
    page.js("""const b = [...document.querySelectorAll('.connector-gallery .connector')].find(b => b.querySelector('strong').textContent.startsWith('PostgreSQL'));
               b && b.click(); return null""")
    check(shown(page, ".connect-dialog", 15), "the quick dialog opens")
    for label, value in {"Host": "127.0.0.1", "Port": str(held.port), "Database": "held", "Username": "held", "Password": "x"}.items():
        check(set_field(page, label, value) is not None, f"the quick dialog takes the held server's {label.lower()}")
    check(button(page, ".connect-dialog", "Test"), "Test is clicked against the held server")
    check(wait_until(lambda: held.taken or None, 15) is not None, "the held server takes the Test's connection")
    button(page, ".connect-dialog", "Cancel")


def road(driver, fixture, base_url, database):
    page = Page(driver)
    open_app(page, "auto")
    choose_model(page, base_url)
    default = wait_until(lambda: page.text(".ws-name"), 15)
    default_id = page.invoke("get_active_workspace_id", {}).get("ok")
    host, port, user, password = (os.environ[f"VARNOTH_TEST_PG_{k}"] for k in ("HOST", "PORT", "USER", "PASSWORD"))
    key = f"postgres:{host}:{port}:{database}:{user}"
    secret = json.dumps({"password": password})

    def profile(workspace, label, provider, config, has_secret):
        return [page.invoke("save_connection_credentials", {"workspaceId": workspace, "profileKey": key, "secretPayload": secret}),
                page.invoke("register_connection_profile", {"workspaceId": workspace, "profileKey": key, "label": label, "provider": provider,
                                                             "publicConfigJson": json.dumps(config), "hasSecret": has_secret})]

    def default_profile():
        listed = page.invoke("list_connection_profiles", {"workspaceId": default_id}).get("ok") or []
        return next(({"label": p.get("label"), "has_secret": p.get("has_secret")} for p in listed if p.get("profile_key") == key), None)

    new_workspace(page, "Branch")
    branch = page.invoke("get_active_workspace_id", {}).get("ok")
    saved = profile(branch, "Branch files", "local", {"path": fixture}, False)
    saved += profile(default_id, "Sales", "postgres", {"host": host, "port": int(port), "database": database, "username": user, "sslMode": "require"}, True)
    check(all(isinstance(s, dict) and "ok" in s for s in saved), "both workspaces hold a connection under the same key", saved)
    workspace_menu(page, default)
    in_workspace(page, default)
    # Default's connection reconnects at start; its reveal is skipped, then the folder is mounted.
    check(wait_until(lambda: page.text(".schema-reveal h2"), 30) == "Your schema, at a glance", "Default reconnects its connection")
    page.js("const b = [...document.querySelectorAll('.schema-reveal button')].find(b => b.textContent === 'Skip for now'); b && b.click(); return null")
    check(wait_until(lambda: page.js("return !document.querySelector('.schema-reveal')") is True or None, 15), "the reveal is skipped")
    mount_fixture(page, fixture, reveal=False)
    check(wait_until(lambda: page.text(".conn-chip") == fixture or None, 15), "the title bar names the folder", page.text(".conn-chip"))

    # 1. Two installs wait behind the held Test.
    held = HeldServer()
    try:
        held_test(page, held)
        quick_dialog(page, database)
        page.js("const c = document.querySelector('.connect-dialog input[type=\"checkbox\"]'); c && c.checked && c.click(); return null")
        check(button(page, ".connect-dialog", "Connect"), "Connect is clicked with Remember off")
        working = page.js("return [...document.querySelectorAll('.connect-dialog button')].map(b => b.textContent.trim())")
        check(isinstance(working, list) and "Connecting…" in working, "Connect says it is working while it waits its turn", working)
        check(button(page, ".connect-dialog", "Cancel"), "the waiting Connect is cancelled")
        check(wait_until(lambda: button(page, ".profile-list li", "Set as active connection") or None, 15), "Sources' activation of the saved connection is asked")
        activating = page.text(".profile-list li button:not(.link)")
        check(activating == "Activating…", "the activation says it is working while it waits its turn", activating)

        # 2. Branch, then the held Test ends.
        workspace_menu(page, "Branch")
        in_workspace(page, "Branch")
    finally:
        held.release()

    # 3. Nothing of Default's waiting installs was sent.
    # Long enough for a waiting install to be sent, had it a turn.
    time.sleep(5)
    stored = page.invoke("load_connection_credentials", {"workspaceId": branch, "profileKey": key}).get("ok")
    check(isinstance(stored, dict) and stored.get("stored") is True, "Branch's secret is still stored", stored)
    kept = default_profile()
    check(kept == {"label": "Sales", "has_secret": 1}, "Default's connection still holds its secret", kept)
    check(wait_until(lambda: page.text(".conn-chip") == fixture or None, 30), "the title bar still names the folder", page.text(".conn-chip"))
    rows = manager_rows(page)
    check(rows == [("Branch files", False)], "nothing activated Branch's connection of the same key", rows)
    answer = ask(page, QUESTION) or {}
    check(answer.get("sql", "").rstrip(";") == SQL_FOR["employees"], "Ask queries the folder", answer)


if __name__ == "__main__":
    sys.exit(run_with_services("queued-install-workspaces", road))

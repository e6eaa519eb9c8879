#!/usr/bin/python3
"""The active engine across workspaces and reloads in the real window, with the test PostgreSQL
server and keychain of scripts/services. The analytical session keeps the last activated
connection's key and label over any later mount; the window must still name the engine that
answers.

1. Default: Connect to PostgreSQL (the schema reveal opens and is skipped, for Default only),
   activate the saved connection, mount the folder.
2. A new workspace, Branch, which holds the same connection without its secret (so nothing
   reconnects): the title bar, the status bar and Ask stay on the folder, the manager marks no row
   active and no reveal opens.
3. The folder mounted in Branch: its own first connection offers the reveal.
4. A reload: the window names the engine by its kind, marks no row active, Ask queries the folder
   and no reveal opens.
5. Back to Default: its saved connection reconnects at start, is named and marked active, and Ask
   queries the server's table; Default's reveal stays dismissed.

Needs what active_engine_smoke_test.py needs; run under an X server of its own (CTest wraps it in
`xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from active_engine_smoke_test import QUESTION, SQL_FOR, activate_saved, chip, connect, manager_rows, pg_label, run_with_services  # noqa: E402
from ask_smoke_test import Page, ask, choose_model, mount_fixture, open_app, shown  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


def workspace_menu(page, item):
    """Opens the title bar's workspace menu and clicks the entry that starts with `item`."""
    page.click(".ws-button")
    clicked = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.workspace-switcher [role="menuitem"]')].find(b => b.textContent.trim().startsWith(arguments[0]));
        if (!b) return null; b.click(); return true""", item), 15)
    check(clicked is True, f"the workspace menu offers {item}")


def in_workspace(page, name):
    check(wait_until(lambda: page.text(".ws-name") == name or None, 30), f"the title bar shows the workspace {name}", page.text(".ws-name"))
    # The frame starts afresh for the workspace.
    check(wait_until(lambda: page.find(".rail-entry"), 30) is not None, f"the frame is up in {name}")


def new_workspace(page, name):
    workspace_menu(page, "New workspace")
    check(page.fill('.backdrop input[placeholder="Name"]', name), "the new workspace takes its name")
    page.js("const b = [...document.querySelectorAll('.backdrop button')].find(b => b.textContent === 'Save'); b && b.click(); return null")
    in_workspace(page, name)


def names(page, what, label, rows, table):
    """What the window says of the engine: the title bar and the status bar name `label`, the
    manager lists `rows` (label, marked active), Ask's SQL queries `table`, and no reveal is open."""
    check(wait_until(lambda: chip(page) == label or None, 30), f"{what}: the title bar names {label}", chip(page))
    check(label in (page.text(".statusbar") or ""), f"{what}: the status bar names {label}", page.text(".statusbar"))
    listed = manager_rows(page)
    check(listed == rows, f"{what}: the manager lists {rows}", listed)
    answer = ask(page, QUESTION) or {}
    check(answer.get("sql", "").rstrip(";") == SQL_FOR[table], f"{what}: Ask queries {table}", answer)
    # The reveal would have opened before the answer came: its preference is read at once.
    check(page.js("return !document.querySelector('.schema-reveal')") is True, f"{what}: no schema reveal opens")


def road(driver, fixture, base_url, database):
    page = Page(driver)
    open_app(page, "auto")
    choose_model(page, base_url)
    default = wait_until(lambda: page.text(".ws-name"), 15)
    label = pg_label(database)

    # 1. Default.
    connect(page, database)
    check(wait_until(lambda: page.text(".schema-reveal h2"), 15) == "Your schema, at a glance", "Connect offers the schema reveal")
    page.js("const b = [...document.querySelectorAll('.schema-reveal button')].find(b => b.textContent === 'Skip for now'); b && b.click(); return null")
    check(wait_until(lambda: page.js("return !document.querySelector('.schema-reveal')") is True or None, 15), "the reveal is skipped")
    activate_saved(page)
    mount_fixture(page, fixture, reveal=False)
    check(wait_until(lambda: chip(page) == fixture or None, 15), "the title bar names the folder", chip(page))

    # 2. Branch, holding the connection without its secret.
    new_workspace(page, "Branch")
    branch = page.invoke("get_active_workspace_id", {}).get("ok")
    host, port, user = (os.environ[f"VARNOTH_TEST_PG_{k}"] for k in ("HOST", "PORT", "USER"))
    saved = page.invoke("register_connection_profile", {"workspaceId": branch, "profileKey": f"postgres:{host}:{port}:{database}:{user}", "label": label,
                                                         "provider": "postgres", "publicConfigJson": "{}", "hasSecret": False})
    check(isinstance(saved, dict) and "ok" in saved, "Branch holds the connection without its secret", saved)
    names(page, "a new workspace after Connect", fixture, [(label, False)], "employees")

    # 3. Branch's own first connection.
    mount_fixture(page, fixture)

    # 4. A reload.
    page.reload()
    check(shown(page, ".titlebar", 60), "the page is back after the reload")
    names(page, "a reload after a mount", "local_filesystem", [(label, False)], "employees")

    # 5. Back to Default.
    workspace_menu(page, default)
    in_workspace(page, default)
    names(page, "back in the workspace with the saved secret", label, [(label, True)], "flights")


if __name__ == "__main__":
    sys.exit(run_with_services("active-engine-workspaces", road))

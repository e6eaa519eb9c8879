#!/usr/bin/python3
"""The active engine in the real window, with the test PostgreSQL server and keychain of
scripts/services: whatever installs an engine, the title bar, the status bar, the connection
manager and Ask follow the engine that is really active.

1. Mount a folder holding employees.csv and ask; the model (a loopback Ollama fake that writes SQL
   for the first table it knows in the schema it is sent) queries employees.
2. "Test" a PostgreSQL connection in the quick dialog, without Connect: the title bar names it,
   and the same question now queries the server's table.
3. Connect it (its secret goes to the keychain), activate the saved connection from Sources, then
   mount the folder again: the title bar, the status bar and the manager name the folder, and the
   manager switches back to the saved connection.
4. Mount the folder behind the page's back: the back end tells the page, so the title bar names the
   engine by its kind (the session still names the saved connection) and Ask answers from the
   folder; the manager offers to switch back.

Needs VARNOTH_TEST_PG_* (scripts/services/postgres.sh) and VARNOTH_TEST_KEYRING
(scripts/services/keyring.sh); without them it is skipped (return code 77), unless
VARNOTH_REQUIRE_SERVICES=1 says they must be there. Run under an X server of its own (CTest wraps
it in `xvfb-run -a`).
"""
import http.server
import json
import os
import re
import secrets
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import OllamaFake, Page, ask, choose_model, mount_fixture, open_app, run_fixture_test, shown  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

SKIP = 77
QUESTION = "how many records per group"
# The SQL the fake model writes for each table it knows.
SQL_FOR = {
    "employees": "SELECT department, COUNT(*) AS n FROM employees GROUP BY department ORDER BY department",
    "flights": "SELECT origin, COUNT(*) AS n FROM flights GROUP BY origin ORDER BY origin",
}
ORIGINS = ["AMS", "CDG", "LHR"]


class SchemaModel(OllamaFake):
    """A chat answer is the SQL for the first known table that the request's schema grounding
    lists."""

    def answer(self, body):
        try:
            messages = json.loads(body).get("messages", [])
        except ValueError:
            messages = []
        grounding = "\n".join(m.get("content", "") for m in messages if isinstance(m, dict) and "Schema grounding" in m.get("content", ""))
        listed = re.findall(r"^- (\w+):", grounding, re.M)
        sql = next((SQL_FOR[t] for t in listed if t in SQL_FOR), "SELECT 1")
        return f"Counts.\n```sql\n{sql}\n```"


def psql(database, *statements):
    env = dict(os.environ, PGPASSWORD=os.environ["VARNOTH_TEST_PG_PASSWORD"])
    conninfo = (f"host={os.environ['VARNOTH_TEST_PG_HOST']} port={os.environ['VARNOTH_TEST_PG_PORT']} "
                f"user={os.environ['VARNOTH_TEST_PG_USER']} dbname={database} sslmode=require")
    args = ["psql", conninfo, "-X", "-q", "-v", "ON_ERROR_STOP=1"]
    for statement in statements:
        args += ["-c", statement]
    subprocess.run(args, env=env, check=True, capture_output=True, timeout=60)


def set_field(page, label, value):
    """Sets the quick dialog's input labelled `label` until it reads back."""
    return wait_until(lambda: page.js("""const d = document.querySelector('.connect-dialog'); if (!d) return null;
        const l = [...d.querySelectorAll('label')].find(l => l.firstChild && l.firstChild.textContent.trim() === arguments[0]);
        const i = l && l.querySelector('input'); if (!i) return null;
        if (i.value === arguments[1]) return true;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[1]);
        i.dispatchEvent(new Event('input', {bubbles: true})); return null""", label, value) is True or None, 15, step=0.3)


def button(page, scope, text):
    """Clicks the button of `scope` whose text is `text`; says whether there was one."""
    return page.js("""const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => b.textContent.trim() === arguments[1]);
        if (!b || b.disabled) return false; b.click(); return true""", scope, text) is True


def quick_dialog(page, database):
    """Sources › PostgreSQL: the quick dialog filled for the test server."""
    page.rail("Sources", ".connector-gallery")
    page.js("""const b = [...document.querySelectorAll('.connector-gallery .connector')].find(b => b.querySelector('strong').textContent.startsWith('PostgreSQL'));
               b && b.click(); return null""")
    check(shown(page, ".connect-dialog", 15), "the quick dialog opens for PostgreSQL")
    values = {"Host": os.environ["VARNOTH_TEST_PG_HOST"], "Port": os.environ["VARNOTH_TEST_PG_PORT"], "Database": database,
              "Username": os.environ["VARNOTH_TEST_PG_USER"], "Password": os.environ["VARNOTH_TEST_PG_PASSWORD"]}
    for label, value in values.items():
        check(set_field(page, label, value) is not None, f"the quick dialog takes the {label.lower()}")


def connect(page, database):
    """The quick dialog's Connect to the test server; its secret goes to the keychain."""
    quick_dialog(page, database)
    check(button(page, ".connect-dialog", "Connect"), "the quick dialog's Connect is clicked")
    check(wait_until(lambda: page.js("return !document.querySelector('.connect-dialog')") is True or None, 30), "Connect closes the dialog",
          page.text('.connect-dialog [role="status"]'))


def activate_saved(page):
    """Sources: the saved connection set as the active one (the session then names it)."""
    page.rail("Sources", ".profile-list")
    activated = wait_until(lambda: button(page, ".profile-list li", "Set as active connection") or None, 15)
    check(activated, "Sources activates the saved connection (its secret is in the keychain)")
    check(wait_until(lambda: (lambda t: t if t and "active connection" in t else None)(page.text('.sources-screen [role="status"]')), 30),
          "the saved connection is active", page.text('.sources-screen [role="status"]'))


def pg_label(database):
    """The label the quick dialog gives a connection to the test server."""
    return f"PostgreSQL / Amazon Aurora · {database}@{os.environ['VARNOTH_TEST_PG_HOST']}"


def chip(page):
    return page.text(".conn-chip")


def manager_rows(page, close=True):
    """The connection manager opened from the title bar: its saved connections as (label, marked
    active), in its order; closed again unless `close` is false."""
    page.click(".conn-chip")
    rows = wait_until(lambda: page.js("""const m = document.querySelector('.connection-manager'); if (!m) return null;
        if (!m.querySelector('.manager-list, .empty')) return null;
        return [...m.querySelectorAll('.manager-list li')].map(li => [li.querySelector('strong').textContent, li.classList.contains('active')])"""), 15)
    if close:
        button(page, ".connection-manager", "Done")
        wait_until(lambda: page.js("return !document.querySelector('.connection-manager')") is True or None, 15)
    return [tuple(r) for r in rows] if isinstance(rows, list) else rows


def road(driver, fixture, base_url, database):
    page = Page(driver)
    open_app(page, "auto")

    # 1. The folder.
    mount_fixture(page, fixture)
    choose_model(page, base_url)
    answer = ask(page, QUESTION) or {}
    check(answer.get("sql", "").rstrip(";") == SQL_FOR["employees"], "Ask queries the mounted folder's table", answer)

    # 2. Test, without Connect.
    quick_dialog(page, database)
    check(button(page, ".connect-dialog", "Test"), "the quick dialog's Test is clicked")
    tested = wait_until(lambda: (lambda t: t if t and t.startswith("Connection works") else None)(page.text('.connect-dialog [role="status"]')), 30)
    check(tested == "Connection works — 1 table discovered. Click Connect to save.", "Test reaches the server", page.text('.connect-dialog [role="status"]'))
    button(page, ".connect-dialog", "Cancel")
    label = pg_label(database)
    check(wait_until(lambda: chip(page) == label or None, 15), "the title bar names the tested connection", chip(page))
    answer = ask(page, QUESTION, lambda a: "employees" not in a.get("sql", "")) or {}
    check(answer.get("sql", "").rstrip(";") == SQL_FOR["flights"] and answer.get("rows") == f"Rows ({len(ORIGINS)})",
          "after Test, Ask queries the server's table", answer)
    check(page.js("return !document.querySelector('.schema-reveal')") is True, "no schema reveal opens for a Test")

    # 3. Connect, activate the saved connection, mount the folder, switch back.
    connect(page, database)
    activate_saved(page)
    # The first mount dismissed the schema reveal.
    mount_fixture(page, fixture, reveal=False)
    check(wait_until(lambda: chip(page) == fixture or None, 15), "the title bar names the folder", chip(page))
    check(fixture in (page.text(".statusbar") or ""), "the status bar names the folder", page.text(".statusbar"))
    rows = manager_rows(page, close=False)
    check(rows == [(label, False)], "the manager marks no saved connection active", rows)
    check(button(page, ".connection-manager .manager-list li", "Set as active connection"), "the manager offers to switch back, and its switch is clicked")
    check(wait_until(lambda: chip(page) == label or None, 30), "the manager switches back to the saved connection", chip(page))

    # 4. An engine installed behind the page's back (as another client of the commands, or a page
    # since reloaded, might): the back end tells the page, which reads the session again, so the
    # window and the next question follow the engine that is active without a refusal. The
    # session still names the saved connection, over an engine of another kind: the window names
    # the engine by its kind, and the manager offers to switch back.
    installed = page.invoke("configure_local_engine", {"path": fixture})
    check(isinstance(installed, dict) and "ok" in installed, "the folder is mounted without the page", installed)
    check(wait_until(lambda: chip(page) == "local_filesystem" or None, 30), "the title bar follows the install it was told of", chip(page))
    answer = ask(page, QUESTION, lambda a: "flights" not in a.get("sql", "")) or {}
    check(answer.get("sql", "").rstrip(";") == SQL_FOR["employees"] and not answer.get("error"), "Ask answers from the engine that is active", answer)
    check(manager_rows(page) == [(label, False)], "the manager marks no saved connection active")


def run_with_services(label, road):
    """The main of a window test over the test PostgreSQL server and keychain: `road(driver,
    fixture, base_url, database)` with a database of its own holding the flights table and the
    schema-reading model fake at `base_url`."""
    pg = all(os.environ.get(f"VARNOTH_TEST_PG_{k}") for k in ("HOST", "PORT", "USER", "PASSWORD", "DB"))
    keychain = bool(os.environ.get("VARNOTH_TEST_KEYRING"))
    if not (pg and keychain):
        missing = ", ".join(n for n, ok in (("VARNOTH_TEST_PG_*", pg), ("VARNOTH_TEST_KEYRING", keychain)) if not ok)
        if os.environ.get("VARNOTH_REQUIRE_SERVICES") == "1":
            print(f"{label} smoke: {missing} not set")
            return 1
        print(f"{label} smoke: skipped, {missing} not set")
        return SKIP
    database = f"varnoth_engine_{secrets.token_hex(4)}"
    psql(os.environ["VARNOTH_TEST_PG_DB"], f"CREATE DATABASE {database}")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SchemaModel)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        rows = ", ".join(f"({i}, '{ORIGINS[i % len(ORIGINS)]}')" for i in range(7))
        psql(database, "CREATE TABLE flights (id integer, origin text)", f"INSERT INTO flights VALUES {rows}")
        base_url = f"http://127.0.0.1:{server.server_address[1]}"
        return run_fixture_test(label, lambda driver, fixture: road(driver, fixture, base_url, database))
    finally:
        server.shutdown()
        psql(os.environ["VARNOTH_TEST_PG_DB"], f"DROP DATABASE IF EXISTS {database} WITH (FORCE)")


def main():
    return run_with_services("active-engine", road)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Screens that follow the engine, and records that keep their ids, in the real window with the
test PostgreSQL server and keychain of scripts/services.

1. Mount the fixture folder (its table registered as bronze) and Connect a PostgreSQL database.
2. Profile, while it is open: the folder mounted behind the page's back replaces the server's
   tables with the folder's.
3. Catalog's engine capabilities, while open: the title-bar manager switches back to the saved
   connection, and the panel shows the server's capabilities instead of the folder's.
4. Connect a second database (the session's last activated profile is still the first): Catalog's
   Auto-discover names it, and the table it registers has a sink URI naming its own database.

Needs VARNOTH_TEST_PG_* and VARNOTH_TEST_KEYRING as active_engine_smoke_test.py does (skipped
with return code 77 without them). Run under an X server of its own (CTest wraps it in
`xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from active_engine_smoke_test import button, chip, connect, manager_rows, pg_label, psql, run_with_services  # noqa: E402
from ask_smoke_test import Page, mount_fixture, open_app  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


def open_profile(page):
    """Profile is reached from the palette; it is not on the rail."""
    page.js("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', ctrlKey: true, bubbles: true})); return null")
    check(page.fill(".palette-input", "Profile") is not None, "the palette takes the screen's name")
    page.js("""const o = [...document.querySelectorAll('.palette [role="option"]')].find(o => o.textContent.trim().startsWith('Profile'));
               o && o.click(); return null""")
    check(wait_until(lambda: page.find(".profile-nav"), 15), "the palette opens Profile")


def profile_tables(page):
    return page.js("return [...document.querySelectorAll('.profile-nav li button.link')].map(b => b.textContent)")


def capabilities(page):
    return page.text('[aria-label="Engine capabilities"]')


def catalog_status(page):
    return page.js("return [...document.querySelectorAll('.catalog-section [role=\"status\"]')].map(e => e.textContent).join(' | ')") or ""


def click_in(page, scope, text):
    check(button(page, scope, text), f"{text} is clicked")


def road(driver, fixture, base_url, database):
    page = Page(driver)
    open_app(page)
    host = os.environ["VARNOTH_TEST_PG_HOST"]
    second = database + "_b"
    psql(os.environ["VARNOTH_TEST_PG_DB"], f"CREATE DATABASE {second}")
    try:
        psql(second, "CREATE TABLE arrivals (id integer, gate text)", "INSERT INTO arrivals VALUES (1, 'A1')")
        # 1. The folder, then the server.
        mount_fixture(page, fixture, register=True)
        connect(page, database)
        label = pg_label(database)
        check(wait_until(lambda: chip(page) == label or None, 15), "the title bar names the connection", chip(page))

        # 2. Profile follows an install made while it is open.
        open_profile(page)
        check(wait_until(lambda: profile_tables(page) == ["flights"] or None, 30), "Profile lists the server's table", profile_tables(page))
        installed = page.invoke("configure_local_engine", {"path": fixture})
        check(isinstance(installed, dict) and "ok" in installed, "the folder is mounted without the page", installed)
        check(wait_until(lambda: profile_tables(page) == ["employees"] or None, 30), "Profile lists the folder's table instead", profile_tables(page))

        # 3. The capabilities panel follows the manager's switch.
        page.rail("Catalog", ".catalog-screen")
        page.js("""const s = [...document.querySelectorAll('.catalog-screen summary')].find(s => s.textContent === 'Active engine capabilities');
                   s && s.click(); return null""")
        check(wait_until(lambda: "✓ open table read" in (capabilities(page) or "") or None, 20), "the panel shows the folder's capabilities", capabilities(page))
        rows = manager_rows(page, close=False)
        check(rows == [(label, False)], "the manager lists the saved connection", rows)
        click_in(page, ".connection-manager .manager-list li", "Set as active connection")
        check(wait_until(lambda: chip(page) == label or None, 30), "the manager switches to the saved connection", chip(page))
        button(page, ".connection-manager", "Done")
        check(wait_until(lambda: "✗ open table read" in (capabilities(page) or "") or None, 20), "the open panel shows the server's capabilities", capabilities(page))

        # 4. Registration from an engine a Connect installed after the activation above.
        connect(page, second)
        check(wait_until(lambda: chip(page) == pg_label(second) or None, 15), "the title bar names the second database", chip(page))
        page.rail("Catalog", ".catalog-screen")
        auto = f"Auto-discover from {pg_label(second)}"
        check(wait_until(lambda: button(page, ".catalog-section .section-head", auto) or None, 15), "Auto-discover names the engine installed", catalog_status(page))
        check(wait_until(lambda: "Registered 1 new bronze dataset." in catalog_status(page) or None, 30), "Auto-discover registers its table", catalog_status(page))
        listed = page.invoke("list_catalog_datasets", {"limit": 200})
        sinks = {d.get("name"): d.get("sinkUri") for d in listed.get("ok", [])} if isinstance(listed, dict) else {}
        check(sinks.get("arrivals") == f"postgres://{host}/{second}/arrivals", "its sink URI names its own database", sinks)
    finally:
        psql(os.environ["VARNOTH_TEST_PG_DB"], f"DROP DATABASE IF EXISTS {second} WITH (FORCE)")


def main():
    return run_with_services("engine-screens", road)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The schema reveal and SQL Lab follow the engine installed, in the real window with real
commands.

1. Sources mounts the fixture folder (employees); the reveal opens on its graph.
2. While the reveal is open, a second folder (arrivals) is mounted behind the page's back: the
   reveal shows the second folder's table only, and Register all as bronze registers that one.
3. SQL Lab's schema panel lists the second folder's table only.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402


def write_second(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "arrivals.csv"), "w") as f:
        f.write("id,gate\n1,A1\n2,B7\n")


def reveal_tables(page):
    return page.value("return [...document.querySelectorAll('.schema-reveal .schema-table strong')].map(e => e.textContent)")


def reveal_button(page, text):
    return page.js("""const b = [...document.querySelectorAll('.schema-reveal button')].find(b => b.textContent === arguments[0]);
                      b && b.click(); return !!b""", text)


def schema_panel(page):
    return page.value("return [...document.querySelectorAll('.schema-panel summary')].map(e => e.textContent)")


def road(driver, fixture):
    second = os.path.join(os.path.dirname(fixture), "second")
    write_second(second)
    page = Page(driver)
    open_app(page)

    # 1. The first folder, and its reveal.
    page.rail("Sources", 'input[aria-label="Folder or file path"]')
    check(page.fill('input[aria-label="Folder or file path"]', fixture), "Sources takes the folder's path")
    page.click(".local-mount button.primary")
    check(wait_until(lambda: reveal_tables(page) == ["employees"] or None, 30), "the reveal shows the folder's table", reveal_tables(page))

    # 2. Another folder installed while the reveal is open.
    installed = page.invoke("configure_local_engine", {"path": second})
    check(isinstance(installed, dict) and "ok" in installed, "the second folder is mounted without the page", installed)
    check(wait_until(lambda: reveal_tables(page) == ["arrivals"] or None, 30), "the reveal shows the second folder's table only", reveal_tables(page))
    check(reveal_button(page, "Register all as bronze"), "Register all as bronze is clicked")
    said = wait_until(lambda: page.text('.schema-reveal [role="status"]'), 30, step=0.5)
    check(said == "Registered 1 new bronze dataset.", "the reveal registers the table shown", said)
    listed = page.invoke("list_catalog_datasets", {"limit": 200})
    names = sorted(d.get("name") for d in listed.get("ok", [])) if isinstance(listed, dict) else None
    check(names == ["arrivals"], "the catalog holds the second folder's table only", names)
    reveal_button(page, "Done")

    # 3. SQL Lab's schema is the second folder's.
    page.js("window.dispatchEvent(new CustomEvent('zolan:open-query', {detail: {sql: 'SELECT 1'}})); return null")
    check(wait_until(lambda: schema_panel(page) == ["arrivals"] or None, 30), "SQL Lab lists the second folder's table only", schema_panel(page))


if __name__ == "__main__":
    sys.exit(run_fixture_test("reveal_follows_engine", road))

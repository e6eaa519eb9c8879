#!/usr/bin/python3
"""SQL Lab and the Catalog in the real window, with real commands: over the fixture folder a query
runs in SQL Lab and its rows show; the schema reveal registers the tables as bronze; the Catalog
lists the dataset and opens its detail and column-lineage panel.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

SQL = "SELECT id, name FROM employees WHERE salary >= 55000 ORDER BY id"


def road(driver, fixture):
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture, register=True)
    listed = page.invoke("list_catalog_datasets", {})
    names = [d.get("name") for d in listed.get("ok", [])] if isinstance(listed, dict) and isinstance(listed.get("ok"), list) else listed
    check(isinstance(names, list) and "employees" in names, "the table is registered as a catalog dataset", listed)

    # SQL Lab: the query runs and its rows show.
    page.js("window.dispatchEvent(new CustomEvent('zolan:open-query', {detail: {sql: arguments[0]}})); return null", SQL)
    page.click(".sql-lab .row-actions button.primary")
    rows = wait_until(lambda: page.js("""const g = document.querySelector('.sql-lab [role="table"][aria-label="Query results"]');
        if (!g) return null;
        const cells = [...g.querySelectorAll('.data-grid-window [role="row"]')].map(r => [...r.querySelectorAll('[role="cell"]')].map(c => c.textContent));
        return {count: g.getAttribute('aria-rowcount'), first: cells[0] || null};"""), 30, step=0.5)
    check(isinstance(rows, dict) and rows.get("count") == "8" and rows.get("first") == ["6", "Person 6"],
          "SQL Lab runs the query and shows its 7 rows", rows)

    # Catalog: the dataset, its detail and its column-lineage panel.
    page.rail("Catalog", ".catalog-screen")
    opened = wait_until(lambda: page.js("""const b = [...document.querySelectorAll('.dataset-list button')].find(e => e.querySelector('strong').textContent === 'employees');
        if (b) b.click(); return !!b || null"""), 20, step=0.5)
    check(opened, "the Catalog lists the dataset", opened)
    detail = wait_until(lambda: page.js("""const d = document.querySelector('[aria-label="Dataset detail"]');
        const l = document.querySelector('[aria-label="Column lineage"]');
        return d && l ? {title: d.querySelector('h3').textContent, lineage: l.querySelector('h3').textContent} : null"""), 20, step=0.5)
    check(isinstance(detail, dict) and detail.get("title") == "employees" and detail.get("lineage") == "Column lineage",
          "the dataset opens with its detail and lineage panel", detail)


if __name__ == "__main__":
    sys.exit(run_fixture_test("catalog", road))

#!/usr/bin/python3
"""A user's own reads in SQL Lab, in the real window with real commands: beside employees.csv the
fixture folder holds JSON nested 200,000 levels of objects, which the mount refuses and which ends
the process when DuckDB's reader is handed it. Queries that name it the ways DuckDB's grammar allows
(a FROM name holding .json before a '?', an escaped quote before the read, an EXPLAIN, a COPY) are
each refused with their reason on the page, and the plain table still answers after them.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, mount_fixture, open_app, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

PLAIN = "SELECT count(*) AS n FROM employees"


def write_deep(folder):
    deep = '{"a":' * 200001 + "1" + "}" * 200001 + "\n"
    for name in ("deep.json", "deep.jsonl", "deep.data"):
        with open(os.path.join(folder, name), "w") as f:
            f.write(deep)


def run(page, sql, done):
    """Runs `sql` in SQL Lab and waits until `done(view)` takes what the lab shows, {"error": the
    alert's text or None, "rows": the results' row count or None, "idle": Run is back}."""
    page.js("window.dispatchEvent(new CustomEvent('zolan:open-query', {detail: {sql: arguments[0]}})); return null", sql)
    page.click(".sql-lab .row-actions button.primary")
    view = lambda: page.value("""
        const lab = document.querySelector('.sql-lab');
        if (!lab) return null;
        const err = lab.querySelector('[role="alert"]');
        const g = lab.querySelector('[role="table"][aria-label="Query results"]');
        return {error: err ? err.textContent : null, rows: g ? g.getAttribute('aria-rowcount') : null,
                idle: lab.querySelector('.row-actions button.primary').textContent === 'Run'};""")
    return wait_until(lambda: (lambda v: v if isinstance(v, dict) and done(v) else None)(view()), 60, step=0.5) or view()


def road(driver, fixture):
    write_deep(fixture)
    page = Page(driver)
    open_app(page)
    mount_fixture(page, fixture)
    deep = os.path.join(fixture, "deep.json")
    refused = [
        (f"SELECT count(*) FROM '{fixture}/deep.json?'", f'Refused to read "{fixture}/deep.jsonl"'),
        (f"SELECT E'\\'' AS a, 1 AS \"x'`y`\", * FROM read_json('{deep}')", f'Refused to read "{deep}"'),
        (f"EXPLAIN SELECT E'\\'' AS q, * FROM read_json('{deep}')", f'Refused to read "{deep}"'),
        (f"COPY employees FROM '{fixture}/deep.data' (FORMAT json)", "COPY statements are not allowed here"),
    ]
    for sql, reason in refused:
        answer = run(page, sql, lambda v: reason in (v["error"] or ""))
        check(isinstance(answer, dict) and reason in (answer.get("error") or ""), f"SQL Lab shows the refusal of {sql[:60]}",
              answer)
        # An earlier answer's rows stay beside an error: the plain run shows no error and its own.
        plain = run(page, PLAIN, lambda v: v["idle"] and v["error"] is None and v["rows"] == "2")
        check(isinstance(plain, dict) and plain.get("error") is None and plain.get("rows") == "2",
              "the plain table answers after it", plain)


if __name__ == "__main__":
    sys.exit(run_fixture_test("sql_lab_reads", road))

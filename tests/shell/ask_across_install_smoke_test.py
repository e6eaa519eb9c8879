#!/usr/bin/python3
"""An Ask answer across an install, in the real window with the test PostgreSQL server and
keychain of scripts/services: a question whose query is still running on one engine when another
is installed is not answered with the first engine's rows under the second one's name.

1. "Test" a PostgreSQL connection in the quick dialog (the title bar names it) and ask; the model
   (a loopback Ollama fake that writes SQL for the first table it knows in the schema it is sent)
   queries the server's flights table, slowly: the server sleeps before it answers.
2. While that query runs, mount the fixture folder from Sources: the title bar names the folder.
3. Back on Ask, the turn ends with the stale-session error, and neither the flights rows nor their
   SQL are shown under the folder; the same question asked again answers from the folder.

Needs VARNOTH_TEST_PG_* and VARNOTH_TEST_KEYRING as active_engine_smoke_test.py does (skipped
with return code 77 without them). Run under an X server of its own (CTest wraps it in
`xvfb-run -a`).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import active_engine_smoke_test as engine  # noqa: E402
from active_engine_smoke_test import QUESTION, SQL_FOR, button, chip, pg_label, quick_dialog, run_with_services  # noqa: E402
from ask_smoke_test import Page, choose_model, mount_fixture, open_app, read_answer  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

# Long enough for the page to mount a folder meanwhile, on a busy machine too; the server sleeps
# once for the whole query.
SLOW_FLIGHTS = ("SELECT origin, COUNT(*) AS n FROM flights CROSS JOIN (SELECT pg_sleep(8) AS pause) AS held "
                "GROUP BY origin ORDER BY origin")
STALE = "Analytical session changed while the query ran"


def road(driver, fixture, base_url, database):
    page = Page(driver)
    open_app(page, "auto")
    choose_model(page, base_url)

    # 1. The server's engine, tested without Connect; a slow question on it.
    quick_dialog(page, database)
    check(button(page, ".connect-dialog", "Test"), "the quick dialog's Test is clicked")
    tested = wait_until(lambda: (lambda t: t if t and t.startswith("Connection works") else None)(page.text('.connect-dialog [role="status"]')), 30)
    check(tested is not None, "Test reaches the server", page.text('.connect-dialog [role="status"]'))
    button(page, ".connect-dialog", "Cancel")
    check(wait_until(lambda: chip(page) == pg_label(database) or None, 15), "the title bar names the tested connection", chip(page))
    page.rail("Ask", "#ask-input")
    page.fill("#ask-input", QUESTION)
    page.click('.ask-box button[type="submit"]')
    running = wait_until(lambda: page.js("const s = document.querySelector('.ask-screen'); return s && s.dataset.runPhase") == "executing" or None, 60, step=0.2)
    check(running is True, "the question's query runs on the server")

    # 2. Another engine installed while it runs.
    mount_fixture(page, fixture)
    check(wait_until(lambda: chip(page) == fixture or None, 15), "the title bar names the folder", chip(page))

    # 3. The server's rows are not the folder's answer.
    page.rail("Ask", "#ask-input")
    answer = read_answer(page) or {}
    check(STALE in answer.get("error", ""), "the turn ends with the stale-session error", answer)
    shown = page.js("const a = document.querySelector('.ask-answer [aria-label=\"Executed SQL\"]'); return a ? a.textContent : null")
    check(shown is None, "no answer is shown under the folder", shown)
    page.fill("#ask-input", QUESTION)
    page.click('.ask-box button[type="submit"]')
    again = read_answer(page, lambda a: "flights" not in a.get("sql", "")) or {}
    check(again.get("sql", "").rstrip(";") == SQL_FOR["employees"] and not again.get("error"), "asked again, Ask answers from the folder", again)


def main():
    engine.SQL_FOR["flights"] = SLOW_FLIGHTS
    return run_with_services("ask-across-install", road)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""An agent run asked for from the Ask screen after another engine was installed, in the real
window: the back end refuses it as stale, the screen says so, and no run is made.

1. Mount the fixture folder from Sources and choose Embedded Inference (basic mode: every question
   is an agent run).
2. Ask. The page's create_agent_run carries the epoch of the folder its schema was read from; the
   test holds that request in the page's relay and installs a second folder through the back end
   first, as another window or client would. The page cannot get there through its own controls:
   it hears of every install and reads the session again, and between its schema read and the
   request it awaits nothing else.
3. The turn ends with the stale refusal on screen, and the back end lists no run. Asked again, the
   question is answered from the second folder.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ask_smoke_test import Page, choose_model, mount_fixture, open_app, read_answer, run_fixture_test  # noqa: E402
from window_smoke_test import check, wait_until  # noqa: E402

QUESTION = "show the employees"
STALE = "Stale analytical session"

# On the window, before the page's relay on the document: the first create_agent_run request is
# kept back until a configure_local_engine request of the test's own has been answered, then sent
# as the page made it. The test's id is far above the page's, whose answers it never takes.
HOLD_RUN_BEHIND_INSTALL = """
const path = arguments[0];
window.__held = null;
window.__installed = null;
const send = (detail) => document.dispatchEvent(new CustomEvent('__bridge:req', { detail }));
window.addEventListener('__bridge:req', (event) => {
  const detail = event.detail;
  if (window.__held !== null || typeof detail !== 'string' || detail.split('\\n')[1] !== 'create_agent_run') return;
  event.stopImmediatePropagation();
  window.__held = detail;
  const id = '990001';
  window.addEventListener('__bridge:res', function answered(res) {
    if (typeof res.detail !== 'string' || !res.detail.startsWith(id + ':')) return;
    window.removeEventListener('__bridge:res', answered, true);
    window.__installed = res.detail.charAt(id.length + 1) === '1' ? 'ok' : res.detail;
    send(detail);
  }, true);
  send(id + '\\nconfigure_local_engine\\n' + JSON.stringify({ path }));
}, true);
return true"""


def write_other_folder(folder):
    """Four employees, so that an answer from this folder shows by its row count."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "employees.csv"), "w") as f:
        f.write("id,name,department,salary\n" + "".join(f"{i},Other {i},Sales,{40000 + i}\n" for i in range(1, 5)))


def runs(page):
    """The back end's agent runs as (id, status), or None when the list does not read."""
    listed = page.invoke("list_agent_runs", {"limit": 25})
    value = listed.get("ok") if isinstance(listed, dict) else None
    if isinstance(value, str):
        value = json.loads(value)
    if isinstance(value, dict):
        value = value.get("runs", value.get("items"))
    return [(r.get("run_id"), r.get("status")) for r in value] if isinstance(value, list) else None


def road(driver, fixture):
    page = Page(driver)
    open_app(page, "basic_sql")
    other = fixture + "-other"
    write_other_folder(other)

    # 1. The first folder, and a model for basic mode.
    mount_fixture(page, fixture)
    choose_model(page)
    check(runs(page) == [], "no agent run before the question", runs(page))

    # 2. The question's run request waits behind the second folder's install.
    check(page.js(HOLD_RUN_BEHIND_INSTALL, other) is True, "the run request is held behind an install")
    page.rail("Ask", "#ask-input")
    page.fill("#ask-input", QUESTION)
    page.click('.ask-box button[type="submit"]')
    installed = wait_until(lambda: page.value("return window.__installed"), 60, step=0.2)
    check(installed == "ok", "the second folder is installed before the run request is sent", installed)
    sent = page.value("return window.__held")
    check(isinstance(sent, str) and '"client_session_epoch"' in sent, "the run request carries the page's epoch", sent)

    # 3. Refused as stale on screen; nothing made.
    answer = read_answer(page) or {}
    check(STALE in answer.get("error", ""), "the turn ends with the stale refusal on screen", answer)
    check(runs(page) == [], "the refused request made no run", runs(page))
    page.fill("#ask-input", QUESTION)
    page.click('.ask-box button[type="submit"]')
    wait_until(lambda: page.value("return !document.querySelector('.ask-error') || null"), 15, step=0.2)
    again = read_answer(page) or {}
    check(again.get("rows") == "Rows (4)" and not again.get("error"), "asked again, the question is answered from the second folder", again)
    made = runs(page) or []
    check(len(made) == 1, "the second question made one run", made)


def main():
    return run_fixture_test("ask-stale-run", road)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The main road in the real window, with real commands: mount a folder holding employees.csv from
Sources, choose the model in Settings, ask a question on the Ask screen and read the SQL, the rows
and the chart that the page shows.

  --mode basic  Settings chooses "Embedded Inference"; in basic mode the back end's offline stub
                answers "show the employees".
  --mode auto   Settings chooses Ollama with its base URL on a loopback fake that answers with SQL
                over the fixture; "how many employees per department" is asked in auto mode, and
                the fake must have seen the schema in the request. Then a question whose every query
                fails at run time ends with Retry, and Retry asks that same question again.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`).
"""
import argparse
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_smoke_test import WebDriver, check, descendants, driver_error, failures, free_port, passes, wait_until  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
DEPARTMENTS = ["Engineering", "Sales", "Finance"]
AUTO_SQL = "SELECT department, COUNT(*) AS employees FROM employees GROUP BY department ORDER BY department"
# Passes the guardrails but fails in the engine: the names are not numbers.
FAILING_SQL = "SELECT CAST(name AS INTEGER) AS n FROM employees"
RETRY_QUESTION = "count the employees in each department"


def write_fixture(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "employees.csv"), "w") as f:
        f.write("id,name,department,salary\n")
        for i in range(1, 13):
            f.write(f"{i},Person {i},{DEPARTMENTS[(i - 1) % 3]},{50000 + (i - 1) * 1000}\n")


class OllamaFake(http.server.BaseHTTPRequestHandler):
    """Speaks Ollama's chat and model-list endpoints; a chat's answer is what `answer(body)` gives
    for the request's text."""

    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path.startswith("/api/tags"):
            return self.reply({"models": [{"name": "llama3"}]})
        self.send_error(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode(errors="replace")
        self.seen(body)
        if not self.path.startswith("/api/chat"):
            return self.send_error(404)
        self.reply({"model": "llama3", "message": {"role": "assistant", "content": self.answer(body)}, "done": True})

    def seen(self, body):
        pass

    def answer(self, body):
        raise NotImplementedError


class FakeOllama(OllamaFake):
    """Every chat answer is the same SQL, one that fails in the engine while `failing` is set."""
    requests = []
    failing = False

    def seen(self, body):
        FakeOllama.requests.append(body)

    def answer(self, body):
        return f"Employees per department.\n```sql\n{FAILING_SQL if FakeOllama.failing else AUTO_SQL}\n```"


class Page:
    def __init__(self, driver):
        self.d = driver

    def find(self, css):
        value = self.d.s("POST", "/element", {"using": "css selector", "value": css})
        return value.get(ELEMENT) if isinstance(value, dict) else None

    def click(self, css):
        element = wait_until(lambda: self.find(css), 15, step=0.2)
        check(element is not None, f"the page shows {css}")
        if element:
            self.d.s("POST", f"/element/{element}/click", {})

    def type(self, css, text):
        element = wait_until(lambda: self.find(css), 15, step=0.2)
        check(element is not None, f"the page shows {css}")
        if element:
            self.d.s("POST", f"/element/{element}/value", {"text": text})

    def js(self, source, *args):
        return self.d.script(source, *args)

    def invoke(self, name, args):
        return self.js("return window.__bridge.invoke(arguments[0], arguments[1]).then(v => ({ok: v}), e => ({err: e}))", name, args)

    def value(self, source, *args):
        """What the script returns, or None while the driver answers an error instead."""
        value = self.js(source, *args)
        return None if driver_error(value) else value

    def text(self, css):
        return self.value("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null", css)

    def reload(self):
        """Reloads and waits for the new document's rail: until the old document is gone, a
        look for an element can still find it there."""
        self.js("window.__before_reload = true; location.reload(); return null")
        # A script sent while the page navigates can answer an error, which is not the new page.
        gone = wait_until(lambda: self.js("return window.__before_reload === undefined || null") is True or None, 60, step=0.2)
        check(gone is True, "the page reloads")
        wait_until(lambda: self.find(".rail-entry"), 60, step=0.2)

    def rail(self, label, ready):
        """Clicks the rail entry until its screen shows `ready` (the page may still be starting)."""
        def go():
            self.js("""const e = [...document.querySelectorAll('.rail-entry')].find(b => b.querySelector('.rail-label').textContent.trim() === arguments[0]);
                       e && e.click(); return null""", label)
            return wait_until(lambda: self.find(ready), 3, step=0.2)
        shown = wait_until(go, 30, step=0.5)
        check(shown is not None, f"the rail opens {label}")

    def fill(self, css, value):
        """Sets a React-controlled input or textarea until it reads back: a busy page may answer a
        script with an error, and React puts back any value its state did not take."""
        return wait_until(lambda: self.js("""const i = document.querySelector(arguments[0]);
            if (!i) return null;
            if (i.value === arguments[1]) return true;
            Object.getOwnPropertyDescriptor(Object.getPrototypeOf(i), 'value').set.call(i, arguments[1]);
            i.dispatchEvent(new Event('input', {bubbles: true}));
            return null""", css, value) is True or None, 15, step=0.5)

    def choose(self, css, value):
        """Chooses `value` in a React-controlled select until it reads back, as fill does; gives
        the value it holds then."""
        # React listens for the value setter and a change event.
        choose = lambda: self.value("""const s = document.querySelector(arguments[0]); if (!s) return null;
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);
            s.dispatchEvent(new Event('change', {bubbles: true})); return s.value""", css, value)
        wait_until(lambda: choose() == value or None, 15, step=0.5)
        return self.value("const s = document.querySelector(arguments[0]); return s ? s.value : null", css)


def shown(page, css, timeout):
    """Waits until the page shows `css`. A script answered with an error (a page still loading on a
    busy machine) is not the page showing it: taken as a yes, the first-run marks below were written
    before the app's page was there, and the welcome screen then covered every later click."""
    return wait_until(lambda: page.js("return !!document.querySelector(arguments[0])", css) is True or None, timeout)


def open_app(page, analysis_mode=None):
    """Waits for the frame, dismisses the first-run screens, stores the analysis mode when given
    and reloads onto the rail."""
    check(shown(page, ".titlebar", 60), "the app's page loads")
    page.js("""localStorage.setItem('zolan_first_run', 'false');
               localStorage.setItem('zolan_onboarding_dismissed_v1', '1'); return null""")
    if analysis_mode:
        saved = page.invoke("update_app_preferences", {"payload": json.dumps({"analysisMode": analysis_mode})})
        check(isinstance(saved, dict) and "ok" in saved, "the analysis mode is stored", saved)
    page.reload()


def mount_fixture(page, fixture, register=False, reveal=True):
    """Sources: mount the fixture folder and close the schema reveal, registering its tables as
    bronze first when asked; `reveal` false for a mount once the reveal was dismissed."""
    page.rail("Sources", 'input[aria-label="Folder or file path"]')
    check(page.fill('input[aria-label="Folder or file path"]', fixture), "Sources takes the folder's path")
    page.click(".local-mount button.primary")
    mounted = wait_until(lambda: (lambda t: t if t and t.startswith("Mounted") else None)(page.text('.sources-screen [role="status"]')), 30)
    check(mounted == f"Mounted 1 table(s) from {fixture}.", "Sources mounts the fixture folder", mounted)
    if not reveal:
        return
    reveal = wait_until(lambda: page.text(".schema-reveal h2"), 15)
    check(reveal == "Your schema, at a glance", "the schema reveal opens for the new connection", reveal)
    if register:
        page.js("""const b = [...document.querySelectorAll('.schema-reveal button')].find(b => b.textContent === 'Register all as bronze');
                   b && b.click(); return null""")
        said = wait_until(lambda: page.text('.schema-reveal [role="status"]'), 30, step=0.5)
        check(said == "Registered 1 new bronze dataset.", "the reveal registers the table as bronze", said)
    close = "Done" if register else "Skip for now"
    page.js("const b = [...document.querySelectorAll('.schema-reveal button')].find(b => b.textContent === arguments[0]); b && b.click(); return null", close)


def main_road(driver, mode, fixture, expected):
    page = Page(driver)
    open_app(page, "basic_sql" if mode == "basic" else "auto")
    mount_fixture(page, fixture)
    choose_model(page, expected.get("base_url"))

    # Ask.
    answer = ask(page, expected["question"])
    check(isinstance(answer, dict) and "error" not in answer, "Ask answers the question", answer)
    answer = answer if isinstance(answer, dict) else {}
    check(answer.get("sql", "").rstrip(";") == expected["sql"], "the page shows the SQL", answer)
    check(answer.get("rows") == f"Rows ({expected['rows']})", f"the page shows {expected['rows']} rows", answer)
    check(answer.get("chart") == expected["chart"] and answer.get("reason", "") == expected["reason"],
          "the page shows the recommended chart (with its reason for an agent run)", answer)
    check(answer.get("canvas") is True, "the chart is drawn", answer)
    return page


def choose_model(page, base_url=None):
    """Settings: Ollama on the loopback fake at `base_url`, else Embedded Inference."""
    page.rail("Settings", ".settings-panel select")
    # The panel takes choices only once the stored settings have arrived.
    check(wait_until(lambda: page.find('.settings-panel[aria-busy="false"] select'), 15) is not None, "Settings reads the stored model")
    if base_url is None:
        chosen = page.choose(".settings-panel select", "local_embedded")
        check(chosen == "local_embedded", "Settings chooses Embedded Inference", chosen)
    else:
        chosen = page.choose(".settings-panel select", "ollama")
        base = page.fill(".settings-panel label:nth-of-type(3) input", base_url)
        check(chosen == "ollama" and base is not None, "Settings chooses Ollama on the loopback fake", chosen)
    page.js("const b = [...document.querySelectorAll('.settings-panel button')].find(b => b.textContent === 'Save'); b.click(); return null")
    saved = wait_until(lambda: page.text('.settings-panel [role="status"]'), 15)
    check(saved == "Configuration saved.", "Settings saves the model", saved)


def ask(page, question, want=lambda answer: True):
    """Asks `question` on the Ask screen; gives the answer or the turn's error (see read_answer)."""
    page.rail("Ask", "#ask-input")
    page.fill("#ask-input", question)
    page.click('.ask-box button[type="submit"]')
    return read_answer(page, want)


def read_answer(page, want=lambda answer: True):
    """Waits for the answer with its chart drawn (one that `want` takes), or for the error of the
    turn."""
    def taken(answer):
        return answer if isinstance(answer, dict) and ("error" in answer or want(answer)) else None
    return wait_until(lambda: taken(page.value("""
        const a = document.querySelector('.ask-answer'); const err = document.querySelector('.ask-error');
        if (err) return {error: err.textContent};
        // The chart module loads on first use: wait for the drawing, not just the answer.
        if (!a || !a.querySelector('.chart-canvas canvas')) return null;
        const summary = a.querySelector('details summary');
        return {sql: a.querySelector('[aria-label="Executed SQL"]').textContent.trim(),
                chart: a.querySelector('#chart-type').value,
                reason: (a.querySelector('.chart-bar .muted') || {}).textContent || '',
                rows: summary ? summary.textContent : '',
                canvas: !!a.querySelector('.chart-canvas canvas')};""")), 90, step=0.5)


def last_question(body):
    """The last user message of a chat request the fake received."""
    try:
        messages = json.loads(body).get("messages", [])
    except ValueError:
        return None
    asked = [m.get("content") for m in messages if isinstance(m, dict) and m.get("role") == "user"]
    return asked[-1] if asked else None


def retry_road(page):
    """A question whose queries all fail ends with Retry; Retry asks the same question again and,
    with the model mended, answers it."""
    FakeOllama.failing = True
    page.fill("#ask-input", RETRY_QUESTION)
    page.click('.ask-box button[type="submit"]')
    failed = read_answer(page)
    check(isinstance(failed, dict) and "I wasn't able to run a working query after 4 attempts" in failed.get("error", ""),
          "a question whose queries fail ends the turn with the error", failed)
    check(page.js("return [...document.querySelectorAll('.plan-steps li')].map(l => l.dataset.status).join(',')") == "done,done,error",
          "the plan's running step ends in error")
    FakeOllama.failing = False
    before = len(FakeOllama.requests)
    page.js("const b = [...document.querySelectorAll('.ask-error button')].find(b => b.textContent === 'Retry'); b && b.click(); return !!b")
    answer = read_answer(page)
    check(isinstance(answer, dict) and answer.get("sql", "").rstrip(";") == AUTO_SQL, "Retry answers once the model is mended", answer)
    asked = [last_question(r) for r in FakeOllama.requests[before:] if '"messages"' in r]
    check(any(q and RETRY_QUESTION in q for q in asked), "Retry asks the failed turn's own question again", asked)


def in_window(app, out, home, label, screenshot, drive, extra_env=None):
    """Starts the app in a WebKitWebDriver session with its own home folder, runs `drive(driver)`,
    saves a screenshot and stops every process it started. `extra_env` is laid over the app's
    environment last."""
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    for name in ("VARNOTH_AUTH0_DOMAIN", "VARNOTH_AUTH0_CLIENT_ID"):
        env.pop(name, None)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"), "GDK_BACKEND": "x11",
                # Not the default port, which every app started by the parallel window tests would want.
                "VARNOTH_MCP_PORT": str(free_port())})
    env.update(extra_env or {})
    started = []
    log = open(os.path.join(out, f"app-{label}.log"), "w")
    try:
        port = free_port()
        started.append(subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log, stderr=log))
        driver = WebDriver(port)
        check(wait_until(driver.up, 15), "WebKitWebDriver is up")
        driver.start(app)
        check(driver.session is not None, "a session drives the app")
        if driver.session:
            try:
                drive(driver)
                shot = driver.s("GET", "/screenshot")
                if isinstance(shot, str):
                    with open(os.path.join(out, screenshot), "wb") as f:
                        f.write(base64.b64decode(shot))
            finally:
                driver.s("DELETE", "")
    finally:
        for process in reversed(started):
            for pid in descendants(process.pid):
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            process.kill()
            process.wait(timeout=10)
        log.close()


def run_fixture_test(label, road, extra_env=None):
    """The main of a window test over the fixture folder: `road(driver, fixture)` in a fresh home."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    home = tempfile.mkdtemp(prefix=f"varnoth-{label}-")
    fixture = os.path.join(home, "fixture")
    write_fixture(fixture)
    try:
        in_window(options.app, options.out, home, label, f"{label}.png", lambda driver: road(driver, fixture), extra_env)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"{label} smoke: {len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", choices=["basic", "auto"], required=True)
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)

    home = tempfile.mkdtemp(prefix=f"varnoth-ask-{options.mode}-")
    fixture = os.path.join(home, "fixture")
    write_fixture(fixture)
    server = None
    if options.mode == "basic":
        expected = {"question": "show the employees", "sql": "SELECT * FROM employees LIMIT 10", "rows": 10,
                    "chart": "scatter", "reason": "Multiple numeric series: scatter highlights relationships between metrics."}
    else:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeOllama)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        # The model's answer names no chart: the page's own choice applies, without a reason line.
        expected = {"question": "how many employees per department", "sql": AUTO_SQL, "rows": 3, "chart": "pie", "reason": "",
                    "base_url": f"http://127.0.0.1:{server.server_address[1]}"}

    try:
        def road(driver):
            page = main_road(driver, options.mode, fixture, expected)
            if server:
                retry_road(page)
        in_window(options.app, options.out, home, options.mode, f"ask-{options.mode}.png", road)
        if server:
            chats = [r for r in FakeOllama.requests if '"messages"' in r]
            check(any("employees" in r and "department" in r and "salary" in r for r in chats),
                  "the fake provider saw the schema in the request", f"{len(chats)} chat requests")
    finally:
        if server:
            server.shutdown()
        shutil.rmtree(home, ignore_errors=True)

    print(f"ask smoke ({options.mode}): {len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

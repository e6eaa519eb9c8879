#!/usr/bin/python3
"""Smoke test of the real window: drives build/zolan_desktop through WebKitWebDriver.

Run under an X server of its own (CTest wraps it in `xvfb-run -a`). Starts openbox so that the
window's decorations and maximized state can be checked, WebKitWebDriver on a free port, and the
app in automation mode with a private HOME. Everything it starts is stopped at the end.
"""
import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PAGE_TITLE = "Varnoth — enterprise data operator"
failures = []
passes = []


def check(condition, what, detail=""):
    print(("ok   " if condition else "FAIL ") + what + ("" if condition else f" -- {detail}"), flush=True)
    (passes if condition else failures).append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def driver_error(value):
    """Whether a script's answer is the driver's passing error (a page busy past the script
    time-out, or between documents) rather than what the script returned: a wait then asks again.
    A session that is gone stays gone."""
    return isinstance(value, dict) and isinstance(value.get("error"), dict) and value["error"].get("error") != "invalid session id"


def wait_until(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value and not driver_error(value):
            return value
        time.sleep(step)
    return predicate()


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as e:
            return {"error": json.load(e)["value"]}

    def up(self):
        try:
            with urllib.request.urlopen(self.base + "/status", timeout=1):
                return True
        except OSError:
            return False

    def start(self, app):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": app, "args": ["--automation"]},
            "timeouts": {"pageLoad": 3000, "script": 15000}}}}
        value = self.call("POST", "/session", caps, timeout=60)
        self.session = value.get("sessionId")
        return value

    def s(self, method, path, body=None, timeout=60):
        return self.call(method, f"/session/{self.session}{path}", body, timeout)

    def script(self, source, *args):
        return self.s("POST", "/execute/sync", {"script": source, "args": list(args)})


def descendants(root_pid):
    """Every process below root_pid, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [root_pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def xprop(window_id):
    return subprocess.run(["xprop", "-id", window_id], capture_output=True, text=True, timeout=10).stdout


def find_window(title):
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    for line in out.splitlines():
        if f'"{title}"' in line:
            return line.split()[0]
    return None


FRAME_STATE = """
    const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent.trim() : null; };
    const all = (sel) => [...document.querySelectorAll(sel)].map(e => e.textContent.trim());
    const badges = {};
    document.querySelectorAll('.rail-entry').forEach(e => {
      const label = e.querySelector('.rail-label'); const badge = e.querySelector('.badge');
      if (label && badge) badges[label.textContent.trim()] = badge.textContent.trim();
    });
    return {
      signIn: !!document.querySelector('.signin-screen'),
      titleBar: !!document.querySelector('.titlebar'),
      workspace: text('.titlebar .ws-name'),
      environment: text('.titlebar .ws-button .chip'),
      unauthenticated: text('.unauth-badge'),
      rail: all('.rail-group .rail-label'),
      current: text('.rail-entry[aria-current=page] .rail-label'),
      greeting: text('.home-head h2'),
      summary: text('.home-head p'),
      action: text('.primary-action button'),
      sources: all('.home .source-row strong'),
      badges,
      welcome: !!document.querySelector('.welcome'),
    };"""


def frame_state(driver):
    value = driver.script(FRAME_STATE)
    return value if isinstance(value, dict) and "error" not in value else {}


def run_checks(driver, opened_file, shots_dir, data_home):
    # The embedded page loads, with its styles, its fonts and the bridge in place.
    title = wait_until(lambda: driver.s("GET", "/title") == PAGE_TITLE and PAGE_TITLE, 15)
    check(title == PAGE_TITLE, "the embedded page loads with its title", driver.s("GET", "/title"))
    # The frame renders after the bundle runs; wait for its title bar before reading it.
    wait_until(lambda: driver.script("return !!document.querySelector('.titlebar, .signin-screen')") is True or None, 60)
    page = driver.script("""
        return document.fonts.ready.then(() => ({
          bodyMargin: getComputedStyle(document.body).margin,
          font: getComputedStyle(document.body).fontFamily,
          interLoaded: document.fonts.check('600 16px Inter'),
          logo: (document.querySelector('img') || {naturalWidth: 0}).naturalWidth,
          bridge: typeof window.__bridge,
          url: location.href,
        }));""")
    check(isinstance(page, dict) and page.get("bodyMargin") == "0px", "the stylesheet is applied", page)
    check(isinstance(page, dict) and page.get("interLoaded") is True, "the bundled Inter font loads", page)
    check(isinstance(page, dict) and page.get("logo", 0) > 0, "the product mark loads", page)
    check(isinstance(page, dict) and page.get("url") == "app://localhost/", "the page runs on app://localhost/", page)

    # No sign-in broker is configured in this environment, so the gate lets the frame render, with
    # the workspace read from the new knowledge base ("Default", seeded by its opening).
    frame = wait_until(lambda: (lambda f: f if f.get("workspace") and f.get("greeting") else None)(frame_state(driver)), 15)
    frame = frame or frame_state(driver)
    check(not frame.get("signIn"), "the sign-in gate is open when no provider is configured", frame)
    check(frame.get("unauthenticated") == "Unauthenticated", "the Unauthenticated badge shows", frame)
    check(frame.get("titleBar") and frame.get("workspace") == "Default",
          "the title bar shows the active workspace from the knowledge base", frame)
    check(frame.get("rail", [])[:3] == ["Home", "Sources", "Catalog"] and len(frame.get("rail", [])) == 10,
          "the rail lists the screens", frame)
    check(frame.get("current") == "Home" and str(frame.get("greeting", "")).startswith("Good "),
          "the Home screen shows its greeting", frame)
    check(frame.get("summary") == "Everything looks quiet." and frame.get("sources") == [],
          "an empty workspace reads as quiet, with no sources", frame)
    check(frame.get("welcome") is True, "the first-run welcome opens on a first start", frame)

    # Commands round-trip; an unknown name is rejected with the dispatcher's message.
    call = "return window.__bridge.invoke(arguments[0], arguments[1]).then(v => ({ok: v}), e => ({err: e}))"
    greet = driver.script(call, "greet", {"name": "Ada \u2028 </script> \U0001F600"})
    check(greet == {"ok": "Hello, Ada \u2028 </script> \U0001F600! You've been greeted from the Varnoth back end!"},
          "invoke('greet') resolves with the greeting", greet)
    unknown = driver.script(call, "no_such_command", {})
    check(unknown == {"err": "Command no_such_command not found"}, "an unknown command is rejected", unknown)
    builtin = driver.script(call, "shell:window_is_maximized", {})
    check(builtin == {"ok": True}, "a shell built-in answers (window is maximized)", builtin)

    # The page's console errors reach the app's log (checked in the log at the end).
    driver.script("console.error('smoke console marker', {code: 7}); return null")

    # Only the relay's isolated world can reach the native handler.
    reach = driver.script("""
        const frame = document.createElement('iframe');
        frame.setAttribute('sandbox', 'allow-scripts');
        frame.srcdoc = '<p>x</p>';
        document.body.appendChild(frame);
        return new Promise(r => frame.onload = r).then(() => {
          const handlers = window.webkit && window.webkit.messageHandlers;
          const result = {page: !!(handlers && handlers.bridge)};
          frame.remove();
          return result;
        });""")
    check(reach == {"page": False}, "the page world cannot reach the native handler", reach)

    # An event emitted by the back end (from a worker thread) reaches every page listener.
    event = driver.s("POST", "/execute/async", {"script": """
        const done = arguments[arguments.length - 1];
        const heard = [];
        const offA = window.__bridge.on('pipeline:run_completed', p => heard.push(['a', p]));
        const offB = window.__bridge.on('pipeline:run_completed', p => {
          heard.push(['b', p]); offA(); offB(); done(heard);
        });
        window.__bridge.invoke('shell:test_emit', {event: 'pipeline:run_completed', payload: {runId: 'r1', n: '\u2028'}})
          .catch(e => done({err: e}));""", "args": []})
    check(event == [["a", {"runId": "r1", "n": "\u2028"}], ["b", {"runId": "r1", "n": "\u2028"}]],
          "a back-end event reaches every page listener", event)

    # Outside URLs never load in the view: web links go to the desktop opener, others nowhere.
    driver.script("location.href = 'https://example.invalid/docs?q=1'; return null")
    opened = wait_until(lambda: os.path.exists(opened_file) and open(opened_file).read().split(), 10)
    check(opened == ["https://example.invalid/docs?q=1"], "navigation to https is handed to the opener", opened)
    driver.script("location.href = 'file:///etc/passwd'; return null")
    driver.script("""
        const a = document.createElement('a');
        a.href = 'mailto:ops@example.invalid'; a.target = '_blank'; a.textContent = 'mail';
        document.body.appendChild(a); a.click(); a.remove(); return null""")
    opened = wait_until(lambda: len(open(opened_file).read().split()) >= 2 and open(opened_file).read().split(), 10)
    check(opened == ["https://example.invalid/docs?q=1", "mailto:ops@example.invalid"],
          "a _blank link goes to the opener and file: goes nowhere", opened)
    time.sleep(0.5)
    url = driver.s("GET", "/url")
    check(url == "app://localhost/", "the view stays on the app", url)

    # A reload in the middle of start-up leaves a working page (no hung page process).
    driver.script("location.reload(); return null")
    time.sleep(0.05)
    driver.script("location.reload(); return null")
    # A call made while the page unloads is lost with it; keep asking until one answers.
    def greet_again():
        r = driver.script(call, "greet", {"name": "again"})
        return r if isinstance(r, dict) and "ok" in r else None
    again = wait_until(greet_again, 15, step=0.3)
    check(isinstance(again, dict) and again.get("ok", "").startswith("Hello, again!"),
          "the page works after reloads", again)

    # The start-up task opens the knowledge base under the private data folder.
    app_data = os.path.join(data_home, "dev.varnoth.desktop")
    created = wait_until(lambda: os.path.isdir(app_data) and os.listdir(app_data), 15)
    check(bool(created), "the knowledge base is created in the data folder", app_data)

    # Workspace data written through the real commands reaches the frame after a reload.
    created_ws = driver.script(call, "create_workspace",
                               {"name": "Smoke Lab", "colorHex": "#10B981", "environmentLabel": "qa"})
    workspace_id = created_ws.get("ok", {}).get("workspace_id") if isinstance(created_ws, dict) else None
    check(bool(workspace_id), "create_workspace answers the new row", created_ws)
    seeded = [driver.script(call, "switch_workspace", {"workspaceId": workspace_id}),
              driver.script(call, "register_connection_profile", {
                  "profileKey": "smoke_pg", "label": "Smoke warehouse", "provider": "postgres",
                  "publicConfigJson": json.dumps({"host": "127.0.0.1"}), "hasSecret": False})]
    check(all(isinstance(r, dict) and "ok" in r for r in seeded), "the workspace is switched and a source saved", seeded)
    driver.script("localStorage.setItem('zolan_first_run', 'false'); location.reload(); return null")
    # The rail's badges follow Home's counts a render later: wait for them too.
    frame = wait_until(lambda: (lambda f: f if f.get("workspace") == "Smoke Lab" and f.get("sources")
                                and f.get("badges") else None)(frame_state(driver)), 15, step=0.3) or frame_state(driver)
    check(frame.get("workspace") == "Smoke Lab" and frame.get("environment") == "qa",
          "the title bar shows the switched workspace and its environment", frame)
    check(frame.get("sources") == ["Smoke warehouse"], "Home lists the saved source", frame)
    check(frame.get("summary") == "Everything looks quiet. 1 source ready.", "the Home summary counts the source", frame)
    check(frame.get("badges", {}).get("Sources") == "1", "the rail badges the Sources entry", frame)
    check(frame.get("action") == "Ask a question", "Home offers Ask once a source exists", frame)
    check(frame.get("welcome") is False, "the welcome stays closed once dismissed", frame)

    # A question handed over by the ask bar's page event opens Ask with it, shown as text.
    driver.script("""window.dispatchEvent(new CustomEvent('zolan:ambient-ask',
        {detail: {prompt: '<b>Top</b> sources?', stage: 'home'}})); return null""")
    asked = wait_until(lambda: driver.script("""
        const m = document.querySelector('.conversation .message.user');
        return m && {text: m.textContent, bold: !!m.querySelector('b'),
                     current: (document.querySelector('.rail-entry[aria-current=page] .rail-label') || {}).textContent};"""), 10)
    check(asked == {"text": "<b>Top</b> sources?", "bold": False, "current": "Ask"},
          "an ambient question opens Ask and is shown as text", asked)
    driver.script("document.querySelector('.rail-entry').click(); return null")  # back Home for the screenshot

    # A page busy for longer than WebKit waits before calling it unresponsive (a long script, a
    # loaded machine) is left to finish rather than restarted, so it keeps its state.
    driver.script("""setTimeout(() => { const end = Date.now() + 10000; while (Date.now() < end) {}
                                        window.__stallDone = true; }, 0); return null""")
    # Input is what WebKit waits on an answer for.
    driver.s("POST", "/actions", {"actions": [{"type": "key", "id": "keys", "actions": [
        {"type": "keyDown", "value": "\uE00C"}, {"type": "keyUp", "value": "\uE00C"}]}]})
    stalled = wait_until(lambda: driver.script("return window.__stallDone === true") is True or None, 60, step=0.5)
    check(stalled is True, "a page busy for ten seconds is left to finish, not restarted", stalled)

    # A screenshot of the viewport.
    shot = driver.s("GET", "/screenshot")
    png = base64.b64decode(shot) if isinstance(shot, str) else b""
    os.makedirs(shots_dir, exist_ok=True)
    with open(os.path.join(shots_dir, "window.png"), "wb") as f:
        f.write(png)
    check(png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 1000, "a screenshot is taken",
          f"{len(png)} bytes")

    # The window itself: title, no decorations, maximized, and a 900 x 600 minimum size.
    window_id = find_window("Varnoth")
    check(window_id is not None, "the window is titled Varnoth")
    if window_id:
        props = xprop(window_id)
        check("_NET_WM_STATE_MAXIMIZED_VERT" in props and "_NET_WM_STATE_MAXIMIZED_HORZ" in props,
              "the window is maximized", props)
        check("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" in props, "the window has no decorations", props)
        check("program specified minimum size: 900 by 600" in props, "the minimum size is 900 x 600", props)
    small = driver.s("POST", "/window/rect", {"width": 400, "height": 300})
    rect = driver.s("GET", "/window/rect")
    check(rect.get("width", 0) >= 900 and rect.get("height", 0) >= 600,
          "the window cannot be made smaller than 900 x 600", (small, rect))


def drive(app, env, log, started, checks):
    """Starts WebKitWebDriver with `env` (the app inherits it), runs `checks` on a new session."""
    port = free_port()
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log, stderr=log)
    started.append(driver_process)
    driver = WebDriver(port)
    check(wait_until(driver.up, 15), "WebKitWebDriver is up")
    value = driver.start(app)
    check(driver.session is not None, "a session drives the app", value)
    if driver.session:
        try:
            checks(driver)
        finally:
            driver.s("DELETE", "")


def check_sign_in_gate(driver):
    # A script answer that is an error (a page still loading on a busy machine) is asked again.
    gate = wait_until(lambda: (lambda g: g if isinstance(g, dict) and "heading" in g else None)(driver.script("""
        const screen = document.querySelector('.signin-screen');
        return screen && {
          heading: (screen.querySelector('h2') || {}).textContent,
          buttons: [...screen.querySelectorAll('button')].map(b => [b.textContent.trim(), b.disabled]),
          rail: !!document.querySelector('.rail'),
        };""")), 30)
    check(isinstance(gate, dict) and gate.get("heading") == "Sign in to continue" and gate.get("rail") is False,
          "with a configured broker and no session only the sign-in screen shows", gate)
    check(isinstance(gate, dict) and gate.get("buttons") == [["Continue with Google", False],
                                                            ["Continue with Microsoft", False],
                                                            ["Continue with GitHub", False]],
          "the sign-in screen offers the three providers", gate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshot and logs")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)

    home = tempfile.mkdtemp(prefix="varnoth-smoke-")
    opened_file = os.path.join(home, "opened.txt")
    opener = os.path.join(home, "opener.sh")
    with open(opener, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{opened_file}"\n')
    os.chmod(opener, 0o755)

    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    # Sign-in stays unconfigured (the shipped placeholders), so the frame renders without a session.
    for name in ("VARNOTH_AUTH0_DOMAIN", "VARNOTH_AUTH0_CLIENT_ID"):
        env.pop(name, None)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
                "GDK_BACKEND": "x11", "VARNOTH_OPENER": opener, "VARNOTH_MCP_PORT": str(free_port())})

    started = []
    log_path = os.path.join(options.out, "app.log")
    log = open(log_path, "w")
    try:
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log)
        started.append(wm)
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root"], capture_output=True, text=True).stdout, 10)

        drive(options.app, env, log, started,
              lambda driver: run_checks(driver, opened_file, options.out, env["XDG_DATA_HOME"]))
        # With a sign-in broker configured and no session, only the sign-in screen shows. Nothing
        # is clicked, so the (unreachable) broker is never contacted.
        gated_env = dict(env, VARNOTH_AUTH0_DOMAIN="broker.invalid", VARNOTH_AUTH0_CLIENT_ID="smoke-client")
        drive(options.app, gated_env, log, started, check_sign_in_gate)
    finally:
        for process in reversed(started):
            for pid in descendants(process.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.kill()
            process.wait(timeout=10)
        log.close()
        shutil.rmtree(home, ignore_errors=True)

    with open(log_path, errors="replace") as f:
        app_log = f.read()
    check("zolan_desktop boot" in app_log, "the app logged its boot line")
    check("smoke console marker {\"code\":7}" in app_log, "console errors of the page reach the log")
    blocked = [line for line in app_log.splitlines() if "content security policy blocked" in line]
    check(not blocked, "the page loads without content security policy violations", blocked)

    print(f"screenshot: {os.path.join(options.out, 'window.png')}")
    print(f"window smoke: {len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

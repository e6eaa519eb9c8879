/*
 * Holds the JavaScript for both ends of the page's bridge and builds the script that delivers an
 * event. A call starts in the page API, which files a promise under a fresh number and dispatches
 * a request; the relay posts it to the native handler and dispatches the answer, which settles the
 * promise with that number. Events skip the relay: the native side evaluates a script that calls
 * _emit in the page. Console errors and warnings take the same path as ordinary calls, under the
 * name "shell:log".
 */
#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::shell {

// Only the first two line breaks separate fields, so "7\nshell:log\n{}" gives id "7", cmd
// "shell:log" and args "{}", and any later line break stays in args. Without the native handler
// neither listener is added. The click listener sits on the document, so a page handler that has
// already called preventDefault keeps the click to itself. composedPath finds the link even when
// the click lands on an element inside it, and preventDefault keeps the web view from following
// the link as well.
const char* const kRelayScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge;
  if (!handler) return;
  const answer = (id, ok, text) =>
    document.dispatchEvent(new CustomEvent('__bridge:res', { detail: id + ':' + (ok ? '1' : '0') + ':' + text }));
  document.addEventListener('__bridge:req', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const first = detail.indexOf('\n');
    const second = detail.indexOf('\n', first + 1);
    if (first < 0 || second < 0) return;
    const id = detail.slice(0, first);
    handler.postMessage({ cmd: detail.slice(first + 1, second), args: detail.slice(second + 1) }).then(
      (value) => answer(id, true, value),
      (error) => answer(id, false, error && error.message !== undefined ? error.message : String(error)));
  });

  // Web, mail and telephone links that ask for a new window (or are Ctrl/Shift-clicked) open in
  // the desktop's default application; the page stays where it is.
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    handler.postMessage({ cmd: 'shell:open_url', args: JSON.stringify({ url: url.href }) }).catch(() => {});
  });
})();
)JS";

// An answer is cut at its first colon only: in "7:1:null" the colon is at 1, the flag at 2 and the
// text starts at 4, so colons in the text do no harm. The id leaves `pending` before the promise
// settles, which makes a second answer with that id a no-op. Names with a line break are refused
// because they would shift the request's fields. The wrapper made in `on` lets one function be
// registered twice and removed separately; `emit` walks a copy, so listeners may unsubscribe while
// it runs. The empty catch in `log` stops a failed log call from raising another unhandled
// rejection to log.
const char* const kPageApiScript = R"JS((() => {
  if (window.__bridge) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  // A rejection is a message, or (after the mark U+001E) the JSON of a value such as an error object.
  const rejection = (text) => {
    if (text.charAt(0) !== '\u001e') return text;
    try { return JSON.parse(text.slice(1)); } catch (_) { return text.slice(1); }
  };

  document.addEventListener('__bridge:res', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const text = detail.slice(colon + 3);
    if (detail.charAt(colon + 1) !== '1') { call.reject(rejection(text)); return; }
    let value;
    try { value = JSON.parse(text); } catch (error) { call.reject('invalid answer from the shell: ' + error); return; }
    call.resolve(value);
  });

  const invoke = (name, args) => new Promise((resolve, reject) => {
    name = String(name);
    if (name.includes('\n')) { reject('Command ' + name + ' not found'); return; }
    let text;
    try { text = JSON.stringify(args === undefined || args === null ? {} : args); } catch (error) { reject(String(error)); return; }
    const id = nextId++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('__bridge:req', { detail: id + '\n' + name + '\n' + text }));
  });

  const on = (name, fn) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => fn(payload);
    listeners.get(name).add(entry);
    return () => { const set = listeners.get(name); if (set) set.delete(entry); };
  };

  const emit = (name, json) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload;
    try { payload = JSON.parse(json); } catch (_) { return; }
    for (const fn of Array.from(set)) {
      try { fn(payload); } catch (error) { console.error('[bridge] listener of ' + name + ' failed:', error); }
    }
  };

  Object.defineProperty(window, '__bridge', {
    value: Object.freeze({ invoke, on, _emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });

  // The web view's console does not reach the terminal: send what matters to the app's log.
  const describe = (value) => {
    if (value instanceof Error) return value.stack || String(value);
    if (typeof value === 'string') return value;
    try { return JSON.stringify(value); } catch (_) { return String(value); }
  };
  const log = (level, parts) => {
    const message = parts.map(describe).join(' ').slice(0, 8000);
    invoke('shell:log', { level, message }).catch(() => {});
  };
  for (const level of ['error', 'warn']) {
    const original = console[level].bind(console);
    console[level] = (...parts) => { original(...parts); log(level, parts); };
  }
  window.addEventListener('error', (event) =>
    log('error', ['uncaught:', event.error || event.message, 'at ' + event.filename + ':' + event.lineno]));
  window.addEventListener('unhandledrejection', (event) => log('error', ['unhandled rejection:', event.reason]));
  document.addEventListener('securitypolicyviolation', (event) =>
    log('warn', ['content security policy blocked', event.blockedURI || 'inline code', 'by', event.violatedDirective]));
})();
)JS";

// The payload is serialised twice: once to JSON text, then as a string literal holding that text,
// which _emit parses again. Event "saved" with {"n":1} ends in _emit("saved","{\"n\":1}").
std::string event_script(std::string_view event, const Json& payload) {
    const auto literal = [](const std::string& text) {
        // `true` asks for ASCII-only output. The replace handler turns invalid UTF-8 into U+FFFD
        // where the default handler would throw.
        return Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    };
    // The && guard makes the script do nothing in a document where the page API is not installed.
    return "window.__bridge&&window.__bridge._emit(" + literal(std::string(event)) + "," +
           literal(payload.dump(-1, ' ', false, Json::error_handler_t::replace)) + ")";
}

}  // namespace varnoth::shell

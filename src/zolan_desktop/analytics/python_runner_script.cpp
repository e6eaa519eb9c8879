#include "analytics/python_runner_script.hpp"

namespace varnoth::analytics {

namespace {

// Arguments: user_code.py, payload.json, output.json, the time-out in milliseconds. Written to
// start the worker safely under any start method (fork or spawn): top-level functions and a
// __main__ guard. The worker's result travels back through a pipe that is read before the worker
// is joined, so a large result cannot block it.
constexpr std::string_view kRunner = R"py(
import io
import json
import math
import multiprocessing
import multiprocessing.connection
import sys
import traceback

MAX_TABLE_ROWS = 500
MAX_CAPTURE_CHARS = 1 << 20


class CappedText(io.TextIOBase):
    """Keeps the first MAX_CAPTURE_CHARS characters written; the rest is counted, not kept."""

    def __init__(self):
        self.parts = []
        self.kept = 0
        self.dropped = False

    def writable(self):
        return True

    def write(self, text):
        text = str(text)
        room = MAX_CAPTURE_CHARS - self.kept
        if len(text) > room:
            text = text[:max(room, 0)]
            self.dropped = True
        if text:
            self.parts.append(text)
            self.kept += len(text)
        return len(text)

    def value(self):
        return "".join(self.parts)


def json_safe(value):
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, float):
        # Standard JSON has no NaN or infinities.
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {str(k): json_safe(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [json_safe(v) for v in value]
    if hasattr(value, "isoformat"):
        try:
            return value.isoformat()
        except Exception:
            pass
    if hasattr(value, "item"):
        try:
            return json_safe(value.item())
        except Exception:
            pass
    return str(value)


def is_frame(value, pd):
    return pd is not None and isinstance(value, pd.DataFrame)


def normalize(value, name, pd):
    if is_frame(value, pd):
        columns = [str(c) for c in value.columns]
        rows = [json_safe(list(r)) for r in value.head(MAX_TABLE_ROWS).itertuples(index=False, name=None)]
        return {"name": name, "columns": columns, "rows": rows, "row_count": len(value)}
    if isinstance(value, list) and value and isinstance(value[0], dict):
        columns = []
        for item in value:
            if isinstance(item, dict):
                for key in item:
                    if str(key) not in columns:
                        columns.append(str(key))
        rows = []
        for item in value[:MAX_TABLE_ROWS]:
            by_text = {str(k): v for k, v in item.items()} if isinstance(item, dict) else {}
            rows.append([json_safe(by_text.get(c)) for c in columns])
        return {"name": name, "columns": columns, "rows": rows, "row_count": len(value)}
    if isinstance(value, list) and value and isinstance(value[0], list):
        lists = [item for item in value if isinstance(item, list)]
        width = max(len(item) for item in lists)
        rows = [json_safe(item) + [None] * (width - len(item)) for item in lists[:MAX_TABLE_ROWS]]
        return {"name": name, "columns": ["c%d" % (i + 1) for i in range(width)], "rows": rows,
                "row_count": len(lists)}
    if isinstance(value, list):
        rows = [[json_safe(item)] for item in value[:MAX_TABLE_ROWS]]
        return {"name": name, "columns": ["value"], "rows": rows, "row_count": len(value)}
    if isinstance(value, dict):
        return {"name": name, "columns": [str(k) for k in value], "rows": [[json_safe(v) for v in value.values()]],
                "row_count": 1}
    return {"name": name, "columns": ["value"], "rows": [[json_safe(value)]], "row_count": 1}


def explicit_table(item, position):
    name = str(item.get("name")) if item.get("name") else "table_%d" % position
    columns = [str(c) for c in (item.get("columns") or [])]
    rows = item.get("rows") or []
    row_count = len(rows) if isinstance(rows, list) else 0
    kept = rows[:MAX_TABLE_ROWS] if isinstance(rows, list) else []
    kept = [json_safe(r) if isinstance(r, (list, tuple)) else [json_safe(r)] for r in kept]
    return {"name": name, "columns": columns, "rows": kept, "row_count": row_count}


class Session:
    """The preloaded data and the helpers the user's code calls."""

    def __init__(self, payload, pd):
        self.pd = pd
        bindings = payload.get("bindings") or {}
        self.input_columns = bindings.get("columns") or []
        self.input_rows = bindings.get("rows") or []
        self.dataset_refs = payload.get("dataset_refs") or []
        self.tables = {}
        for name, table in (payload.get("table_bindings") or {}).items():
            table = table or {}
            self.tables[name] = (table.get("columns") or [], table.get("rows") or [])
        self.schema_catalog = payload.get("schema_catalog") or {}

    def list_tables(self):
        return sorted(self.tables) if self.tables else list(self.dataset_refs)

    def describe_table(self, name):
        wanted = str(name).lower()
        for table in self.schema_catalog.get("tables") or []:
            if str(table.get("name")).lower() == wanted:
                return table
        if name in self.tables:
            return {"name": name, "columns": [{"name": c, "data_type": "unknown"} for c in self.tables[name][0]]}
        return None

    def load_table(self, name, limit=1000, columns=None, as_df=True):
        if name not in self.tables:
            raise ValueError("Table '%s' not preloaded in this session." % name)
        table_columns, rows = self.tables[name]
        if columns is not None:
            positions = []
            picked = []
            for wanted in columns:
                wanted = str(wanted)
                if wanted in table_columns:
                    positions.append(table_columns.index(wanted))
                    picked.append(wanted)
            rows = [[row[p] if p < len(row) else None for p in positions] for row in rows if isinstance(row, list)]
            table_columns = picked
        rows = rows[:max(limit, 0)]
        if as_df and self.pd is not None:
            try:
                return self.pd.DataFrame(rows, columns=table_columns)
            except Exception:
                pass
        out = []
        for row in rows:
            if not isinstance(row, list):
                continue
            out.append({(table_columns[i] if i < len(table_columns) else "c%d" % (i + 1)): json_safe(cell)
                        for i, cell in enumerate(row)})
        return out


def build_namespace(session):
    namespace = {
        "__name__": "__main__",
        "input_columns": session.input_columns,
        "input_rows": session.input_rows,
        "dataset_refs": session.dataset_refs,
        "schema_catalog": session.schema_catalog,
        "list_tables": session.list_tables,
        "describe_table": session.describe_table,
        "load_table": session.load_table,
        "result_tables": [],
        "result": None,
        "df": None,
    }
    if session.pd is not None:
        namespace["pd"] = session.pd
        try:
            namespace["df"] = session.pd.DataFrame(session.input_rows, columns=session.input_columns or None)
        except Exception:
            pass
    return namespace


def collect_tables(namespace, pd, tables, warnings):
    def add(table):
        tables.append(table)
        if table["row_count"] > len(table["rows"]):
            warnings.append("Output table '%s' was truncated to %d rows." % (table["name"], len(table["rows"])))

    for position, item in enumerate(namespace.get("result_tables") or [], start=1):
        if isinstance(item, dict) and "columns" in item and "rows" in item:
            add(explicit_table(item, position))
        else:
            add(normalize(item, "table_%d" % position, pd))
    if not tables and namespace.get("result") is not None:
        add(normalize(namespace["result"], "result", pd))


def run_user_code(code_path, payload_path):
    out, err = CappedText(), CappedText()
    tables, warnings = [], []
    try:
        with open(payload_path, encoding="utf-8") as f:
            payload = json.load(f)
        try:
            import pandas as pd
        except Exception:
            pd = None
        namespace = build_namespace(Session(payload, pd))
        with open(code_path, encoding="utf-8") as f:
            source = f.read()
        saved = sys.stdout, sys.stderr
        sys.stdout, sys.stderr = out, err
        try:
            exec(compile(source, code_path, "exec"), namespace)
        finally:
            sys.stdout, sys.stderr = saved
        collect_tables(namespace, pd, tables, warnings)
    except Exception:
        err.write(traceback.format_exc())
    for stream, label in ((out, "standard output"), (err, "standard error")):
        if stream.dropped:
            warnings.append("Printed %s was truncated to %d characters." % (label, MAX_CAPTURE_CHARS))
    return {"stdout": out.value(), "stderr": err.value(), "artifacts": [], "tables": tables,
            "timed_out": False, "truncated": any(t["row_count"] > len(t["rows"]) for t in tables),
            "warnings": warnings}


def worker(connection, code_path, payload_path):
    result = run_user_code(code_path, payload_path)
    connection.send(result)
    connection.close()


def fixed_result(stderr, timed_out, warnings):
    return {"stdout": "", "stderr": stderr, "artifacts": [], "tables": [], "timed_out": timed_out,
            "truncated": False, "warnings": warnings}


def supervise(code_path, payload_path, timeout_ms):
    receiver, sender = multiprocessing.Pipe(duplex=False)
    # Not a daemon, so the code may start processes of its own; it is always joined or killed below.
    process = multiprocessing.Process(target=worker, args=(sender, code_path, payload_path))
    process.start()
    sender.close()
    result = None
    ready = multiprocessing.connection.wait([receiver, process.sentinel], max(1, timeout_ms) / 1000.0)
    # The result is read before the worker is joined: a large one would block it in send().
    if receiver in ready or (process.sentinel in ready and receiver.poll(0)):
        try:
            result = receiver.recv()
        except (EOFError, OSError):
            result = None
        process.join(1)
    elif not ready:
        process.terminate()
        process.join(1)
        if process.is_alive():
            process.kill()
            process.join()
        return fixed_result("Execution timed out.", True, ["Execution timed out before completion."])
    if process.is_alive():
        process.kill()
        process.join()
    return result if result is not None else fixed_result("No execution output.", False, [])


def main():
    code_path, payload_path, output_path, timeout_ms = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    result = json_safe(supervise(code_path, payload_path, timeout_ms))
    with open(output_path, "w", encoding="utf-8") as f:
        json.dump(result, f, allow_nan=False)


if __name__ == "__main__":
    main()
)py";

}  // namespace

std::string_view python_runner_script() { return kRunner; }

}  // namespace varnoth::analytics

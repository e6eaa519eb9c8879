"""SparkSession and DataFrame over an in-memory sqlite3 database."""
import json
import os
import re
import sqlite3

_QUERY_START = re.compile(r"^\s*(select|with|values)\b", re.IGNORECASE)
_CREATE_VIEW = re.compile(r"^\s*create\s+or\s+replace\s+temp(?:orary)?\s+view\s+", re.IGNORECASE)


def _quote(name):
    return '"' + name.replace('"', '""') + '"'


class DataFrame:
    def __init__(self, session, sql):
        self._session = session
        self._sql = sql

    def createOrReplaceTempView(self, name):
        self._session._register(name, self._sql)

    def collect(self):
        return [tuple(row) for row in self._session._db.execute(self._sql).fetchall()]


class SparkSession:
    class _Builder:
        def appName(self, name):
            self._name = name
            return self

        def getOrCreate(self):
            return SparkSession()

    builder = _Builder()

    def __init__(self):
        self._db = sqlite3.connect(":memory:")
        self._views = []
        self._anonymous = 0
        self.read = self

    def sql(self, text):
        if _QUERY_START.match(text):
            return DataFrame(self, text)
        # Spark runs DDL at once; sqlite has no CREATE OR REPLACE, so drop first.
        match = _CREATE_VIEW.match(text)
        if match:
            rest = text[match.end():]
            name = rest.split(" AS", 1)[0].strip()
            unquoted = name[1:-1].replace(name[0] * 2, name[0]) if name[:1] in ('"', "`") else name
            self._register(unquoted, rest.split("AS", 1)[1].strip())
            return DataFrame(self, "SELECT * FROM " + _quote(unquoted))
        self._db.execute(text)
        return DataFrame(self, "SELECT 1 WHERE 0")

    def table(self, name):
        return DataFrame(self, "SELECT * FROM " + _quote(name))

    def createDataFrame(self, rows):
        self._anonymous += 1
        table = "__frame_%d" % self._anonymous
        rows = [tuple(r.values()) if isinstance(r, dict) else tuple(r) for r in rows]
        width = len(rows[0]) if rows else 1
        columns = ", ".join("_%d" % (i + 1) for i in range(width))
        self._db.execute("CREATE TEMP TABLE %s (%s)" % (_quote(table), columns))
        self._db.executemany("INSERT INTO %s VALUES (%s)" % (_quote(table), ", ".join("?" * width)), rows)
        return DataFrame(self, "SELECT * FROM " + _quote(table))

    def _register(self, name, sql):
        self._db.execute("DROP VIEW IF EXISTS " + _quote(name))
        self._db.execute("CREATE TEMP VIEW %s AS %s" % (_quote(name), sql))
        if name not in self._views:
            self._views.append(name)

    def stop(self):
        report = os.environ.get("VARNOTH_FAKE_SPARK_REPORT")
        if report:
            views = {name: self.table(name).collect() for name in self._views}
            with open(report, "w", encoding="utf-8") as out:
                json.dump(views, out)
        self._db.close()

#!/bin/sh
# Fetches the pinned DuckDB header and shared library from the npm registry; idempotent.
set -eu
DEST=${1:-third_party/duckdb}
if [ -f "$DEST/lib/libduckdb.so" ] && [ -f "$DEST/include/duckdb.h" ]; then exit 0; fi
TMP=$(mktemp -d); trap 'rm -rf "$TMP"' EXIT
(cd "$TMP" && npm pack --silent duckdb@1.4.4 @duckdb/node-bindings-linux-x64@1.4.4-r.4 >/dev/null)
mkdir -p "$DEST/include" "$DEST/lib"
tar -xzf "$TMP/duckdb-1.4.4.tgz" -C "$DEST/include" --strip-components=5 package/src/duckdb/src/include/duckdb.h
tar -xzf "$TMP/duckdb-node-bindings-linux-x64-1.4.4-r.4.tgz" -C "$DEST/lib" --strip-components=1 package/libduckdb.so
sha256sum -c --quiet - <<SUMS
cbe6a827284375c5a646b8f27dbd3a00808ce8738b5bbb49c190cb1e08540281  $DEST/include/duckdb.h
1ef33048e12235115ac0d277a0aaccbb560e33248144f488b5ac005cd9ba81b5  $DEST/lib/libduckdb.so
SUMS

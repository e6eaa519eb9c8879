// Helpers for tests that open a knowledge base: the schema and the full contents of a file as
// comparable text.
#pragma once
#include "memory/knowledge_base.hpp"

#include <map>
#include <string>
#include <vector>

namespace varnoth::testing {

inline std::vector<std::string> table_names(memory::Connection& c) {
    std::vector<std::string> names;
    auto rows = c.query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (rows.next()) names.push_back(rows.text("name"));
    return names;
}

// Every schema object (tables, indexes, triggers) with its SQL.
inline std::string schema_dump(memory::Connection& c) {
    std::string dump;
    auto rows = c.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (rows.next())
        dump += rows.text("type") + " " + rows.text("name") + " " + rows.text("tbl_name") + ": " + rows.text("sql") + "\n";
    return dump;
}

// Every row of every table (sqlite_sequence included), table by table in rowid order.
inline std::map<std::string, std::string> contents_dump(memory::Connection& c) {
    std::map<std::string, std::string> out;
    auto names = table_names(c);
    names.push_back("sqlite_sequence");
    for (const std::string& table : names) {
        std::string text;
        auto rows = c.query("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (rows.next()) {
            for (int i = 0; i < rows.column_count(); ++i) {
                std::string col(rows.column_name(i));
                text += col + "=" + (rows.is_null(col) ? std::string("NULL") : rows.text(col)) + "|";
            }
            text += "\n";
        }
        out[table] = text;
    }
    return out;
}

inline std::int64_t count_rows(memory::Connection& c, const std::string& table) {
    return c.query_int("SELECT COUNT(*) FROM \"" + table + "\"").value_or(-1);
}

}  // namespace varnoth::testing

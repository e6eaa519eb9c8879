#include "memory/ddl_runner.hpp"

#include "memory/schema/ddl.hpp"

namespace varnoth::memory {

void run_ddl(Connection& conn, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) conn.exec(ddl::statement(name));
}

void run_tolerant(Connection& conn, std::initializer_list<std::string_view> sqls) {
    for (std::string_view sql : sqls) {
        try {
            conn.exec(sql);
        } catch (const SqliteError&) {
            // duplicate column / no such column on files that already have the change
        }
    }
}

bool table_has_column(Connection& conn, std::string_view table, std::string_view column) {
    try {
        // Table names here are our own constants, never input.
        auto info = conn.query("PRAGMA table_info(" + std::string(table) + ")");
        while (info.next())
            if (info.text("name") == column) return true;
    } catch (const Error&) {
    }
    return false;
}

}  // namespace varnoth::memory

// Iceberg manifest lists and manifests for the tests, written as Avro containers by Debian's
// python3-avro (make_avro.py) with the field layout of the Iceberg table format.
#pragma once
#include "cloud_fixtures.hpp"
#include "common/json.hpp"
#include "support/shell_quoted.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace varnoth::testing {

// A ["null", ...] union lets a record carry null there, as manifest_ref does for the deleted
// count. The existing count is a long between two ints, so a reader meets both widths.
inline Json manifest_list_schema() {
    return Json::parse(R"({"type":"record","name":"manifest_file","fields":[
      {"name":"manifest_path","type":"string"},
      {"name":"manifest_length","type":"long"},
      {"name":"partition_spec_id","type":"int"},
      {"name":"content","type":"int"},
      {"name":"added_snapshot_id","type":["null","long"]},
      {"name":"added_data_files_count","type":["null","int"]},
      {"name":"existing_data_files_count","type":["null","long"]},
      {"name":"deleted_data_files_count","type":["null","int"]}]})");
}

// Avro stores values in schema order without their names. Tests that lay out entry bytes by hand
// rely on this order, so adding or moving a field here means changing them too.
inline Json manifest_schema() {
    return Json::parse(R"({"type":"record","name":"manifest_entry","fields":[
      {"name":"status","type":"int"},
      {"name":"snapshot_id","type":["null","long"]},
      {"name":"data_file","type":{"type":"record","name":"r2","fields":[
        {"name":"content","type":"int"},
        {"name":"file_path","type":"string"},
        {"name":"file_format","type":"string"},
        {"name":"record_count","type":"long"},
        {"name":"file_size_in_bytes","type":"long"}]}}]})");
}

inline Json manifest_ref(const std::string& path, int content = 0) {
    return {{"manifest_path", path}, {"manifest_length", 100}, {"partition_spec_id", 0}, {"content", content},
            {"added_snapshot_id", 1}, {"added_data_files_count", 1}, {"existing_data_files_count", 5},
            {"deleted_data_files_count", nullptr}};
}

// Status 2 marks a file the snapshot no longer holds, so readers leave it out of the live files.
inline Json manifest_entry(int status, const std::string& path, int content = 0) {
    return {{"status", status},
            {"snapshot_id", 1},
            {"data_file",
             {{"content", content}, {"file_path", path}, {"file_format", "PARQUET"}, {"record_count", 3},
              {"file_size_in_bytes", 400}}}};
}

// Writes Avro files in one run of make_avro.py: each job is {"schema", "records", "out", "codec"}
// (codec null, deflate, or zstandard: see the script).
inline void write_avro_files(const Json& jobs) {
    ScratchDir scratch;
    // The unnamed stream is closed at the end of this statement, so the jobs are on disk before
    // the script starts. A named one could still hold them in its buffer.
    std::ofstream(scratch / "jobs.json") << jobs.dump();
    const std::string command = "/usr/bin/python3 " + varnoth::testing::shell_quoted(VARNOTH_CLOUD_TEST_DIR "/make_avro.py") +
                                " " + varnoth::testing::shell_quoted((scratch / "jobs.json").string());
    // ASSERT_EQ returns from this function alone, which is why it must be void. The caller carries
    // on after a failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline Json avro_job(const Json& schema, const Json& records, const std::filesystem::path& out,
                     const std::string& codec = "deflate") {
    return {{"schema", schema}, {"records", records}, {"out", out.string()}, {"codec", codec}};
}

// Each call starts a Python process; for several files, pass a list of avro_job values to
// write_avro_files.
inline void write_avro(const Json& schema, const Json& records, const std::filesystem::path& out,
                       const std::string& codec = "deflate") {
    // Json::array keeps the single job inside a list. Bare braces around one Json value may just
    // copy it, depending on the compiler.
    write_avro_files(Json::array({avro_job(schema, records, out, codec)}));
}

// The bytes are read into the returned string while `scratch` is still in scope.
inline std::string avro_bytes(const Json& schema, const Json& records, const std::string& codec = "deflate") {
    ScratchDir scratch;
    write_avro(schema, records, scratch / "x.avro", codec);
    return read_file(scratch / "x.avro");
}

}  // namespace varnoth::testing

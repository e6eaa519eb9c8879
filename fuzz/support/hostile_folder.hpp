// A folder of hostile files beside a plain CSV, as a user's own SQL finds them: JSON nested 200,000
// levels of objects (plain, gzipped, behind a glob-like name), Parquet footers nesting tens of
// thousands of groups, a Parquet file whose 300 rows all name one 10 MB dictionary text, text files
// wider than the bound (one in latin-1, one in utf-16), a sub-folder and a folder named like a
// JSON file holding them, and links out of the folder. Made once, in the process's scratch folder.
#pragma once
#include <filesystem>
#include <string>

namespace varnoth::fuzz {

// The folder, made at the first call: plain.csv ("n" then 1) and the hostile files.
const std::filesystem::path& hostile_folder();

// A text made afresh for each process, held only by the files outside the folder (its links lead
// there): an answer or an error that holds it was read from outside the folder.
const std::string& outside_marker();

}  // namespace varnoth::fuzz

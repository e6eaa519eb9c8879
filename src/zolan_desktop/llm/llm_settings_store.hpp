// The settings file and the key's keychain entry, read and written together. The key never stands
// in the file: it has one keychain entry of its own, per settings file (so per user).
#pragma once
#include "llm/llm_config.hpp"

#include <filesystem>
#include <string>

namespace varnoth {

class SecretStore;

// The keychain entry of the key belonging to this settings file.
std::string llm_key_service();
std::string llm_key_account(const std::filesystem::path& settings_file);

// The loader, run once at start. It first removes the temporary files that killed saves left
// beside the settings file (regular files named "<file>." and six letters or digits), then returns
// the file's record (the built-in one when the file is missing or invalid) with the key from the
// keychain. A key still written in the file moves to the keychain, and the file is rewritten with
// an empty key; when the keychain fails the file is left as it is and its key used.
LlmConfig load_llm_settings(const std::filesystem::path& settings_file, SecretStore& keychain);

// The file alone: the record with `api_key` "", mode 0600, written to a temporary file beside it
// and renamed over it. Throws Error with the system's reason.
void write_llm_settings_file(const std::filesystem::path& settings_file, LlmConfig config);

// The same for a writer that leaves the key as it is (a save that sent the mask, the release
// gates): a key the file itself still carries, because the keychain could not take it at start,
// stays in the file, so the write loses no key.
void write_llm_settings_keeping_file_key(const std::filesystem::path& settings_file, const LlmConfig& config);

// What a save does with the key. `unchanged`: the page sent the mask back, so the keychain is not
// asked at all (a desktop without one still saves); otherwise the save stores the new key, or
// removes the entry when the new key is empty and `previous_key` (the key in force before) was not.
struct KeyChange {
    bool unchanged = false;
    std::string previous_key;
};

// The one writer of the file and the key: the record with `api_key` "" (mode 0600, replaced
// whole), and the key by `key`; with an unchanged key the file is written as
// write_llm_settings_keeping_file_key does. Both are tried; throws Error saying what was saved and
// what was not.
void save_llm_settings(const std::filesystem::path& settings_file, SecretStore& keychain, const LlmConfig& config,
                       const KeyChange& key);

}  // namespace varnoth

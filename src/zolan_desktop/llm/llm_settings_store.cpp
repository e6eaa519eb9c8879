#include "llm/llm_settings_store.hpp"

#include "common/log.hpp"
#include "identity/keychain.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace varnoth {
namespace {

// Writes the whole text to a private temporary file beside the target and renames it over the
// target, so a failed write never leaves half a file.
void write_private_file(const std::filesystem::path& file, const std::string& text) {
    std::string tmp = file.string() + ".XXXXXX";
    int fd = mkstemp(tmp.data());  // 0600
    if (fd < 0) throw Error(std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw Error(std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw Error(std::strerror(err));
    }
}

// "<settings file name>." and the six letters or digits mkstemp puts in place of "XXXXXX".
bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A save killed between creating its temporary file and renaming it leaves that file beside the
// settings file. Only regular files of this user with the temporary's name go: a link of that name
// is left alone (and is never followed), as is every other name. A failed removal is logged; the
// start goes on.
void remove_leftover_temporaries(const std::filesystem::path& settings_file) {
    const std::filesystem::path dir = settings_file.has_parent_path() ? settings_file.parent_path() : ".";
    const std::string prefix = settings_file.filename().string() + ".";
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* listing = ::fdopendir(dir_fd);
    if (!listing) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat st {};
        if (is_temporary_name(entry->d_name, prefix) && ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& name : leftovers) {
        const std::string shown = (dir / name).string();
        // unlinkat removes a name, never what a link points to.
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0)
            log::info("llm", "removed the leftover temporary settings file " + shown);
        else if (errno != ENOENT)
            log::warn("llm", "could not remove the leftover temporary settings file " + shown + ": " + std::strerror(errno));
    }
    ::closedir(listing);
}

// Stores `new_key`, or removes the entry when it is empty and `previous_key` was not: the keychain
// is asked only when there is a key to store or one to remove, so a provider without a key
// (Ollama) saves on a desktop without a keychain. Returns what failed, or "".
std::string store_key(SecretStore& keychain, const std::string& account, const std::string& new_key,
                      const std::string& previous_key) {
    try {
        if (!new_key.empty())
            keychain.set(llm_key_service(), account, new_key);
        else if (!previous_key.empty())
            keychain.remove(llm_key_service(), account);
        return "";
    } catch (const std::exception& e) {
        return new_key.empty() ? std::string("the old API key could not be removed from the keychain (") + e.what() + ")"
                               : std::string("API key not saved to the keychain (") + e.what() + ")";
    }
}

}  // namespace

void write_llm_settings_file(const std::filesystem::path& file, LlmConfig config) {
    config.api_key.clear();
    write_private_file(file, config.to_settings_text());
}

void write_llm_settings_keeping_file_key(const std::filesystem::path& file, const LlmConfig& config) {
    if (!config.api_key.empty() && load_llm_config(file).api_key == config.api_key)
        write_private_file(file, config.to_settings_text());
    else
        write_llm_settings_file(file, config);
}

std::string llm_key_service() { return "dev.varnoth.desktop.llm"; }

std::string llm_key_account(const std::filesystem::path& settings_file) {
    return "api_key:" + std::filesystem::absolute(settings_file).lexically_normal().string();
}

LlmConfig load_llm_settings(const std::filesystem::path& settings_file, SecretStore& keychain) {
    remove_leftover_temporaries(settings_file);
    LlmConfig config = load_llm_config(settings_file);
    const std::string file_key = config.api_key;
    const std::string account = llm_key_account(settings_file);
    try {
        if (auto stored = keychain.get(llm_key_service(), account)) {
            config.api_key = *stored;
        } else if (!file_key.empty()) {
            keychain.set(llm_key_service(), account, file_key);
        }
    } catch (const std::exception& e) {
        // The file stays as it is and its key (if any) is used for this run.
        log::warn("llm", std::string("keychain unavailable, LLM key not read: ") + e.what());
        return config;
    }
    if (!file_key.empty()) {
        try {
            write_llm_settings_file(settings_file, config);
        } catch (const std::exception& e) {
            log::warn("llm", std::string("could not remove the key from the LLM settings file: ") + e.what());
        }
    }
    return config;
}

void save_llm_settings(const std::filesystem::path& settings_file, SecretStore& keychain, const LlmConfig& config,
                       const KeyChange& key) {
    std::string file_failure;
    try {
        if (key.unchanged)
            write_llm_settings_keeping_file_key(settings_file, config);
        else
            write_llm_settings_file(settings_file, config);
    } catch (const std::exception& e) {
        file_failure = "settings file " + settings_file.string() + " not saved (" + e.what() + ")";
    }
    // An unchanged key asks the keychain nothing, so a desktop without one still saves.
    const std::string key_failure =
        key.unchanged ? "" : store_key(keychain, llm_key_account(settings_file), config.api_key, key.previous_key);
    if (!file_failure.empty())
        throw Error("LLM settings kept for this run only: " + file_failure + (key_failure.empty() ? "" : "; " + key_failure));
    if (!key_failure.empty())
        throw Error("LLM settings saved to " + settings_file.string() + ", but " + key_failure +
                    (config.api_key.empty() ? "" : "; the key is kept for this run only"));
}

}  // namespace varnoth

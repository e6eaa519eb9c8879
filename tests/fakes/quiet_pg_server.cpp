/*
 * Speaks enough of PostgreSQL's version 3 protocol for a client to log in and then wait.
 * connection() works through the start-up packets, then loops over typed messages: while the
 * session has scripted answers left they go to answer_scripted, otherwise they are mostly just
 * counted. The answers are shared and constant, but the place in them belongs to the session, so
 * each connection begins at the first. The counters are atomic and can be read while sessions run.
 */
#include "fakes/quiet_pg_server.hpp"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace varnoth::fakes {

namespace {

// The major version sits in the upper 16 bits: 3 * 65536 = 196608.
constexpr uint32_t kProtocol3 = 196608;
constexpr uint32_t kCancelRequest = 80877102;
constexpr uint32_t kSslRequest = 80877103;
constexpr uint32_t kGssRequest = 80877104;

// Integers travel big-endian; memcpy because the pointer need not be aligned.
uint32_t read_u32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

void put_u32(std::string& out, uint32_t v) {
    v = htonl(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// One backend message: its type, then its length (counting itself) and body.
void put_message(std::string& out, char type, const std::string& body) {
    out += type;
    // The type byte is not counted: an empty body gives a length of 4.
    put_u32(out, static_cast<uint32_t>(body.size() + 4));
    out += body;
}

// The zeros are appended as chars; as "\0" literals they would add nothing.
std::string parameter(const std::string& name, const std::string& value) { return name + '\0' + value + '\0'; }

// The order matters: authentication accepted (code 0), settings, the cancel key, and last the 'Z'
// that tells the client it may send statements.
std::string start_up_answer() {
    std::string out;
    std::string auth_ok;
    put_u32(auth_ok, 0);
    put_message(out, 'R', auth_ok);
    put_message(out, 'S', parameter("server_version", "15.0"));
    put_message(out, 'S', parameter("client_encoding", "UTF8"));
    put_message(out, 'S', parameter("standard_conforming_strings", "on"));
    put_message(out, 'S', parameter("integer_datetimes", "on"));
    std::string key;
    put_u32(key, 4242);
    put_u32(key, 7);
    put_message(out, 'K', key);
    put_message(out, 'Z', "I");
    return out;
}

// Each field is a letter and a zero-terminated string; one more zero ends the list.
std::string error_response(const PgAnswer& answer) {
    std::string body;
    body += 'S';
    body += std::string("ERROR") + '\0';
    body += 'C';
    body += answer.sqlstate + '\0';
    body += 'M';
    body += answer.message + '\0';
    body += '\0';
    std::string out;
    put_message(out, 'E', body);
    return out;
}

std::string ready(char transaction) {
    std::string out;
    put_message(out, 'Z', std::string(1, transaction));
    return out;
}

}  // namespace

QuietPgServer::QuietPgServer(bool answers_empty_queries)
    : QuietPgServer(QuietPgOptions{answers_empty_queries, {}, false}) {}

QuietPgServer::QuietPgServer(QuietPgOptions options)
    : options_(std::move(options)), server_("quiet PostgreSQL fake", [this](int fd) { connection(fd); }) {}

// Extended-protocol messages are answered one by one (Parse, Bind, Describe as having no rows,
// Execute, Close) until an error, after which the rest up to the Sync is skipped, as a server does.
bool QuietPgServer::answer_scripted(int fd, Script& script, char type) {
    if (script.next >= options_.answers.size()) return false;
    const PgAnswer& answer = options_.answers[script.next];
    const bool fails = !answer.sqlstate.empty();
    std::string out;
    if (type == 'Q') {
        if (fails) out = error_response(answer);
        else put_message(out, 'C', std::string("OK") + '\0');
        out += ready(answer.transaction);
        ++script.next;
        return send_all(fd, out);
    }
    // In the extended protocol only Sync moves on to the next answer, so Parse, Bind, Execute and
    // Sync share one. If that answer is an error, Parse gets it, Bind and Execute get nothing, and
    // Sync gets the ready message.
    if (type == 'S') {
        script.skipping = false;
        ++script.next;
        return send_all(fd, ready(answer.transaction));
    }
    if (script.skipping) return true;
    if (fails) {
        script.skipping = true;
        return send_all(fd, error_response(answer));
    }
    switch (type) {
        case 'P': put_message(out, '1', ""); break;
        case 'B': put_message(out, '2', ""); break;
        case 'D': put_message(out, 'n', ""); break;
        case 'E': put_message(out, 'C', std::string("OK") + '\0'); break;
        case 'C': put_message(out, '3', ""); break;
        default: break;  // Flush and the like need no answer
    }
    return out.empty() || send_all(fd, out);
}

void QuietPgServer::connection(int fd) {
    // Start-up packets: length, then a code; encryption requests are refused with 'N'.
    for (;;) {
        char head[8];
        if (!read_exact(fd, head, 8)) return;
        const uint32_t length = read_u32(head);
        const uint32_t code = read_u32(head + 4);
        // The length counts itself and the code, so under 8 the subtraction below would wrap; the
        // upper bound limits what is allocated.
        if (length < 8 || length > 10000) return;
        std::string rest(length - 8, '\0');
        if (!read_exact(fd, rest.data(), rest.size())) return;
        if (code == kCancelRequest) {
            ++cancel_requests_;
            if (!options_.holds_cancel_requests) return;
            ++cancel_requests_held_;
            char byte;
            read_exact(fd, &byte, 1);  // until the client, or the fake's end, closes it
            --cancel_requests_held_;
            return;
        }
        // After the 'N' the client may carry on unencrypted on the same connection, so the loop
        // reads another start-up packet.
        if (code == kSslRequest || code == kGssRequest) {
            if (!send_all(fd, "N")) return;
            continue;
        }
        if (code != kProtocol3 || !send_all(fd, start_up_answer())) return;
        break;
    }
    ++sessions_;
    // Quiet from here on, but for what the options answer: read the client's messages until it
    // closes.
    Script script;
    for (;;) {
        char head[5];
        if (!read_exact(fd, head, 5)) break;
        const uint32_t length = read_u32(head + 1);
        if (length < 4) break;
        std::string body(length - 4, '\0');
        if (!read_exact(fd, body.data(), body.size())) break;
        if (head[0] == 'X') break;  // Terminate
        // An empty query is a lone zero byte. It is kept away from the script, so a pool's
        // connection test does not use up an answer meant for a statement.
        const bool empty_query = head[0] == 'Q' && body == std::string(1, '\0');
        if (!empty_query && script.next < options_.answers.size()) {
            if (!answer_scripted(fd, script, head[0])) break;
            continue;
        }
        if (options_.answers_empty_queries && empty_query) {
            std::string answer;
            put_message(answer, 'I', "");
            put_message(answer, 'Z', "I");
            send_all(fd, answer);
        } else {
            // Counts messages, not statements: Parse, Bind, Execute and Sync left unanswered add
            // four.
            ++unanswered_;
        }
    }
    // Every way out of the message loop ends here, a Terminate as well as a dropped connection.
    ++sessions_closed_;
}

}  // namespace varnoth::fakes

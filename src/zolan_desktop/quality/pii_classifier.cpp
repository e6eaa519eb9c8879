/*
 * Walks a schema document table by table and tests each lowercased column name against a fixed
 * list of rules, collecting a tag for every name that matches at least one. scan_schema_for_pii
 * validates the structure and counts columns, while classify picks the class and assembles the
 * tag. Any structural error throws, so a result is returned only when the whole document was read.
 * Saving is left to the caller.
 */
#include "quality/pii_classifier.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/text_find.hpp"
#include "common/time.hpp"
#include "sql/text_case.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace varnoth::quality {
namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One test on a column name. The confidence ranks a rule against others that match the same name,
// and signal records in the tag that it matched.
struct Rule {
    const char* printed_class;
    const char* signal;
    double confidence;
    bool (*matches)(std::string_view name);
};

// In this order: equal confidences keep it when matches are sorted.
const Rule kRules[] = {
    {"Email", "name:email", 0.95, [](std::string_view n) { return text::contains_any(n, {"email", "e_mail"}); }},
    {"Phone", "name:phone", 0.90,
     [](std::string_view n) { return text::contains_any(n, {"phone", "mobile", "cell_num", "tel", "contact_num"}); }},
    {"Ssn", "name:ssn", 0.95,
     [](std::string_view n) {
         // "sin" also occurs inside words such as "business", so it counts only together with
         // "num": sin_number matches, business does not.
         return n == "ssn" || text::contains_any(n, {"social_security", "tax_id"}) || (has(n, "sin") && has(n, "num"));
     }},
    {"NationalId", "name:national_id", 0.88,
     [](std::string_view n) {
         // "nic" is compared whole, unlike its neighbours, so that words merely containing it,
         // such as "clinic", do not match.
         return text::contains_any(n, {"passport", "national_id", "nid"}) || n == "nic" ||
                text::contains_any(n, {"id_number", "id_num"});
     }},
    {"Name", "name:person_name", 0.80,
     [](std::string_view n) {
         return n == "name" || n == "full_name" || n.ends_with("_name") ||
                text::contains_any(n, {"first_name", "last_name", "surname", "given_name", "family_name"});
     }},
    {"DateOfBirth", "name:dob", 0.92,
     [](std::string_view n) { return text::contains_any(n, {"dob", "date_of_birth", "birth_date", "birthdate"}); }},
    {"Address", "name:address", 0.85,
     [](std::string_view n) {
         return has(n, "address") || n == "street" || text::contains_any(n, {"zip_code", "postal_code", "postcode"});
     }},
    {"CreditCard", "name:credit_card", 0.93,
     [](std::string_view n) { return text::contains_any(n, {"credit_card", "card_number", "cc_num", "pan"}); }},
    {"IpAddress", "name:ip_address", 0.88,
     [](std::string_view n) {
         // "ip" has to be the entire name, because as a part it would match "zip" or
         // "description".
         return has(n, "ip_address") || n == "ip" || text::contains_any(n, {"client_ip", "remote_addr"});
     }},
};

std::string underscored(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), ' ', '_');
    return out;
}

// Expects the name already lowercased, since the rules hold lowercase text only. The strongest
// match gives class and confidence; the others survive in signals. For email_address, Email (0.95)
// and Address (0.85) match, giving class EMAIL, confidence 0.95 and signals "name:email,
// name:address".
std::optional<memory::PiiColumnTag> classify(const std::string& profile_key, const std::string& table,
                                             const std::string& lower) {
    std::vector<const Rule*> matches;
    for (const Rule& rule : kRules)
        if (rule.matches(lower)) matches.push_back(&rule);
    if (matches.empty()) return std::nullopt;
    // Stability decides ties: Email and Ssn share 0.95, and a name matching both is classed as
    // Email because that rule is listed first.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Rule* a, const Rule* b) { return a->confidence > b->confidence; });
    memory::PiiColumnTag tag;
    tag.tag_id = pii_tag_id(profile_key, table, lower);
    tag.profile_key = profile_key;
    tag.table_name = table;
    // The lowercased name is what the tag carries, not the spelling used in the schema.
    tag.column_name = lower;
    tag.pii_class = to_screaming_snake_case(matches.front()->printed_class);
    for (const Rule* m : matches) tag.signals += (tag.signals.empty() ? "" : ", ") + std::string(m->signal);
    tag.confidence = matches.front()->confidence;
    tag.created_at = time::now_rfc3339();
    tag.updated_at = time::now_rfc3339();
    return tag;
}

}  // namespace

const memory::RecordSchema<PiiScanResult>& PiiScanResult::schema() {
    using R = PiiScanResult;
    static const memory::RecordSchema<R> s("PiiScanResult", memory::KeyStyle::snake_case,
                                           {{"profile_key", &R::profile_key},
                                            {"tagged_columns", &R::tagged_columns},
                                            {"total_columns_scanned", &R::total_columns_scanned}});
    return s;
}

PiiScanResult PiiScanResult::from_json(const Json& value) { return memory::record_from_json<PiiScanResult>(value); }

// Puts an underscore before each uppercase letter except a leading one, so a run of capitals is
// split: "SSN" would become "S_S_N". For that reason the rule spells it "Ssn", which gives "SSN".
std::string to_screaming_snake_case(std::string_view printed) {
    std::string out;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(printed.size());
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        // Decodes one code point and moves i past it, so start to i spans its bytes. Malformed
        // input yields a negative c, which gets no underscore and has its bytes copied unchanged.
        U8_NEXT(printed.data(), i, length, c);
        if (start > 0 && c >= 0 && u_isupper(c)) out += '_';
        for (int32_t k = start; k < i; ++k) {
            char byte = printed[static_cast<size_t>(k)];
            // Only ASCII letters are raised; bytes of multi-byte characters lie outside a to z and
            // pass through.
            out += (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
        }
    }
    return out;
}

std::string pii_tag_id(std::string_view profile_key, std::string_view table, std::string_view column) {
    return "pii_" + underscored(profile_key) + "_" + underscored(table) + "_" + underscored(column);
}

PiiScanResult scan_schema_for_pii(const std::string& profile_key, std::string_view schema_json) {
    // A schema that cannot be read is refused: a part left unread would answer "no PII" for
    // columns nobody looked at.
    Json schema;
    try {
        schema = parse_json_text(schema_json);
    } catch (const JsonSyntaxError& e) {
        // The parser's exception is translated so that callers meet one type, InvalidInput, for
        // every unreadable schema.
        throw InvalidInput(std::string("schema is not valid JSON: ") + e.what());
    }
    const Json* tables = member(schema, "tables");
    if (!tables || !tables->is_array()) throw InvalidInput("schema has no \"tables\" array");
    PiiScanResult result{profile_key, {}, 0};
    for (size_t t = 0; t < tables->size(); ++t) {
        const Json& table = (*tables)[t];
        const std::string table_name = member_text(table, "name");
        // Positions in the messages count from 1, so the first table is "table 1".
        if (table_name.empty()) throw InvalidInput("table " + std::to_string(t + 1) + " of the schema has no name");
        const Json* columns = member(table, "columns");
        if (!columns || !columns->is_array())
            throw InvalidInput("table `" + table_name + "` of the schema has no \"columns\" array");
        for (size_t c = 0; c < columns->size(); ++c) {
            const Json* name = member((*columns)[c], "name");
            if (!name || !name->is_string())
                throw InvalidInput("column " + std::to_string(c + 1) + " of table `" + table_name + "` has no name");
            // Counted before the empty-name check, so the total covers every column read,
            // including those that are then skipped.
            ++result.total_columns_scanned;
            const std::string lower = sql::lower_unicode(name->get<std::string>());
            // An empty string is still a name, unlike a missing one: it is passed over without a
            // tag and does not fail the scan.
            if (lower.empty()) continue;
            if (auto tag = classify(profile_key, table_name, lower)) result.tagged_columns.push_back(std::move(*tag));
        }
    }
    return result;
}

}  // namespace varnoth::quality

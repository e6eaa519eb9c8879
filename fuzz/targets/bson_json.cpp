// Documents a MongoDB server returns (its reply frames each one; what is inside is not checked by the
// driver), turned into a result and into inferred columns as the engine does, and taken one by one
// into the rows small result caps keep.
#include "query_engine/mongodb/capped_documents.hpp"
#include "query_engine/mongodb/documents.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

#include <cstring>

using namespace varnoth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is a batch: documents one after another, each framed by its own length.
    std::vector<mongo::BsonDoc> documents;
    while (size >= 5) {
        int32_t length = 0;
        std::memcpy(&length, data, sizeof length);
        if (length < 5 || static_cast<size_t>(length) > size) break;
        bson_t frame;
        if (!bson_init_static(&frame, data, static_cast<size_t>(length))) break;
        documents.emplace_back(bson_copy(&frame));
        data += length;
        size -= static_cast<size_t>(length);
    }
    if (documents.empty()) return 0;

    mongo_sql::ParsedSelect all;
    all.collection = "c";
    all.select_all = true;
    mongo_sql::ParsedSelect fields = all;
    fields.select_all = false;
    fields.projection = {{"_id", "_id"}, {"a", "a"}, {"b", "b"}};
    fuzz::read_or_refused([&] {
        for (const auto& select : {all, fields}) {
            const QueryResult result = mongo::build_result(select, documents);
            (void)compact_json(result);
            mongo::CappedDocuments<ResultText> capped(select, ResultCaps{8, 256});
            for (const auto& document : documents)
                if (!capped.take(document.get())) break;
            (void)capped.finish().result.to_json();
        }
        (void)mongo::infer_columns(documents);
    });
    return 0;
}

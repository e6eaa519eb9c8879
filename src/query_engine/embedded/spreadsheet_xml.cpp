#include "query_engine/embedded/spreadsheet_xml.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/spreadsheet_zip.hpp"

#include <libxml/parser.h>

#include <exception>
#include <new>
#include <vector>

namespace varnoth::embedded {
namespace {

constexpr size_t kPiece = 1 << 16;

// libxml2's own state is set up once, before any thread parses.
void init_libxml2() {
    static const bool done = [] {
        xmlInitParser();
        return true;
    }();
    (void)done;
}

// One pass of libxml2's push parser over one part, handing names and attributes on as
// "prefix:local" (as the part spells them, whatever they are bound to). The callbacks run inside
// libxml2's C frames, so nothing may be thrown through them: the first failure is kept, the
// parser stopped, and the failure thrown once libxml2 has returned.
class PartStream {
public:
    PartStream(XmlHandler& handler, std::string what) : handler_(handler), what_(std::move(what)) {
        init_libxml2();
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &PartStream::on_start;
        sax.endElementNs = &PartStream::on_end;
        sax.characters = &PartStream::on_text;
        sax.ignorableWhitespace = &PartStream::on_text;
        sax.cdataBlock = &PartStream::on_text;
        sax.internalSubset = &PartStream::on_doctype;
        // Seen only so that a long comment or instruction counts as progress, not as one token.
        sax.comment = [](void* self, const xmlChar*) { guarded(self, [](PartStream&) {}); };
        sax.processingInstruction = [](void* self, const xmlChar*, const xmlChar*) { guarded(self, [](PartStream&) {}); };
        sax.serror = [](void* self, auto error) { static_cast<PartStream*>(self)->keep_error(*error); };
        parser_ = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        if (!parser_) throw std::bad_alloc();
        // Nothing is fetched, and without these options no entity is substituted and no
        // document type loaded.
        xmlCtxtUseOptions(parser_, XML_PARSE_NONET);
    }
    ~PartStream() { xmlFreeParserCtxt(parser_); }
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    void run(ZipPart& part) {
        std::vector<char> piece(kPiece);
        for (;;) {
            const size_t n = part.read(piece.data(), piece.size());
            fed_ += n;
            if (fed_ > kMaxXmlPartBytes)
                throw Error(what_ + " holds more than the " + std::to_string(kMaxXmlPartBytes) +
                            " bytes of XML a part may have");
            const int code = xmlParseChunk(parser_, piece.data(), static_cast<int>(n), n == 0);
            if (failure_) std::rethrow_exception(failure_);
            if (code != XML_ERR_OK && !parser_->wellFormed) fail();
            if (fed_ - fed_at_event_ > kMaxXmlTokenBytes)
                throw Error(what_ + " holds a tag, comment or instruction of more than " +
                            std::to_string(kMaxXmlTokenBytes) + " bytes");
            if (n == 0) return;
        }
    }

private:
    [[noreturn]] void fail() {
        throw Error(what_ + " is not XML: " + (error_.empty() ? "it ends too soon" : error_) + " at line " +
                    std::to_string(error_line_));
    }

    // Namespace errors (a prefix bound nowhere) do not stop libxml2; the first fatal one does.
    void keep_error(const xmlError& error) {
        if (error.level != XML_ERR_FATAL || !error_.empty()) return;
        error_ = error.message ? error.message : "error " + std::to_string(error.code);
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' ')) error_.pop_back();
        error_line_ = error.line;
    }

    template <class Step>
    static void guarded(void* self, Step&& step) {
        auto& s = *static_cast<PartStream*>(self);
        if (s.failure_) return;  // libxml2 may still call after a stop
        s.fed_at_event_ = s.fed_;
        try {
            step(s);
        } catch (...) {
            s.failure_ = std::current_exception();
            xmlStopParser(s.parser_);
        }
    }

    static void qualified(std::string& out, const xmlChar* prefix, const xmlChar* local) {
        out.clear();
        if (prefix) out.append(reinterpret_cast<const char*>(prefix)).append(1, ':');
        out.append(reinterpret_cast<const char*>(local));
    }

    static void on_start(void* self, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                         int count, int, const xmlChar** attributes) {
        guarded(self, [&](PartStream& s) {
            // libxml2 keeps a frame for each open element, and the handlers a role each.
            if (++s.depth_ > kMaxXmlDepth)
                throw Error(s.what_ + " nests elements deeper than " + std::to_string(kMaxXmlDepth) + " levels");
            qualified(s.name_, prefix, local);
            // Five pointers an attribute: local name, prefix, URI, value and its end.
            if (s.texts_.size() < 2 * static_cast<size_t>(count)) s.texts_.resize(2 * count);
            s.pointers_.clear();
            for (int i = 0; i < count; ++i) {
                const xmlChar* const* a = attributes + 5 * i;
                qualified(s.texts_[2 * i], a[1], a[0]);
                s.texts_[2 * i + 1].assign(reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4]));
                s.pointers_.push_back(s.texts_[2 * i].c_str());
                s.pointers_.push_back(s.texts_[2 * i + 1].c_str());
            }
            s.pointers_.push_back(nullptr);
            s.handler_.start(s.name_, s.pointers_.data());
        });
    }
    static void on_end(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        guarded(self, [](PartStream& s) {
            --s.depth_;
            s.handler_.end();
        });
    }
    static void on_text(void* self, const xmlChar* text, int size) {
        guarded(self, [&](PartStream& s) {
            s.handler_.text({reinterpret_cast<const char*>(text), static_cast<size_t>(size)});
        });
    }
    static void on_doctype(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
        guarded(self, [](PartStream& s) -> void {
            throw Error(s.what_ + " declares a document type, which no workbook part has");
        });
    }

    XmlHandler& handler_;
    std::string what_;
    xmlParserCtxtPtr parser_ = nullptr;
    std::exception_ptr failure_;
    std::string error_;
    int error_line_ = 0;
    uint64_t depth_ = 0;
    uint64_t fed_ = 0;
    uint64_t fed_at_event_ = 0;
    // The current element's name and attributes, their buffers kept from one element to the next.
    std::string name_;
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

}  // namespace

bool read_xml_part(zip_t* z, const std::string& name, XmlHandler& handler, const std::string& refusal) {
    std::optional<ZipPart> part = ZipPart::open(z, name);
    if (!part) return false;
    PartStream(handler, refusal + name).run(*part);
    return true;
}

const char* attribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; a && a[0]; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

std::string_view local_name(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace varnoth::embedded

/*
 * Hands a complete XML text to expat in a single call and turns expat's C callbacks into calls on
 * the delegate, which travels through the parser as its user data. Files are loaded whole and take
 * the same path. Parsing is synchronous, so the delegate need only outlive the call.
 */
#include "XmlEventParser.hpp"

#include <expat.h>

#include <memory>
#include <sstream>

#include "WholeFile.hpp"

namespace ltn {
namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// Expat lists attributes as name, value, name, value and then a null, so {"id", "7", null} becomes
// one entry, id = 7.
void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    XmlAttributes attributes;
    for (int i = 0; attrs[i]; i += 2) attributes[attrs[i]] = attrs[i + 1];
    static_cast<XmlParserDelegate*>(data)->didStartElement(name, attributes);
}

void XMLCALL onEnd(void* data, const XML_Char* name) { static_cast<XmlParserDelegate*>(data)->didEndElement(name); }

// The text has no terminator, and expat may split one run over several calls, so a delegate must
// join the pieces itself.
void XMLCALL onText(void* data, const XML_Char* s, int len) {
    static_cast<XmlParserDelegate*>(data)->foundCharacters(std::string_view(s, static_cast<std::size_t>(len)));
}

}  // namespace

XmlParseOutcome parseXmlText(std::string_view text, XmlParserDelegate& delegate) {
    ParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser) return XmlParseOutcome::Unreadable;
    XML_SetUserData(parser.get(), &delegate);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    delegate.didStartDocument();
    // XML_TRUE marks this as the final piece, so a truncated or empty document is an error.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR) {
        std::ostringstream description;
        // Columns count from 0 in expat, from 1 in editors.
        description << XML_ErrorString(XML_GetErrorCode(parser.get())) << " at line "
                    << XML_GetCurrentLineNumber(parser.get()) << ", column "
                    << XML_GetCurrentColumnNumber(parser.get()) + 1;
        delegate.parseErrorOccurred(description.str());
        return XmlParseOutcome::ParseError;
    }
    delegate.didEndDocument();
    return XmlParseOutcome::Parsed;
}

XmlParseOutcome parseXmlFile(const std::filesystem::path& file, XmlParserDelegate& delegate) {
    const auto read = readWholeFile(file);
    if (!read.contents) return XmlParseOutcome::Unreadable;
    const std::string& text = *read.contents;
    // XML_Parse takes its length as an int, so a larger file stops here, before any event.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return XmlParseOutcome::Unreadable;
    return parseXmlText(text, delegate);
}

}  // namespace ltn

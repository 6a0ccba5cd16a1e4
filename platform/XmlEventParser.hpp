#pragma once
// Event-driven XML reading on expat: element names and attributes are
// reported raw (no namespace processing), in document order. Events that
// came before an error stay delivered; the error is reported last.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ltn {

using XmlAttributes = std::map<std::string, std::string>;

class XmlParserDelegate {
public:
    virtual ~XmlParserDelegate() = default;
    virtual void didStartDocument() {}
    virtual void didStartElement(const std::string& name, const XmlAttributes& attributes) = 0;
    virtual void didEndElement(const std::string& name) { (void)name; }
    virtual void foundCharacters(std::string_view text) { (void)text; }
    virtual void didEndDocument() {}
    // The parse stopped at an error; didEndDocument does not follow.
    virtual void parseErrorOccurred(const std::string& description) { (void)description; }
};

enum class XmlParseOutcome { Parsed, ParseError, Unreadable };

XmlParseOutcome parseXmlText(std::string_view text, XmlParserDelegate& delegate);
// Unreadable when the file cannot be opened or no parser can be created;
// the delegate then receives no event.
XmlParseOutcome parseXmlFile(const std::filesystem::path& file, XmlParserDelegate& delegate);

}  // namespace ltn

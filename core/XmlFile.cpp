#include "core/XmlFile.h"

#include "core/CPFileReader.h"
#include "core/ShownText.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// What LoadXmlFile found beyond TinyXML's own errors, kept as the document's user data (a
// copied document keeps it): the address of one of these tells the case.
const char NotWhole[] = "cannot be read whole";
const char NotXml[] = "not XML";
const char Repeated[] = "repeated top-level element";

void Refuse(TiXmlDocument& document, int error, const char* kind) {
    document.SetError(error, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    document.SetUserData(const_cast<char*>(kind));
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first top-level element named as an earlier one, or null. Descriptions hold several
// top-level elements ("physics", "camera", ...), each read by its name, so a repeated name is
// what marks a damaged file (a file repeated over and over, say).
const TiXmlElement* RepeatedTopLevelElement(const TiXmlDocument& document) {
    std::unordered_set<std::string> names;
    for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        if (!names.insert(e->ValueStr()).second) {
            return e;
        }
    }
    return nullptr;
}

}  // namespace

bool LoadXmlFile(TiXmlDocument& document, const std::string& fileName, TiXmlEncoding encoding) {
    document.Clear();
    document.ClearError();
    document.SetUserData(nullptr);
    document.SetValue(fileName);

    CPFileReader reader(fileName, false, FileBound::Text);
    if (FAILED(reader.Load())) {
        Refuse(document, TiXmlBase::TIXML_ERROR_OPENING_FILE,
               reader.LoadProblem() == "cannot be read" ? nullptr : NotWhole);
        return false;
    }
    if (reader.GetLength() == 0) {
        document.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    try {
        // TinyXML steps over a whole UTF-8 character at once, so a lead byte at the very end
        // takes it past a single terminating zero: give it as many zeros as a character is long.
        constexpr size_t Padding = 8;
        std::vector<char> text(static_cast<size_t>(reader.GetLength()) + Padding, '\0');
        std::memcpy(text.data(), reader.GetData(), static_cast<size_t>(reader.GetLength()));
        document.Parse(text.data(), nullptr, encoding);
        if (document.ErrorId() == TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY) {
            // TinyXML says "empty" for text that does not begin with markup, too.
            const char* at = text.data();
            while (Blank(*at)) {
                ++at;
            }
            if (*at != '\0') {
                document.SetUserData(const_cast<char*>(NotXml));
            }
        }
    } catch (const std::bad_alloc&) {
        document.Clear();
        Refuse(document, TiXmlBase::TIXML_ERROR_OPENING_FILE, NotWhole);
        return false;
    }
    if (!document.Error() && RepeatedTopLevelElement(document) != nullptr) {
        Refuse(document, TiXmlBase::TIXML_ERROR, Repeated);
    }
    return !document.Error();
}

std::string XmlFileProblem(const TiXmlDocument& document) {
    if (document.Error()) {
        const void* kind = document.GetUserData();
        switch (document.ErrorId()) {
        case TiXmlBase::TIXML_ERROR_OPENING_FILE:
            return kind == NotWhole ? "cannot be read whole (at most " + FileBoundText(FileBound::Text) + ")"
                                    : std::string("cannot be read");
        case TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY:
            if (kind == NotXml) {
                return std::string("is not XML: it does not begin with markup (TinyXML: ") + document.ErrorDesc() + ")";
            }
            // Nothing but blanks, or text that stops (at a zero byte) before any markup.
            return "holds no XML";
        default:
            if (const TiXmlElement* again = RepeatedTopLevelElement(document); kind == Repeated && again != nullptr) {
                return "not well-formed XML at row " + std::to_string(again->Row()) + ", column " +
                       std::to_string(again->Column()) + ": a second top-level element " + QuotedText(again->ValueStr());
            }
            return "not well-formed XML at row " + std::to_string(document.ErrorRow()) + ", column " +
                   std::to_string(document.ErrorCol()) + ": " + document.ErrorDesc();
        }
    }
    return document.RootElement() == nullptr ? "holds no element" : std::string();
}

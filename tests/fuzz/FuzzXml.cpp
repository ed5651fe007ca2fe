// XML documents loaded through the file reader, in each of TinyXML's encodings, then printed;
// a loaded document has one root element, a refused one says why.
#include "FuzzFiles.h"

#include "core/XmlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::WriteFile("fuzz.xml", data, size);
    for (TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY}) {
        TiXmlDocument document;
        if (LoadXmlFile(document, path, encoding)) {
            const TiXmlElement* root = document.FirstChildElement();
            Fuzz::Check(root == nullptr || root->NextSiblingElement() == nullptr, "at most one root element");
            TiXmlPrinter printer;
            document.Accept(&printer);
        } else {
            Fuzz::Check(!XmlFileProblem(document).empty(), "a refused document says why");
        }
    }
    return 0;
}

// XML documents loaded through the file reader, in each of TinyXML's encodings, then printed;
// a loaded document names no top-level element twice, a refused one says why.
#include "FuzzFiles.h"

#include "core/XmlFile.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::WriteFile("fuzz.xml", data, size);
    for (TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY}) {
        TiXmlDocument document;
        if (LoadXmlFile(document, path, encoding)) {
            std::set<std::string> names;
            for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
                Fuzz::Check(names.insert(e->ValueStr()).second, "no top-level element named twice");
            }
            TiXmlPrinter printer;
            document.Accept(&printer);
        } else {
            Fuzz::Check(!XmlFileProblem(document).empty(), "a refused document says why");
        }
    }
    return 0;
}

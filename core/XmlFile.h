// Loads an XML document through CPFileReader, so descriptions can come from pack files as well
// as from disk. Stands where TiXmlDocument::LoadFile would: same results, same error codes.
// The parser gets the text followed by several zero bytes (TinyXML reads past a single one
// when the text ends inside a multi-byte character).
#pragma once

#include <tinyxml.h>

#include <string>

// Clears the document (its value becomes the file name) and parses the file's text up to its
// first zero byte. False with TinyXML's file-opening error (TIXML_ERROR_OPENING_FILE) when the
// file cannot be read or is longer than its bound (FileBound::Text), with its empty-document
// error (TIXML_ERROR_DOCUMENT_EMPTY, as TiXmlDocument::LoadFile gives) when it holds no markup,
// with the parser's error when the text is not well-formed XML, and with TinyXML's plain error
// (TIXML_ERROR) when two top-level elements have one name. Descriptions hold several top-level
// elements, each read by its name (TinyXML accepts them); one named twice marks a damaged file,
// a file repeated over and over say. Which of these it was is kept with the document for
// XmlFileProblem.

bool LoadXmlFile(TiXmlDocument& document, const std::string& fileName,
                 TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// Why a document LoadXmlFile filled cannot be used, for a log line after its file name
// ("cannot be read", "cannot be read whole (at most 1 MiB)", "holds no XML", "is not XML: it
// does not begin with markup (TinyXML: Error document empty.)", "not well-formed XML at row 3,
// column 7: <TinyXML's reason>", "not well-formed XML at row 9, column 1: a second top-level
// element \"physics\"", "holds no element"); empty when it has a root element.
std::string XmlFileProblem(const TiXmlDocument& document);

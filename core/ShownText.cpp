/*
 * Makes text safe to print: ShownText and TerminalText copy bytes one by one and pass each one
 * they refuse to AppendEscaped, which writes it as four characters. QuotedText wraps ShownText in
 * quotes, and FirstAndCount folds a list into one phrase.
 */
#include "core/ShownText.h"

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    static const char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    // High nibble then low nibble, so byte 0x0A becomes "\x0A".
    out += Digits[c >> 4];
    out += Digits[c & 15];
}

}  // namespace

std::string ShownText(std::string_view text, size_t length) {
    const size_t kept = text.size() < length ? text.size() : length;
    std::string out;
    // Leaves room for the kept bytes and the cut marker; escapes can still grow the string past
    // this.
    out.reserve(kept + 24);
    for (size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) {
            AppendEscaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    if (kept < text.size()) {
        out += "...[+" + std::to_string(text.size() - kept) + " bytes]";
    }
    return out;
}

std::string QuotedText(std::string_view text, size_t length) { return "\"" + ShownText(text, length) + "\""; }

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        // Bytes from 0x80 up are kept, so UTF-8 comes through whole.
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            AppendEscaped(out, c);
        } else {
            out += byte;
        }
    }
    return out;
}

std::string FirstAndCount(const std::vector<std::string>& items) {
    if (items.empty()) {
        return std::string();
    }
    return items.size() == 1 ? items.front() : items.front() + " and " + std::to_string(items.size() - 1) + " more";
}

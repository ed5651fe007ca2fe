/*
 * Formats reports printf-style and hands them to the single log's sink. ReportDXError builds a
 * report for a failed HRESULT from the file, the line, the error's name and its description.
 * StreamSink writes each report to a stdio stream.
 */
#include "core/CPLog.h"

#include "core/ShownText.h"
#include "platform/win32/DxErrors.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// GetInstance sets this and Exists reads it.
bool constructed = false;

std::string Format(const char* format, va_list args) {
    va_list copy;
    // The sizing call uses up a va_list, so it works on a copy and args stays usable for the real
    // write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative) or empty output gives an empty string.
    if (length <= 0) {
        return std::string();
    }
    // One extra byte holds the terminating zero that vsnprintf writes. For example, "%d" with 42
    // gives a length of 2 and a buffer of 3.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(length));
}

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    return text;
}

}  // namespace

CPLog& CPLog::GetInstance() {
    static CPLog log;
    constructed = true;
    return log;
}

bool CPLog::Exists() { return constructed; }

void CPLog::Write(int level, const char* format, ...) {
    // Without a sink nothing is formatted, and a null format is dropped.
    if (!ReportSink || format == nullptr) {
        return;
    }
    CPLogReport report;
    report.Level = level;
    va_list args;
    va_start(args, format);
    report.Text = Format(format, args);
    va_end(args);
    ReportSink(report);
}

void CPLog::WriteReport(const CPLogReport& report) {
    if (ReportSink) {
        ReportSink(report);
    }
}

void CPLog::SetSink(Sink sink) { ReportSink = std::move(sink); }

CPLog::Sink CPLog::StreamSink(std::FILE* stream) {
    return [stream](const CPLogReport& report) {
        // Names in reports come from data files: no control codes reach the terminal.
        const std::string text = TerminalText(report.Text);
        std::fputs(text.c_str(), stream);
        // A line break is added unless the text already ends with one, so empty text still gives
        // one line.
        if (text.empty() || text.back() != '\n') {
            std::fputc('\n', stream);
        }
        std::fflush(stream);
    };
}

HRESULT ReportDXError(HRESULT hr, const char* file, int line, int level) {
    return ReportDXError(hr, file, line, level, std::string());
}

HRESULT ReportDXError(HRESULT hr, const char* file, int line, int level, const std::string& subject) {
    // Success codes, positive ones included, return at once without a report.
    if (SUCCEEDED(hr)) {
        return hr;
    }
    const char* description = DXGetErrorDescription9A(hr);
    const char* name = DXGetErrorString9A(hr);
    CPLog& log = CPLog::GetInstance();
    // Without a sink no report is built, and hr comes back unchanged.
    if (!log.HasSink()) {
        return hr;
    }
    CPLogReport report;
    report.Level = level;
    // A null file becomes "", so the %s in the format always gets a string.
    report.File = file != nullptr ? file : "";
    report.Line = line;
    report.Result = hr;
    report.Text = FormatText(CPLog::DXErrorFormat, report.File.c_str(), line, name, description);
    if (!subject.empty()) {
        // The subject comes after the format's closing line break, on a line of its own.
        report.Text += subject + "\n";
    }
    log.WriteReport(report);
    return hr;
}

#include "co2dta/diag/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace co2dta::diag {
namespace {

struct LayerText {
  std::int32_t code;
  std::string_view english;
  std::string_view japanese;      // EUC-JP bytes, as the report holds them
  std::string_view japaneseUtf8;  // the same text in UTF-8, for readers of UTF-8 only
};

constexpr LayerText LAYER_TEXTS[] = {
    {OLD_FILE_MISSING, "'OLD' specified for file which does not exist",
     "\xc2\xb8\xba\xdf\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xca\xa4\xa4\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xcb\xc2\xd0\xa4\xb7"
     "\xa4\xc6'OLD'\xa4\xf2\xbb\xd8\xc4\xea\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9",
     "存在していないファイルに対して'OLD'を指定しています"},
    {READ_PAST_END_OF_FILE, "attempt to read past end of file",
     "\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xce\xbd\xaa\xa4\xef\xa4\xea\xa4\xf2\xb1\xdb\xa4\xa8\xa4\xc6\xc6\xfe\xce\xcf"
     "\xa4\xb7\xa4\xe8\xa4\xa6\xa4\xc8\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9",
     "ファイルの終わりを越えて入力しようとしています"},
    {READ_PAST_END_OF_RECORD, "attempt to read/write past end of record",
     "\xa5\xec\xa5\xb3\xa1\xbc\xa5\xc9\xa4\xce\xbd\xaa\xa4\xef\xa4\xea\xa4\xf2\xb1\xdb\xa4\xa8\xa4\xc6\xc6\xfe\xbd\xd0"
     "\xce\xcf\xa4\xb7\xa4\xe8\xa4\xa6\xa4\xc8\xa4\xb7\xa4\xc6\xa4\xa4\xa4\xde\xa4\xb9",
     "レコードの終わりを越えて入出力しようとしています"},
};

// The statements of this system raise no other layer code; should one arise,
// the report still names it by number.
constexpr std::string_view UNLISTED_LAYER_TEXT = "input/output error";

constexpr std::string_view HOST_ERROR_PREFIX = "FIO/stdio";
constexpr std::string_view HOST_ERROR_TEXT = "error code returned by host stdio";

class StandardErrorSink final : public ReportSink {
 public:
  // Errors while writing the report are ignored: the process ends either way.
  void write(std::string_view bytes) override { (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr); }

  // Ends at once: no exit handlers run and connected units are not flushed.
  [[noreturn]] void end(const IoFailure& /*failure*/, int status) override {
    (void)std::fflush(stderr);
    std::_Exit(status);
  }
};

bool japaneseRequested() {
  const char* lang = std::getenv("LANG");
  return lang != nullptr && std::strcmp(lang, "japan") == 0;
}

// Writes printf-formatted text; the pieces formatted here are short.
template <typename... Args>
void writeFormatted(ReportWriter& out, const char* format, Args... args) {
  char buffer[128];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  if (length > 0) {
    out.write({buffer, static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length)
                                                                        : sizeof buffer - 1});
  }
}

void writeHeadline(const IoFailure& failure, ReportWriter& out) {
  if (failure.code >= FIRST_LAYER_CODE) {
    writeFormatted(out, "FIO-F-%d/", failure.code);
    out.write(failure.statement);
    writeFormatted(out, "/unit=%d/", failure.unit);
    out.write(failure.layerText);
    out.write(".\n");
    return;
  }
  // The first line is the one the standard perror writes for the error number.
  out.write(HOST_ERROR_PREFIX);
  out.write(": ");
  out.write(std::strerror(failure.code));
  out.write("\n");
  out.write("FIO-F-/");
  out.write(failure.statement);
  writeFormatted(out, "/unit=%d/", failure.unit);
  out.write(HOST_ERROR_TEXT);
  writeFormatted(out, " - %d.\n", failure.code);
}

void writeFileLine(const IoFailure& failure, ReportWriter& out) {
  if (const std::optional<ConnectedFile>& file = failure.connectedFile) {
    out.write(" File name = ");
    out.write(file->path);
    out.write(file->formatted ? "    formatted, " : "    unformatted, ");
    out.write("sequential access  ");
    writeFormatted(out, " record = %d\n", static_cast<int>(failure.record()));
  } else if (failure.openFileText) {
    out.write(" File name = ");
    out.write(*failure.openFileText);
    out.write("\n");
  }
}

void writePositionLine(const IoFailure& failure, ReportWriter& out) {
  out.write(" In source file ");
  out.write(failure.sourceName);
  writeFormatted(out, ", at line number %d\n", failure.line);
}

}  // namespace

IoFailure describeFailure(const Statement& statement, std::optional<ConnectedFile> file, std::int32_t code) {
  const StatementContext& context = statement.context;
  const StatementPosition& position = statement.position;
  IoFailure failure;
  failure.code = code;
  failure.statement = context.statementName;
  failure.unit = context.unit;
  failure.connectedFile = file;
  if (context.openFileText != nullptr) {
    failure.openFileText = std::string_view(context.openFileText, static_cast<std::size_t>(context.openFileTextLength));
  }
  if (code >= FIRST_LAYER_CODE) {
    failure.layerText = ioErrorText(code);
  }
  if (position.sourceName != nullptr) {
    failure.sourceName = {position.sourceName, static_cast<std::size_t>(position.sourceNameLength)};
  }
  failure.line = position.line;
  return failure;
}

std::string_view ioErrorText(std::int32_t code) {
  const bool japanese = japaneseRequested();
  for (const LayerText& text : LAYER_TEXTS) {
    if (text.code == code) {
      return japanese ? text.japanese : text.english;
    }
  }
  return UNLISTED_LAYER_TEXT;
}

std::string reportInUtf8(std::string_view report) {
  std::string text(report);
  for (const LayerText& layer : LAYER_TEXTS) {
    for (std::size_t at = text.find(layer.japanese); at != std::string::npos;
         at = text.find(layer.japanese, at + layer.japaneseUtf8.size())) {
      text.replace(at, layer.japanese.size(), layer.japaneseUtf8);
    }
  }
  return text;
}

std::string_view reportEncoding() { return japaneseRequested() ? "EUC-JP" : "UTF-8"; }

void writeReport(const IoFailure& failure, ReportWriter& out) {
  writeHeadline(failure, out);
  writeFileLine(failure, out);
  writePositionLine(failure, out);
}

void raiseIoError(const IoFailure& failure, ReportSink* sink) {
  // Made here rather than kept in static storage, whose destructor would have
  // to be registered at the start of every run for the sake of failing ones.
  StandardErrorSink standardError;
  ReportSink& out = sink != nullptr ? *sink : standardError;
  writeReport(failure, out);
  out.end(failure, FATAL_EXIT_STATUS);
  // A sink must not return; should one do so, the process still ends here.
  std::_Exit(FATAL_EXIT_STATUS);
}

}  // namespace co2dta::diag

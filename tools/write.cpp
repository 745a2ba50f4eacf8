#include "tools/write.h"

#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "tools/replacing_file.h"
#include "tools/table_text.h"

namespace co2dat {

void writeCo2Records(const co2dta::Co2TableSet& set, recfile::ByteSink& sink) {
  recfile::RecordWriter writer(sink);
  std::vector<float> record;
  for (const TableInfo& table : tableCatalog()) {
    const std::span<const float> values = tableValues(set, table);
    record.clear();
    for (int i = 1; i <= table.rows; ++i) {
      for (int j = 1; j <= table.columns; ++j) {
        record.push_back(values[storageOffset(table, i, j)]);
      }
    }
    writer.writeValues(record);
  }
}

int writeCommand(const std::string& textName, const std::filesystem::path& output, std::istream& standardInput,
                 std::ostream& err) {
  const bool fromStandardInput = textName == "-";
  if (!fromStandardInput && sameFile(textName, output)) {
    err << "co2dat write: " << output.string() << " is the text being read; refusing to overwrite it\n";
    return 2;
  }
  std::ifstream file;
  if (!fromStandardInput) {
    file.open(textName);
    if (!file) {
      err << "co2dat write: cannot open " << textName << '\n';
      return 2;
    }
  }
  std::istream& text = fromStandardInput ? standardInput : file;
  const std::string shownName = fromStandardInput ? "<stdin>" : textName;
  auto set = std::make_unique<co2dta::Co2TableSet>();
  const std::vector<TextError> errors = readTablesText(text, *set);
  if (text.bad()) {
    err << "co2dat write: cannot read " << shownName << '\n';
    return 1;
  }
  if (!errors.empty()) {
    for (const TextError& error : errors) {
      err << "co2dat write: " << shownName;
      if (error.line > 0) {
        err << ':' << error.line;
      }
      err << ": " << error.message << '\n';
    }
    err << "co2dat write: " << output.string() << " not written\n";
    return 1;
  }
  try {
    ReplacingFile replacing(output);
    recfile::StreamSink sink(replacing.stream(), output.string());
    writeCo2Records(*set, sink);
    replacing.commit();
  } catch (const std::system_error& error) {
    err << "co2dat write: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace co2dat

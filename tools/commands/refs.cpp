// co2dat refs: the tables of a record file as Zarr (v2) arrays in fsspec's
// reference format (version 1), each chunk the byte range of one record's
// values in the file itself, so that Zarr and xarray read them in place.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/record_map.h"
#include "co2dta/tables/layout.h"
#include "findings/table_dataset.h"
#include "tools/commands/commands.h"
#include "tools/shared/command.h"
#include "tools/shared/loading.h"
#include "tools/shared/output_file.h"
#include "tools/shared/text.h"

namespace co2tool {
namespace {

using nlohmann::json;

// An empty target stands for the file's own absolute path, which makeRefs fills in.
struct RefsOptions {
  std::string file;
  OutputOptions output;
  std::string framing = "auto";
  std::string target;
};

json attributesObject(const std::vector<co2dta::findings::Attribute>& attributes,
                      const std::vector<std::string_view>& dimensions) {
  json object = json::object();
  // xarray reads the names of an array's dimensions from this attribute, because Zarr v2 metadata
  // has no field for them.
  object["_ARRAY_DIMENSIONS"] = dimensions;
  for (const co2dta::findings::Attribute& attribute : attributes) {
    object[attribute.name] = attribute.text;
  }
  return object;
}

// Where each record the utility reads lies in the file: its first sub-record's offset and how many it has.
struct RecordPlace {
  // Counted to the start of the sub-record, not to its values: addTables still adds the length of
  // the leading word.
  std::int64_t offset = 0;
  std::int64_t subrecords = 0;
};

// A record the file ends inside counts too: the utility takes its values
// when they are there, whatever its length word claims beyond them.
// Where the file's first records lie, as the look mapped them: a visitor
// that keeps them, and the cut record the map may end in.
co2dta::recfile::RecordVisitor keptPlaces(std::vector<RecordPlace>& places) {
  return [&places](const co2dta::recfile::RecordSummary& record) {
    if (places.size() < static_cast<std::size_t>(co2dta::CO2_RECORDS)) {
      places.push_back({record.offset, record.subrecords});
    }
  };
}

void addCutPlace(const co2dta::recfile::MapEnd& end, std::vector<RecordPlace>& places) {
  if (end.kind == co2dta::recfile::MapEnd::CUT_RECORD &&
      places.size() < static_cast<std::size_t>(co2dta::CO2_RECORDS)) {
    places.push_back({end.offset, end.cutSubrecord});
  }
}

// Refuses, with the convert command that makes a copy that can be
// referenced, a file with a record split into sub-records: its values do not
// lie in one byte range.
bool anySplit(const RefsOptions& options, const std::vector<RecordPlace>& places,
              const co2dta::recfile::Framing& framing, std::ostream& err) {
  // Only records that hold a table are examined, and the first split one ends the search. The
  // index relies on a full list of places, which makeRefs checks beforehand.
  for (const co2dta::TableInfo& table : co2dta::CO2_TABLES) {
    const RecordPlace& place = places[static_cast<std::size_t>(table.record - 1)];
    if (place.subrecords > 1) {
      // Both file names pass through shellWord because the command is meant to be copied into a
      // shell.
      err << "co2dat refs: " << shownName(options.file) << ": record " << table.record << " (" << table.name()
          << ") is split into " << place.subrecords
          << " sub-records, so its values do not lie in one byte range that a reference can name. "
             "A copy whose records are whole can be referenced:\n  co2dat convert "
          << shellWord(options.file) << " -o " << shellWord(options.file + ".whole") << " --from "
          << co2dta::recfile::framingName(framing) << " --to native --tables-only\n";
      return true;
    }
  }
  return false;
}

// The group's attributes, and the coordinate variables, inline: 1 to the dimension's length.
void addCoordinates(const co2dta::findings::NetcdfProvenance& provenance, json& metadata, json& refs) {
  metadata[".zgroup"] = {{"zarr_format", 2}};
  json global = json::object();
  for (const co2dta::findings::Attribute& attribute : globalAttributes(provenance)) {
    global[attribute.name] = attribute.text;
  }
  metadata[".zattrs"] = global;
  for (const co2dta::findings::Dimension& dimension : co2dta::findings::dimensions()) {
    const std::string name(dimension.name);
    // The whole coordinate is one uncompressed chunk, its chunk length equal to its shape, so 0 is
    // its only chunk key.
    metadata[name + "/.zarray"] = {{"chunks", {dimension.length}}, {"compressor", nullptr}, {"dtype", "<i4"},
                                   {"fill_value", nullptr},        {"filters", nullptr},    {"order", "C"},
                                   {"shape", {dimension.length}},  {"zarr_format", 2}};
    metadata[name + "/.zattrs"] = attributesObject(coordinateAttributes(dimension), {dimension.name});
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t n = 1; n <= static_cast<std::uint32_t>(dimension.length); ++n) {
      // The lowest byte goes first, by shifts and not by copying memory, so the data matches the
      // declared <i4 on a host of any byte order: 300 becomes 2C 01 00 00.
      for (unsigned shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(n >> shift));
      }
    }
    // The prefix tells fsspec that the entry is the chunk's data itself, encoded, and not plain
    // text.
    refs[name + "/0"] = "base64:" + base64(bytes);
  }
}

// Every table variable, a chunk a table, each chunk the byte range of its record's values in target.
void addTables(const co2dta::Co2TableSet& tables, const std::vector<RecordPlace>& places,
               const co2dta::recfile::Framing& framing, const std::string& target, json& metadata, json& refs) {
  // The values are never converted; the reader is told the byte order they have in the file.
  const std::string dtype = framing.byteOrder == co2dta::recfile::ByteOrder::BIG ? ">f4" : "<f4";
  // A framing with length words puts one ahead of the values: with words of 4 bytes, a record at
  // offset 100 has its values from byte 104. A raw framing has none, so the values start at the
  // record's offset.
  const std::int64_t payloadStart = framing.raw() ? 0 : framing.wordBytes;
  for (const co2dta::findings::TableVariable& variable : co2dta::findings::tableVariables()) {
    const std::vector<std::size_t> shape = variable.shape();
    std::vector<std::size_t> chunks = shape;
    // Tables that share a variable are stacked along its first dimension but lie in separate
    // records, so each needs a chunk of its own: a shape of (3, a, b) gets chunks of (1, a, b).
    if (variable.tables.size() > 1) {
      chunks.front() = 1;
    }
    // One array has one fill value, so it is looked for over all the variable's tables together.
    // Without one, the metadata says null and variableAttributes is told so.
    const std::optional<float> fill = co2dta::findings::fillValueFor(gather(tables, variable));
    // A matrix record lists its elements with the second index, j, fastest: (j, i) in Fortran order.
    metadata[variable.name + "/.zarray"] = {
        {"chunks", chunks},   {"compressor", nullptr},
        {"dtype", dtype},     {"fill_value", fill ? json(static_cast<double>(*fill)) : json(nullptr)},
        {"filters", nullptr}, {"order", variable.tables.front().isMatrix() ? "F" : "C"},
        {"shape", shape},     {"zarr_format", 2}};
    metadata[variable.name + "/.zattrs"] =
        attributesObject(variableAttributes(variable, fill.has_value()), variable.dimensions);
    // A Zarr v2 chunk key has one index for each dimension, joined by dots. In a variable of
    // several tables the one at k = 2 gets 2.0.0 if it is a matrix and 2.0 if it is a vector; a
    // table alone in its variable gets 0.0 or 0.
    for (std::size_t k = 0; k < variable.tables.size(); ++k) {
      const co2dta::TableInfo& table = variable.tables[k];
      std::string key = variable.name + "/";
      if (variable.tables.size() > 1) {
        key += std::to_string(k) + ".";
      }
      key += table.isMatrix() ? "0.0" : "0";
      const RecordPlace& place = places[static_cast<std::size_t>(table.record - 1)];
      // The length is four bytes for each float, which leaves out the trailing word. One range
      // covers the table only because anySplit has refused records in several sub-records.
      refs[key] = {target, place.offset + payloadStart, static_cast<std::int64_t>(table.size()) * 4};
    }
  }
}

int makeRefs(const RefsOptions& options, CommandRun& run) {
  std::vector<RecordPlace> places;
  int ended = status::OK;
  LoadStep step{"refs", options.file, options.framing};
  step.visit = keptPlaces(places);
  const std::optional<OpenedAndLoaded> opened =
      openAndLoad(step, options.output, "the file being referenced", OutputKind::TEXT, run, ended);
  if (!opened) {
    return ended;
  }
  const std::unique_ptr<OutputFile>& output = opened->output;
  const co2dta::findings::LookedLoad& looked = opened->looked;
  const co2dta::recfile::Framing& framing = looked.framing;
  addCutPlace(looked.map.end, places);
  if (places.size() < static_cast<std::size_t>(co2dta::CO2_RECORDS)) {
    run.err << "co2dat refs: cannot map the records of " << shownName(options.file) << '\n';
    return status::TROUBLE;
  }
  if (anySplit(options, places, framing, run.err)) {
    return status::TROUBLE;
  }
  const std::string target =
      options.target.empty() ? std::filesystem::absolute(options.file).lexically_normal().string() : options.target;
  const co2dta::findings::NetcdfProvenance provenance{
      co2dta::findings::historyTime() + " co2dat refs " + shellWord(options.file) +
          (options.target.empty() ? "" : " --target " + shellWord(options.target)) + " -o " +
          shellWord(options.output.target),
      co2dta::findings::sourceOf(options.file, looked.digest, framing)};

  json metadata = json::object();
  json refs = json::object();
  addCoordinates(provenance, metadata, refs);
  addTables(looked.load.tables(), places, framing, target, metadata, refs);
  for (const auto& [key, value] : metadata.items()) {
    refs[key] = value.dump();
  }
  refs[".zmetadata"] = json{{"metadata", metadata}, {"zarr_consolidated_format", 1}}.dump();
  output->out() << json{{"version", 1}, {"refs", refs}}.dump(1) << '\n';
  return output->commit();
}

}  // namespace

void buildRefsCommand(CLI::App& subcommand, CommandRun& run) {
  auto options = std::make_shared<RefsOptions>();
  CLI::App* command = &subcommand;
  command->add_option("FILE", options->file, "The record file to reference")->required();
  addOutputOptions(*command, options->output, "The references to make (JSON)");
  addFramingOption(*command, "--framing", options->framing, "FILE's framing; auto finds the one it reads whole in",
                   true);
  command->add_option("--target", options->target,
                      "The URL the references name FILE by (default its absolute path; moving FILE means making "
                      "them again)");
  command->footer(helpFooter(
      "co2dat refs examples/co2.dat -o refs.json\n"
      "  then in Python: xarray.open_dataset(fsspec.get_mapper(\"reference://\", fo=\"refs.json\"),\n"
      "  engine=\"zarr\", consolidated=True) is export's Dataset, read in place from examples/co2.dat",
      "0 written, 2 bad usage, FILE cannot be read, its records are split into sub-records, or the output is\n"
      "refused or cannot be written; 127 the load failed: the utility's own report is printed"));
  command->callback([options, &run] { run.status = makeRefs(*options, run); });
}

}  // namespace co2tool

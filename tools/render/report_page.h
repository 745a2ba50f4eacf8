// co2dat report's page: one self-contained HTML page to look at a table
// file, or at two side by side. The page carries its values inline and its
// own small script and style (render/report/), drawn on canvases; a
// Content-Security-Policy lets nothing else load. What a reader needs without
// the script (the verdict, the record map, each table's range) is plain HTML.
//
// Canvases and a script of our own rather than an SVG element per value or a
// plotting library: the six heat maps are 9,126 cells, 180 KB of plot's SVG each
// (three times over for two files), where the 9,900 values inline as base64
// are 53 KB; pointing, keys and the blink need a script anyway, and what the
// page draws is plot's few kinds of picture, a few KB of code with nothing to
// pin or ship beside it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "findings/document.h"
#include "recfile/sha256.h"
#include "tools/shared/file_compare.h"

namespace co2tool {

// What the page knows of one file.
struct FilePage {
  std::string label;  // "" for one file, else A or B
  std::string file;
  co2dta::recfile::Framing framing;
  std::optional<co2dta::recfile::FileDigest> digest;
  FileShape shape;
  nlohmann::ordered_json check;
  std::optional<co2dta::LoadResult> load;

  [[nodiscard]] bool loaded() const { return load && *load; }
};

// The page for one file, or for two (A and B) with diff's summary and its JSON document.
std::string reportPage(const std::vector<const FilePage*>& pages, const std::optional<std::string>& diffText,
                       const std::optional<co2dta::findings::Document>& diffDocument);

// One row of a tree's index page: a pair (or file) that is not alike.
struct TreeIndexRow {
  std::string path;                       // as the tree names it, unescaped
  std::string outcome;                    // "differs", "does not load", "only in A" ...
  std::string reason;                     // one line, may be empty
  std::optional<std::string> page;        // its own page's file name beside the index, if it has one
  std::optional<std::int64_t> differing;  // values that differ, when both sides load
  std::optional<double> largest;          // the largest absolute difference, when a number differs
};

// A tree's index page: the summary line, and a table of the rows, those
// whose differences are largest first, sortable with scripts on.
struct TreeIndex {
  std::string title;
  std::string summary;
  bool pairs = true;  // of two trees; of one tree's check, no difference columns
  std::vector<TreeIndexRow> rows;
};

std::string treeIndexPage(const TreeIndex& index);

}  // namespace co2tool

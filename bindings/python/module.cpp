// The extension module co2dta._co2dta: loads, tables as read-only numpy views
// of memory the Tables object owns, and writes, all through co2dta::load and
// co2dta::write. The package co2dta (co2dta/__init__.py) turns a failed load
// into its exceptions and is what programs import.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "co2dta/diag/fatal.h"
#include "co2dta/load.h"
#include "co2dta/recfile/framing.h"
#include "co2dta/tables/layout.h"
#include "findings/check.h"
#include "findings/check_document.h"
#include "findings/compare_rules.h"
#include "findings/diff_files.h"
#include "findings/document.h"
#include "findings/file_tree.h"
#include "findings/foreign_file.h"
#include "findings/framing_resolution.h"
#include "findings/looked_load.h"
#include "findings/table_dataset.h"
#include "findings/words.h"

namespace py = pybind11;

namespace {

using co2dta::Co2TableSet;
using co2dta::TableInfo;

// A group is one array only if its tables lie one after another, each of them
// contiguous; the views below rely on that.
static_assert(sizeof(co2dta::Vector<co2dta::NA>) == sizeof(float) * co2dta::NA);
static_assert(sizeof(co2dta::Vector<co2dta::NB>) == sizeof(float) * co2dta::NB);
static_assert(sizeof(co2dta::Matrix) == sizeof(float) * co2dta::NASQ);
static_assert(sizeof(co2dta::TableGroup<co2dta::Vector<co2dta::NA>>) ==
              co2dta::SET_SIZE * sizeof(co2dta::Vector<co2dta::NA>));
static_assert(sizeof(co2dta::TableGroup<co2dta::Vector<co2dta::NB>>) ==
              co2dta::SET_SIZE * sizeof(co2dta::Vector<co2dta::NB>));
static_assert(sizeof(co2dta::TableGroup<co2dta::Matrix>) == co2dta::SET_SIZE * sizeof(co2dta::Matrix));
static_assert(offsetof(Co2TableSet, TabA2) == offsetof(Co2TableSet, TabA1) + sizeof(co2dta::Vector<co2dta::NA>));

// The tables of one file, or of one mapping of arrays; never changed once made.
struct Tables {
  Co2TableSet set{};
  std::string framing = "native";  // the framing of the file they were read from
  // Of the bytes the look at the file read, the ones the load took; none for tables not read from a file, or
  // read without the look (load's digested).
  std::optional<co2dta::recfile::FileDigest> digest;
};

// The names a table or a group can be given by, for messages about a name that is neither.
std::string namesHint() {
  std::string hint;
  std::size_t first = 0;
  for (const co2dta::GroupLayout& group : co2dta::CO2_GROUPS) {
    const auto tables = std::span(co2dta::CO2_TABLES).subspan(first, static_cast<std::size_t>(group.records));
    hint += (hint.empty() ? "" : ", ") + std::string(tables.front().name()) + (tables.size() > 2 ? " .. " : ", ") +
            std::string(tables.back().name());
    first += tables.size();
  }
  return hint + ", or a group TabA .. TabE";
}

std::string noTable(const std::string& name) {
  return "no table " + py::repr(py::str(name)).cast<std::string>() + " (" + namesHint() + ")";
}

// The tables the name selects; KeyError for a name of none, as a lookup.
std::span<const TableInfo> selected(const std::string& name) {
  const std::span<const TableInfo> tables = co2dta::selectTables(name);
  if (tables.empty()) {
    throw py::key_error(noTable(name));
  }
  return tables;
}

// What a name selects as one array: a table's own shape, or a group's tables
// along a first axis; element (i, j) at [i-1, j-1].
struct Selection {
  const TableInfo* first = nullptr;
  std::vector<py::ssize_t> shape;
  std::vector<py::ssize_t> strides;
};

Selection selection(const std::string& name) {
  const std::span<const TableInfo> tables = selected(name);
  const auto item = static_cast<py::ssize_t>(sizeof(float));
  Selection chosen{&tables.front(), {}, {}};
  if (chosen.first->name() != name) {
    chosen.shape.push_back(static_cast<py::ssize_t>(tables.size()));
    chosen.strides.push_back(item * chosen.first->size());
  }
  chosen.shape.push_back(chosen.first->rows);
  chosen.strides.push_back(item);
  if (chosen.first->isMatrix()) {
    chosen.shape.push_back(chosen.first->columns);
    chosen.strides.push_back(item * chosen.first->rows);
  }
  return chosen;
}

// A view of the selection in the tables that the owner holds; read-only unless asked.
py::array view(py::handle owner, Tables& tables, const std::string& name, bool writable) {
  const Selection chosen = selection(name);
  py::array array(py::dtype::of<float>(), chosen.shape, chosen.strides,
                  co2dta::tableValues(tables.set, *chosen.first).data(), owner);
  if (!writable) {
    array.attr("setflags")(py::arg("write") = false);
  }
  return array;
}

py::tuple shapeOf(const py::array& array) {
  py::tuple tuple(static_cast<std::size_t>(array.ndim()));
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    tuple[static_cast<std::size_t>(d)] = array.shape(d);
  }
  return tuple;
}

std::string typeName(py::handle object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// The tables a mapping of names to arrays gives: every table once, by its own
// name or its group's, as float32 arrays of the selection's shape.
py::object tablesFromMapping(py::handle mapping) {
  if (!PyMapping_Check(mapping.ptr()) || !py::hasattr(mapping, "items")) {
    throw py::type_error("write takes a co2dta.Tables or a mapping of table names to arrays, not " + typeName(mapping));
  }
  py::object owner = py::cast(std::make_unique<Tables>());
  Tables& tables = owner.cast<Tables&>();
  const py::object asarray = py::module_::import("numpy").attr("asarray");
  std::map<std::string, std::string, std::less<>> givenBy;
  for (const py::handle item : mapping.attr("items")()) {
    const py::tuple pair = py::reinterpret_borrow<py::object>(item);
    if (!py::isinstance<py::str>(pair[0])) {
      throw py::type_error("table names are str, not " + typeName(pair[0]) + ": " +
                           py::repr(pair[0]).cast<std::string>());
    }
    const auto name = pair[0].cast<std::string>();
    const std::span<const TableInfo> named = co2dta::selectTables(name);
    if (named.empty()) {
      throw py::value_error(noTable(name));
    }
    for (const TableInfo& table : named) {
      const auto [given, first] = givenBy.emplace(table.name(), name);
      if (!first) {
        throw py::value_error(std::string(table.name()) + " is given twice, by '" + given->second + "' and by '" +
                              name + "'");
      }
    }
    const py::array array = asarray(pair[1]);
    if (array.dtype().kind() != 'f' || array.dtype().itemsize() != 4) {
      throw py::type_error(name + ": expected an array of float32, the values of the file, not " +
                           py::str(array.dtype()).cast<std::string>());
    }
    const py::array target = view(owner, tables, name, true);
    const py::tuple expected = shapeOf(target);
    const py::tuple given = shapeOf(array);
    if (!expected.equal(given)) {
      throw py::value_error(name + ": expected an array of shape " + py::repr(expected).cast<std::string>() + ", not " +
                            py::repr(given).cast<std::string>());
    }
    target.attr("__setitem__")(py::ellipsis(), array);
  }
  std::string missing;
  for (const TableInfo& table : co2dta::CO2_TABLES) {
    if (!givenBy.contains(table.name())) {
      missing += (missing.empty() ? "" : ", ") + std::string(table.name());
    }
  }
  if (!missing.empty()) {
    throw py::value_error("the mapping gives no " + missing + " (every table, by its own name or its group's)");
  }
  return owner;
}

// ValueError for a name that is neither auto nor a framing's.
void checkFramingName(const std::string& name) {
  if (name != co2dta::recfile::AUTO_FRAMING_NAME && !co2dta::recfile::framingNamed(name)) {
    std::string names(co2dta::recfile::AUTO_FRAMING_NAME);
    for (const co2dta::recfile::NamedFraming& known : co2dta::recfile::NAMED_FRAMINGS) {
      names += ", " + std::string(known.name);
    }
    throw py::value_error("no framing " + py::repr(py::str(name)).cast<std::string>() + " (" + names + ")");
  }
}

// The framing of the name: a named one, or for auto the one
// co2dta::findings::resolveFraming takes; the native one when the file cannot
// be looked at or the utility's failure is the answer (the load then says
// why); ValueError for an unknown name or a file whose framing cannot be told.
co2dta::recfile::Framing framingFor(const std::string& name, const std::string& file) {
  if (name != co2dta::recfile::AUTO_FRAMING_NAME) {
    checkFramingName(name);
    return *co2dta::recfile::framingNamed(name);
  }
  std::optional<co2dta::findings::FramingResult> resolved;
  {
    const py::gil_scoped_release unlocked;
    resolved.emplace(co2dta::findings::resolveFraming(file, "framing="));
  }
  if (*resolved) {
    return resolved->value().framing;
  }
  if (resolved->failure().code != 0) {
    return co2dta::recfile::NATIVE_FRAMING;
  }
  throw py::value_error(resolved->failure().message);
}

// Text as the JSON form of check gives it: UTF-8, a byte that is not made U+FFFD.
py::str utf8Text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// The tables of the file read in the framing, or what its failure says as a dict.
py::object loadFile(const py::bytes& path, const std::string& framingName, bool digested) {
  const auto file = path.cast<std::string>();
  if (file.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
  std::optional<co2dta::findings::ForeignFile> foreign;
  {
    const py::gil_scoped_release unlocked;
    foreign = co2dta::findings::foreignFile(file);
  }
  if (foreign) {
    throw py::value_error(foreign->text);
  }
  const co2dta::recfile::Framing framing = framingFor(framingName, file);
  // The look digests every byte of the file, which costs more than the load
  // itself: it is taken only for tables whose source will be asked for.
  std::optional<co2dta::findings::LookedLoadResult> looked;
  std::optional<co2dta::LoadResult> result;
  {
    const py::gil_scoped_release unlocked;
    if (digested) {
      looked.emplace(co2dta::findings::lookAndLoad(file, framing, "framing="));
    }
    // A file the look cannot take gets the loader's own report of it.
    result.emplace(looked && *looked ? looked->value().load : co2dta::load(file, framing));
  }
  if (looked && !*looked && (*result || looked->failure().code == EAGAIN)) {
    throw py::value_error(looked->failure().message);
  }
  if (*result) {
    std::optional<co2dta::recfile::FileDigest> digest;
    if (looked) {
      digest = looked->value().digest;
    }
    return py::cast(std::make_unique<Tables>(Tables{result->tables(), co2dta::recfile::framingName(framing), digest}));
  }
  const co2dta::LoadFailure& failure = result->failure();
  if (failure.statement.empty()) {
    // Refused before any statement: the path is at fault, not the file.
    throw py::value_error(failure.message);
  }
  py::dict failed;
  failed["code"] = failure.code;
  failed["statement"] = failure.statement;
  failed["record"] = failure.record;
  failed["line"] = failure.line;
  // The report's bytes, and its text as check gives it (under LANG=japan the
  // utility's words are EUC-JP, which no Python decoding of a file name undoes).
  failed["report_bytes"] = py::bytes(failure.report());
  failed["report"] = utf8Text(co2dta::diag::reportInUtf8(failure.report()));
  failed["headline"] = utf8Text(co2dta::diag::reportInUtf8(failure.headline()));
  // The utility says 209 whenever the file cannot be found; the system's
  // reason (ENAMETOOLONG, ENOTDIR, ELOOP, EACCES) picks the exception class.
  if (failure.code == co2dta::diag::OLD_FILE_MISSING && ::access(file.c_str(), F_OK) != 0) {
    failed["errno"] = errno;
  }
  return failed;
}

void writeFile(const Tables& tables, const py::bytes& path) {
  const auto file = path.cast<std::string>();
  if (file.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte");
  }
  std::optional<co2dta::WriteResult> written;
  {
    const py::gil_scoped_release unlocked;
    written.emplace(co2dta::write(tables.set, file));
  }
  if (!*written) {
    // OSError picks its subclass from the error number.
    const co2dta::LoadFailure& failed = written->failure();
    const py::object error =
        py::module_::import("builtins")
            .attr("OSError")(failed.code, failed.message, py::module_::import("os").attr("fsdecode")(path));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }
}

py::dict attributes(const std::vector<co2dta::findings::Attribute>& list) {
  py::dict result;
  for (const co2dta::findings::Attribute& attribute : list) {
    result[py::str(attribute.name)] = attribute.text;
  }
  return result;
}

// The tables as the dataset export writes, without its history: its global
// attributes, each dimension's coordinate (values, attributes) and each
// variable (dimensions, values in C order, attributes, _FillValue or None).
py::dict datasetOf(const Tables& tables, const std::string& source) {
  py::dict dataset;
  dataset["attrs"] = attributes(co2dta::findings::globalAttributes({"", source}));
  py::dict coordinates;
  for (const co2dta::findings::Dimension& dimension : co2dta::findings::dimensions()) {
    py::array_t<std::int32_t> values(dimension.length);
    for (py::ssize_t n = 0; n < dimension.length; ++n) {
      values.mutable_at(n) = static_cast<std::int32_t>(n + 1);
    }
    coordinates[py::str(std::string(dimension.name))] =
        py::make_tuple(values, attributes(co2dta::findings::coordinateAttributes(dimension)));
  }
  dataset["coords"] = coordinates;
  py::dict variables;
  for (const co2dta::findings::TableVariable& variable : co2dta::findings::tableVariables()) {
    const std::vector<float> values = co2dta::findings::gather(tables.set, variable);
    const std::vector<std::size_t> shape = variable.shape();
    py::array_t<float> array(std::vector<py::ssize_t>(shape.begin(), shape.end()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    const std::optional<float> fill = co2dta::findings::fillValueFor(values);
    py::tuple dimensions(variable.dimensions.size());
    for (std::size_t d = 0; d < variable.dimensions.size(); ++d) {
      dimensions[d] = std::string(variable.dimensions[d]);
    }
    variables[py::str(variable.name)] =
        py::make_tuple(dimensions, array, attributes(co2dta::findings::variableAttributes(variable, fill.has_value())),
                       fill ? py::object(py::float_(*fill)) : py::object(py::none()));
  }
  dataset["variables"] = variables;
  return dataset;
}

// What the source attribute says of the file named path that the tables were loaded from.
std::string sourceText(const Tables& tables, const std::string& path) {
  const std::optional<co2dta::recfile::Framing> framing = co2dta::recfile::framingNamed(tables.framing);
  if (!tables.digest || !framing) {
    throw py::value_error("the tables were not loaded from a file with its digest");
  }
  return co2dta::findings::sourceOf(path, *tables.digest, *framing);
}

// What keeps variables described as (name, type, dimensions, shape,
// coordinate values) from giving the tables, as co2dat write says it of a NetCDF file.
py::list datasetProblems(const py::iterable& described) {
  std::vector<co2dta::findings::VariableShape> variables;
  for (const py::handle item : described) {
    const auto fields = py::reinterpret_borrow<py::tuple>(item);
    co2dta::findings::VariableShape& variable = variables.emplace_back();
    variable.name = fields[0].cast<std::string>();
    variable.type = fields[1].cast<std::string>();
    variable.dimensions = fields[2].cast<std::vector<std::string>>();
    variable.shape = fields[3].cast<std::vector<std::size_t>>();
    variable.coordinateValues = fields[4].cast<std::vector<double>>();
  }
  py::list problems;
  for (const std::string& problem : co2dta::findings::datasetProblems(variables)) {
    problems.append(problem);
  }
  return problems;
}

// A document of findings as Python values, as json.loads reads what co2dat
// prints of it: objects as dicts in their key order, arrays as lists, text as
// UTF-8 (a byte that is not, U+FFFD), a number that is not finite None.
py::object pythonOf(const co2dta::findings::Document& document) {
  using co2dta::findings::Document;
  return std::visit(
      [](const auto& value) -> py::object {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, Document::Array>) {
          py::list list;
          for (const Document& element : value) {
            list.append(pythonOf(element));
          }
          return list;
        } else if constexpr (std::is_same_v<Value, Document::Object>) {
          py::dict dict;
          for (const auto& [key, member] : value) {
            dict[utf8Text(key)] = pythonOf(member);
          }
          return dict;
        } else if constexpr (std::is_same_v<Value, std::string>) {
          return utf8Text(value);
        } else if constexpr (std::is_same_v<Value, double>) {
          return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
        } else if constexpr (std::is_same_v<Value, std::nullptr_t>) {
          return py::none();
        } else {
          return py::cast(value);
        }
      },
      document.value());
}

// co2dat check's findings on the file, with the keys and values of the JSON document check --json prints.
py::object checkFile(const py::bytes& path) {
  const std::filesystem::path file(std::string{path});
  std::optional<co2dta::findings::CheckFindings> checked;
  {
    const py::gil_scoped_release unlocked;
    checked = co2dta::findings::checkFile(file);
  }
  return pythonOf(co2dta::findings::checkDocument(*checked));
}

// The exception for a comparison that failed: OSError (its subclass by the
// error number) where the system's error says why, ValueError otherwise.
[[noreturn]] void raiseFailure(const co2dta::LoadFailure& failure) {
  const int number = failure.code == co2dta::diag::OLD_FILE_MISSING ? ENOENT : failure.code;
  if (number > 0 && number < co2dta::diag::FIRST_LAYER_CODE && number != EINVAL) {
    const py::object error = py::module_::import("builtins").attr("OSError")(number, utf8Text(failure.message));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
  }
  throw py::value_error(utf8Text(failure.message).cast<std::string>());
}

// co2dat diff's comparison of the files a and b under the request, with the
// keys and values of the document diff --format json prints.
// The request as co2dta.diff's keyword arguments give it, its values checked there.
co2dta::findings::DiffRequest requestOf(const py::dict& request) {
  co2dta::findings::DiffRequest asked;
  co2dta::findings::RuleOptions& rules = asked.rules;
  const auto given = [&](const char* key) { return request.contains(key) && !request[key].is_none(); };
  if (given("abs")) {
    rules.absolute = request["abs"].cast<double>();
  }
  if (given("rel")) {
    rules.relative = request["rel"].cast<double>();
  }
  if (given("ulp")) {
    rules.ulps = request["ulp"].cast<std::uint64_t>();
  }
  rules.nanPayload = request["nan_payload"].cast<std::string>();
  if (given("allow")) {
    rules.allow = request["allow"].cast<std::string>();
  }
  if (given("tolerances")) {
    rules.tolerancesFile = request["tolerances"].cast<std::string>();
  }
  asked.framing = request["framing"].cast<std::string>();
  if (given("framing_a")) {
    asked.framingA = request["framing_a"].cast<std::string>();
  }
  if (given("framing_b")) {
    asked.framingB = request["framing_b"].cast<std::string>();
  }
  for (const std::string* name : {&asked.framing, &asked.framingA, &asked.framingB}) {
    if (!name->empty()) {
      checkFramingName(*name);
    }
  }
  asked.all = request["all"].cast<bool>();
  asked.valuesOnly = request["values_only"].cast<bool>();
  asked.suggest = request["suggest"].cast<bool>();
  asked.distribution = request["distribution"].cast<bool>();
  asked.statistics = request["statistics"].cast<bool>();
  asked.maxListed = request["max_listed"].cast<std::vector<std::uint64_t>>();
  return asked;
}

// Why the request's rules cannot be resolved, as (error number, message); None when they can.
py::object rulesProblem(const py::dict& request) {
  const co2dta::findings::DiffRequest asked = requestOf(request);
  std::optional<co2dta::Result<co2dta::findings::ResolvedRules>> rules;
  {
    const py::gil_scoped_release unlocked;
    rules.emplace(co2dta::findings::resolveRules(asked.rules));
  }
  if (*rules) {
    return py::none();
  }
  return py::make_tuple(rules->failure().code, utf8Text(rules->failure().message));
}

py::dict diffPair(const py::bytes& a, const py::bytes& b, const py::dict& request) {
  co2dta::findings::DiffRequest asked = requestOf(request);
  asked.a = a.cast<std::string>();
  asked.b = b.cast<std::string>();
  for (const std::string* file : {&asked.a, &asked.b}) {
    if (file->find('\0') != std::string::npos) {
      throw py::value_error("embedded null byte");
    }
  }
  std::optional<co2dta::Result<co2dta::findings::ComparedFiles>> compared;
  std::optional<co2dta::findings::Document> document;
  {
    const py::gil_scoped_release unlocked;
    // What is said on the way (auto's evidence) is the tool's to print; the document has the framings taken.
    std::vector<std::string> notes;
    compared.emplace(co2dta::findings::diffFiles(asked, asked.a, asked.b, notes));
    if (*compared) {
      const co2dta::findings::ComparedFiles& files = compared->value();
      document = co2dta::findings::diffDocument(files.report, files.a, files.b, co2dta::findings::shownOf(asked));
    }
  }
  if (!*compared) {
    raiseFailure(compared->failure());
  }
  return pythonOf(*document);
}

// The paths of the trees below a and b as co2dat diff pairs them, in its
// order: (relative path, a's file or None, b's file or None, why a directory
// there cannot be read or None), each path as bytes.
py::list treePairs(const py::bytes& a, const py::bytes& b, const std::string& namePattern, bool followLinks) {
  std::vector<co2dta::findings::TreePath> paths;
  {
    const py::gil_scoped_release unlocked;
    co2dta::findings::PairedPaths paired(a.cast<std::string>(), b.cast<std::string>(), {namePattern, followLinks});
    while (std::optional<co2dta::findings::TreePath> path = paired()) {
      paths.push_back(std::move(*path));
    }
  }
  py::list pairs;
  for (const co2dta::findings::TreePath& path : paths) {
    std::string error;
    const auto side = [&error](const std::optional<co2dta::findings::TreeFile>& file) {
      if (file && !file->error.empty() && error.empty()) {
        error = file->error;
      }
      return file && file->error.empty() ? py::object(py::bytes(file->path)) : py::object(py::none());
    };
    const py::object fileA = side(path.a);
    const py::object fileB = side(path.b);
    pairs.append(py::make_tuple(py::bytes(path.relative), fileA, fileB,
                                error.empty() ? py::object(py::none()) : utf8Text(error)));
  }
  return pairs;
}

}  // namespace

PYBIND11_MODULE(_co2dta, module) {
  module.doc() = "The compiled part of the co2dta package; import co2dta instead.";
  py::options options;
  options.disable_function_signatures();

  module.attr("NA") = co2dta::NA;
  module.attr("NB") = co2dta::NB;
  module.attr("NASQ") = co2dta::NASQ;
  module.attr("FIRST_LAYER_CODE") = co2dta::diag::FIRST_LAYER_CODE;
  module.attr("OLD_FILE_MISSING") = co2dta::diag::OLD_FILE_MISSING;
  py::dict shapes;
  for (const TableInfo& table : co2dta::CO2_TABLES) {
    shapes[py::str(std::string(table.name()))] =
        table.isMatrix() ? py::make_tuple(table.rows, table.columns) : py::make_tuple(table.rows);
  }
  module.attr("TABLE_SHAPES") = shapes;
  // Each variable of the dataset by its name, and the positions of its
  // dimensions in the order of the tables' indexes: TabC's (0, 2, 1).
  py::dict indexAxes;
  for (const co2dta::findings::TableVariable& variable : co2dta::findings::tableVariables()) {
    indexAxes[py::str(variable.name)] = py::tuple(py::cast(variable.indexAxes()));
  }
  module.attr("DATASET_INDEX_AXES") = indexAxes;

  py::class_<Tables, std::unique_ptr<Tables>>(module, "Tables",
                                              R"(The tables of one co2.dat file, as le_escreve_co2 loads them.

Made by co2dta.load(); never changed. tables[name] is a read-only numpy
float32 view of the tables' own memory, which the view keeps alive:

  tables["TabA1"]    shape (39,), tables["TabA1"][j-1] is TabA1(j)
  tables["TabB[2]"]  shape (38,)
  tables["TabC[3]"]  shape (39, 39), [i-1, j-1] is TabC[3](i, j) (Fortran order)
  tables["TabC"]     shape (6, 39, 39), [k-1] is TabC[k]; "TabA" .. "TabE"
                     give each group's tables this way

Iterating gives the 26 table names in the order of the records that fill them.)")
      .def(
          "__getitem__",
          [](const py::object& self, const std::string& name) { return view(self, self.cast<Tables&>(), name, false); },
          py::arg("name"),
          "__getitem__(self, name: str) -> numpy.ndarray\n\n"
          "The table or group of that name (TabA1, TabB[2], TabC[3], ..., or TabA .. TabE) as a read-only "
          "float32 view; KeyError for any other name.")
      .def_readonly("framing", &Tables::framing,
                    "The framing of the file the tables were read from (native for tables made from arrays).")
      .def(
          "names",
          [](const Tables& /*tables*/) {
            py::list names;
            for (const TableInfo& table : co2dta::CO2_TABLES) {
              names.append(py::str(std::string(table.name())));
            }
            return names;
          },
          "names(self) -> list[str]\n\nThe 26 table names, TabA1 .. TabE[6], in the order of the records that fill "
          "them.")
      .def(
          "__contains__",
          [](const Tables& /*tables*/, const py::handle& name) {
            return py::isinstance<py::str>(name) && !co2dta::selectTables(name.cast<std::string>()).empty();
          },
          "__contains__(self, name: object) -> bool\n\nWhether tables[name] gives a table or a group.")
      .def(
          "__iter__", [](const py::object& self) { return self.attr("names")().attr("__iter__")(); },
          "__iter__(self) -> Iterator[str]\n\nThe 26 table names, as names() gives them.")
      .def(
          "__len__", [](const Tables& /*tables*/) { return co2dta::CO2_TABLES.size(); },
          "__len__(self) -> int\n\nThe number of tables, 26.")
      .def(
          "__repr__",
          [](const Tables& /*tables*/) {
            return "<co2dta.Tables: " + std::to_string(co2dta::CO2_TABLES.size()) + " tables, " +
                   std::string(co2dta::CO2_TABLES.front().name()) + " .. " +
                   std::string(co2dta::CO2_TABLES.back().name()) + ">";
          },
          "__repr__(self) -> str");

  module.attr("VERSION") = CO2DTA_VERSION;
  module.def("load", &loadFile, py::arg("path"), py::arg("framing") = "native", py::arg("digested") = false,
             "load(path: bytes, framing: str = 'native', digested: bool = False) -> Tables | dict\n\nLoads the "
             "file read in the framing (a name, or auto): its tables, with the framing's name as .framing, or what "
             "its failure says. digested: the file looked at first, and the tables keep the SHA-256 of the bytes "
             "the load took, for source().");
  module.def("dataset", &datasetOf, py::arg("tables"), py::arg("source"),
             "dataset(tables: Tables, source: str) -> dict\n\nThe tables as the dataset co2dat export writes.");
  module.def(
      "content_kind",
      [](int descriptor, std::int64_t size) {
        return std::string(co2dta::findings::contentKindName(co2dta::recfile::contentKindOf(descriptor, size)));
      },
      py::arg("descriptor"), py::arg("size"),
      "content_kind(descriptor: int, size: int) -> str\n\nWhat the open regular file holds by its first bytes, as "
      "check --json names it: \"records\", \"netcdf-4\", \"gzip\", ...");
  module.def("source", &sourceText, py::arg("tables"), py::arg("path"),
             "source(tables: Tables, path: str) -> str\n\nThe source attribute export gives the file named path "
             "that the tables were loaded from: the digest of the bytes its load took.");
  module.def("dataset_problems", &datasetProblems, py::arg("variables"),
             "dataset_problems(variables: Iterable[tuple]) -> list[str]\n\nWhat keeps variables described as "
             "(name, CDL type, dimensions, shape, coordinate values) from giving the tables.");
  module.def(
      "write", &writeFile, py::arg("tables"), py::arg("path"),
      "write(tables: Tables, path: bytes) -> None\n\nWrites the tables as a co2.dat file through co2dta::write.");
  module.def("check", &checkFile, py::arg("path"),
             "check(path: bytes) -> dict\n\nWhat co2dat check finds in the file, keyed as check --json gives it.");
  module.def("diff", &diffPair, py::arg("a"), py::arg("b"), py::arg("request"),
             "diff(a: bytes, b: bytes, request: dict) -> dict\n\nWhat co2dat diff finds of the files a and b under "
             "the request's rules (keyed as co2dta.diff's keyword arguments), keyed as diff --format json gives it.");
  module.def("rules_problem", &rulesProblem, py::arg("request"),
             "rules_problem(request: dict) -> tuple[int, str] | None\n\nWhy the request's rules cannot be "
             "resolved, as (error number, message), or None.");
  module.def("tree_pairs", &treePairs, py::arg("a"), py::arg("b"), py::arg("name") = "",
             py::arg("follow_links") = false,
             "tree_pairs(a: bytes, b: bytes, name: str = '', follow_links: bool = False) -> list[tuple]\n\n"
             "The paths of the two trees as co2dat diff pairs them: (relative, a's file, b's file, error).");
  module.def("tables_from_mapping", &tablesFromMapping, py::arg("mapping"),
             "tables_from_mapping(mapping: Mapping[str, ArrayLike]) -> Tables\n\n"
             "The tables a mapping of table or group names to float32 arrays gives; TypeError or ValueError naming "
             "the table for anything else.");
}

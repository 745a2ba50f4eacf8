// The standalone SVG pictures of co2dat plot.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tables/layout.h"

namespace co2dat {

// The picture of the table's values (storage order): a heat map with a colour
// scale and axis labels for a matrix, a line plot for a vector. NaNs and
// infinities are drawn in marks of their own, outside the scale.
std::string plotSvg(const co2dta::TableInfo& table, std::span<const float> values, std::string_view title);

}  // namespace co2dat

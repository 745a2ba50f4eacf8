#include "tools/render/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>

namespace co2tool {
namespace {

constexpr std::string_view MINUS = "\xe2\x88\x92";  // U+2212
constexpr std::string_view TIMES = "\xc3\x97";      // U+00D7

double powerOf10(int exponent) { return std::pow(10.0, exponent); }

// q × 10^exponent, dividing for negative exponents so that 3 × 10⁻¹ is 0.3, not 0.30000000000000004.
double scaled(double q, int exponent) { return exponent >= 0 ? q * powerOf10(exponent) : q / powerOf10(-exponent); }

// Floor and ceiling that take a quotient a float's rounding away from an
// integer as that integer: the float nearest 10⁻³⁰ still gets its tick.
double floorNear(double x) { return std::floor(x + 1e-6 + 1e-12 * std::fabs(x)); }
double ceilNear(double x) { return std::ceil(x - 1e-6 - 1e-12 * std::fabs(x)); }

// The text with a leading hyphen-minus written as a true minus sign.
std::string withMinus(std::string text) {
  if (!text.empty() && text.front() == '-') {
    text.replace(0, 1, MINUS);
  }
  return text;
}

std::string superscript(int n) {
  static constexpr const char* DIGITS[] = {"\xe2\x81\xb0", "\xc2\xb9",     "\xc2\xb2",     "\xc2\xb3",
                                           "\xe2\x81\xb4", "\xe2\x81\xb5", "\xe2\x81\xb6", "\xe2\x81\xb7",
                                           "\xe2\x81\xb8", "\xe2\x81\xb9"};
  std::string text = n < 0 ? "\xe2\x81\xbb" : "";
  for (const char digit : std::to_string(std::abs(n))) {
    text += DIGITS[digit - '0'];
  }
  return text;
}

std::string fixed(double value, int decimals) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return withMinus(text);
}

// The decimal digits of a whole number (as a double below 2⁵³) and where its last digit stands:
// 260000 is {"26", 4}.
struct Digits {
  std::string significant;
  int lastExponent = 0;
};

Digits digitsOf(double whole) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.0f", std::fabs(whole));
  std::string digits = text;
  int zeros = 0;
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++zeros;
  }
  return {digits, zeros};
}

// A round number, q × 10^exponent with q whole, as text without a sign:
// plainly from 10⁻⁴ to below 10⁶, else as a mantissa ×10ⁿ (10ⁿ alone for 1).
std::string roundText(double q, int exponent) {
  const Digits digits = digitsOf(q);
  const int last = digits.lastExponent + exponent;
  const int lead = last + static_cast<int>(digits.significant.size()) - 1;
  if (q == 0) {
    return "0";
  }
  if (lead >= -4 && lead < 6) {
    return fixed(std::fabs(scaled(q, exponent)), std::max(0, -last));
  }
  if (digits.significant == "1") {
    return powerOfTen(lead);
  }
  std::string mantissa = digits.significant.substr(0, 1);
  if (digits.significant.size() > 1) {
    mantissa.append(".").append(digits.significant, 1);
  }
  return mantissa + std::string(TIMES) + powerOfTen(lead);
}

// A step of the 1, 2, 5 sequence: mantissa × 10^exponent.
struct Step {
  double mantissa = 1;
  int exponent = 0;
  [[nodiscard]] double size() const { return scaled(mantissa, exponent); }
};

double multiplesInside(double low, double high, double size) {
  return std::max(0.0, floorNear(high / size) - ceilNear(low / size) + 1);
}

// The step whose multiples inside [low, high] come closest to target in number
// (the larger step on a tie).
Step roundStep(double low, double high, int target) {
  const int around = static_cast<int>(std::floor(std::log10((high - low) / target)));
  Step best{1, around - 1};
  double bestMiss = -1;
  for (int exponent = around - 1; exponent <= around + 1; ++exponent) {
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      const Step step{mantissa, exponent};
      const double miss = std::fabs(multiplesInside(low, high, step.size()) - target);
      if (bestMiss < 0 || miss <= bestMiss) {
        best = step;
        bestMiss = miss;
      }
    }
  }
  return best;
}

// The offset, in units of the step's power of ten, that takes the leading
// digits all the ticks q share: the whole of them when they agree below one
// or two powers of ten above the ticks' spread, else the nearest round value.
double sharedLeadingPart(double qLow, double qHigh) {
  const double a = std::min(std::fabs(qLow), std::fabs(qHigh));
  const double b = std::max(std::fabs(qLow), std::fabs(qHigh));
  const int spread = static_cast<int>(digitsOf(b - a).significant.size()) + digitsOf(b - a).lastExponent;
  for (int p = spread; p <= spread + 1; ++p) {
    const double unit = powerOf10(p);
    if (std::floor(a / unit) == std::floor(b / unit) && std::floor(a / unit) > 0) {
      return std::floor(a / unit) * unit;
    }
  }
  const double unit = powerOf10(spread + 1);
  return std::round(a / unit) * unit;
}

// Ticks at 10^d for d a multiple of a round step inside each of the ranges of
// exponents, with the sign of each range, and at 0 when zero is inside.
struct DecadeRange {
  int low = 0;
  int high = -1;
  bool negative = false;
};

Ticks decadeTicks(const std::vector<DecadeRange>& ranges, bool zero, int target) {
  int widest = 0;
  for (const DecadeRange& range : ranges) {
    widest = std::max(widest, range.high - range.low);
  }
  auto countFor = [&](int n) {
    int count = zero ? 1 : 0;
    for (const DecadeRange& range : ranges) {
      if (range.high >= range.low) {
        count += static_cast<int>(multiplesInside(range.low, range.high, n));
      }
    }
    return count;
  };
  int best = 1;
  for (int decade = 1; decade <= 1000; decade *= 10) {
    for (const int mantissa : {1, 2, 5}) {
      const int n = mantissa * decade;
      if (n > 1 && n > widest) {
        continue;
      }
      if (std::abs(countFor(n) - target) <= std::abs(countFor(best) - target)) {
        best = n;
      }
    }
  }
  std::vector<std::pair<double, std::string>> marks;
  if (zero) {
    marks.emplace_back(0, "0");
  }
  for (const DecadeRange& range : ranges) {
    const int first = static_cast<int>(ceilNear(static_cast<double>(range.low) / best)) * best;
    for (int d = first; d <= range.high; d += best) {
      marks.emplace_back((range.negative ? -1 : 1) * powerOf10(d),
                         (range.negative ? std::string(MINUS) : "") + powerOfTen(d));
    }
  }
  std::sort(marks.begin(), marks.end());
  Ticks ticks;
  for (auto& [value, label] : marks) {
    ticks.values.push_back(value);
    ticks.labels.push_back(std::move(label));
  }
  return ticks;
}

// The exponents d with 10^d inside [low, high], low > 0.
DecadeRange decadesInside(double low, double high, bool negative) {
  return {static_cast<int>(ceilNear(std::log10(low))), static_cast<int>(floorNear(std::log10(high))), negative};
}

}  // namespace

std::string powerOfTen(int exponent) { return "10" + superscript(exponent); }

std::string valueLabel(double value) {
  if (value == 0 || !std::isfinite(value)) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%g", value == 0 ? 0.0 : value);
    return withMinus(text);
  }
  char text[64];
  const int lead = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  if (lead >= -4 && lead < 6) {
    (void)std::snprintf(text, sizeof text, "%.7g", value);
    return withMinus(text);
  }
  (void)std::snprintf(text, sizeof text, "%.6e", value);
  std::string mantissa(text, std::string_view(text).find('e'));
  const auto exponent = static_cast<int>(std::strtol(text + mantissa.size() + 1, nullptr, 10));
  while (mantissa.back() == '0') {
    mantissa.pop_back();
  }
  if (mantissa.back() == '.') {
    mantissa.pop_back();
  }
  const bool negative = mantissa.front() == '-';
  const std::string sign = negative ? std::string(MINUS) : "";
  const std::string digits = negative ? mantissa.substr(1) : mantissa;
  return sign + (digits == "1" ? "" : digits + std::string(TIMES)) + powerOfTen(exponent);
}

Ticks linearTicks(double low, double high, int target) {
  const double magnitude = std::max(std::fabs(low), std::fabs(high));
  if (!(high > low) || high - low <= 1e-14 * magnitude) {
    return {{low}, {valueLabel(low)}, {}};
  }
  const Step step = roundStep(low, high, target);
  const double size = step.size();
  const double first = ceilNear(low / size);
  const double last = floorNear(high / size);

  // Each tick is q × 10^e, q whole; the labels are q less the offset, over 10^(E - e).
  const int e = step.exponent;
  const double qFirst = first * step.mantissa;
  const double qLast = last * step.mantissa;
  const bool narrowFarFromZero = low * high > 0 && magnitude / (high - low) >= 1000;
  const double sign = low < 0 ? -1 : 1;
  const double offset = narrowFarFromZero ? sign * sharedLeadingPart(qFirst, qLast) : 0;
  const double largestLabel = std::max(std::fabs(qFirst - offset), std::fabs(qLast - offset));
  const Digits digits = digitsOf(largestLabel);
  const int top = digits.lastExponent + static_cast<int>(digits.significant.size()) - 1 + e;
  const bool factored = largestLabel > 0 && (top >= 5 || top <= -4);
  const int factor = factored ? top : 0;
  const int decimals = std::max(0, factor - e);

  Ticks ticks;
  const auto steps = static_cast<int>(last - first);  // first and last are whole
  for (int n = 0; n <= steps; ++n) {
    const double k = first + n;
    const double q = k * step.mantissa + 0.0;  // never -0
    ticks.values.push_back(scaled(q, e));
    ticks.labels.push_back(fixed(scaled(q - offset, e - factor), decimals));
  }
  if (factored) {
    ticks.note = std::string(TIMES) + powerOfTen(factor);
  }
  if (offset != 0) {
    if (!ticks.note.empty()) {
      ticks.note += ' ';
    }
    ticks.note.append(offset < 0 ? MINUS : "+").append(roundText(offset, e));
  }
  return ticks;
}

Ticks logTicks(double low, double high, int target) {
  const DecadeRange decades = decadesInside(low, high, false);
  if (decades.high - decades.low + 1 >= 3) {
    return decadeTicks({decades}, false, target);
  }
  // Fewer than three powers of ten: 1, 2 and 5 times them, all written alike.
  std::vector<std::pair<double, int>> roundValues;
  for (int d = decades.low - 1; d <= decades.high; ++d) {
    for (const double mantissa : {1.0, 2.0, 5.0}) {
      const double value = scaled(mantissa, d);
      if (value >= low * (1 - 1e-6) && value <= high * (1 + 1e-6)) {
        roundValues.emplace_back(mantissa, d);
      }
    }
  }
  if (roundValues.size() < 3) {
    return linearTicks(low, high, target);
  }
  const bool plain = std::all_of(roundValues.begin(), roundValues.end(),
                                 [](const auto& value) { return value.second >= -4 && value.second < 6; });
  Ticks ticks;
  for (const auto& [mantissa, d] : roundValues) {
    ticks.values.push_back(scaled(mantissa, d));
    ticks.labels.push_back(plain ? roundText(mantissa, d)
                                 : (mantissa == 1 ? "" : fixed(mantissa, 0) + std::string(TIMES)) + powerOfTen(d));
  }
  return ticks;
}

Ticks symlogTicks(double low, double high, double linearWidth, int target) {
  std::vector<DecadeRange> ranges;
  if (high >= linearWidth) {
    ranges.push_back(decadesInside(std::max(low, linearWidth), high, false));
  }
  if (low <= -linearWidth) {
    ranges.push_back(decadesInside(std::max(-high, linearWidth), -low, true));
  }
  const bool zero = low <= 0 && high >= 0;
  Ticks ticks = decadeTicks(ranges, zero, target);
  const bool manyDecades = std::max(std::fabs(low), std::fabs(high)) >= 100 * linearWidth;
  return manyDecades && ticks.values.size() >= 3 ? ticks : linearTicks(low, high, target);
}

ValueScale::ValueScale(ScaleKind kind, double low, double high, double linearWidth)
    : kind_(kind), low_(low), high_(high), linearWidth_(linearWidth) {}

double ValueScale::forward(double value) const {
  switch (kind_) {
    case ScaleKind::LOG:
      return std::log10(value);
    case ScaleKind::SYMLOG:
      return std::copysign(std::log1p(std::fabs(value) / linearWidth_) / std::numbers::ln10, value);
    case ScaleKind::LINEAR:
      break;
  }
  return value;
}

double ValueScale::inverse(double position) const {
  switch (kind_) {
    case ScaleKind::LOG:
      return std::pow(10.0, position);
    case ScaleKind::SYMLOG:
      return std::copysign(linearWidth_ * std::expm1(std::fabs(position) * std::numbers::ln10), position);
    case ScaleKind::LINEAR:
      break;
  }
  return position;
}

double ValueScale::position(double value) const {
  const double from = forward(low_);
  const double length = forward(high_) - from;
  return length > 0 ? (forward(value) - from) / length : 0.5;
}

ValueScale ValueScale::widened(double fraction) const {
  const double from = forward(low_);
  const double to = forward(high_);
  const double margin = (to - from) * fraction;
  return {kind_, inverse(from - margin), inverse(to + margin), linearWidth_};
}

Ticks ValueScale::ticks(int target) const {
  switch (kind_) {
    case ScaleKind::LOG:
      return logTicks(low_, high_, target);
    case ScaleKind::SYMLOG:
      return symlogTicks(low_, high_, linearWidth_, target);
    case ScaleKind::LINEAR:
      break;
  }
  return linearTicks(low_, high_, target);
}

}  // namespace co2tool

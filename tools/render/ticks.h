// The value scales of co2dat's plots (linear, logarithmic, symmetric
// logarithmic) and their tick marks: round values, labels that differ from
// each other, and what the labels share (a common factor, an offset) said once.
#pragma once

#include <string>
#include <vector>

namespace co2tool {

enum class ScaleKind { LINEAR, LOG, SYMLOG };

// Tick marks along a scale: where they are, what they say, and what every
// label leaves out: a value is its label times the factor plus the offset.
struct Ticks {
  std::vector<double> values;
  std::vector<std::string> labels;
  // "×10³⁰", "+260000", "×10⁻⁸ +1", or empty when the labels are the values.
  std::string note;
};

// Ticks at multiples of one round step (1, 2 or 5 × 10ⁿ) inside [low, high],
// as close to `target` of them as such steps allow. Labels that would repeat
// the same leading digits (a narrow range far from zero) leave them to an
// offset in the note; very large or small labels leave a power of ten to it.
// One tick at low when high is not above it.
Ticks linearTicks(double low, double high, int target);

// Ticks at powers of ten inside [low, high] (every 10th, 20th, ... when there
// are many), labelled 10ⁿ; at 1, 2 and 5 × 10ⁿ, then as linearTicks, when
// fewer than three powers fall inside. low must be above zero.
Ticks logTicks(double low, double high, int target);

// Ticks at 0 and at ±10ⁿ not below `linearWidth` inside [low, high], thinned
// as logTicks; as linearTicks when fewer than three fall inside or the range
// reaches less than two powers of ten beyond linearWidth.
Ticks symlogTicks(double low, double high, double linearWidth, int target);

// The value's text for a person: up to seven significant digits, a power of
// ten written ×10ⁿ, and a true minus sign.
std::string valueLabel(double value);

// 10 to the power as text: 10⁻³⁰, 10⁰, 10⁵.
std::string powerOfTen(int exponent);

// Maps values between low and high onto 0..1 along an axis or colour bar.
// SYMLOG is linear within about linearWidth of zero and logarithmic beyond:
// sign(v) · log10(1 + |v| / linearWidth).
class ValueScale {
 public:
  // low < high, both finite; for LOG low > 0; linearWidth > 0.
  ValueScale(ScaleKind kind, double low, double high, double linearWidth = 1);

  [[nodiscard]] ScaleKind kind() const { return kind_; }
  [[nodiscard]] double low() const { return low_; }
  [[nodiscard]] double high() const { return high_; }
  [[nodiscard]] double linearWidth() const { return linearWidth_; }

  // Where the value lies: 0 at low, 1 at high, beyond them outside the range;
  // for LOG, value must be above zero.
  [[nodiscard]] double position(double value) const;
  // The same scale with its ends moved out by the fraction of its length at each side.
  [[nodiscard]] ValueScale widened(double fraction) const;
  // About `target` round ticks inside the range.
  [[nodiscard]] Ticks ticks(int target) const;

 private:
  [[nodiscard]] double forward(double value) const;
  [[nodiscard]] double inverse(double position) const;

  ScaleKind kind_;
  double low_;
  double high_;
  double linearWidth_;
};

}  // namespace co2tool

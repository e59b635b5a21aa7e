// The table: every figure as min / median / max over its rounds for each program,
// its ratio to the floor taken within each round, the references measured
// elsewhere beside the floor, and a verdict: met when every round meets the goal,
// within the noise when only the median does, missed otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace quorlin::bench {
namespace {

// All three stay NAN when not one value was a number; RangeText tells that case by the median
// alone.
struct Range {
  double min = NAN, median = NAN, max = NAN;
};

// The range of the values that are numbers, and how many are not.
Range RangeOf(const std::vector<double>& values, size_t& failures) {
  // A failed round arrives as NAN. It has to go before the sort-like calls below, since every
  // ordered comparison with NAN is false and would upset minimum, median and maximum.
  std::vector<double> good;
  for (const double value : values) {
    if (std::isnan(value)) continue;
    good.push_back(value);
  }
  failures = values.size() - good.size();
  if (good.empty()) return {};
  return {*std::min_element(good.begin(), good.end()), Median(good), *std::max_element(good.begin(), good.end())};
}

std::string RangeText(const Range& range, int decimals, const std::string& unit) {
  if (std::isnan(range.median)) return "-";
  const std::string suffix = unit.empty() ? "" : " " + unit;
  // Compared as printed, not as measured: 1.671 and 1.674 both show as 1.67 at two decimals, so
  // one number is enough.
  if (Fixed(range.min, decimals) == Fixed(range.max, decimals)) return Fixed(range.median, decimals) + suffix;
  return Fixed(range.min, decimals) + " / " + Fixed(range.median, decimals) + " / " + Fixed(range.max, decimals) +
         suffix;
}

// Columns count characters, not the bytes of their UTF-8 ("µs", "≤").
size_t DisplayWidth(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "µs" is three bytes
  // but two columns.
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

Figure::Figure(std::string id, std::string title, std::string unit, int decimals, Goal goal)
    : id_(std::move(id)), title_(std::move(title)), unit_(std::move(unit)), decimals_(decimals), goal_(std::move(goal)) {}

// The position in a label's list is its round, and Ratios pairs it with the floor at the same
// position. A round that failed must therefore be added as NAN; left out, it would shift the later
// rounds against the floor. labels_ keeps the order of first arrival for Rows.
void Figure::Add(const std::string& label, double value) {
  if (!values_.contains(label)) labels_.push_back(label);
  values_[label].push_back(value);
}

bool Figure::HasFloor() const { return !std::isnan(fixedFloor_) || values_.contains("floor"); }

// One ratio per value, at the same index. A fixed floor wins over measured ones. The label must
// have been added, as at() throws otherwise.
std::vector<double> Figure::Ratios(const std::string& label) const {
  std::vector<double> ratios;
  const std::vector<double>& values = values_.at(label);
  for (size_t round = 0; round < values.size(); ++round) {
    double floor = fixedFloor_;
    if (std::isnan(floor) && values_.contains("floor") && round < values_.at("floor").size()) {
      floor = values_.at("floor")[round];
    }
    // The test is false for a NAN floor as well as for zero, so a round whose floor failed or is
    // absent yields NAN and no division. A value of 12 over a floor of 10 gives 1.2.
    ratios.push_back(floor > 0 ? values[round] / floor : NAN);
  }
  return ratios;
}

namespace {

// How far a median lies over its limit, or "" when it does not.
std::string Excess(double median, double limit, int decimals, const std::string& unit) {
  // A NAN limit means that the goal sets none of this kind.
  if (std::isnan(limit) || median <= limit) return "";
  return Fixed(median - limit, decimals) + unit;
}

}  // namespace

// Failures are judged first: one failed round outweighs any number of good ones, and past that
// return the medians are free of NAN.
std::string Figure::Verdict(const std::vector<double>& values, const std::vector<double>& ratios) const {
  if (!goal_.Set()) return "no goal";
  const bool byValue = !std::isnan(goal_.atMost), byRatio = !std::isnan(goal_.ratioAtMost);
  size_t failures = 0, missedRounds = 0;
  for (size_t round = 0; round < values.size(); ++round) {
    // Without a floor the ratios are empty, so under a ratio goal each round counts as failed.
    const double ratio = round < ratios.size() ? ratios[round] : NAN;
    if (std::isnan(values[round]) || (byRatio && std::isnan(ratio))) {
      ++failures;
      continue;
    }
    // A value equal to the limit still meets it, and a round over both limits counts once.
    if ((byValue && values[round] > goal_.atMost) || (byRatio && ratio > goal_.ratioAtMost)) ++missedRounds;
  }
  if (failures > 0) return "failed in " + std::to_string(failures) + " of " + std::to_string(values.size()) + " rounds";
  // Must come before the next test, which would call a label without rounds met.
  if (values.empty()) return "not measured";
  if (missedRounds == 0) return "met";
  const std::string valueExcess = byValue ? Excess(Median(values), goal_.atMost, decimals_, unit_.empty() ? "" : " " + unit_) : "";
  const std::string ratioExcess = byRatio ? Excess(Median(ratios), goal_.ratioAtMost, 2, "x") : "";
  // With a ratio limit of 1.25, rounds of 1.20, 1.22 and 1.31 have the median 1.22 and give
  // "within the noise (1 of 3 over)"; 1.24, 1.30 and 1.31 miss by 0.05x.
  if (valueExcess.empty() && ratioExcess.empty()) {
    return "within the noise (" + std::to_string(missedRounds) + " of " + std::to_string(values.size()) + " over)";
  }
  const std::string both = !valueExcess.empty() && !ratioExcess.empty() ? " and " : "";
  return "missed: the median by " + valueExcess + both + ratioExcess;
}

std::vector<std::vector<std::string>> Figure::Rows() const {
  std::vector<std::vector<std::string>> rows;
  const std::string unitText = unit_.empty() ? "" : " (" + unit_ + ")";
  // Title and goal go on the figure's first row only, whichever kind of row that is; both lambdas
  // look at rows as it stands when called.
  const auto title = [&] { return rows.empty() ? id_ + " " + title_ + unitText : ""; };
  const auto goal = [&] { return rows.empty() ? goal_.text : ""; };
  if (!std::isnan(fixedFloor_)) {
    const std::string first = title(), goalText = goal();
    rows.push_back({first, "floor", Fixed(fixedFloor_, decimals_), "", goalText, "(fixed)"});
  }
  // A pass for the floor alone puts it above the references and programs, whenever it was added.
  for (const std::string& label : labels_) {
    if (label != "floor") continue;
    size_t failures = 0;
    const Range range = RangeOf(values_.at(label), failures);
    std::string text = RangeText(range, decimals_, "");
    if (failures > 0) text += " (" + std::to_string(failures) + " failed)";
    const std::string first = title(), goalText = goal();
    rows.push_back({first, label, text, "", goalText, ""});
  }
  for (const Reference& reference : references_) {
    const std::string value = !reference.text.empty() ? reference.text : Fixed(reference.value, decimals_);
    const std::string ratio = std::isnan(reference.ratio) ? "" : Fixed(reference.ratio, 2) + " x";
    const std::string first = title(), goalText = goal();
    rows.push_back({first, reference.label, value, ratio, goalText, "measured elsewhere"});
  }
  for (const std::string& label : labels_) {
    if (label == "floor") continue;
    const std::vector<double>& values = values_.at(label);
    size_t failures = 0;
    const Range range = RangeOf(values, failures);
    const std::vector<double> ratios = HasFloor() ? Ratios(label) : std::vector<double>{};
    size_t ratioFailures = 0;
    const Range ratioRange = RangeOf(ratios, ratioFailures);
    std::string text = RangeText(range, decimals_, "");
    if (failures > 0) text += " (" + std::to_string(failures) + " failed)";
    const std::string first = title(), goalText = goal();
    // The verdict takes the raw values, not the ranges, because it needs each round and its
    // failures.
    rows.push_back({first, label, text, HasFloor() ? RangeText(ratioRange, 2, "x") : "", goalText,
                    Verdict(values, ratios)});
  }
  return rows;
}

// RunStartupBench still uses the first reference after adding a second figure, so figures_ must be
// a container that leaves its elements in place when it grows.
Figure& Report::Add(Figure figure) {
  figures_.push_back(std::move(figure));
  return figures_.back();
}

void Report::Print() const {
  // Sorted as a copy, so printing leaves the report's own order alone.
  std::vector<Figure> figures(figures_.begin(), figures_.end());
  std::stable_sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) {
    // atoi reads the leading digits only: "2" sorts before "10", while "1a" and "1b" tie at 1 and
    // are ordered as text.
    const int first = std::atoi(a.Id().c_str()), second = std::atoi(b.Id().c_str());
    return first != second ? first < second : a.Id() < b.Id();
  });
  std::vector<std::vector<std::string>> rows = {
      {"figure", "program", "min / median / max", "to the floor", "goal", "verdict"}};
  for (const Figure& figure : figures) {
    for (const std::vector<std::string>& row : figure.Rows()) rows.push_back(row);
  }
  // The header row sets the number of columns; no row may have more cells, or the indexing below
  // runs past the end.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) widths[column] = std::max(widths[column], DisplayWidth(row[column]));
  }
  auto printLine = [&](const std::vector<std::string>& texts) {
    std::string line = "|";
    for (size_t column = 0; column < texts.size(); ++column) {
      // Padded by hand, as printf field widths count bytes. The widths are maxima of the same
      // DisplayWidth, so the subtraction cannot wrap below zero.
      line += " " + texts[column] + std::string(widths[column] - DisplayWidth(texts[column]), ' ') + " |";
    }
    std::printf("%s\n", line.c_str());
  };
  printLine(rows.front());
  std::vector<std::string> rule;
  for (const size_t width : widths) rule.push_back(std::string(width, '-'));
  printLine(rule);
  for (size_t row = 1; row < rows.size(); ++row) printLine(rows[row]);
  for (const Figure& figure : figures) {
    for (const std::string& note : figure.Notes()) std::printf("note %s: %s\n", figure.Id().c_str(), note.c_str());
  }
  for (const std::string& note : notes_) std::printf("note: %s\n", note.c_str());
  std::fflush(stdout);
}

}  // namespace quorlin::bench

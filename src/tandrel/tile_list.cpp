// The tile list from standard input, the tile numbers read from the names and
// the ordering that puts a smallest tile number first and a largest last.
// Lines that cannot make a tile list are input failures: the program would
// otherwise loop for ever (no names), read a tile number from outside the
// name, or write its outputs somewhere nobody asked for.
#include <algorithm>
#include <string>

#include "runtime.h"
#include "tandrel.h"

namespace tandrel {

namespace {

[[noreturn]] void refuse(int32_t line, std::string_view what, std::string_view why) {
  rt::bad_parameter_line("line " + std::to_string(line) + ", " + std::string(what), why);
}

// "9999" followed by nothing but blanks (leading blanks make it a name).
bool is_end_line(std::string_view line) {
  return line.substr(0, 4) == "9999" &&
         line.find_first_not_of(' ', 4) == std::string_view::npos;
}

// A two-character integer field: blanks ignored, a sign allowed, at least
// one digit. False for anything else: blanks alone (or a sign alone) are
// what a name shorter than the first one leaves in the columns, and read as
// 0 they would make that tile the origin of the placement.
bool integer_field(std::string_view field, int32_t& value) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  size_t pos = 0;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  if (pos == s.size()) return false;
  int32_t v = 0;
  for (; pos < s.size(); ++pos) {
    if (s[pos] < '0' || s[pos] > '9') return false;
    v = v * 10 + (s[pos] - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

TileList read_tile_list() {
  TileList t;
  bool ended = false;
  for (int32_t n = 1; n <= max_lines; ++n) {
    std::string line = rt::read_param_line("a tile file line or the end line 9999");
    if (is_end_line(line)) {
      ended = true;
      break;
    }
    t.names.push_back(std::move(line));
  }
  if (!ended)
    refuse(max_lines, "tile list",
           "no end line \"9999\" within the first 30 lines (at most 29 tile names)");
  const auto ntiles = static_cast<int32_t>(t.names.size());
  if (ntiles == 0) refuse(1, "tile list", "the end line \"9999\" comes before any tile name");

  // Both output names are refused before any work when they cannot be
  // written whole: the date and the tag are not known yet, their lengths are.
  t.outdir = rt::read_param_line("the output directory line");
  const std::string what = "line " + std::to_string(ntiles + 2) + ", output directory";
  rt::checked_name(t.outdir, what);
  rt::output_file_name(rt::name_of(t.outdir), "YYMMDDHHFFF.OZV_tile", what);
  rt::output_file_name(rt::name_of(t.outdir), "gdsinfo.OZV_tile", what);
  rt::Line() << "will process " << ntiles << " tiles";
  return t;
}

std::vector<int32_t> tile_numbers(const std::vector<std::string>& names) {
  std::vector<int32_t> numbers;
  if (names.empty()) return numbers;
  // The number sits in the two columns that end at the first name's length,
  // the same columns for every name.
  const size_t length = rt::checked_name(names[0], "line 1, first tile name").size();
  if (length < 2)
    refuse(1, "first tile name", "shorter than the 2 characters that hold its tile number");
  rt::Line() << "these are the tile numbers: ";
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string_view field = std::string_view(names[k]).substr(length - 2, 2);
    int32_t value = 0;
    if (!integer_field(field, value)) {
      // Every name carries its number in the first name's columns: a
      // shorter one leaves them past its end.
      const std::string shorter =
          rt::name_of(names[k]).size() < length
              ? ": they lie past the end of the name, which is shorter than the first name's " +
                    std::to_string(length) + " characters"
              : "";
      refuse(static_cast<int32_t>(k + 1), "tile name",
             "columns " + std::to_string(length - 1) + " and " + std::to_string(length) + " (\"" +
                 std::string(field) + "\") do not hold a tile number" + shorter);
    }
    numbers.push_back(value);
    rt::Line() << value;
  }
  return numbers;
}

void order_tiles(std::vector<int32_t>& numbers, std::vector<std::string>& names) {
  if (numbers.empty()) return;
  int32_t smallest = 99, largest = -99;
  for (int32_t v : numbers) {
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  auto ordered = [&] { return numbers.front() == smallest && numbers.back() == largest; };
  while (!ordered()) {
    rt::Line() << "sorting the tile numbers";
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
      if (numbers[i + 1] < numbers[i]) {
        std::swap(numbers[i], numbers[i + 1]);
        std::swap(names[i], names[i + 1]);
      }
    rt::Line() << "new order " << std::span<const int32_t>(numbers);
  }
}

}  // namespace tandrel

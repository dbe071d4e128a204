// Text input files: line reads and free-format reads (see textin.h for the
// accepted forms). A line ending in CR LF reads like one ending in LF.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime.h"
#include "textin.h"

namespace rt {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A slash ends an unquoted token as well as the read, so plain text such as a/b yields only a;
// text holding a slash, comma or blank has to be quoted.
bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }

// Only a is folded to lower case, so b must already be given in lower case.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
  return true;
}

bool parse_int(std::string_view t, int32_t& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || t[0] == '+') return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole token has to be used up: 1.5 or 12a stops early and is refused, as is 3000000000,
  // which does not fit 32 bits.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Real forms: [sign] digits [. [digits]] | [sign] . digits, then optionally an
// exponent letter E, D or Q with an optionally signed integer, or a bare sign
// and an integer (1.5+3); also Inf, Infinity and NaN in any case.
bool parse_real(std::string_view t, float& v) {
  std::string n;
  size_t k = 0;
  bool neg = false;
  // The sign is held apart because from_chars accepts a leading minus but no plus; a plus is
  // simply dropped from the rebuilt text n.
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
  std::string_view rest = t.substr(k);
  if (equal_nocase(rest, "inf") || equal_nocase(rest, "infinity")) {
    v = neg ? -INFINITY : INFINITY;
    return true;
  }
  if (equal_nocase(rest, "nan")) {
    v = NAN;
    return true;
  }
  if (neg) n.push_back('-');
  size_t digits = 0;
  while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) n.push_back(t[k++]), ++digits;
  if (k < t.size() && t[k] == '.') {
    n.push_back(t[k++]);
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) n.push_back(t[k++]), ++digits;
  }
  // Digits on both sides of the point count together, so 5. and .5 pass while a lone point or sign
  // fails.
  if (digits == 0) return false;
  if (k < t.size()) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
    if (c == 'e' || c == 'd' || c == 'q') ++k;
    else if (c != '+' && c != '-') return false;
    // Every exponent form is rewritten with e, the one letter from_chars knows: 1.5+3 becomes
    // 1.5e+3 and 2D4 becomes 2e4.
    n.push_back('e');
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) n.push_back(t[k++]);
    size_t ed = 0;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) n.push_back(t[k++]), ++ed;
    if (ed == 0 || k != t.size()) return false;
  }
  const char* b = n.data();
  const char* e = b + n.size();
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc() && r.ptr == e) return true;
  if (r.ec != std::errc::result_out_of_range) return false;
  // Out of the 32-bit range: too small is zero (or a denormal), too large is
  // a wrong value.
  double d;
  auto rd = std::from_chars(b, e, d);
  if ((rd.ec == std::errc() || rd.ec == std::errc::result_out_of_range) && std::fabs(d) < 1.0) {
    v = static_cast<float>(d);
    if (v == 0.0f && neg) v = -0.0f;
    return true;
  }
  return false;
}

}  // namespace

TextReader::TextReader(std::string path) : path_(std::move(path)) {
  // The parameter has been moved from by now, so the name is taken from path_.
  f_ = std::fopen(path_.c_str(), "r");
  if (!f_) io_failure_errno(path_, "cannot open", errno);
}

TextReader::~TextReader() {
  if (f_) std::fclose(f_);
}

// Reads one line of any length into line_ without its line end. A last line lacking a newline
// still counts, and an empty line returns true; only end of file before any character gives false.
bool TextReader::next_line() {
  line_.clear();
  pos_ = 0;
  int c;
  bool any = false;
  while ((c = std::getc(f_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line_.push_back(static_cast<char>(c));
  }
  // getc returns EOF for a read error too, so the two are told apart here.
  if (std::ferror(f_)) io_failure_errno(path_, "read failed", errno);
  if (!any) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++line_no_;
  return true;
}

// Leaves after_value_ and repeat_ alone, so when next_item crosses a line end, a comma opening the
// new line still closes the value before it.
void TextReader::need_line() {
  if (!next_line()) io_failure(path_, "end of file");
  have_line_ = true;
}

void TextReader::bad(std::string_view what, std::string_view token) {
  std::string m(what);
  m.append(" '");
  m.append(token);
  m.append("' in line ");
  m.append(std::to_string(line_no_));
  io_failure(path_, m);
}

// Without this, copies left over from 5*1 in a two-value read would be handed to the next read.
void TextReader::finish() {
  have_line_ = false;
  after_value_ = false;
  repeat_ = 0;
}

// Delivers one item per call: pending copies of a repeat first, then whatever stands at pos_,
// fetching lines as needed. The token is filled only for Got::value.
TextReader::Got TextReader::next_item(std::string& token) {
  if (repeat_ > 0) {
    --repeat_;
    if (repeat_null_) return Got::null;
    token = repeat_token_;
    return Got::value;
  }
  for (;;) {
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ == line_.size()) {
      need_line();  // the end of a line separates like a blank
      continue;
    }
    char c = line_[pos_];
    if (c == ',') {
      ++pos_;
      // In 1,,2 the first comma closes the 1 and clears the flag, so the second is reported as an
      // empty value.
      if (after_value_) {  // the comma that ends the previous value
        after_value_ = false;
        continue;
      }
      return Got::null;
    }
    if (c == '/') {
      ++pos_;
      return Got::slash;
    }
    size_t start = pos_;
    if (c == '\'' || c == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= line_.size()) bad("unterminated quoted value", line_.substr(start));
        if (line_[pos_] == c) {
          // A doubled quote is part of the text, so both characters are passed over; the token
          // keeps its quotes and doublings for read_token to undo.
          if (pos_ + 1 < line_.size() && line_[pos_ + 1] == c) {
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        ++pos_;
      }
    } else {
      while (pos_ < line_.size() && !ends_token(line_[pos_])) ++pos_;
    }
    token.assign(line_, start, pos_ - start);
    after_value_ = true;
    // r*value and r* (r empty values)
    size_t star = token.find('*');
    // Quoted text may contain a star freely, and a leading star is no repeat; any other star must
    // follow a positive count.
    if (c != '\'' && c != '"' && star != std::string::npos && star > 0) {
      int32_t r = 0;
      auto res = std::from_chars(token.data(), token.data() + star, r);
      if (res.ec != std::errc() || res.ptr != token.data() + star || r <= 0)
        bad("bad repeat count", token);
      repeat_null_ = star + 1 == token.size();
      repeat_token_ = token.substr(star + 1);
      // This call delivers the first copy itself: 3*7 returns 7 now and leaves two for later
      // calls.
      repeat_ = r - 1;
      if (repeat_null_) return Got::null;
      token = repeat_token_;
    }
    return Got::value;
  }
}

std::string TextReader::read_text(size_t width) {
  if (!next_line()) io_failure(path_, "end of file");
  finish();
  std::string t = line_.substr(0, width);
  t.resize(width, ' ');
  return t;
}

void TextReader::read(std::span<int32_t> values) {
  need_line();
  std::string tok;
  for (int32_t& v : values) {
    Got g = next_item(tok);
    if (g == Got::slash) break;
    if (g == Got::value && !parse_int(tok, v)) bad("bad integer", tok);
  }
  finish();
}

void TextReader::read(std::span<float> values) {
  need_line();
  std::string tok;
  for (float& v : values) {
    Got g = next_item(tok);
    if (g == Got::slash) break;
    if (g == Got::value && !parse_real(tok, v)) bad("bad real", tok);
  }
  finish();
}

int32_t TextReader::read_int() {
  // An empty value or a slash leaves this start value in place, which is where the 0 comes from.
  int32_t v = 0;
  read(std::span<int32_t>(&v, 1));
  return v;
}

float TextReader::read_real() {
  float v = 0.0f;
  read(std::span<float>(&v, 1));
  return v;
}

// An empty value or a slash gives all blanks. The closing quote is left out by the loop bound, and
// the width applies after doubled quotes are reduced.
std::string TextReader::read_token(size_t width) {
  need_line();
  std::string tok, t;
  if (next_item(tok) == Got::value) {
    if (!tok.empty() && (tok[0] == '\'' || tok[0] == '"')) {
      char q = tok[0];
      for (size_t k = 1; k + 1 < tok.size(); ++k) {
        t.push_back(tok[k]);
        if (tok[k] == q) ++k;  // a doubled quote stands for one
      }
    } else {
      t = tok;
    }
  }
  finish();
  if (t.size() > width) t.resize(width);
  t.resize(width, ' ');
  return t;
}

}  // namespace rt

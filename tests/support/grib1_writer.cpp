// Test-only GRIB edition 1 writer (see grib1_writer.h for the layout).
#include "grib1_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace g1w {

// Writes the low n octets, highest first. Higher bits are dropped without notice: 300 in one octet
// becomes 44.
void put_u(bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// GRIB1 signs are a leading bit plus the magnitude, not two's complement: -22500 in three octets
// is 80 57 E4. The magnitude must fit in 8n - 1 bits or it runs into the sign.
void put_s(bytes& b, int64_t v, int n) {
  uint64_t mag = static_cast<uint64_t>(v < 0 ? -v : v);
  uint64_t sign = v < 0 ? uint64_t{1} << (8 * n - 1) : 0;
  put_u(b, sign | mag, n);
}

// Overwrites in place, growing the buffer with zeros if needed; used for lengths known only once
// the rest is built.
void set_u(bytes& b, size_t i, uint64_t v, int n) {
  if (b.size() < i + static_cast<size_t>(n)) b.resize(i + static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) b[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * (n - 1 - k)));
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bits go in highest first and cross octet borders freely: 5 in three bits, then 1 in two, leaves
// A8. A width of 0 adds nothing.
void BitWriter::put(uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    if (nbits_ % 8 == 0) data_.push_back(0);
    if ((value >> i) & 1) data_.back() |= static_cast<uint8_t>(0x80u >> (nbits_ % 8));
    ++nbits_;
  }
}

// The padding bits count in nbits_ too, so a caller that needs the number of data bits must take
// it first.
void BitWriter::pad_to_byte() {
  while (nbits_ % 8 != 0) put(0, 1);
}

// The value is a fraction in [1/16, 1) times 16 to the power e - 64. For 1.0 the loop gives 1/16
// and e = 65, hence the word 41100000. Zero and non-finite input give 0.
uint32_t ibm_word(double v) {
  if (v == 0.0 || !std::isfinite(v)) return 0;
  uint32_t sign = v < 0 ? 0x80000000u : 0;
  double a = std::fabs(v);
  int e = 64;
  while (a >= 1.0) { a /= 16.0; ++e; }
  while (a < 1.0 / 16.0) { a *= 16.0; --e; }
  uint64_t m = static_cast<uint64_t>(std::llround(a * 16777216.0));
  // Rounding can carry the fraction up to 1.0, which no longer fits in 24 bits; one hexadecimal
  // digit moves into the exponent instead.
  if (m >= 16777216u) { m >>= 4; ++e; }
  // Too small a value becomes zero; too large a one is held at the greatest magnitude with its
  // sign.
  if (e < 0) return 0;
  if (e > 127) { e = 127; m = 0xFFFFFF; }
  return sign | (static_cast<uint32_t>(e) << 24) | static_cast<uint32_t>(m);
}

static std::array<uint8_t, 4> word_bytes(uint32_t w) {
  return {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(w)};
}

std::array<uint8_t, 4> ibm_bytes(double v) { return word_bytes(ibm_word(v)); }

// Nothing is normalised here, so tests can build words that ibm_word never returns, such as a zero
// fraction with a nonzero exponent.
std::array<uint8_t, 4> ibm_raw(int sign, int exponent, uint32_t mantissa) {
  return word_bytes((static_cast<uint32_t>(sign & 1) << 31) | (static_cast<uint32_t>(exponent & 127) << 24) |
                    (mantissa & 0xFFFFFFu));
}

// Must be the last step of a builder: it writes the final size, its own three octets included,
// over the placeholder each builder puts first.
bytes section(bytes octets) {
  if (octets.size() < 3) octets.resize(3, 0);
  set_u(octets, 0, octets.size(), 3);
  return octets;
}

// The fixed fields add up to 28 octets, the point from which p.length extends or cuts the section.
bytes pds(const Pds& p) {
  bytes b;
  put_u(b, 0, 3);
  put_u(b, p.table, 1);
  put_u(b, p.centre, 1);
  put_u(b, p.process, 1);
  put_u(b, p.grid, 1);
  put_u(b, p.flags, 1);
  put_u(b, p.param, 1);
  put_u(b, p.level_type, 1);
  put_u(b, p.level, 2);
  put_u(b, p.year, 1);
  put_u(b, p.month, 1);
  put_u(b, p.day, 1);
  put_u(b, p.hour, 1);
  put_u(b, p.minute, 1);
  put_u(b, p.time_unit, 1);
  put_u(b, p.p1, 1);
  put_u(b, p.p2, 1);
  put_u(b, p.time_range, 1);
  put_u(b, p.n_avg, 2);
  put_u(b, p.n_missing, 1);
  put_u(b, p.century, 1);
  put_u(b, p.subcentre, 1);
  put_s(b, p.decimal_scale, 2);
  // `extra` is cut or zero-filled to fit: length 30 with one extra octet ends in a zero. A shorter
  // length drops trailing fields, but never the three length octets.
  if (p.length > 28) {
    bytes extra = p.extra;
    extra.resize(static_cast<size_t>(p.length - 28), 0);
    b.insert(b.end(), extra.begin(), extra.end());
  } else {
    b.resize(static_cast<size_t>(p.length < 3 ? 3 : p.length));
  }
  return section(b);
}

static void gds_head(bytes& b, int nv, int pv, int type) {
  put_u(b, 0, 3);
  put_u(b, nv, 1);
  put_u(b, pv, 1);
  put_u(b, type, 1);
}

// Always 32 octets. nv and pv are only written as given; no vertical coordinates are appended.
bytes gds_latlon(const LatLon& g) {
  bytes b;
  gds_head(b, g.nv, g.pv, 0);
  put_u(b, g.ni, 2);
  put_u(b, g.nj, 2);
  put_s(b, g.la1, 3);
  put_s(b, g.lo1, 3);
  put_u(b, g.res, 1);
  put_s(b, g.la2, 3);
  put_s(b, g.lo2, 3);
  put_u(b, g.di, 2);
  put_u(b, g.dj, 2);
  put_u(b, g.scan, 1);
  put_u(b, 0, 4);
  return section(b);
}

// Ends up at 42 octets; both grid lengths are unsigned, while angles carry a sign bit.
bytes gds_lambert(const Lambert& g) {
  bytes b;
  gds_head(b, g.nv, g.pv, 3);
  put_u(b, g.nx, 2);
  put_u(b, g.ny, 2);
  put_s(b, g.la1, 3);
  put_s(b, g.lo1, 3);
  put_u(b, g.res, 1);
  put_s(b, g.lov, 3);
  put_u(b, g.dx, 3);
  put_u(b, g.dy, 3);
  put_u(b, g.proj, 1);
  put_u(b, g.scan, 1);
  put_s(b, g.latin1, 3);
  put_s(b, g.latin2, 3);
  put_s(b, g.lasp, 3);
  put_s(b, g.losp, 3);
  put_u(b, 0, 2);
  return section(b);
}

bytes gds_polar(const Polar& g) {
  bytes b;
  gds_head(b, g.nv, g.pv, 5);
  put_u(b, g.nx, 2);
  put_u(b, g.ny, 2);
  put_s(b, g.la1, 3);
  put_s(b, g.lo1, 3);
  put_u(b, g.res, 1);
  put_s(b, g.lov, 3);
  put_u(b, g.dx, 3);
  put_u(b, g.dy, 3);
  put_u(b, g.proj, 1);
  put_u(b, g.scan, 1);
  put_u(b, 0, 4);
  return section(b);
}

// One bit per point in scanning order, 1 where a value is present.
bytes bms(const std::vector<bool>& present) {
  BitWriter w;
  for (bool p : present) w.put(p ? 1 : 0, 1);
  w.pad_to_byte();
  bytes b;
  put_u(b, 0, 3);
  put_u(b, 0, 1);
  put_u(b, 0, 2);
  b.insert(b.end(), w.data().begin(), w.data().end());
  if (b.size() % 2) b.push_back(0);
  // Counts the bits after the six header octets that belong to no point, including the evening
  // octet: 3 points take one octet plus one of padding, so 16 - 3 = 13.
  b[3] = static_cast<uint8_t>((b.size() - 6) * 8 - present.size());
  return section(b);
}

// A nonzero reference stands for a bitmap known to the reader, so the section ends after six
// octets.
bytes bms_predefined(int table_ref) {
  bytes b;
  put_u(b, 0, 3);
  put_u(b, 0, 1);
  put_u(b, table_ref, 2);
  return section(b);
}

bytes bds_simple(const Bds& d) {
  BitWriter w;
  for (uint32_t v : d.packed) w.put(v, d.nbits);
  // Taken before padding, otherwise the unused count below would miss the filler bits.
  size_t used_bits = w.bit_count();
  w.pad_to_byte();
  bytes b;
  put_u(b, 0, 3);
  put_u(b, 0, 1);  // flags and unused bits, set below
  put_s(b, d.E, 2);
  auto r = d.ref_raw ? *d.ref_raw : ibm_bytes(d.ref);
  b.insert(b.end(), r.begin(), r.end());
  put_u(b, d.nbits, 1);
  b.insert(b.end(), d.after11.begin(), d.after11.end());
  b.insert(b.end(), w.data().begin(), w.data().end());
  if (d.pad_even && b.size() % 2) b.push_back(0);
  // Eleven header octets and after11 are not packed data. Three 12-bit values use 36 of 40 bits,
  // so 4 is stored in the low half of the flag octet.
  size_t unused = (b.size() - 11 - d.after11.size()) * 8 - used_bits;
  b[3] = static_cast<uint8_t>((d.flags & 0xF0) | (unused & 0x0F));
  return section(b);
}

// The total covers the 8-octet indicator and the closing 7777, so it is set last; an empty body
// gives 12.
bytes message_raw(const bytes& body, int edition) {
  bytes m = {'G', 'R', 'I', 'B', 0, 0, 0, static_cast<uint8_t>(edition)};
  m.insert(m.end(), body.begin(), body.end());
  m.insert(m.end(), {'7', '7', '7', '7'});
  set_u(m, 4, m.size(), 3);
  return m;
}

bytes message_edition2(size_t extra) {
  bytes m = {'G', 'R', 'I', 'B', 0, 0, 0, 2};
  // Indicator, section 1, the optional section 2 with its 5-octet head, and the end mark: 41
  // octets without extra, 56 with 10. There is no grid or data section.
  const size_t total = 16 + 21 + (extra ? 5 + extra : 0) + 4;
  put_u(m, total, 8);
  put_u(m, 21, 4);  // section 1: length, number, centre, sub-centre, tables,
  put_u(m, 1, 1);   // reference time significance, date and time, status, type
  put_u(m, 7, 2);
  put_u(m, 0, 2);
  put_u(m, 2, 1);
  put_u(m, 1, 1);
  put_u(m, 1, 1);
  put_u(m, 2024, 2);
  for (int v : {6, 15, 12, 0, 0, 0, 1}) put_u(m, static_cast<uint64_t>(v), 1);
  if (extra) {
    put_u(m, 5 + extra, 4);
    put_u(m, 2, 1);  // section 2, local use
    m.insert(m.end(), extra, 0x5A);
  }
  m.insert(m.end(), {'7', '7', '7', '7'});
  return m;
}

bytes message(const Msg& m) {
  bytes p = m.pds;
  // Octet 8 of the product section announces the optional sections. Its two top bits are made to
  // match what is attached, unless keep_flags asks for the given ones, which allows a
  // contradictory message.
  if (!m.keep_flags && p.size() >= 8) {
    p[7] = static_cast<uint8_t>((p[7] & 0x3F) | (m.gds ? 0x80 : 0) | (m.bms ? 0x40 : 0));
  }
  bytes body = p;
  if (m.gds) body.insert(body.end(), m.gds->begin(), m.gds->end());
  if (m.bms) body.insert(body.end(), m.bms->begin(), m.bms->end());
  body.insert(body.end(), m.bds.begin(), m.bds.end());
  return message_raw(body, m.edition);
}

// Returns the offset at which the message starts, for comparison with what a reader finds.
size_t FileImage::add(const bytes& msg) {
  size_t at = data.size();
  data.insert(data.end(), msg.begin(), msg.end());
  return at;
}

void FileImage::gap(size_t n, uint8_t fill) { data.insert(data.end(), n, fill); }

// Never shortens: an offset already passed leaves the data alone.
void FileImage::pad_to(size_t offset, uint8_t fill) {
  if (data.size() < offset) data.resize(offset, fill);
}

void FileImage::write(const std::string& path) const { write_file(path, data); }

void write_file(const std::string& path, const bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write test file " + path);
}

namespace {

// The per-process scratch directory, removed with everything in it when the
// process ends.
struct ScratchDir {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("grib1_writer." + std::to_string(::getpid()));
  // The error code form keeps a failed removal from throwing out of a destructor.
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

std::string scratch_path(std::string_view name) {
  namespace fs = std::filesystem;
  // Created on the first call and destroyed at normal process exit, which is when the directory
  // goes.
  static ScratchDir scratch;
  const fs::path& dir = scratch.dir;
  fs::create_directories(dir);
  fs::path p = dir / std::string(name);
  std::error_code ec;
  // Asking for a name again deletes the file written under it before, so a test starts without old
  // data.
  fs::remove(p, ec);
  return p.string();
}

}  // namespace g1w

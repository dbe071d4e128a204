// Test-only GRIB edition 1 writer: builds messages byte by byte from their
// sections so that tests can make exactly the file they need, including the
// odd and broken ones no real encoder writes.
//
// Layout it writes (octets counted from 1, all numbers big-endian, signed
// numbers as sign bit + magnitude):
//   IS   "GRIB", total length (3 octets), edition (1)
//   PDS  length (3), fields of octets 4-28, then octets 29..length as given
//   GDS  length (3), NV, PV/PL, data representation type, grid fields
//   BMS  length (3), unused bits, table reference (2), bits
//   BDS  length (3), flags (high nibble) | unused bits (low nibble), E (2),
//        R as IBM float (4), bits per value, packed values
//   "7777"
//
// Usage:
//   using namespace g1w;
//   Pds p;                       // defaults: a 500 hPa temperature, 28 octets
//   p.param = 33; p.level = 850;
//   LatLon g{.ni = 3, .nj = 2, .la1 = 10000, .lo1 = 0, .la2 = 9000, .lo2 = 2000,
//            .di = 1000, .dj = 1000};
//   Bds d = {.packed = {0, 1, 2, 3, 4, 5}, .nbits = 8, .ref = 250.0, .E = 0};
//   bytes m = message({.pds = pds(p), .gds = gds_latlon(g), .bds = bds_simple(d)});
//   // Any section from raw octets: the length octets 1-3 are filled in.
//   bytes odd_gds = section({0, 0, 0, 0, 255, 201, /* ... */});
//   // Whole message from raw sections (IS length computed, "7777" added):
//   bytes m2 = message_raw(concat({pds(p), bds_raw({0,0,0, 0x08, 0,0, 0x41,0x10,0,0, 8, 7})}));
//   // Messages are plain byte vectors: patch any byte afterwards.
//   FileImage f;  f.gap(100);  size_t at = f.add(m);  f.gap(3992, 'x');  f.add(m2);
//   f.write(scratch_path("two.grb"));
//
// PDS octet 8 (GDS/BMS flags): message() sets bits 128 and 64 from the
// sections present unless .keep_flags is true.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace g1w {

using bytes = std::vector<uint8_t>;

// ---- low-level byte building -------------------------------------------
// Append v as an n-octet big-endian unsigned number (n 1..8).
void put_u(bytes& b, uint64_t v, int n);
// Append v as an n-octet sign-and-magnitude number (GRIB1 signed fields).
void put_s(bytes& b, int64_t v, int n);
// Overwrite n octets at octet index i (from 0) with v, big-endian.
void set_u(bytes& b, size_t i, uint64_t v, int n);
bytes concat(std::initializer_list<bytes> parts);

// Bit-by-bit writer, most significant bit first.
class BitWriter {
 public:
  void put(uint64_t value, int width);  // low `width` bits of value (width 0..64)
  void pad_to_byte();                   // zero bits up to the next octet
  size_t bit_count() const { return nbits_; }
  const bytes& data() const { return data_; }

 private:
  bytes data_;
  size_t nbits_ = 0;
};

// ---- IBM System/360 single-precision float -------------------------------
// Nearest IBM float of v (0 -> 00 00 00 00); mantissa normalised.
uint32_t ibm_word(double v);
std::array<uint8_t, 4> ibm_bytes(double v);
// Raw fields: sign (0/1), exponent (0..127), mantissa (24 bits).
std::array<uint8_t, 4> ibm_raw(int sign, int exponent, uint32_t mantissa);

// ---- sections --------------------------------------------------------------
// A section from raw octets 1..L: octets 1-3 are set to L (the vector is
// extended to 3 octets when shorter).
bytes section(bytes octets);

struct Pds {
  int table = 2, centre = 7, process = 89, grid = 255;
  int flags = 0;  // octet 8; message() adjusts bits 128/64 unless keep_flags
  int param = 11, level_type = 100;
  int level = 500;  // octets 11-12 as one 16-bit number
  int year = 26, month = 12, day = 21, hour = 0, minute = 0;
  int time_unit = 1, p1 = 0, p2 = 0, time_range = 0;
  int n_avg = 0, n_missing = 0, century = 21, subcentre = 0;
  int decimal_scale = 0;  // signed
  int length = 28;        // total octets; octets 29.. come from `extra`
  bytes extra;            // octets 29..length (zero-padded / cut to fit)
};
bytes pds(const Pds& p);

// Latitudes/longitudes in millidegrees (signed).
struct LatLon {
  int ni = 0, nj = 0, la1 = 0, lo1 = 0, res = 128, la2 = 0, lo2 = 0, di = 0, dj = 0, scan = 0;
  int nv = 0, pv = 255;
};
bytes gds_latlon(const LatLon& g);  // 32 octets, type 0

struct Lambert {
  int nx = 0, ny = 0, la1 = 0, lo1 = 0, res = 8, lov = 0, dx = 0, dy = 0, proj = 0, scan = 64;
  int latin1 = 0, latin2 = 0, lasp = -90000, losp = 0;
  int nv = 0, pv = 255;
};
bytes gds_lambert(const Lambert& g);  // 42 octets, type 3

struct Polar {
  int nx = 0, ny = 0, la1 = 0, lo1 = 0, res = 8, lov = 0, dx = 0, dy = 0, proj = 0, scan = 64;
  int nv = 0, pv = 255;
};
bytes gds_polar(const Polar& g);  // 32 octets, type 5

// Bit map from one flag per point; padded to an even section length.
bytes bms(const std::vector<bool>& present);
// Predefined bit map reference (6 octets, no bits).
bytes bms_predefined(int table_ref);

struct Bds {
  std::vector<uint32_t> packed;  // packed integers, each < 2^nbits
  int nbits = 0;
  double ref = 0.0;              // R, encoded with ibm_word
  std::optional<std::array<uint8_t, 4>> ref_raw;  // overrides ref when set
  int E = 0;                     // binary scale factor, signed
  int flags = 0;                 // octet 4 high nibble, as the full value (e.g. 0x80)
  bytes after11;                 // octets inserted after octet 11, before the data
  bool pad_even = true;          // pad the section to an even length
};
// Simple packing (octet 4 low nibble = unused bits at the end).
bytes bds_simple(const Bds& d);
// BDS from raw octets 1..L (length filled in as by section()).
inline bytes bds_raw(bytes octets) { return section(std::move(octets)); }

// ---- messages ----------------------------------------------------------------
struct Msg {
  bytes pds;
  std::optional<bytes> gds;
  std::optional<bytes> bms;
  bytes bds;
  bool keep_flags = false;  // true: leave PDS octet 8 as given
  int edition = 1;
};
// IS (with total length) + sections + "7777".
bytes message(const Msg& m);
// IS (total length computed) + body as given + "7777".
bytes message_raw(const bytes& body, int edition = 1);
// A GRIB edition 2 message as a scanner meets it: the 16-octet indicator
// section (discipline 0, the 64-bit total length in octets 9-16), an
// identification section of 21 octets (centre 7, 2024-06-15 12:00), `extra`
// octets of a section the tests need not describe, then "7777".
bytes message_edition2(size_t extra = 0);

// ---- files -------------------------------------------------------------------
struct FileImage {
  bytes data;
  size_t add(const bytes& msg);             // appends, returns its offset
  void gap(size_t n, uint8_t fill = 0);     // n filler bytes
  void pad_to(size_t offset, uint8_t fill = 0);  // filler up to offset
  void write(const std::string& path) const;
};
void write_file(const std::string& path, const bytes& data);
// A fresh path in a per-process scratch directory (an old file of that name
// is removed; the directory goes when the process ends).
std::string scratch_path(std::string_view name);

}  // namespace g1w

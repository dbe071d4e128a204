// The three outputs of a run, all little-endian sequential record files:
//   P.OZVwrk        the model input file (nz; U; V; height; mixing ratio;
//                   plev; sfc), beside the global field file P
//   P.OZVwrk2       the slice file: one record of nx*ny reals per level of
//                   U, V, height and mixing ratio, then the 12 surface
//                   planes (4 nz + 12 records, no header)
//   D/gdsinfo.OZVwrk  one record of the 200 kgds integers, D the gdsinfo
//                   directory
// All three are committed together at the very end of the run.
#include "quessar.h"
#include "records.h"
#include "runtime.h"

namespace quessar {

namespace {
// The tag as the progress lines print it: six letters and a blank.
constexpr std::string_view tag_line = "OZVwrk ";

// A name must fit whole, with the blank that ends it, in its 255-character
// buffer (so a path of at most 246 and a directory of at most 239
// characters); a cut name would be another file.
void check_fits(const std::string& name, std::string_view what) {
  if (name.size() > 254)
    rt::bad_parameter_line(what, "the file name " + name +
                                     " does not fit with its ending blank in 255 characters");
}

int32_t negated(int32_t x) {  // -x, the most negative value kept as it is
  return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
}
}  // namespace

OutputNames output_names(std::string_view glbfile_line, std::string_view gdsdir_line) {
  const std::string p(rt::checked_name(glbfile_line, "global field file"));
  const std::string_view dir = rt::checked_name(gdsdir_line, "gdsinfo directory");
  OutputNames n;
  n.model = p + ".OZVwrk";
  n.slice = p + ".OZVwrk2";
  n.gdsinfo = rt::output_file_name(dir, "gdsinfo.OZVwrk", "gdsinfo directory");
  check_fits(n.slice, "global field file");
  check_fits(n.gdsinfo, "gdsinfo directory");
  return n;
}

std::array<int32_t, 200> build_kgds(const Description& d) {
  std::array<int32_t, 200> kgds{};
  auto e = [&](int n) -> int32_t& { return kgds[static_cast<size_t>(n - 1)]; };
  e(1) = d.grid[0];
  e(2) = d.nx;
  e(3) = d.ny;
  // The description file holds both latitudes with the opposite sign.
  e(4) = negated(d.grid[1]);
  e(5) = d.grid[2];
  e(6) = 128;  // direction increments given, winds relative to east and north
  e(7) = negated(d.grid[3]);
  e(8) = d.grid[4];
  e(9) = d.grid[5];
  e(10) = d.grid[6];
  e(11) = 64;   // points west to east, then south to north
  e(20) = 255;  // no vertical coordinates, no points per row
  return kgds;
}

void write_outputs(const Description& d, const OutputNames& names, std::string_view glbfile,
                   const varnek::Fields& f) {
  rt::Line() << "niveis" << f.nz;
  rt::Line() << tag_line << " data2 ---> " << names.model;
  rt::Line() << "OZVwrk2" << " data ---> " << names.slice;
  auto model = varnek::open_model_file(names.model, f.nz);
  rt::RecordWriter slice(names.slice);

  rt::Line() << "calling get_fullgds with " << glbfile;
  const std::array<int32_t, 200> kgds = build_kgds(d);
  rt::Line() << "back from get_fullgds";
  auto gds = varnek::write_gdsinfo_file(names.gdsinfo, kgds, {.past_close_line = true});

  rt::Line() << "starting writes to unit1";
  varnek::write_model_records(*model, f);
  for (const varnek::FieldArray* a : {&f.u, &f.v, &f.z, &f.rh})
    for (int32_t k = 1; k <= f.nz; ++k) slice.write(f.level(*a, k));
  for (int32_t n = 1; n <= varnek::nsfcfld; ++n) slice.write(f.plane(n));

  varnek::centre_values(f.sfc, f.nx, f.ny,
                        {.header = {"writing these sfc values to the " + std::string(tag_line) +
                                    " file..."},
                         .three_quarters = true});
  rt::commit_all({model.get(), &slice, gds.get()});
}

}  // namespace quessar

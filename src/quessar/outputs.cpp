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
// buffer; a cut name would be a different file.
std::string fitting_name(std::string built, std::string_view what, size_t room) {
  if (built.size() > 254)
    rt::io_failure("standard input", std::string(what) + " of " +
                                         std::to_string(built.size() - room) +
                                         " characters leaves no room for its output name (at most " +
                                         std::to_string(254 - room) + " characters)");
  return built;
}

// A parameter line must hold its name and the blank that ends it within its
// 255 characters.
std::string_view line_name(std::string_view line, std::string_view what) {
  const std::string_view name = rt::name_of(line);
  if (name.size() >= 255)
    rt::io_failure("standard input",
                   std::string(what) + ": no blank within the 255 characters of its line");
  return name;
}

int32_t negated(int32_t x) {  // -x, the most negative value kept as it is
  return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
}
}  // namespace

OutputNames output_names(std::string_view glbfile_line, std::string_view gdsdir_line) {
  const std::string p(line_name(glbfile_line, "line 1 (the global field file)"));
  const std::string dir(line_name(gdsdir_line, "line 2 (the gdsinfo directory)"));
  // An empty directory would put the gdsinfo file into the root directory; a
  // user who means that writes "/".
  if (dir.empty())
    rt::io_failure("standard input", "line 2 (the gdsinfo directory) holds no directory name");
  OutputNames n;
  n.model = fitting_name(p + ".OZVwrk", "the global field file path", 7);
  n.slice = fitting_name(p + ".OZVwrk2", "the global field file path", 8);
  n.gdsinfo = fitting_name(dir + "/gdsinfo.OZVwrk", "the gdsinfo directory", 15);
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
  for (const std::vector<float>* a : {&f.u, &f.v, &f.z, &f.rh})
    for (int32_t k = 1; k <= f.nz; ++k) slice.write(f.level(*a, k));
  for (int32_t n = 1; n <= varnek::nsfcfld; ++n) slice.write(f.plane(n));

  varnek::centre_values(f.sfc, f.nx, f.ny,
                        {.header = {"writing these sfc values to the " + std::string(tag_line) +
                                    " file..."},
                         .three_quarters = true});
  rt::commit_all({model.get(), &slice, gds.get()});
}

}  // namespace quessar

// Step "model input file": seven sequential records, little-endian, each
// framed by its byte count before and after:
//   1 nz (one int32)        2 U   3 V   4 height   5 mixing ratio
//   (nx*ny*nz float32 each, i fastest, then j, then level, bottom first)
//   6 plev (nz float32)     7 sfc (nx*ny*12 float32)
// Written under a temporary name; the program commits it at its very end.
#include "conversion.h"
#include "runtime.h"

namespace varnek {

std::unique_ptr<rt::RecordWriter> open_model_file(const std::string& name, int32_t nz) {
  auto w = std::make_unique<rt::RecordWriter>(name);
  const int32_t rec1[1] = {nz};
  w->write(std::span<const int32_t>(rec1));
  return w;
}

void write_model_records(rt::RecordWriter& w, std::span<const float> u, std::span<const float> v,
                         std::span<const float> z, std::span<const float> mixr,
                         std::span<const float> plev, std::span<const float> sfc) {
  w.write(u);
  w.write(v);
  w.write(z);
  w.write(mixr);
  w.write(plev);
  w.write(sfc);
}

void write_model_records(rt::RecordWriter& w, const Fields& f) {
  write_model_records(w, f.u, f.v, f.z, f.rh, f.plev, f.sfc);
}

void model_file_banner(int32_t nx, int32_t ny, int32_t nz) {
  const std::string stars(44, '*');
  rt::Line() << stars;
  rt::Line() << "writing out the grid with the following info";
  rt::Line() << "dimensions nx,ny,nz " << nx << ny << nz;
  rt::Line() << stars;
}

}  // namespace varnek

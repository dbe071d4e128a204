// quessar's main unit (`convquessmain`): converts one forecast time of the
// global model's own files into the model input file, the slice file and the
// gdsinfo file. Standard input: line 1 the global field file's path, line 2
// the directory for the gdsinfo file (each used up to its first blank). The
// description file "./InputModelInf.txt" and the date file "./adate.txt" are
// read from the working directory.
#include <string>

#include "conversion.h"
#include "quessar.h"
#include "runtime.h"

namespace {
void convquessmain() {
  varnek::es_ini();
  const std::string glbfile = rt::read_param_line("the global field file line");
  const std::string gdsdir = rt::read_param_line("the gdsinfo directory line");
  quessar::conv2model(glbfile, gdsdir);
}
}  // namespace

int main() { return rt::run_main(convquessmain); }

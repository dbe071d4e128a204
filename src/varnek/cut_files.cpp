// The notes of a stop on missing data in a GRIB converter: every GRIB file
// whose scan ended inside a message, so that a user who finds a field missing
// learns that the file was cut short rather than written without it.
#include <string>
#include <vector>

#include "index.h"
#include "steps.h"

namespace varnek {

std::vector<std::string> cut_file_notes() {
  std::vector<CutMessage> cuts;
  cut_messages(cuts);
  std::vector<std::string> notes;
  for (const CutMessage& c : cuts)
    notes.push_back("the GRIB file " + c.path +
                    " ends inside a message: the last message begins at byte offset " +
                    std::to_string(c.offset) + " and claims " + std::to_string(c.length) +
                    " bytes, but the file has " + std::to_string(c.size) + " bytes");
  return notes;
}

}  // namespace varnek

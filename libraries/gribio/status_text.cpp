// A few words for each status of gribget, for the lines of a converter that
// stops on one: a number alone tells a user nothing.
#include "search.h"

const char* gribget_status_text(int32_t status) {
  switch (status) {
    case 0: return "field delivered";
    case 1: return "no GRIB message where the index places it, or a grid description at odds "
                   "with its predefined grid";
    case 2: return "a section length that does not fit the message";
    case 3: return "more product or grid description than there is room for";
    case 4: return "data representation type not handled";
    case 5: return "no point count for the predefined grid";
    case 7: return "GRIB edition other than 1";
    case 9: return "field delivered, with a grid size other than the centre's grid table";
    case 10: return "no grid description and no predefined grid";
    case 11: return "packing not handled, or no grid point";
    case 12: return "predefined bit map not handled";
    case 96: return "the index could not be loaded";
    case 97: return "the message found could not be read whole";
    case 98: return "more grid points than the room for them";
    case 99: return "no record with these keys";
    default: return "status unknown";
  }
}

// sulmet's settings of the shared flow, gathered in one place.
#include "sulmet.h"

namespace sulmet {

const varnek::FlowSettings flow{
    .level_table = levels22,
    .press_lines = true,
    .surface_table = surface_table,
    .date = date_settings,
    .level_reads = level_read_settings,
    .fill = fill_settings,
    .dump_level = dump_level,
    .fullgds = fullgds_settings,
};

}  // namespace sulmet

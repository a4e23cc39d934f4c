// Register layouts as data: the formats that Linux's PMU drivers publish,
// one file per term holding its layout ("config:8-15,40-47"), read where
// they are found and laid over the processor table's generation.
//
// An event folder's own FOLDER/format/PMU/TERM describes that folder's
// PMUs: where present it is authoritative for them. The kernel's
// DEVICES/PMU/format/TERM (/sys/bus/event_source/devices on Linux) is what
// Linux programs on the machine that has it, so it is read for the host's
// own processor only.
#ifndef ORZU_PLATFORM_LAYOUTS_H
#define ORZU_PLATFORM_LAYOUTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/formats.h"

namespace orzu::evdb {

// A field's layout as sysfs writes it, "config:8-15,40-47", into `out`'s pieces; false with
// `problem` set when it is not one.
bool parse_layout(std::string_view text, Field& out, std::string& problem);
// Completes a format of terms read: the control bits of `like` (the
// table's format of that PMU), and the raw words that its terms reach.
void finish_format(UnitFormat& u, const UnitFormat& like);
// `g` with the formats read in place of its own for the PMUs they name;
// `g` itself when there are none. Kept for the life of the process, one
// per content; its name is the table generation's and a digest of them.
const Generation& with_formats(const Generation& g, std::vector<PmuFormat> formats);
// A digest of every term and layout that a generation's events take: what
// an image records of the formats it was made with.
uint64_t fingerprint(const Generation& g);

// Where the host's kernel publishes its PMUs; "" where no kernel does.
const char* default_sysfs_devices();

// `g` with the layouts of FOLDER/format, `g` itself when it has none.
// Terms that cannot be read are reported in `errors` and left out.
const Generation& with_folder_layouts(const Generation& g, const std::string& folder, std::string& errors);

// `g` with the layouts of DEVICES/PMU/format for the PMUs that the
// catalogue's units can name, where they place a term of the table's
// otherwise than the table does; `g` itself when none does, so that a
// kernel that agrees with the table keeps the images current.
const Generation& with_sysfs_layouts(const Generation& g, const std::string& devices, std::string& errors);

// The generation of an event folder read alone (by the image generator, by
// a check): its name's, with its own layouts.
const Generation& folder_generation(const std::string& folder, std::string& errors);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_LAYOUTS_H

#include "DriverTable.h"

#include "borealis/Driver.h"
#include "ktl410/Driver.h"
#include "ktl500/Driver.h"
#include "outlook/Driver.h"
#include "temporary_storage/Driver.h"
#include "wab/Driver.h"
#include "wlan/Driver.h"

// One line per driver, in start order; a driver that is not part of the
// build yet has no factory.
DriverTable dirvexDriverTable() {
    return {
        {"DeviceWAB", makeDriver<wab::Driver>},
        {"DeviceOutlook", makeDriver<outlook::Driver>},
        {"DeviceWLAN", makeDriver<wlan::Driver>},
        {"DeviceKTL410-420", makeDriver<ktl::Driver>},
        {"DeviceKTL500", makeDriver<ktl500::Driver>},
        {"DeviceTemporaryStorage", makeDriver<temporary_storage::Driver>},
        {"DeviceBorealis", makeDriver<borealis::Driver>},
    };
}

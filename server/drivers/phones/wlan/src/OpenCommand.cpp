/*
 * Connects the device unless it is already open, then reads the statistic if the device has no
 * schema yet. Both steps run inside failOnTimeOut, so a silent handset ends either of them in the
 * same way.
 */
#include "TimeOut.h"
#include "wlan/Commands.h"
#include "wlan/OpenConnectionToDevice.h"

namespace wlan {
namespace {

// The statistic gives the device its schema, once for the device's life.
void readStatistic(Device& device) {
    auto messager = device.messager(nullptr);
    messager->sendStatisticRequest();
    DS::Schema schema;
    // Filled as a copy, so a parse that throws leaves the device's schema and shape as they were.
    PhoneBookShape shape = device.shape();
    shape.columns.clear();
    shape.numberColumns = defaultNumberColumns();
    const DirExStatistic statistic = messager->parseStatisticResponse(schema, shape.columns, shape.numberColumns);
    device.data().schema() = schema;
    shape.capacity = statistic.capacity;
    shape.entryCount = statistic.entryCount;
    device.shape() = shape;
    if (statistic.status != ST_DIREX_STATISTIC_OK)
        throw CommandException("not ST_DIREX_STATISTIC_OK was retrieved", kErrorStatisticNotOk);
    if (statistic.unicodeHeader != 0xFEFF && statistic.unicodeHeader != 0xFFFE)
        throw CommandException("unicode_header was not recognized", kErrorUnicodeHeader);
    // Set last: after a bad status or header the flag is still false, and the next open reads the
    // statistic again.
    device.shape().schemaRead = true;
}

}  // namespace

void OpenCommand::execute() {
    auto device = this->device();
    failOnTimeOut(*device, [&] {
        if (device->state() != ProviderOpened) {
            OpenConnectionToDevice sequence(driver(), deviceId(), &cancellation());
            if (isCanceling()) return;
            sequence.connect();
        }
        if (!device->shape().schemaRead) readStatistic(*device);
    });
}

}  // namespace wlan

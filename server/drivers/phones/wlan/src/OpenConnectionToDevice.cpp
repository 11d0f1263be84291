/*
 * Takes a handset from its pairing record to a logged-on connection. The steps build on each
 * other: the refresh looks the handset up, the task request yields the port, the socket connects
 * to it, and the greeting and logon run over that socket. Every failure leaves by exception, and
 * the device receives the socket only after the logon, so it never holds a half-made connection.
 * An abort is passed on to the refresh, the task request and the waits, whichever is running.
 */
#include "wlan/OpenConnectionToDevice.h"

#include "comm/Logger.h"
#include "comm/NetworkSettings.h"
#include "phonesettings/PairingSettings.h"
#include "wlan/CommandException.h"
#include "wlan/DirExSocket.h"
#include "wlan/Driver.h"

using comm::Abortable;
using comm::AbortableRegistry;
using comm::AbortedException;
using comm::HandsetLogonConstant;
using comm::HandsetLogonDigest;
using comm::kDirectoryExchangeTask;
using comm::ScopedAbortable;
using comm::TaskRequestAborted;
using comm::TaskRequestAdapterNotFound;
using comm::TaskRequestInternalError;
using comm::TaskRequestOK;
using comm::TaskRequestServiceAlreadyRegistered;
using comm::TaskRequestServiceFailedToStart;
using comm::TaskRequestServiceUnsupported;

namespace wlan {
namespace {

constexpr int kConnectAttempts = 3;
constexpr int kConnectPauseSeconds = 3;

// The digest of the paired PIN, or nothing for a handset that asks for none.
// Neither the PIN nor the digest is ever written to a log.
std::string logonPassword(Device& device) {
    if (!device.isProtected()) return {};
    std::vector<PairedDevice> records;
    readPairedDevices(records);
    const std::string mac = device.mac();
    // The records are read anew at each logon, so a PIN changed since the device was added takes
    // effect. Without a record for this MAC the PIN the device already holds is used.
    for (const auto& record : records)
        if (record.mac == mac) device.setPin(record.pin);
    const std::string pin = device.pin();
    return pin.empty() ? std::string() : HandsetLogonDigest(pin, HandsetLogonConstant());
}

}  // namespace

// The refresh gets no registry of its own, because abort() passes the call on to it. Registering
// comes last, when all members that abort() touches exist.
OpenConnectionToDevice::OpenConnectionToDevice(Driver& driver, int deviceId, AbortableRegistry* registry)
    : taskRequest_(4, 3), refresh_(driver, deviceId, nullptr), driver_(driver), deviceId_(deviceId),
      registry_(registry) {
    if (registry_) registry_->add(this);
}

OpenConnectionToDevice::~OpenConnectionToDevice() {
    // Done before the members are destroyed, so the registry can't reach them through abort()
    // afterwards.
    if (registry_) registry_->remove(this);
}

void OpenConnectionToDevice::abort() {
    Abortable::abort();
    refresh_.abort();
    taskRequest_.abort();
    waits_.abort();
}

void OpenConnectionToDevice::connect() {
    auto device = driver_.findDevice(deviceId_);
    device->closeConnection();
    refresh_.FindDeviceWrapper();
    // Catches an abort that came during the lookup, before the handset is asked to start the
    // service.
    checkAborted("TaskRequestWrapper aborted");
    requestService(*device);
    auto socket = connectSocket(*device);
    // With waits_ as its registry the messager is within reach of abort() while it waits for a
    // reply.
    auto messager = socket->messager(&waits_);
    checkAborted("");
    greet(*messager);
    logOn(*device, *messager);
    // The messager was given waits_, which ends with this object, so it has to go before the
    // socket moves on to the device and outlives this sequence.
    messager.reset();
    device->takeConnection(std::move(socket));
}

void OpenConnectionToDevice::requestService(Device& device) {
    const std::string& ip = device.ipAddress();
    std::uint16_t port = 0;
    const int result = taskRequest_.request(ip, kDirectoryExchangeTask, port);
    // Stored before the result is looked at: when the request fails without giving a port, the
    // device is left with 0.
    device.setPort(port);
    switch (result) {
        case TaskRequestOK:
            return;
        case TaskRequestServiceAlreadyRegistered:
            throw CommandException("Task Request: Service Already Registered from:" + ip,
                                   kErrorServiceAlreadyRegistered);
        case TaskRequestServiceUnsupported:
            throw CommandException("Task Request: Service Unsupported from:" + ip, kErrorServiceUnsupported);
        case TaskRequestServiceFailedToStart:
            throw CommandException("Task Request: Service Failed To Start from:" + ip, kErrorServiceFailedToStart);
        case TaskRequestAborted:
            throw AbortedException("TaskRequestWrapper aborted");
        case TaskRequestInternalError:
            throw CommandException("Task Request: Internal Error from:" + ip, kErrorTaskInternal);
        case TaskRequestAdapterNotFound:
            throw CommandException("Task Request: Adapter Not Found from:" + ip, kErrorAdapterNotFound);
        default:
            // Only a result not listed above, taken as no reply, marks the device as not
            // available; the other failures leave its state alone.
            device.setState(ProviderNotAvail);
            throw CommandException("Task Request: No Reply from:" + ip, kErrorNoReply);
    }
}

std::shared_ptr<DirExSocket> OpenConnectionToDevice::connectSocket(Device& device) {
    // Ties the pauses between attempts to waits_, so that abort() can reach them too.
    ScopedAbortable pause(&waits_);
    checkAborted("");
    const std::string& ip = device.ipAddress();
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        try {
            return std::make_shared<DirExSocket>(device.port(), ip);
        } catch (const DirExSocketException& e) {
            NV_ERROR_LINE("[WLAN][OPEN]") << e.what() << " port: " << device.port() << std::endl;
            // The pause follows every failed attempt, the last one included: three failures with 3
            // seconds each take at least 9 seconds before the exception below, unless an abort
            // cuts the waiting short.
            pause.sleep(kConnectPauseSeconds);
        }
    }
    throw CommandException("TCP Connection not established to:" + ip + "on port: " + std::to_string(device.port()),
                           kErrorNoReply);
}

void OpenConnectionToDevice::greet(DirExMessager& messager) {
    messager.sendHello();
    const auto [task, version] = messager.readHelloResponse();
    if (task != kDirectoryExchangeTask) throw CommandException("This is not DIR EX Task", kErrorNotDirEx);
    // Versions 0 and 1 are both accepted.
    if (version > 1) throw CommandException("Version of DIR_EX not supported", kErrorVersion);
}

// Any answer but 0 throws. The socket is then still owned by connect() alone, so unwinding
// destroys it, and its destructor sends the close message if the connection is open.
void OpenConnectionToDevice::logOn(Device& device, DirExMessager& messager) {
    messager.sendLogin(device.userName(), logonPassword(device));
    switch (messager.readLoginResponse()) {
        case 0:
            return;
        case kLogonFailed:
            throw CommandException("DIR EX Logon Failed", kErrorLogonFailed);
        case kLogonWrongUser:
            throw CommandException("Dir EX Username failed", kErrorUserName);
        case kLogonWrongPassword:
            throw CommandException("Dir EX Password failed", kErrorPassword);
        default:
            throw CommandException("Dir EX logon failed - unknown", kErrorLogonUnknown);
    }
}

}  // namespace wlan

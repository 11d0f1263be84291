/*
 * Feeds a socket's listeners from one receive thread. Each round waits for the socket to open, for
 * the thread's turn at the reception and then for data; receiveOnce() claims the reception only
 * after that last wait, so another thread can take it over meanwhile. The chunk or the end then
 * goes through settle() and deliver(), and the loop stops once the reception is no longer
 * available.
 */
#include "SockThread.h"

#include "ReceptionHandOff.h"
#include "SockDescriptor.h"

Sock::SockThread::SockThread(Sock& sock) : sock_(sock), receiver_(sock.handOff_->standAside()) {}

void Sock::SockThread::run() {
    while (sock_.awaitOpen()) {
        switch (sock_.handOff_->awaitTurn()) {
            case ReceptionHandOff::Turn::Never:
                return;
            case ReceptionHandOff::Turn::AfterHolder:
                continue;  // the holder may have seen the socket close
            case ReceptionHandOff::Turn::Now:
                break;
        }
        if (receiveOnce() == Arrival::Unavailable) return;
    }
}

Sock::Arrival Sock::SockThread::receiveOnce() {
    const std::shared_ptr<SockDescriptor> descriptor = sock_.descriptor();
    // Closed meanwhile: there is nothing to wait for, only the end to tell.
    const auto readiness = descriptor ? receiver_.awaitData(*descriptor) : SockReceiver::Readiness::Data;
    if (readiness == SockReceiver::Readiness::Nothing) return Arrival::Nothing;
    // Lives until the return, so settling and delivering the chunk still happen under the claim.
    const ReceptionHandOff::Claim claim(*sock_.handOff_);
    if (!claim) return Arrival::Nothing;  // a holder took the reception during the wait
    try {
        SockMessage message;
        const SockReceived received = receive(descriptor.get(), readiness, message);
        return sock_.deliver(sock_.settle(descriptor, received), message);
    } catch (...) {
        // Whatever is thrown while taking or delivering ends the reception here instead of leaving
        // run().
        return sock_.endReception();
    }
}

SockReceived Sock::SockThread::receive(const SockDescriptor* descriptor, SockReceiver::Readiness readiness,
                                       SockMessage& message) {
    // Must come before take(), which needs a descriptor: receiveOnce() reports Data for a null one
    // just to get here.
    if (!descriptor) return SockReceived::Ended;
    if (readiness == SockReceiver::Readiness::Failed) return SockReceived::Failed;
    return receiver_.take(*descriptor, message);
}

// Plays one or more WLAN handsets until interrupted.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "handsetsim/HandsetSimulator.h"

namespace {

const char* kHelp = R"(Usage: handset-sim [options] [--handset [options]]...

Plays WLAN handsets: answers find queries on the discovery port with the
handset's description, task requests for task 9 with the port of its
directory-exchange service, and serves the directory exchange over TCP.
Each --handset starts the options of one more handset.

Handset:
  --mac TEXT              MAC address (default 00:01:3e:00:00:01)
  --ip ADDRESS            its own address: task requests, IPADDRESS, service
                          (default 127.0.0.1)
  --bind ADDRESS          answer on ADDRESS's discovery port (repeatable; the
                          default is every address)
  --group ADDRESS         multicast group to join (default: the per-user
                          MulticastAddress setting; "none" joins none)
  --port N                discovery port (default 5100)
  --service-port N        directory-exchange port (default: a free one)
  --name TEXT             friendly name (UTF-8)
  --e164 TEXT             number, also the log-on user name (default 4711)
  --pin TEXT              PIN; makes the handset password protected
  --phonebook FILE        keep the phone book in FILE (default: in memory)
  --capacity N            entries the phone book holds (default 100)

Misbehaviour:
  --silent                answer nothing on the discovery port
  --answer-every-query    answer a find for any MAC with its own description
  --ignore-task-requests N  leave the first N task requests unanswered
  --refuse-task CODE      refuse every task request with CODE (1 to 3)
  --close-after N         drop the connection after N entries of a read
  --segment N             send every message in TCP segments of N bytes
  --merge N               send N messages in one TCP write
  --full-after N          answer "full" to new entries once N are stored
  --close-after-writes N  drop the connection after answering N writes and
                          deletes
  --no-index-column       leave the entry's index out of the statistic and
                          the rows
  --blocked               refuse every log-on as blocked (0x1104)
  --ignore-hello          accept the connection and never answer the hello
  --split-hello N         write the hello answer in two writes, the first of
                          N bytes
  --logon-answer-length N cut the log-on answer's payload to N bytes (0, 1)
  --close-after-refusal   send the close message with a refused log-on's
                          answer, in one write, and hang up

A PIN refused three times blocks the handset's log-on until it restarts.
Stop with Ctrl-C.
)";

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "handset-sim: " << problem << "\nTry handset-sim --help\n";
    std::exit(2);
}

int number(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        usage("not a number: " + text);
    }
}

std::vector<handsetsim::HandsetConfig> parse(int argc, char** argv) {
    std::vector<handsetsim::HandsetConfig> handsets(1);
    handsets.back().multicastGroup = GetMulticastAddress();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kHelp;
            std::exit(0);
        }
        auto& h = handsets.back();
        auto& m = h.misbehave;
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--handset") {
            handsets.emplace_back().multicastGroup = GetMulticastAddress();
        } else if (option == "--mac") {
            h.mac = value();
        } else if (option == "--ip") {
            h.ip = value();
        } else if (option == "--bind") {
            h.bindAddresses.push_back(value());
        } else if (option == "--group") {
            h.multicastGroup = value();
        } else if (option == "--port") {
            h.discoveryPort = static_cast<std::uint16_t>(number(value()));
        } else if (option == "--service-port") {
            h.servicePort = static_cast<std::uint16_t>(number(value()));
        } else if (option == "--name") {
            h.friendlyName = value();
        } else if (option == "--e164") {
            h.e164 = value();
        } else if (option == "--pin") {
            h.pin = value();
            h.passwordActive = true;
        } else if (option == "--phonebook") {
            h.phoneBook = value();
        } else if (option == "--capacity") {
            h.capacity = static_cast<std::uint16_t>(number(value()));
        } else if (option == "--silent") {
            m.silent = true;
        } else if (option == "--answer-every-query") {
            m.answerEveryQuery = true;
        } else if (option == "--ignore-task-requests") {
            m.ignoreTaskRequests = number(value());
        } else if (option == "--refuse-task") {
            m.refuseTask = number(value());
        } else if (option == "--close-after") {
            m.closeAfterEntries = number(value());
        } else if (option == "--segment") {
            m.segmentSize = number(value());
        } else if (option == "--merge") {
            m.mergeMessages = number(value());
        } else if (option == "--full-after") {
            m.fullAfterEntries = number(value());
        } else if (option == "--close-after-writes") {
            m.closeAfterWrites = number(value());
        } else if (option == "--no-index-column") {
            h.indexColumn = false;
        } else if (option == "--blocked") {
            m.blocked = true;
        } else if (option == "--ignore-hello") {
            m.ignoreHello = true;
        } else if (option == "--split-hello") {
            m.splitHelloAnswer = number(value());
        } else if (option == "--logon-answer-length") {
            m.logonAnswerLength = number(value());
        } else if (option == "--close-after-refusal") {
            m.closeAfterRefusal = true;
        } else {
            usage("unknown option " + option);
        }
    }
    return handsets;
}

}  // namespace

int main(int argc, char** argv) {
    const auto configs = parse(argc, argv);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the handsets' threads inherit it
    std::vector<std::unique_ptr<handsetsim::HandsetSimulator>> handsets;
    try {
        for (const auto& config : configs) {
            handsets.push_back(std::make_unique<handsetsim::HandsetSimulator>(config));
            std::cout << "handset " << config.mac << " on " << config.ip << ", discovery port "
                      << config.discoveryPort << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << "handset-sim: " << e.what() << "\n";
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
